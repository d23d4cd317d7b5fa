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

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

constexpr std::string_view kKinds[] = {
    "function_declaration", "method_declaration", "type_declaration", "type_spec", "struct_type", "interface_type",
    "const_declaration", "const_spec", "identifier", "field_identifier", "type_identifier", "import_declaration",
    "import_spec", "import_spec_list", "interpreted_string_literal", "interpreted_string_literal_content",
    "call_expression", "selector_expression", "raw_string_literal", "package_clause",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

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

Access name_access(const DeclarationSite& site, const TreeView&) {
    const bool exported = is_exported(site.name);
    return {exported ? Visibility::Public : Visibility::Private, exported};
}

// A named type by what it names.
SymbolKind type_kind(TSNode spec, const TreeView& view) {
    if (view.has_child_in(spec, {K("struct_type")})) return SymbolKind::Struct;
    if (view.has_child_in(spec, {K("interface_type")})) return SymbolKind::Interface;
    return SymbolKind::TypeAlias;
}

// A function declaration's name is its first identifier; a method's is its
// first field identifier (the receiver sits inside a parameter list).
constexpr NameRule kFunctionName{.first = {K("identifier")}};
constexpr NameRule kMethodName{.first = {K("field_identifier")}};

constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("function_declaration"), .symbol = SymbolKind::Function, .name = kFunctionName,
     .access = name_access},
    // The receiver's type is not recorded: methods have no parent.
    {.kind = K("method_declaration"), .symbol = SymbolKind::Method, .name = kMethodName, .access = name_access},
    {.kind = K("type_spec"), .symbol = SymbolKind::TypeAlias, .name = {.first = {K("type_identifier")}},
     .access = name_access, .symbol_of = type_kind},
    // const A, B = 1, 2 names only A.
    {.kind = K("const_spec"), .symbol = SymbolKind::Constant, .name = {.first = {K("identifier")}},
     .access = name_access},
};
// Aliases written with "=" are another node kind and declare nothing here.
constexpr KindCode kWrappers[] = {K("type_declaration"), K("const_declaration")};

// Closures are passed over: their calls belong to the function around them.
constexpr CallerRow kCallers[] = {
    {.kind = K("function_declaration"), .name = kFunctionName},
    {.kind = K("method_declaration"), .name = kMethodName},
};
// Function literals, parenthesised and indexed callees have no name.
constexpr CalleeForm kCalleeForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("selector_expression"), .shape = CalleeShape::Dotted,
     .names = {K("identifier"), K("field_identifier")}},
};
constexpr CallSiteRow kCalls[] = {{.kind = K("call_expression"), .forms = kCalleeForms}};
constexpr KindCode kNoCalls[] = {K("interpreted_string_literal"), K("raw_string_literal"), K("import_declaration"),
                                 K("package_clause")};
constexpr CallMark kCallMarks[] = {{"("}};

constexpr std::string_view kBuiltins[] = {
    "fmt.Println", "fmt.Printf", "fmt.Sprintf", "fmt.Fprintf", "fmt.Errorf", "fmt.Print", "log.Println",
    "log.Printf", "log.Fatal", "log.Fatalf", "log.Panic", "log.Panicf", "len", "cap", "make", "new",
    "append", "copy", "delete", "close", "panic", "recover", "print", "println", "errors.New",
    "errors.Is", "errors.As", "errors.Unwrap", "context.Background", "context.TODO",
    "context.WithCancel", "context.WithTimeout", "context.WithValue", "strings.Contains",
    "strings.HasPrefix", "strings.HasSuffix", "strings.Join", "strings.Split", "strings.TrimSpace",
    "strconv.Itoa", "strconv.Atoi", "strconv.FormatInt", "sync.Mutex", "sync.WaitGroup", "time.Now",
    "time.Since", "time.Sleep",
};

// The path of an import spec or of a bare string literal: the content of its
// first interpreted string ("" has none, and names nothing).
std::optional<std::string_view> import_path(TSNode node, const TreeView& view) {
    std::optional<TSNode> literal = node;
    if (view.kind(node) != K("interpreted_string_literal")) {
        literal = view.first_child_in(node, {K("interpreted_string_literal")});
    }
    if (!literal) return std::nullopt;
    return view.first_child_text_in(*literal, {K("interpreted_string_literal_content")});
}

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    // The statement is built from the path, so an alias, "_" or "." in front of
    // it is not part of it.
    std::string statement;
    const auto add = [&](TSNode node) {
        const auto module = import_path(node, view);
        if (!module) return;
        statement.assign("import \"").append(*module).push_back('"');
        imports.add(node, statement, *module);
    };
    for_each_child(root, [&](TSNode declaration) {
        if (view.kind(declaration) != K("import_declaration")) return;
        for_each_child(declaration, [&](TSNode part) {
            switch (view.kind(part)) {
                case K("import_spec"):
                case K("interpreted_string_literal"):
                    add(part);
                    break;
                case K("import_spec_list"):
                    for_each_child(part, [&](TSNode spec) {
                        if (view.kind(spec) == K("import_spec")) add(spec);
                    });
                    break;
                default:
                    break;
            }
        });
    });
}

// An import path inside the module names a package directory: every .go file
// directly in it is a target.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const auto& root = context.go_module_path();
    if (!root) return;
    const std::string_view module = record.module;
    if (module.find('/') == std::string_view::npos || !module.starts_with(*root)) return;
    std::string_view package_dir = module.substr(root->size());
    if (package_dir.starts_with('/')) package_dir.remove_prefix(1);
    const auto files = context.go_package_files(package_dir);
    targets.insert(targets.end(), files.begin(), files.end());
}

constexpr ExtensionRow kExtensions[] = {{"go", tree_sitter_go}};
constexpr GrammarFn kGrammars[] = {tree_sitter_go};

constexpr LanguageTable kGo{
    .name = "Go",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .no_calls_below = kNoCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_go_support() { return make_table_language<kGo>(); }

}  // namespace vantrell
