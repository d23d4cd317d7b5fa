#pragma once
// The language interface every supported language implements, the records its
// extractors produce, and the registry that maps file extensions to languages.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "util/strings.hpp"

namespace vantrell {

enum class SymbolKind : std::uint8_t {
    Class, Function, Method, Interface, Struct, Enum, Namespace, Property, Constructor, Module, Record,
    Delegate, TypeAlias, Constant, Variable, Trait, Impl, Macro, Template, Typedef, Annotation, Static,
};
std::string_view kind_name(SymbolKind kind);

enum class Visibility : std::uint8_t { Public, Private, Internal, Protected, Friend, Unknown };
std::string_view visibility_name(Visibility visibility);

struct SymbolRecord {
    std::string id;  // "_pending_<index>" until the parsing phase assigns the final id
    std::string name;
    SymbolKind kind = SymbolKind::Function;
    std::string file;
    std::uint64_t line = 0;
    Visibility visibility = Visibility::Unknown;
    bool exported = false;
    std::optional<std::string> parent;
    std::optional<std::string> language;
    bool operator==(const SymbolRecord&) const = default;
};

struct CallSiteRecord {
    std::string file;
    std::string caller;  // "<module>" outside any function
    std::string callee;
    std::optional<std::string> qualifier;
    std::uint64_t line = 0;
    bool operator==(const CallSiteRecord&) const = default;
};

struct ImportRecord {
    std::string file;
    std::string statement;
    std::string module;
    std::uint64_t line = 0;
    bool operator==(const ImportRecord&) const = default;
};

inline constexpr std::string_view kModuleCaller = "<module>";

// The provisional id of the record at `index` of an extractor's result list.
std::string pending_id(std::size_t index);

class LanguageSupport {
public:
    virtual ~LanguageSupport() = default;

    virtual std::span<const std::string_view> file_extensions() const = 0;
    virtual std::string_view display_name() const = 0;
    // May be null for a language whose grammar is not built in; callers skip its files.
    virtual const TSLanguage* grammar() const = 0;
    virtual std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                                      std::string_view path) const = 0;
    virtual std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                                      std::string_view path) const = 0;
    virtual std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                                      std::string_view path) const = 0;
    virtual const StringSet& builtin_names() const = 0;
    virtual const TSLanguage* grammar_for_extension(std::string_view /*extension*/) const { return grammar(); }
    virtual bool is_enabled() const { return true; }
};

// Factories of the nine implementations.
std::unique_ptr<LanguageSupport> make_csharp_support();
std::unique_ptr<LanguageSupport> make_typescript_support();
std::unique_ptr<LanguageSupport> make_python_support();
std::unique_ptr<LanguageSupport> make_java_support();
std::unique_ptr<LanguageSupport> make_go_support();
std::unique_ptr<LanguageSupport> make_rust_support();
std::unique_ptr<LanguageSupport> make_c_support();
std::unique_ptr<LanguageSupport> make_cpp_support();
std::unique_ptr<LanguageSupport> make_vbnet_support();

class LanguageRegistry {
public:
    LanguageRegistry();
    // Exact, case-sensitive lookup of an extension without its dot.
    const LanguageSupport* for_extension(std::string_view extension) const;
    const std::vector<std::unique_ptr<LanguageSupport>>& implementations() const { return implementations_; }

private:
    std::vector<std::unique_ptr<LanguageSupport>> implementations_;
    StringMap<std::size_t> by_extension_;
};

}  // namespace vantrell

// Grammar entry points of the compiled-in tree-sitter grammars.
extern "C" {
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_vbnet(void);
}
