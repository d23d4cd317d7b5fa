#pragma once
// Call resolution: turns one call site into at most one edge between two symbols,
// trying imported files first, then the caller's own file, then any namesake
// elsewhere in the repository.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "phases/state.hpp"
#include "languages/language.hpp"
#include "util/strings.hpp"

namespace vantrell {

// file path -> the files it imports, one entry per Imports edge in edge order
// (duplicates kept). Views of the graph's copies.
using ImportsByFile = ViewMap<std::vector<std::string_view>>;

ImportsByFile build_imports_by_file(const KnowledgeGraph& graph);

// The edge one call site resolves to. The ids point into the SymbolIndex the
// resolver was built over and stay valid as long as it does.
struct ResolvedCall {
    std::string_view caller;
    std::string_view target;
    CallEdge edge;
};

// Built once per phase. Holds references to the graph, the index and the import
// lists, which must outlive it; the graph's nodes must not change meanwhile (edges
// may be added).
// The family of languages whose code may call one another's by plain name: C
// with C++, C# with VB.NET, TypeScript with JavaScript; every other language is
// a family of its own, and a symbol without a language one more.
std::string_view language_family(const std::optional<std::string_view>& language);

class CallResolver {
public:
    CallResolver(const KnowledgeGraph& graph, const SymbolIndex& symbols, const ImportsByFile& imports);

    // What the resolver knows of one calling file: its symbols by name and the
    // files it imports (each null when there are none).
    struct FileScope {
        std::string_view file;
        std::string_view family;  // of the file's language (see language_family)
        const FileSymbolIds* ids = nullptr;
        const std::vector<std::string_view>* imports = nullptr;
        std::vector<const FileSymbolIds*> import_ids;  // the symbols of each import, or null
    };
    FileScope scope(std::string_view file) const;

    std::optional<ResolvedCall> resolve(const CallSiteRecord& site) const { return resolve(site, scope(site.file)); }
    // The same for a site of `file`, whose scope the caller looked up once for all its sites.
    std::optional<ResolvedCall> resolve(const CallSiteRecord& site, const FileScope& file) const;

    // Whether the first Symbol node with this id has a parent that is the name of
    // some "Interface" symbol.
    bool is_interface_member(std::string_view id) const;

    // A concrete namesake for the interface member `member` called as `name` from
    // `file`: first through the file's imports (other than the interface's own
    // file), then anywhere by name.
    std::optional<std::string_view> find_implementation(std::string_view name, std::string_view member,
                                                        std::string_view file) const;

private:
    struct SymbolFacts {
        NodeId node;            // first Symbol node carrying the id
        bool interface_member;  // its parent names an interface
    };

    // The namesakes of one name in registration order, with jumps over runs of
    // entries from one file: "the first namesake outside file F" then costs a
    // step or two however many namesakes F holds. `concrete` lists the
    // positions of the namesakes that are no interface member, jumps likewise.
    //
    // A guess by name never crosses from one family of languages to another:
    // when the namesakes span several, `families` lists each family's
    // positions, jumps likewise (empty when they share one, the common case).
    struct FamilyPositions {
        std::string_view family;
        std::vector<std::uint32_t> positions;
        std::vector<std::uint32_t> next_file;
    };
    struct Namesakes {
        const std::vector<SymbolIndexEntry>* entries = nullptr;
        std::vector<std::uint32_t> next_file;
        std::vector<std::uint32_t> concrete;
        std::vector<std::uint32_t> concrete_next_file;
        std::string_view family;  // shared by every namesake, unless `families` is filled
        std::vector<FamilyPositions> families;
    };

    struct FileNameHash {
        std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
            return text_hash(p.first) * 31 + text_hash(p.second);
        }
    };

    const SymbolFacts* facts(std::string_view id) const;
    const Namesakes* namesakes(std::string_view name) const;
    std::optional<std::string_view> caller_id(const FileScope& file, std::string_view caller) const;
    const std::vector<std::string_view>* imports_of(std::string_view file) const;
    // The in-file lookup (file, name), given every symbol of that name.
    // `ids` are the file's symbols by name (null when it has none).
    static std::optional<std::string_view> last_in_file(const std::vector<SymbolIndexEntry>& namesakes,
                                                        std::string_view file, const FileSymbolIds* ids,
                                                        std::string_view name);

    const KnowledgeGraph& graph_;
    const SymbolIndex& symbols_;
    const ImportsByFile& imports_;
    ViewMap<SymbolFacts> facts_by_id_;
    ViewMap<Namesakes> namesakes_;
    // (file, name) -> the first namesake in that file, for the pairs the in-file
    // lookup does not know (an index filled otherwise than by the parsing phase).
    std::unordered_map<std::pair<std::string_view, std::string_view>, std::string_view, FileNameHash> callers_;
};

}  // namespace vantrell
