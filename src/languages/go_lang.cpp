// Go: top-level functions, methods, named types and constants, exported when
// their name begins with an upper-case letter; the paths of the import
// declarations; and every call site outside a small set of builtins, owned by
// the named function or method around it (closures are passed over).

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/collectors.hpp"
#include "languages/import_context.hpp"
#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

enum Kind : std::uint16_t {
    kOther = 0,
    kFunctionDeclaration,
    kMethodDeclaration,
    kTypeDeclaration,
    kTypeSpec,
    kStructType,
    kInterfaceType,
    kConstDeclaration,
    kConstSpec,
    kIdentifier,
    kFieldIdentifier,
    kTypeIdentifier,
    kImportDeclaration,
    kImportSpec,
    kImportSpecList,
    kInterpretedStringLiteral,
    kInterpretedStringLiteralContent,
    kCallExpression,
    kSelectorExpression,
    kRawStringLiteral,
    kPackageClause,
};

// Order matches the Kind enumeration above (codes are 1-based positions).
const KindMap& kinds() {
    static const KindMap map(tree_sitter_go(),
                             {"function_declaration", "method_declaration", "type_declaration", "type_spec",
                              "struct_type", "interface_type", "const_declaration", "const_spec", "identifier",
                              "field_identifier", "type_identifier", "import_declaration", "import_spec",
                              "import_spec_list", "interpreted_string_literal", "interpreted_string_literal_content",
                              "call_expression", "selector_expression", "raw_string_literal", "package_clause"});
    return map;
}

const StringSet& go_builtins() {
    static const StringSet names{
        "fmt.Println", "fmt.Printf", "fmt.Sprintf", "fmt.Fprintf", "fmt.Errorf", "fmt.Print", "log.Println",
        "log.Printf", "log.Fatal", "log.Fatalf", "log.Panic", "log.Panicf", "len", "cap", "make", "new",
        "append", "copy", "delete", "close", "panic", "recover", "print", "println", "errors.New",
        "errors.Is", "errors.As", "errors.Unwrap", "context.Background", "context.TODO",
        "context.WithCancel", "context.WithTimeout", "context.WithValue", "strings.Contains",
        "strings.HasPrefix", "strings.HasSuffix", "strings.Join", "strings.Split", "strings.TrimSpace",
        "strconv.Itoa", "strconv.Atoi", "strconv.FormatInt", "sync.Mutex", "sync.WaitGroup", "time.Now",
        "time.Since", "time.Sleep",
    };
    return names;
}

constexpr std::string_view kLanguage = "Go";

// Go exports a name whose first character is upper-case by the Unicode
// Uppercase property, in any script. That property is the category Lu, which
// RE2's tables know, plus the few Other_Uppercase characters (Roman numerals,
// circled and squared Latin capitals), listed here; the grammar lets Roman
// numerals begin an identifier. ASCII names, nearly all of them, are decided
// without the tables.
bool is_exported(std::string_view name) {
    if (name.empty()) return false;
    const auto first = static_cast<unsigned char>(name.front());
    if (first < 0x80) return first >= 'A' && first <= 'Z';
    static const RE2 upper_initial(
        R"(^[\p{Lu}\x{2160}-\x{216F}\x{24B6}-\x{24CF}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}])");
    return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), upper_initial);
}

// A function declaration's name is its first identifier; a method's is its
// first field identifier (the receiver sits inside a parameter list).
std::optional<std::string_view> function_name(TSNode declaration, std::uint16_t kind, std::string_view source) {
    const Kind name_kind = kind == kMethodDeclaration ? kFieldIdentifier : kIdentifier;
    return first_child_text(declaration, source, kinds(), {name_kind});
}

// The path of an import spec or of a bare string literal: the content of its
// first interpreted string ("" has none, and names nothing).
std::optional<std::string_view> import_path(TSNode node, std::string_view source) {
    const KindMap& k = kinds();
    std::optional<TSNode> literal = node;
    if (k(node) != kInterpretedStringLiteral) literal = first_child_of(node, k, {kInterpretedStringLiteral});
    if (!literal) return std::nullopt;
    return first_child_text(*literal, source, k, {kInterpretedStringLiteralContent});
}

class GoSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_go(); }
    const StringSet& builtin_names() const override { return go_builtins(); }
    std::vector<std::string> unknown_grammar_names() const override { return kinds().missing(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override;

private:
    static constexpr std::string_view kExtensions[] = {"go"};
};

std::vector<SymbolRecord> GoSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                     std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    SymbolCollector symbols(path, kLanguage);
    const auto add = [&](TSNode node, std::optional<std::string_view> name, SymbolKind kind) {
        if (!name) return;
        const bool exported = is_exported(*name);
        symbols.add(node, *name, kind, exported ? Visibility::Public : Visibility::Private, exported);
    };
    for_each_child(ts_tree_root_node(tree), [&](TSNode declaration) {
        switch (k(declaration)) {
            case kFunctionDeclaration:
                add(declaration, function_name(declaration, kFunctionDeclaration, source), SymbolKind::Function);
                break;
            case kMethodDeclaration:
                // The receiver's type is not recorded: methods have no parent.
                add(declaration, function_name(declaration, kMethodDeclaration, source), SymbolKind::Method);
                break;
            case kTypeDeclaration:
                // Aliases written with "=" are another node kind and declare nothing here.
                for_each_child(declaration, [&](TSNode spec) {
                    if (k(spec) != kTypeSpec) return;
                    const SymbolKind kind = has_child_of(spec, k, {kStructType})      ? SymbolKind::Struct
                                            : has_child_of(spec, k, {kInterfaceType}) ? SymbolKind::Interface
                                                                                      : SymbolKind::TypeAlias;
                    add(spec, first_child_text(spec, source, k, {kTypeIdentifier}), kind);
                });
                break;
            case kConstDeclaration:
                // const A, B = 1, 2 names only A.
                for_each_child(declaration, [&](TSNode spec) {
                    if (k(spec) == kConstSpec) {
                        add(spec, first_child_text(spec, source, k, {kIdentifier}), SymbolKind::Constant);
                    }
                });
                break;
            default:
                break;
        }
    });
    return symbols.take();
}

std::vector<ImportRecord> GoSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                     std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    ImportCollector imports(path);
    // The statement is built from the path, so an alias, "_" or "." in front of
    // it is not part of it.
    std::string statement;
    const auto add = [&](TSNode node) {
        const auto module = import_path(node, source);
        if (!module) return;
        statement.assign("import \"").append(*module).push_back('"');
        imports.add(node, statement, *module);
    };
    for_each_child(ts_tree_root_node(tree), [&](TSNode declaration) {
        if (k(declaration) != kImportDeclaration) return;
        for_each_child(declaration, [&](TSNode part) {
            switch (k(part)) {
                case kImportSpec:
                case kInterpretedStringLiteral:
                    add(part);
                    break;
                case kImportSpecList:
                    for_each_child(part, [&](TSNode spec) {
                        if (k(spec) == kImportSpec) add(spec);
                    });
                    break;
                default:
                    break;
            }
        });
    });
    return imports.take();
}

std::vector<CallSiteRecord> GoSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                     std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    CallSiteCollector calls(path, go_builtins());
    CallFilter filter(source);
    walk_inner_nodes(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            if (!filter.may_hold_call(node)) return false;
            const std::uint16_t kind = k(node);
            if (kind == kFunctionDeclaration || kind == kMethodDeclaration) {
                calls.enter_caller(depth, function_name(node, kind, source));
                return true;
            }
            // Nothing below these can be a call: the walk need not visit them.
            if (kind_in(kind, {kInterpretedStringLiteral, kRawStringLiteral, kImportDeclaration, kPackageClause})) {
                return false;
            }
            if (kind != kCallExpression || ts_node_child_count(node) == 0) return true;
            // Function literals, parenthesised and indexed callees have no name.
            const TSNode called = ts_node_child(node, 0);
            const std::uint16_t called_kind = k(called);
            if (called_kind == kIdentifier) {
                if (const auto name = node_text(called, source)) calls.add(node, *name, std::nullopt);
            } else if (called_kind == kSelectorExpression) {
                if (const auto name = dotted_callee(called, source, k, {kIdentifier, kFieldIdentifier})) {
                    calls.add(node, *name);
                }
            }
            return true;
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
    return calls.take();
}

// An import path inside the module names a package directory: every .go file
// directly in it is a target.
void GoSupport::resolve_import(const ImportRecord& record, ImportContext& context,
                               std::vector<std::string_view>& targets) const {
    const auto& root = context.go_module_path();
    if (!root) return;
    const std::string_view module = record.module;
    if (module.find('/') == std::string_view::npos || !module.starts_with(*root)) return;
    std::string_view package_dir = module.substr(root->size());
    if (package_dir.starts_with('/')) package_dir.remove_prefix(1);
    const auto files = context.go_package_files(package_dir);
    targets.insert(targets.end(), files.begin(), files.end());
}

}  // namespace

std::unique_ptr<LanguageSupport> make_go_support() { return std::make_unique<GoSupport>(); }

}  // namespace vantrell
