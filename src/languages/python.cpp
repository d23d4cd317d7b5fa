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

// Node-kind names that the rows and readers below refer to. K looks a name up in this list during
// compilation, so each K(...) is a constant usable as a case label, and every name given to K must
// appear here.
constexpr std::string_view kKinds[] = {
    "class_definition", "function_definition", "decorated_definition", "block", "identifier", "call", "attribute",
    "import_statement", "import_from_statement", "dotted_name", "relative_import",
    // What binding reads besides.
    "typed_parameter", "default_parameter", "typed_default_parameter", "list_splat_pattern",
    "dictionary_splat_pattern", "assignment", "aliased_import", "wildcard_import", "string", "concatenated_string",
    "list", "dictionary", "set", "list_comprehension", "dictionary_comprehension", "set_comprehension",
    "for_statement", "as_pattern", "pattern_list", "tuple_pattern", "keyword_argument", "parameters", "type",
    "global_statement", "nonlocal_statement", "lambda", "generic_type", "decorator", "return_statement",
    "string_content",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

// Field names, looked up by F during compilation in the same way as kinds.
constexpr std::string_view kFields[] = {
    "name", "superclasses", "parameters", "return_type", "left", "right", "type", "function", "object",
    "attribute", "module_name", "alias", "value",
};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

// A class is public; a name with one leading underscore is private, and any
// leading underscore keeps a name from being exported.
Access class_access(const DeclarationSite& site, const TreeView&) {
    // A class's visibility is always Public; only export depends on the underscore, so "_Base" is
    // Public and not exported.
    return {Visibility::Public, !site.name.starts_with('_')};
}
Access function_access(const DeclarationSite& site, const TreeView&) {
    const bool underscore = site.name.starts_with('_');
    // "_helper" is Private and not exported. "__init__" and "__x" are Public but not exported,
    // since a double underscore is excluded from Private. "run" is Public and exported.
    return {underscore && !site.name.starts_with("__") ? Visibility::Private : Visibility::Public, !underscore};
}

// A definition's name is its first identifier child.
constexpr NameRule kDefinitionName{.first = {K("identifier")}};

// Class members are looked for inside the class's block body. A function row found as a member is
// recorded as a Method, and the row names "__init__" as the constructor name.
constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("class_definition"), .symbol = SymbolKind::Class, .name = kDefinitionName, .access = class_access,
     .members = Members::InBodies, .bodies = {K("block")}},
    // Nested functions are deliberately not definitions of the module.
    {.kind = K("function_definition"), .symbol = SymbolKind::Function, .name = kDefinitionName,
     .access = function_access, .as_member = SymbolKind::Method, .constructor = "__init__"},
};
// decorated_definition is listed as a wrapper kind around the definitions above.
constexpr KindCode kWrappers[] = {K("decorated_definition")};

// Only named function_definition nodes open a caller; a class body does not.
constexpr CallerRow kCallers[] = {{.kind = K("function_definition"), .name = kDefinitionName, .named_only = true}};
// f(...) gives a plain callee from an identifier, and a.b.f(...) a dotted callee whose name comes
// from an identifier.
constexpr CalleeForm kCalleeForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("attribute"), .shape = CalleeShape::Dotted, .names = {K("identifier")}},
};
constexpr CallSiteRow kCalls[] = {{.kind = K("call"), .forms = kCalleeForms}};
constexpr CallMark kCallMarks[] = {{"("}};

// Callee names kept out of the call-site list. The dotted entries name a callee written together
// with its qualifier.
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

// Walks only the root's direct children, so imports nested in a function, class or if block
// produce no records. In `import a, b.c`, each dotted_name adds its own record, and both carry the
// whole statement text.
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
                // The module is the first dotted_name or relative_import child: `from .pkg import
                // y` gives ".pkg", and `from . import x` gives ".".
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
    // An absolute module resolves from the repository root: "a.b" tries "a/b.py", then
    // "a/b/__init__.py", and the context adds the first candidate it knows.
    if (!module.starts_with('.')) {
        const std::string base = replace_char(module, '.', '/');
        context.add_first_known({base + ".py", base + "/__init__.py"}, targets);
        return;
    }
    // One leading dot is the importing file's own directory, and each further dot goes up one. For
    // file "pkg/sub/mod.py" and module "..util.x": dots is 2, package goes "pkg/sub" then "pkg",
    // rest is "util.x", and the candidates are "pkg/util/x.py" and "pkg/util/x/__init__.py".
    std::size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    std::string_view package = parent_dir(record.file);
    for (std::size_t up = 1; up < dots; ++up) package = parent_dir(package);
    const std::string_view rest = module.substr(dots);
    // `from . import x` has no rest and resolves to the package's __init__.py. When the package is
    // empty, because the file is at the repository root, nothing is added.
    if (rest.empty()) {
        if (!package.empty()) context.add_first_known({std::string(package) + "/__init__.py"}, targets);
        return;
    }
    const std::string base = join_dir(package, replace_char(rest, '.', '/'));
    context.add_first_known({base + ".py", base + "/__init__.py"}, targets);
}

// ---------------------------------------------------------------- binding facts

// A dotted path of plain names ("a.b.c"), or nullopt for any other expression.
std::optional<std::string_view> name_path(TSNode node, const TreeView& view) {
    // Descends through the object side of each attribute until it reaches the innermost receiver.
    // Any other kind there, such as a call or subscript, or an attribute missing either child,
    // gives nullopt. The returned text is the whole original node, not just the innermost
    // identifier.
    TSNode at = node;
    // Only identifiers joined by attributes: the text of such a node is the path
    // unless it holds spaces or comments, which a path never needs.
    while (view.kind(at) == K("attribute")) {
        const auto attr = view.field_child(at, F("attribute"));
        const auto object = view.field_child(at, F("object"));
        if (!attr || !object) return std::nullopt;
        at = *object;
    }
    if (view.kind(at) != K("identifier")) return std::nullopt;
    const auto text = view.text(node);
    if (!text) return std::nullopt;
    // Rejecting whitespace, '#' and '\\' rules out paths split across lines, commented, or
    // continued with a backslash.
    for (const char c : *text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == '\\') return std::nullopt;
    }
    return text;
}

// A type annotation's class path: `Foo`, `pkg.Foo`, `Foo[int]` (its origin); a
// string annotation names the class it spells.
std::optional<std::string_view> annotation_path(TSNode type, const TreeView& view) {
    TSNode at = type;
    // Unwraps a type wrapper and then a generic_type, so `pkg.Foo[int]` yields "pkg.Foo". Whatever
    // remains goes through name_path, so any non-path form gives nullopt.
    if (view.kind(at) == K("type") && ts_node_named_child_count(at) > 0) at = ts_node_named_child(at, 0);
    if (view.kind(at) == K("generic_type") && ts_node_named_child_count(at) > 0) at = ts_node_named_child(at, 0);
    return name_path(at, view);
}

// Receivers whose methods belong to a builtin type: `"-".join(x)` and `[1, 2].append(3)` are read
// as Builtin calls.
bool is_builtin_literal(KindCode kind) {
    switch (kind) {
        case K("string"): case K("concatenated_string"): case K("list"): case K("dictionary"): case K("set"):
        case K("list_comprehension"): case K("dictionary_comprehension"): case K("set_comprehension"):
            return true;
        default:
            return false;
    }
}

// The names a target of an assignment, a for loop or a with binds, as locals.
void bind_targets(TSNode target, const TreeView& view, BindingCollector& facts) {
    // A plain name becomes a local of the current scope. A pattern is read one level deep: nested
    // tuples inside it are not descended, and attribute or subscript targets bind nothing.
    const KindCode kind = view.kind(target);
    if (kind == K("identifier")) {
        if (const auto name = view.text(target)) facts.local(facts.scope(), *name);
        return;
    }
    if (kind == K("pattern_list") || kind == K("tuple_pattern") || kind == K("list_splat_pattern")) {
        for_each_child(target, [&](TSNode part) {
            if (view.kind(part) == K("identifier")) {
                if (const auto name = view.text(part)) facts.local(facts.scope(), *name);
            }
        });
    }
}

// Binds into the given function's scope, not the current one. Plain and defaulted parameters
// become untyped locals, and typed ones record their annotation's class path, or none, through
// value. Other children, such as *args and **kwargs, bind nothing here.
void read_parameters(TSNode parameters, std::uint32_t function, const TreeView& view, BindingCollector& facts) {
    for_each_child(parameters, [&](TSNode parameter) {
        const KindCode kind = view.kind(parameter);
        if (kind == K("identifier")) {
            if (const auto name = view.text(parameter)) facts.local(function, *name);
        } else if (kind == K("typed_parameter") || kind == K("typed_default_parameter")) {
            std::optional<std::string_view> name;
            // A typed default parameter has a name field, while a typed parameter's name is its
            // first identifier child.
            if (kind == K("typed_default_parameter")) {
                if (const auto n = view.field_child(parameter, F("name"))) name = view.text(*n);
            } else {
                name = view.first_child_text_in(parameter, {K("identifier")});
            }
            const auto type = view.field_child(parameter, F("type"));
            const auto path = type ? annotation_path(*type, view) : std::nullopt;
            if (name) facts.value(function, *name, path, false);
        } else if (kind == K("default_parameter")) {
            if (const auto n = view.field_child(parameter, F("name"))) {
                if (const auto name = view.text(*n)) facts.local(function, *name);
            }
        }
    });
}

// Classifies the receiver. `f()` is None. `super().m()` is Super, and `make().m()` is Result with
// path "make". `x[0].m()` is Opaque, and `"s".join()` is Builtin. `self.m()` inside a class is
// Self, and `os.path.join()` is Path "os.path" with callee "join".
void read_call(TSNode call, const TreeView& view, BindingCollector& facts) {
    const auto function = view.field_child(call, F("function"));
    if (!function) return;
    const KindCode kind = view.kind(*function);
    if (kind == K("identifier")) {
        if (const auto name = view.text(*function)) facts.call(ReceiverForm::None, {}, *name, call);
        return;
    }
    if (kind != K("attribute")) return;  // a call's result, an index, a lambda: nothing names the callee
    const auto object = view.field_child(*function, F("object"));
    const auto attribute = view.field_child(*function, F("attribute"));
    const auto callee = attribute ? view.text(*attribute) : std::nullopt;
    if (!object || !callee) return;
    const KindCode object_kind = view.kind(*object);
    if (object_kind == K("call")) {
        const auto inner = view.field_child(*object, F("function"));
        const auto inner_path = inner ? name_path(*inner, view) : std::nullopt;
        if (inner_path == "super") {
            facts.call(ReceiverForm::Super, {}, *callee, call);
        } else if (inner_path) {
            facts.call(ReceiverForm::Result, *inner_path, *callee, call);
        } else {
            facts.call(ReceiverForm::Opaque, {}, *callee, call);
        }
        return;
    }
    if (is_builtin_literal(object_kind)) {
        facts.call(ReceiverForm::Builtin, {}, *callee, call);
        return;
    }
    const auto path = name_path(*object, view);
    if (!path) {
        facts.call(ReceiverForm::Opaque, {}, *callee, call);
        return;
    }
    // self and cls count as Self only in a class scope; at module level they pass as an ordinary
    // path.
    const bool self = (*path == "self" || *path == "cls") && facts.class_scope() != kModuleScope;
    facts.call(self ? ReceiverForm::Self : ReceiverForm::Path, self ? std::string_view{} : *path, *callee, call);
}

// The value's type comes first from an annotation, then from a call's callee, then from a plain
// name or attribute as an alias. `x: Foo = make()` gives Foo without from_call, `x = Foo()` gives
// "Foo" with from_call, and `h = helper` gives "helper" with alias set.
void read_assignment(TSNode assignment, const TreeView& view, BindingCollector& facts) {
    const auto left = view.field_child(assignment, F("left"));
    if (!left) return;
    const auto right = view.field_child(assignment, F("right"));
    const auto annotation = view.field_child(assignment, F("type"));
    // What the value is: a declared class, or what a named callee returns.
    std::optional<std::string_view> type;
    bool from_call = false;
    if (annotation) {
        type = annotation_path(*annotation, view);
    } else if (right && view.kind(*right) == K("call")) {
        if (const auto callee = view.field_child(*right, F("function"))) type = name_path(*callee, view);
        // from_call is set even when the callee is not a plain path; type then stays empty, and
        // the alias step cannot apply because the right side is a call.
        from_call = true;
    }
    const KindCode left_kind = view.kind(*left);
    // h = helper: h is what helper names.
    bool alias = false;
    if (!type && right && (view.kind(*right) == K("identifier") || view.kind(*right) == K("attribute"))) {
        type = name_path(*right, view);
        alias = type.has_value();
    }
    if (left_kind == K("attribute")) {
        // self.x = Foo(): a field of the class the method belongs to.
        const auto object = view.field_child(*left, F("object"));
        const auto attribute = view.field_child(*left, F("attribute"));
        const auto owner = object ? view.text(*object) : std::nullopt;
        const auto name = attribute ? view.text(*attribute) : std::nullopt;
        // Only `self.x = ...` inside a class is recorded, as a field of that class's scope. cls or
        // other owners, and any untyped value, record nothing.
        if (owner == "self" && name && type && facts.class_scope() != kModuleScope) {
            facts.type(facts.class_scope(), *name, *type, from_call, alias);
        }
        return;
    }
    // Tuple and list targets bind their names as untyped locals.
    if (left_kind != K("identifier")) {
        bind_targets(*left, view, facts);
        return;
    }
    const auto name = view.text(*left);
    if (!name) return;
    // `__all__ = ["a", "b"]` at module scope exports "a" and "b". Non-string items are skipped,
    // and __all__ itself is not bound as a local.
    if (*name == "__all__" && facts.scope() == kModuleScope && right) {
        for_each_child(*right, [&](TSNode item) {
            if (view.kind(item) != K("string")) return;
            if (const auto text = view.first_child_text_in(item, {K("string_content")})) facts.export_name(*text);
        });
        return;
    }
    if (type) {
        facts.type(facts.scope(), *name, *type, from_call, alias);
    } else {
        facts.local(facts.scope(), *name);
    }
}

// What a function returns, where no annotation says: the first return of a
// name (a function or class handed back) or of a constructed value.
void read_return(TSNode statement, const TreeView& view, BindingCollector& facts) {
    // Only a return inside a function with exactly one value counts. The empty name marks the
    // function's own return type: `return Foo()` records Foo as constructed, and `return helper`
    // records helper as an alias.
    const std::uint32_t scope = facts.scope();
    if (scope == kModuleScope || ts_node_named_child_count(statement) != 1) return;
    const TSNode value = ts_node_named_child(statement, 0);
    if (view.kind(value) == K("call")) {
        if (const auto callee = view.field_child(value, F("function"))) {
            if (const auto path = name_path(*callee, view)) facts.type(scope, {}, *path, true);
        }
    } else if (const auto path = name_path(value, view)) {
        facts.type(scope, {}, *path, false, true);
    }
}

// Applying a decorator calls it where the definition stands.
void read_decorator(TSNode decorator, const TreeView& view, BindingCollector& facts) {
    // `@cache` is a call of cache made at the decorator node, and `@functools.wraps` is Path
    // "functools" with callee "wraps".
    if (ts_node_named_child_count(decorator) != 1) return;
    const TSNode applied = ts_node_named_child(decorator, 0);
    const auto path = name_path(applied, view);
    if (!path) return;  // @x(...) is a call the walk finds by itself
    const auto dot = path->rfind('.');
    if (dot == std::string_view::npos) {
        facts.call(ReceiverForm::None, {}, *path, decorator);
    } else {
        facts.call(ReceiverForm::Path, path->substr(0, dot), path->substr(dot + 1), decorator);
    }
}

void read_import_facts(TSNode statement, const TreeView& view, BindingCollector& facts) {
    if (view.kind(statement) == K("import_statement")) {
        for_each_child(statement, [&](TSNode part) {
            if (view.kind(part) == K("dotted_name")) {
                // import a.b binds `a`; the path is kept whole so a.b.f() finds module a.b.
                if (const auto module = view.text(part)) facts.import(*module, *module, {}, statement);
            } else if (view.kind(part) == K("aliased_import")) {
                const auto module = view.field_child(part, F("name"));
                const auto alias = view.field_child(part, F("alias"));
                const auto module_text = module ? view.text(*module) : std::nullopt;
                const auto alias_text = alias ? view.text(*alias) : std::nullopt;
                if (module_text && alias_text) facts.import(*alias_text, *module_text, {}, statement);
            }
        });
        return;
    }
    // For a from-import, `from m import f` binds f to name f of m, and `from m import f as g`
    // binds g to f of m. `from m import *` binds no name and sets the wildcard flag.
    const auto module_node = view.field_child(statement, F("module_name"));
    const auto module = module_node ? view.text(*module_node) : std::nullopt;
    if (!module) return;
    for_each_child(statement, [&](TSNode part) {
        // The module's own node is also a dotted_name child, so it is skipped here to avoid
        // binding it as an imported name.
        if (ts_node_eq(part, *module_node)) return;
        const KindCode kind = view.kind(part);
        if (kind == K("dotted_name")) {
            if (const auto name = view.text(part)) facts.import(*name, *module, *name, statement);
        } else if (kind == K("aliased_import")) {
            const auto name = view.field_child(part, F("name"));
            const auto alias = view.field_child(part, F("alias"));
            const auto name_text = name ? view.text(*name) : std::nullopt;
            const auto alias_text = alias ? view.text(*alias) : std::nullopt;
            if (name_text && alias_text) facts.import(*alias_text, *module, *name_text, statement);
        } else if (kind == K("wildcard_import")) {
            facts.import({}, *module, {}, statement, true);
        }
    });
}

// For a class, each base that is a plain path is recorded, so a keyword such as metaclass=M is
// skipped. For a function, its parameters and return annotation go into the function's own scope,
// the return under an empty name.
void read_definition(TSNode node, std::uint32_t index, const TreeView& view, BindingCollector& facts) {
    if (view.kind(node) == K("class_definition")) {
        if (const auto bases = view.field_child(node, F("superclasses"))) {
            for_each_child(*bases, [&](TSNode base) {
                if (const auto path = name_path(base, view)) facts.base(index, *path);
            });
        }
        return;
    }
    if (const auto parameters = view.field_child(node, F("parameters"))) read_parameters(*parameters, index, view, facts);
    if (const auto returns = view.field_child(node, F("return_type"))) {
        if (const auto path = annotation_path(*returns, view)) facts.type(index, {}, *path, false);
    }
}

// Nested functions and lambdas are not symbols: what they call belongs to the
// named definition around them, and the names they bind are its locals.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) {
    // A definition that symbol_at finds as a symbol opens its own scope via enter at its depth.
    // Other definitions, which are nested functions, bind their name and parameters into the
    // enclosing scope. Returning false after an import means its children, already read by
    // read_import_facts, are not visited again.
    facts.walk(
        root,
        [&](TSNode node, std::uint32_t depth) {
            switch (view.kind(node)) {
                case K("class_definition"):
                case K("function_definition"):
                    if (const auto index = facts.symbol_at(node)) {
                        read_definition(node, *index, view, facts);
                        facts.enter(depth, *index);
                    } else {
                        if (const auto name = view.field_child(node, F("name"))) {
                            if (const auto text = view.text(*name)) facts.local(facts.scope(), *text);
                        }
                        if (const auto parameters = view.field_child(node, F("parameters"))) {
                            read_parameters(*parameters, facts.scope(), view, facts);
                        }
                    }
                    break;
                case K("call"):
                    read_call(node, view, facts);
                    break;
                case K("decorator"):
                    read_decorator(node, view, facts);
                    break;
                case K("return_statement"):
                    read_return(node, view, facts);
                    break;
                case K("assignment"):
                    read_assignment(node, view, facts);
                    break;
                case K("for_statement"):
                    if (const auto left = view.field_child(node, F("left"))) bind_targets(*left, view, facts);
                    break;
                case K("as_pattern"):
                    // For `with open(p) as f` or `except E as e`, both the alias's children and
                    // the alias itself go through bind_targets, covering a single name as well as
                    // a tuple.
                    if (const auto alias = view.field_child(node, F("alias"))) {
                        for_each_child(*alias, [&](TSNode target) { bind_targets(target, view, facts); });
                        bind_targets(*alias, view, facts);
                    }
                    break;
                case K("import_statement"):
                case K("import_from_statement"):
                    read_import_facts(node, view, facts);
                    return false;
                default:
                    break;
            }
            return true;
        });
}

// Receiver words treated as the enclosing class's instance.
constexpr std::string_view kSelfWords[] = {"self", "cls"};
// The builtins module's names (every file sees them unless it binds them itself).
constexpr std::string_view kPredeclared[] = {
    "abs", "aiter", "all", "anext", "any", "ascii", "bin", "bool", "breakpoint", "bytearray", "bytes", "callable",
    "chr", "classmethod", "compile", "complex", "copyright", "credits", "delattr", "dict", "dir", "divmod",
    "enumerate", "eval", "exec", "exit", "filter", "float", "format", "frozenset", "getattr", "globals", "hasattr",
    "hash", "help", "hex", "id", "input", "int", "isinstance", "issubclass", "iter", "len", "license", "list",
    "locals", "map", "max", "memoryview", "min", "next", "object", "oct", "open", "ord", "pow", "print", "property",
    "quit", "range", "repr", "reversed", "round", "set", "setattr", "slice", "sorted", "staticmethod", "str", "sum",
    "super", "tuple", "type", "vars", "zip", "__import__", "__build_class__", "NotImplemented", "Ellipsis",
    "BaseException", "BaseExceptionGroup", "Exception", "ExceptionGroup", "ArithmeticError", "AssertionError",
    "AttributeError", "BlockingIOError", "BrokenPipeError", "BufferError", "ChildProcessError",
    "ConnectionAbortedError", "ConnectionError", "ConnectionRefusedError", "ConnectionResetError",
    "EOFError", "EnvironmentError", "FileExistsError", "FileNotFoundError", "FloatingPointError",
    "GeneratorExit", "IOError", "ImportError", "IndentationError", "IndexError", "InterruptedError",
    "IsADirectoryError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError", "ModuleNotFoundError",
    "NameError", "NotADirectoryError", "NotImplementedError", "OSError", "OverflowError", "PermissionError",
    "ProcessLookupError", "RecursionError", "ReferenceError", "RuntimeError", "StopAsyncIteration",
    "StopIteration", "SyntaxError", "SystemError", "SystemExit", "TabError", "TimeoutError", "TypeError",
    "UnboundLocalError", "UnicodeDecodeError", "UnicodeEncodeError", "UnicodeError", "UnicodeTranslateError",
    "ValueError", "ZeroDivisionError", "Warning", "UserWarning", "DeprecationWarning",
    "PendingDeprecationWarning", "SyntaxWarning", "RuntimeWarning", "FutureWarning", "ImportWarning",
    "UnicodeWarning", "BytesWarning", "ResourceWarning", "EncodingWarning",
};
// Resolves modules as Python packages, with self and cls as receiver words and __init__ as the
// constructor name. kPredeclared supplies the names every file sees.
constexpr BindingRules kBindingRules{.modules = ModuleSystem::PythonPackages, .self_words = kSelfWords,
                                     .constructor = "__init__", .call_constructs = true,
                                     .predeclared = kPredeclared};

// Only the "py" extension is registered, with the single Python grammar.
constexpr ExtensionRow kExtensions[] = {{"py", tree_sitter_python}};
constexpr GrammarFn kGrammars[] = {tree_sitter_python};

// Ties the kind and field lists, rows, builtins and readers together for the table-driven
// implementation. It is passed as a template argument, so it must stay constexpr.
constexpr LanguageTable kPython{
    .name = "Python",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
    .bindings = read_bindings,
    .binding_rules = &kBindingRules,
};

}  // namespace

// Called once by the LanguageRegistry constructor, which takes ownership of the returned object.
std::unique_ptr<LanguageSupport> make_python_support() { return make_table_language<kPython>(); }

}  // namespace vantrell
