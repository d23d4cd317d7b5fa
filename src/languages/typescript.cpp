// TypeScript, TSX, JavaScript and JSX: one table over three grammars that share
// the node kind names used here (but not their symbol numbers).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

constexpr std::string_view kKinds[] = {
    "export_statement", "lexical_declaration", "variable_declarator", "arrow_function", "class_declaration",
    "function_declaration", "interface_declaration", "enum_declaration", "type_alias_declaration", "class_body",
    "method_definition", "public_field_definition", "identifier", "type_identifier", "property_identifier",
    "import_statement", "string", "string_fragment", "call_expression", "new_expression", "new",
    "member_expression",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

constexpr NameRule kDeclarationName{.first = {K("identifier"), K("type_identifier")}};
constexpr NameRule kMemberName{.first = {K("property_identifier")}};

constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .access = access_by_export};
}
// Members are reported as public and exported whatever their modifiers or the
// class's own export state.
constexpr DeclarationRow member(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kMemberName, .access = public_access,
            .constructor = "constructor"};
}
constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("class_declaration"), .symbol = SymbolKind::Class, .name = kDeclarationName,
     .access = access_by_export, .members = Members::InBodies, .bodies = {K("class_body")}},
    declaration(K("function_declaration"), SymbolKind::Function),
    declaration(K("interface_declaration"), SymbolKind::Interface),
    declaration(K("enum_declaration"), SymbolKind::Enum),
    declaration(K("type_alias_declaration"), SymbolKind::TypeAlias),
    member(K("method_definition"), SymbolKind::Method),
    member(K("public_field_definition"), SymbolKind::Property),
    // const f = () => ...: the last identifier names the binding.
    {.kind = K("variable_declarator"), .symbol = SymbolKind::Function,
     .name = {.first = {K("identifier")}, .last = true}, .access = access_by_export,
     .requires_child = {K("arrow_function")}},
};
// Export lists and default expressions declare nothing here; var declarations
// are another kind and stay out.
constexpr KindCode kWrappers[] = {K("lexical_declaration")};
constexpr KindCode kExporting[] = {K("export_statement")};

// Who owns the calls below a node: a named function or method, or the variable
// a declarator binds. An undecodable name still decides, as "<module>".
constexpr NameRule kFunctionName{.first = {K("identifier"), K("property_identifier")}};
constexpr CallerRow kCallers[] = {
    {.kind = K("method_definition"), .name = kFunctionName, .named_only = true},
    {.kind = K("function_declaration"), .name = kFunctionName, .named_only = true},
    {.kind = K("variable_declarator"), .name = {.first = {K("identifier")}}, .named_only = true},
};

// The callee (and qualifier, if any) of a call or new expression; nullopt when
// the called expression has no usable name.
std::optional<CalleeName> called_name(TSNode call, const CallView& view) {
    const KindMap& kinds = view.tree.kinds;
    const std::string_view source = view.tree.source;
    if (ts_node_child_count(call) == 0) return std::nullopt;
    const TSNode first = ts_node_child(call, 0);
    const auto k = kinds(first);
    if (k == K("new")) {
        // After "new": the first plain name names the constructed type.
        const auto type = first_child_of(call, kinds, {K("identifier"), K("type_identifier")});
        if (!type) return std::nullopt;
        const auto text = node_text(*type, source);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    if (k == K("identifier") || k == K("type_identifier")) {
        const auto text = node_text(first, source);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    if (k == K("member_expression")) {
        return dotted_callee(first, source, kinds, {K("identifier"), K("property_identifier"), K("type_identifier")});
    }
    return std::nullopt;
}

constexpr CallSiteRow kCalls[] = {
    {.kind = K("call_expression"), .read = called_name},
    {.kind = K("new_expression"), .read = called_name},
};
// A call has its arguments or a tagged template; "new" may go without arguments.
constexpr CallMark kCallMarks[] = {{"("}, {"`"}, {"new", true}};

constexpr std::string_view kBuiltins[] = {
        "console.log",   "console.error",      "console.warn",       "console.info",   "console.debug",
        "console.trace", "console.dir",        "JSON.parse",         "JSON.stringify", "parseInt",
        "parseFloat",    "isNaN",              "isFinite",           "encodeURIComponent",
        "decodeURIComponent", "setTimeout",    "setInterval",        "clearTimeout",   "clearInterval",
        "Promise.resolve", "Promise.reject",   "Promise.all",        "Promise.race",   "Array.isArray",
        "Array.from",    "Array.of",           "Object.keys",        "Object.values",  "Object.entries",
        "Object.assign", "Object.freeze",      "Object.create",      "Math.max",       "Math.min",
        "Math.abs",      "Math.floor",         "Math.ceil",          "Math.round",     "String.fromCharCode",
        "Number.isInteger", "Number.isFinite", "require",            "module.exports",
};

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode statement) {
        const auto k = view.kind(statement);
        if (k != K("import_statement") && k != K("export_statement")) return;
        // The specifier is the fragment of the first direct string child that
        // has one: re-export lists without "from" and require-style imports
        // have none.
        std::optional<TSNode> fragment;
        for_each_child(statement, [&](TSNode s) {
            if (view.kind(s) != K("string")) return true;
            fragment = view.first_child_in(s, {K("string_fragment")});
            return !fragment.has_value();
        });
        if (!fragment) return;
        const auto module = view.text(*fragment);
        if (!module) return;
        imports.add(statement, statement_text(statement, view.source), *module);
    });
}

// Only relative specifiers name files of the repository; bare ones are
// packages or aliases configured outside the sources.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const std::string_view module = record.module;
    if (!module.starts_with("./") && !module.starts_with("../")) return;
    const std::string_view dir = parent_dir(record.file);
    const std::string base = normalize_path(dir.empty() ? std::string(module) : join_dir(dir, module));
    static constexpr std::string_view suffixes[] = {
        "", ".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js", "/index.jsx",
    };
    std::string candidate;
    for (const auto suffix : suffixes) {
        candidate.assign(base).append(suffix);
        if (const auto path = context.known(candidate)) {
            targets.push_back(*path);
            return;
        }
    }
}

// The extensions of the four dialects, each with its grammar; .mjs and .cjs
// files are read as JavaScript when asked, but the registry does not claim them.
constexpr ExtensionRow kExtensions[] = {
    {"ts", tree_sitter_typescript},
    {"tsx", tree_sitter_tsx},
    {"js", tree_sitter_javascript, "JavaScript"},
    {"jsx", tree_sitter_javascript, "JavaScript"},
    {"mjs", tree_sitter_javascript, "JavaScript", false},
    {"cjs", tree_sitter_javascript, "JavaScript", false},
};
constexpr GrammarFn kGrammars[] = {tree_sitter_typescript, tree_sitter_tsx, tree_sitter_javascript};

constexpr LanguageTable kTypeScript{
    .name = "TypeScript",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .exporting = kExporting,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_typescript_support() { return make_table_language<kTypeScript>(); }

}  // namespace vantrell
