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

#include "graph/records.hpp"
#include "languages/extraction.hpp"
#include "util/strings.hpp"

namespace vantrell {

inline constexpr std::string_view kModuleCaller = "<module>";

// The provisional id of the record at `index` of an extractor's result list.
std::string pending_id(std::size_t index);

class ImportContext;

// Threads: a language is built once (the registry is a constant shared by every
// analysis) and never changes afterwards. The parsing phase's worker threads
// call grammar_for_extension and extract (and so the three extractors) at the
// same time, on one language object, each with a tree, source and path of its
// own. Those calls read only their arguments and the language's constant
// tables (kind maps, field ids, rows, builtin set, all complete before the
// object is handed out), keep nothing between calls, and write only the
// records they return; the records view `path` and constant names, nothing of
// the tree. Everything else (the identity accessors, unknown_grammar_names,
// resolve_import) runs on the thread that runs the phases; resolve_import
// reads and writes only its context and `targets`.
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
    // The language a file of this extension is written in, as its symbols name
    // it (JavaScript for the TypeScript support's .js files); a language filter
    // admits a file by this name as well as by the display name.
    virtual std::string_view language_of_extension(std::string_view /*extension*/) const { return display_name(); }

    // What binding calls needs of one file (empty, not `present`, for a
    // language that records none). It may complete the symbols' own facts
    // (a Go method's receiver type as its parent) and add definitions that
    // only binding needs.
    virtual FileBindings extract_bindings(const TSTree* /*tree*/, std::string_view /*source*/,
                                          std::string_view /*path*/, std::vector<SymbolRecord>& /*symbols*/) const {
        return {};
    }

    // How the binder treats this language's facts; null when it records none.
    virtual const BindingRules* binding_rules() const { return nullptr; }

    // The three extractors over one tree, and with `with_bindings` the binding facts.
    FileExtraction extract(const TSTree* tree, std::string_view source, std::string_view path,
                           bool with_bindings = false) const;
    // Appends the repository files one import record of this language names.
    // The importing file itself may be among them; the caller drops it.
    virtual void resolve_import(const ImportRecord& /*record*/, ImportContext& /*context*/,
                                std::vector<std::string_view>& /*targets*/) const {}
    // Node-kind and field names the extractors look up that the grammar does not
    // have: a misspelt name would silently match nothing.
    virtual std::vector<std::string> unknown_grammar_names() const { return {}; }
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
    // The registry is constant and its languages stateless, so one instance
    // serves every phase and every analysis.
    static const LanguageRegistry& shared();
    // Exact, case-sensitive lookup of an extension without its dot.
    const LanguageSupport* for_extension(std::string_view extension) const;
    const LanguageSupport* for_display_name(std::string_view name) const;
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
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_vbnet(void);
}
