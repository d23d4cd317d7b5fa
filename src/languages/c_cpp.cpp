// C and C++: top-level functions, prototypes, structs, enums and typedefs (also
// inside conditional blocks), C++ classes and namespaces, the file's includes, and
// call sites outside each language's set of library functions. Both languages
// share every extractor; each has its own grammar, kind map and builtin set.
//
// Every symbol is public and exported: C linkage and C++ access are not modelled.
// Real C is full of macros the grammar cannot expand, which leave error nodes;
// no extractor looks inside one for definitions, so what lies outside is found.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

// The C++-only kinds (classes, namespaces, qualified names) are absent from the
// C grammar by design; a C tree simply never has them.
constexpr std::string_view kKinds[] = {
    "function_definition", "declaration", "struct_specifier", "enum_specifier", "type_definition",
    "class_specifier", "namespace_definition", "namespace_identifier", "declaration_list", "function_declarator",
    "pointer_declarator", "identifier", "type_identifier", "field_identifier", "field_expression",
    "qualified_identifier", "call_expression", "preproc_include", "string_literal", "string_content",
    "system_lib_string", "preproc_if", "preproc_ifdef", "preproc_else", "preproc_elif",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

// The name a definition or declaration declares: its first direct child that
// names something, looking through pointer declarators (int *f(void)). A function
// declarator names its plain identifier only, so qualified (A::f) and operator
// names give none, and the search goes on with the next child. An undecodable
// name ends the search with none.
std::optional<std::string_view> declarator_name(TSNode node, const TreeView& view) {
    std::optional<std::string_view> name;
    bool decided = false;
    const auto decide = [&](TSNode named) {
        name = view.text(named);
        decided = true;
        return false;
    };
    walk_tree(node, [&](TSNode child, std::uint32_t depth) {
        if (depth == 0) return true;
        if (decided) return false;
        switch (view.kind(child)) {
            case K("pointer_declarator"):
                return true;
            case K("function_declarator"):
                if (const auto ident = view.first_child_in(child, {K("identifier")})) return decide(*ident);
                return false;
            case K("identifier"):
                return decide(child);
            default:
                return false;
        }
    });
    return name;
}

constexpr NameRule kDeclaratorName{.read = declarator_name};
constexpr NameRule kTypeName{.first = {K("type_identifier")}};

// Every symbol is public and exported: C linkage and C++ access are not modelled.
constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("function_definition"), .symbol = SymbolKind::Function, .name = kDeclaratorName,
     .access = public_access},
    {.kind = K("declaration"), .symbol = SymbolKind::Function, .name = kDeclaratorName, .access = public_access},
    {.kind = K("struct_specifier"), .symbol = SymbolKind::Struct, .name = kTypeName, .access = public_access},
    {.kind = K("enum_specifier"), .symbol = SymbolKind::Enum, .name = kTypeName, .access = public_access},
    {.kind = K("type_definition"), .symbol = SymbolKind::Typedef, .name = kTypeName, .access = public_access},
};
// Definitions inside conditional blocks are definitions of the scope around
// them. Other nodes (function bodies, error nodes) are not entered.
constexpr KindCode kWrappers[] = {K("preproc_if"), K("preproc_ifdef"), K("preproc_else"), K("preproc_elif")};

// Each scope's C items first, then its classes and namespaces in order, each
// namespace followed by everything inside it. Class bodies are not entered,
// nor anonymous namespaces. A stack of pending nodes per open scope keeps deep
// namespace nesting off the C++ stack.
void cpp_order(TSNode root, DeclarationWalk& walk) {
    const TreeView& view = walk.view();
    constexpr Access kAccess{Visibility::Public, true};
    struct Scope {
        std::vector<TSNode> pending;  // classes, namespaces, or the bodies of a namespace
        std::size_t next = 0;
        std::optional<std::string_view> parent;
    };
    std::vector<Scope> scopes;
    const auto open = [&](TSNode body, std::optional<std::string_view> parent) {
        walk.scope(body, parent);
        Scope scope{{}, 0, parent};
        for_each_child(body, [&](TSNode child) {
            const auto k = view.kind(child);
            if (k == K("class_specifier") || k == K("namespace_definition")) scope.pending.push_back(child);
        });
        scopes.push_back(std::move(scope));
    };
    open(root, std::nullopt);
    while (!scopes.empty()) {
        Scope& top = scopes.back();
        if (top.next == top.pending.size()) {
            scopes.pop_back();
            continue;
        }
        const TSNode item = top.pending[top.next++];
        const auto parent = top.parent;
        switch (view.kind(item)) {
            case K("declaration_list"):
                open(item, parent);
                break;
            case K("class_specifier"):
                if (const auto name = view.first_child_text_in(item, {K("type_identifier")})) {
                    walk.add(item, *name, SymbolKind::Class, kAccess, parent);
                }
                break;
            case K("namespace_definition"): {
                const auto ident = view.first_child_in(item, {K("namespace_identifier")});
                if (!ident) break;
                const auto name = view.text(*ident);
                if (!name) break;
                walk.add(item, *name, SymbolKind::Namespace, kAccess, parent);
                Scope bodies{{}, 0, *name};
                for_each_child(item, [&](TSNode child) {
                    if (view.kind(child) == K("declaration_list")) bodies.pending.push_back(child);
                });
                scopes.push_back(std::move(bodies));
                break;
            }
            default:
                break;
        }
    }
}

// The caller of a call is its innermost enclosing function definition; one
// without a plain name (a qualified member definition, an inline method) makes
// its calls "<module>" ones.
constexpr CallerRow kCallers[] = {{.kind = K("function_definition"), .name = kDeclaratorName}};

// The called name of a call expression: a plain name, the last of the direct
// names of a member access (obj.run, ptr->run), or a qualified name split at its
// last "::". Nothing for anything else (template calls, function pointers).
constexpr CalleeForm kCalleeForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("field_expression"), .shape = CalleeShape::Dotted, .names = {K("identifier"), K("field_identifier")}},
    {.child = K("qualified_identifier"), .shape = CalleeShape::Split, .separator = "::"},
};
constexpr CallSiteRow kCalls[] = {{.kind = K("call_expression"), .forms = kCalleeForms}};
constexpr CallMark kCallMarks[] = {{"("}};

constexpr std::string_view kCBuiltins[] = {
        "printf", "fprintf", "sprintf", "snprintf", "scanf",  "fscanf", "sscanf",  "malloc",  "calloc",
        "realloc", "free",   "memcpy",  "memmove",  "memset", "memcmp", "strlen",  "strcpy",  "strncpy",
        "strcat",  "strncat", "strcmp", "strncmp",  "fopen",  "fclose", "fread",   "fwrite",  "fgets",
        "fputs",   "exit",   "abort",   "atexit",   "assert", "sizeof", "offsetof",
};

// Qualified entries are tested as qualifier + "." + callee, so a call written
// std::sort(v) is not caught by "std::sort"; the bare names are.
constexpr std::string_view kCppBuiltins[] = {
        "std::cout",   "std::cerr",       "std::endl",   "std::make_shared", "std::make_unique",
        "std::make_pair", "std::move",    "std::forward", "std::swap",       "std::sort",
        "std::find",   "std::transform",  "std::begin",  "std::end",         "std::string",
        "std::to_string", "std::stoi",    "std::stof",   "std::vector",      "std::map",
        "std::set",    "std::unordered_map", "static_cast", "dynamic_cast",  "reinterpret_cast",
        "const_cast",  "new",             "delete",
};

// The path an include names: the content of a quoted path, or a system path
// without its angle brackets. The last child that names one wins; macro names and
// empty quotes name none.
std::optional<std::string_view> included_path(TSNode directive, const TreeView& view) {
    std::optional<std::string_view> path;
    for_each_child(directive, [&](TSNode part) {
        const auto k = view.kind(part);
        if (k == K("string_literal")) {
            std::optional<TSNode> content;
            for_each_child(part, [&](TSNode piece) {
                if (view.kind(piece) == K("string_content")) content = piece;
            });
            if (!content) return;
            if (const auto text = view.text(*content)) path = text;
        } else if (k == K("system_lib_string")) {
            const auto text = view.text(part);
            if (!text) return;
            const auto first = text->find_first_not_of("<>");
            path = first == std::string_view::npos ? std::string_view{}
                                                   : text->substr(first, text->find_last_not_of("<>") + 1 - first);
        }
    });
    return path;
}

// Directives inside conditional blocks are not recorded: only the root's
// children are looked at.
void read_includes(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode directive) {
        if (view.kind(directive) != K("preproc_include")) return;
        if (const auto module = included_path(directive, view)) {
            imports.add(directive, trim(text_or_empty(directive, view.source)), *module);
        }
    });
}

// Quoted includes beside the including file first, then from the repository
// root; system includes name the toolchain's headers, never the repository's.
void resolve_include(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    if (record.statement.find('<') != std::string::npos) return;
    const std::string_view dir = parent_dir(record.file);
    const std::string beside = dir.empty() ? record.module : normalize_path(join_dir(dir, record.module));
    context.add_first_known({beside, normalize_path(record.module)}, targets);
}

// Both languages read each other's grammar with the same rows.
constexpr GrammarFn kGrammars[] = {tree_sitter_c, tree_sitter_cpp};

constexpr ExtensionRow kCExtensions[] = {{"c", tree_sitter_c}, {"h", tree_sitter_c}};
constexpr LanguageTable kC{
    .name = "C",
    .extensions = kCExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kCBuiltins,
    .imports = read_includes,
    .import_rule = resolve_include,
};

constexpr ExtensionRow kCppExtensions[] = {
    {"cpp", tree_sitter_cpp}, {"cxx", tree_sitter_cpp}, {"cc", tree_sitter_cpp},
    {"hpp", tree_sitter_cpp}, {"hxx", tree_sitter_cpp}, {"hh", tree_sitter_cpp},
};
constexpr LanguageTable kCpp{
    .name = "C++",
    .extensions = kCppExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .order = cpp_order,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kCppBuiltins,
    .imports = read_includes,
    .import_rule = resolve_include,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_c_support() { return make_table_language<kC>(); }

std::unique_ptr<LanguageSupport> make_cpp_support() { return make_table_language<kCpp>(); }

}  // namespace vantrell
