#pragma once
// Records carried by the knowledge graph's nodes and edges, and the fixed
// vocabularies they use. Texts are views: inside the graph they point into its
// text pool and live as long as the graph; a record handed to a writer only needs
// its texts to live for the call, since the writer stores its own copies.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrell {

enum class SymbolKind : std::uint8_t {
    Class, Function, Method, Interface, Struct, Enum, Namespace, Property, Constructor, Module, Record,
    Delegate, TypeAlias, Constant, Variable, Trait, Impl, Macro, Template, Typedef, Annotation, Static,
};
inline constexpr std::size_t kSymbolKindCount = 22;
std::string_view kind_name(SymbolKind kind);

enum class Visibility : std::uint8_t { Public, Private, Internal, Protected, Friend, Unknown };
inline constexpr std::size_t kVisibilityCount = 6;
std::string_view visibility_name(Visibility visibility);

// Which rung of the call-resolution ladder produced an edge; the tier letter and
// the default confidence follow from it.
// The last three come only from binding calls as the language binds them: a
// name bound through scopes and imports, a member found through its receiver's
// type, and an implementation or override the receiver's type allows.
enum class CallReason : std::uint8_t {
    ImportResolved, ImplResolved, SameFile, FuzzyUnique, FuzzyAmbiguous, Bound, MemberBound, Dispatch,
};
inline constexpr std::size_t kCallReasonCount = 8;
std::string_view reason_name(CallReason reason);
std::string_view tier_name(CallReason reason);
double reason_confidence(CallReason reason);

struct FileEntry {
    std::string_view path;
    std::optional<std::string_view> language;
    std::uint64_t size = 0;
    std::uint64_t lines = 0;
    bool operator==(const FileEntry&) const = default;
};

struct FolderEntry {
    std::string_view path;
    std::uint64_t file_count = 0;
    bool operator==(const FolderEntry&) const = default;
};

struct StoredSymbol {
    std::string_view id;
    std::string_view name;
    SymbolKind kind = SymbolKind::Function;
    std::string_view file;
    Visibility visibility = Visibility::Unknown;
    std::optional<std::string_view> parent;
    std::optional<std::string_view> language;
    std::uint64_t line = 0;
    bool exported = false;
    std::optional<std::uint64_t> end_line;  // known where calls are bound as the language binds them
    bool operator==(const StoredSymbol&) const = default;
};

// A call site that binding could not tie to a definition: neither a project
// symbol nor something outside the project (a library, a builtin).
struct UnresolvedCall {
    std::string_view file;
    std::uint64_t line = 0;
    std::string_view caller;
    std::string_view callee;
    bool operator==(const UnresolvedCall&) const = default;
};

struct CallEdge {
    CallReason reason = CallReason::ImportResolved;
    double confidence = 0.0;
    std::uint64_t line = 0;
    std::string_view tier() const { return tier_name(reason); }
    bool operator==(const CallEdge&) const = default;
};

// An edge of the given rung with that rung's confidence.
inline CallEdge call_edge(CallReason reason, std::uint64_t line) {
    return CallEdge{reason, reason_confidence(reason), line};
}

struct CommunityEntry {
    std::string_view id;
    std::string_view label;
    std::vector<std::string_view> members;
    std::string_view primary_language;
    double cohesion = 0.0;
    bool operator==(const CommunityEntry&) const = default;
};

struct ProcessEntry {
    std::string_view id;
    std::string_view entry;
    std::string_view terminal;
    std::vector<std::string_view> steps;
    std::string_view process_type;
    double total_confidence = 0.0;
    bool operator==(const ProcessEntry&) const = default;
};

struct FileImport {
    std::string_view from;
    std::string_view to;
    std::string_view statement;
    bool operator==(const FileImport&) const = default;
};

struct ProjectRef {
    std::string_view from;
    std::string_view to;
    std::string_view type;
    bool operator==(const ProjectRef&) const = default;
};

struct PackageRef {
    std::string_view project;
    std::string_view package;
    std::string_view version;
    bool operator==(const PackageRef&) const = default;
};

// A call as the graph lists it: caller key, callee key and the edge's payload.
struct CallRow {
    std::string_view from;
    std::string_view to;
    CallEdge edge;
    bool operator==(const CallRow&) const = default;
};

}  // namespace vantrell
