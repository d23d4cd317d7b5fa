// Python: classes, functions and methods with underscore-based visibility, the
// module-level imports, and every call site outside a small set of builtins.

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
    "class_definition", "function_definition", "decorated_definition", "block", "identifier", "call", "attribute",
    "import_statement", "import_from_statement", "dotted_name", "relative_import",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

// A class is public; a name with one leading underscore is private, and any
// leading underscore keeps a name from being exported.
Access class_access(const DeclarationSite& site, const TreeView&) {
    return {Visibility::Public, !site.name.starts_with('_')};
}
Access function_access(const DeclarationSite& site, const TreeView&) {
    const bool underscore = site.name.starts_with('_');
    return {underscore && !site.name.starts_with("__") ? Visibility::Private : Visibility::Public, !underscore};
}

constexpr NameRule kDefinitionName{.first = {K("identifier")}};

constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("class_definition"), .symbol = SymbolKind::Class, .name = kDefinitionName, .access = class_access,
     .members = Members::InBodies, .bodies = {K("block")}},
    // Nested functions are deliberately not definitions of the module.
    {.kind = K("function_definition"), .symbol = SymbolKind::Function, .name = kDefinitionName,
     .access = function_access, .as_member = SymbolKind::Method, .constructor = "__init__"},
};
constexpr KindCode kWrappers[] = {K("decorated_definition")};

constexpr CallerRow kCallers[] = {{.kind = K("function_definition"), .name = kDefinitionName, .named_only = true}};
constexpr CalleeForm kCalleeForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("attribute"), .shape = CalleeShape::Dotted, .names = {K("identifier")}},
};
constexpr CallSiteRow kCalls[] = {{.kind = K("call"), .forms = kCalleeForms}};
constexpr CallMark kCallMarks[] = {{"("}};

constexpr std::string_view kBuiltins[] = {
    "print", "len", "range", "enumerate", "zip", "map", "filter", "sorted", "reversed", "list",
    "dict", "set", "tuple", "str", "int", "float", "bool", "bytes", "type", "isinstance",
    "issubclass", "getattr", "setattr", "hasattr", "delattr", "callable", "super", "property",
    "staticmethod", "classmethod", "open", "input", "format", "repr", "hash", "id", "abs", "min",
    "max", "sum", "round", "pow", "divmod", "all", "any", "iter", "next", "ord", "chr", "hex",
    "oct", "bin", "vars", "dir", "globals", "locals", "ValueError", "TypeError", "KeyError",
    "IndexError", "RuntimeError", "AttributeError", "Exception", "logging.getLogger", "logging.info",
    "logging.debug", "logging.warning", "logging.error", "logging.critical", "os.path.join",
    "os.path.exists", "os.path.dirname", "json.loads", "json.dumps",
};

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode statement) {
        switch (view.kind(statement)) {
            case K("import_statement"):
                // Aliased imports (import numpy as np) are another child kind and stay out.
                for_each_child(statement, [&](TSNode part) {
                    if (view.kind(part) != K("dotted_name")) return;
                    if (const auto module = view.text(part)) {
                        imports.add(statement, text_or_empty(statement, view.source), *module);
                    }
                });
                break;
            case K("import_from_statement"):
                if (const auto module = view.first_child_text_in(statement, {K("dotted_name"), K("relative_import")})) {
                    imports.add(statement, text_or_empty(statement, view.source), *module);
                }
                break;
            default:
                break;
        }
    });
}

// Absolute modules from the repository root, relative ones from the importing
// file's package; a module may be a file or a package's __init__.py.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const std::string_view module = record.module;
    if (!module.starts_with('.')) {
        const std::string base = replace_char(module, '.', '/');
        context.add_first_known({base + ".py", base + "/__init__.py"}, targets);
        return;
    }
    std::size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    std::string_view package = parent_dir(record.file);
    for (std::size_t up = 1; up < dots; ++up) package = parent_dir(package);
    const std::string_view rest = module.substr(dots);
    if (rest.empty()) {
        if (!package.empty()) context.add_first_known({std::string(package) + "/__init__.py"}, targets);
        return;
    }
    const std::string base = join_dir(package, replace_char(rest, '.', '/'));
    context.add_first_known({base + ".py", base + "/__init__.py"}, targets);
}

constexpr ExtensionRow kExtensions[] = {{"py", tree_sitter_python}};
constexpr GrammarFn kGrammars[] = {tree_sitter_python};

constexpr LanguageTable kPython{
    .name = "Python",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_python_support() { return make_table_language<kPython>(); }

}  // namespace vantrell
