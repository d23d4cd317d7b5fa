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
    // What binding reads besides.
    "parameter_list", "parameter_declaration", "optional_parameter_declaration", "init_declarator",
    "reference_declarator", "array_declarator", "parenthesized_declarator", "storage_class_specifier",
    "field_declaration_list", "field_declaration", "base_class_clause", "new_expression", "this",
    "template_function", "template_type", "template_method", "destructor_name", "operator_name",
    "placeholder_type_specifier", "compound_statement", "lambda_expression",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

constexpr std::string_view kFields[] = {
    "declarator", "type", "body", "value", "name", "scope", "argument", "field", "function", "parameters",
};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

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

// ---------------------------------------------------------------- binding facts

// What a declarator declares: the node naming it, the function's parameters
// when it declares one, and the value it is initialised with.
struct Declared {
    TSNode name;
    std::optional<TSNode> parameters;
    std::optional<TSNode> value;
};

// Looks through pointers, references, arrays, parentheses and initialisers
// to the declared name; a function declarator gives its parameters. Bounded:
// a declarator nests no deeper than the types a person writes.
std::optional<Declared> declared(TSNode declarator, const TreeView& view) {
    std::optional<TSNode> parameters;
    std::optional<TSNode> value;
    TSNode at = declarator;
    for (int guard = 0; guard < 32; ++guard) {
        switch (view.kind(at)) {
            case K("identifier"):
            case K("field_identifier"):
            case K("qualified_identifier"):
            case K("destructor_name"):
            case K("operator_name"):
            case K("template_function"):
                return Declared{at, parameters, value};
            case K("function_declarator"):
                if (!parameters) parameters = view.field_child(at, F("parameters"));
                break;
            case K("init_declarator"):
                value = view.field_child(at, F("value"));
                break;
            case K("pointer_declarator"):
                // int (*f)(int): a pointer to a function is a variable.
                parameters.reset();
                break;
            case K("reference_declarator"):
            case K("array_declarator"):
            case K("parenthesized_declarator"):
                break;
            default:
                return std::nullopt;
        }
        std::optional<TSNode> inner = view.field_child(at, F("declarator"));
        if (!inner) {
            // A reference or parenthesised declarator holds its declarator unlabelled.
            for_each_child(at, [&](TSNode child) {
                if (!inner && ts_node_is_named(child)) inner = child;
            });
        }
        if (!inner) return std::nullopt;
        at = *inner;
    }
    return std::nullopt;
}

// A path as the binder reads it: C++'s "a::b" written "a.b"; nothing for a
// path with anything but plain names in it (templates, a leading "::").
std::optional<std::string> dotted(std::string_view written) {
    // A template's arguments are not part of the path: a::Box<int>::f is a.Box.f.
    std::string bare;
    int depth = 0;
    for (const char c : written) {
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            if (--depth < 0) return std::nullopt;
        } else if (depth == 0) {
            bare.push_back(c);
        }
    }
    if (depth != 0) return std::nullopt;
    const std::string_view text = bare;
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto sep = text.find("::", start);
        const std::string_view part = trim(text.substr(start, sep == std::string_view::npos ? sep : sep - start));
        if (part.empty() || part.find_first_of("<>()[]*&,. \t\r\n") != std::string_view::npos) return std::nullopt;
        if (!out.empty()) out.push_back('.');
        out.append(part);
        if (sep == std::string_view::npos) break;
        start = sep + 2;
    }
    return out;
}

// The class a type names: T, ns::T, T<A> (by its template's name), struct T.
std::optional<std::string> named_type(TSNode type, const TreeView& view) {
    TSNode at = type;
    switch (view.kind(at)) {
        case K("template_type"): {
            const auto name = view.field_child(at, F("name"));
            if (!name) return std::nullopt;
            at = *name;
            break;
        }
        case K("struct_specifier"):
        case K("class_specifier"): {
            const auto name = view.field_child(at, F("name"));
            if (!name) return std::nullopt;
            at = *name;
            break;
        }
        default:
            break;
    }
    const KindCode kind = view.kind(at);
    if (kind != K("type_identifier") && kind != K("qualified_identifier")) return std::nullopt;
    const auto text = view.text(at);
    if (!text) return std::nullopt;
    return dotted(*text);
}

// A chain of plain names through members: a, a.b, a->b, this->a.
std::optional<std::string> member_path(TSNode node, const TreeView& view) {
    std::vector<std::string_view> parts;
    TSNode at = node;
    for (int guard = 0; guard < 32; ++guard) {
        const KindCode kind = view.kind(at);
        if (kind == K("identifier") || kind == K("this")) {
            const auto text = view.text(at);
            if (!text) return std::nullopt;
            parts.push_back(*text);
            return join_reversed(parts, '.');
        }
        if (kind == K("qualified_identifier")) {
            const auto text = view.text(at);
            const auto path = text ? dotted(*text) : std::nullopt;
            if (!path) return std::nullopt;
            parts.push_back(*path);
            return join_reversed(parts, '.');
        }
        if (kind != K("field_expression")) return std::nullopt;
        const auto field = view.field_child(at, F("field"));
        const auto argument = view.field_child(at, F("argument"));
        const auto name = field ? view.text(*field) : std::nullopt;
        if (!argument || !name || view.kind(*field) != K("field_identifier")) return std::nullopt;
        parts.push_back(*name);
        at = *argument;
    }
    return std::nullopt;
}

// The callee path a call's function names, when it names one plainly.
std::optional<std::string> callee_path(TSNode function, const TreeView& view) {
    TSNode at = function;
    if (view.kind(at) == K("template_function")) {
        const auto name = view.field_child(at, F("name"));
        if (!name) return std::nullopt;
        at = *name;
    }
    return member_path(at, view);
}

// What a declaration's value gives its name: an instance of the class it
// constructs (new T, T(...), T{...}) or what the function it calls returns.
struct ValueType {
    std::string path;
    bool from_call;
};
std::optional<ValueType> value_type(TSNode value, const TreeView& view) {
    const KindCode kind = view.kind(value);
    if (kind == K("new_expression")) {
        const auto type = view.field_child(value, F("type"));
        auto path = type ? named_type(*type, view) : std::nullopt;
        if (!path) return std::nullopt;
        return ValueType{std::move(*path), false};
    }
    if (kind == K("call_expression")) {
        const auto function = view.field_child(value, F("function"));
        auto path = function ? callee_path(*function, view) : std::nullopt;
        if (!path) return std::nullopt;
        return ValueType{std::move(*path), true};
    }
    return std::nullopt;
}

// A declaration of names in a scope: each a value of the declared class, or
// (with auto) of what its initialiser makes.
void read_variables(TSNode declaration, std::uint32_t scope, const TreeView& view, BindingCollector& facts) {
    const auto type = view.field_child(declaration, F("type"));
    const auto declared_type = type ? named_type(*type, view) : std::nullopt;
    for_each_child(declaration, [&](TSNode child) {
        if (!ts_node_is_named(child) || (type && ts_node_eq(child, *type))) return;
        const auto d = declared(child, view);
        if (!d || d->parameters || (view.kind(d->name) != K("identifier") && view.kind(d->name) != K("field_identifier"))) {
            return;
        }
        const auto name = view.text(d->name);
        if (!name) return;
        std::optional<ValueType> vt;
        if (declared_type) {
            vt = ValueType{*declared_type, false};
        } else if (d->value) {
            vt = value_type(*d->value, view);
        }
        if (vt) {
            facts.type(scope, *name, vt->path, vt->from_call);
        } else {
            facts.local(scope, *name);
        }
    });
}

void read_parameters(TSNode list, std::uint32_t scope, const TreeView& view, BindingCollector& facts) {
    for_each_child(list, [&](TSNode parameter) {
        const KindCode kind = view.kind(parameter);
        if (kind == K("parameter_declaration") || kind == K("optional_parameter_declaration")) {
            read_variables(parameter, scope, view, facts);
        }
    });
}

bool has_storage(TSNode node, std::string_view word, const TreeView& view) {
    bool found = false;
    for_each_child(node, [&](TSNode child) {
        if (view.kind(child) == K("storage_class_specifier") && view.text(child) == word) found = true;
    });
    return found;
}

// A function's symbol: the one its declaration row made, else (a member,
// written in its class or out of line as A::f) one added with its class as
// parent. Nothing for operators, destructors and conversions.
std::optional<std::uint32_t> function_symbol(TSNode node, const Declared& d, std::optional<std::string_view> space,
                                             const TreeView& view, BindingCollector& facts) {
    if (const auto index = facts.symbol_at(node)) return index;
    const std::uint32_t owner = facts.class_scope();
    const KindCode kind = view.kind(d.name);
    if ((kind == K("field_identifier") || kind == K("identifier")) && owner != kModuleScope &&
        facts.scope() == owner) {
        const auto name = view.text(d.name);
        if (!name) return std::nullopt;
        const std::string parent = facts.symbol(owner).name;
        const SymbolKind symbol = *name == parent ? SymbolKind::Constructor : SymbolKind::Method;
        return facts.add_symbol(node, *name, symbol, Visibility::Public, true, parent);
    }
    if (facts.scope() != kModuleScope) return std::nullopt;
    if (kind == K("identifier") && view.kind(node) == K("function_definition")) {
        // A template's, or one in an extern "C" block: the declarations pass
        // those over; a function of its namespace all the same.
        const auto name = view.text(d.name);
        if (!name) return std::nullopt;
        return facts.add_symbol(node, *name, SymbolKind::Function, Visibility::Public, true, space);
    }
    if (kind != K("qualified_identifier")) return std::nullopt;
    const auto text = view.text(d.name);
    const auto path = text ? dotted(*text) : std::nullopt;
    if (!path) return std::nullopt;
    const auto dot = path->rfind('.');
    const std::string name = path->substr(dot + 1);
    const std::string before = path->substr(0, dot);
    const std::string parent = before.substr(before.rfind('.') == std::string::npos ? 0 : before.rfind('.') + 1);
    const SymbolKind symbol = name == parent ? SymbolKind::Constructor : SymbolKind::Method;
    return facts.add_symbol(node, name, symbol, Visibility::Public, true, parent);
}

void read_function(TSNode node, std::uint32_t depth, std::optional<std::string_view> space, const TreeView& view,
                   BindingCollector& facts) {
    const auto declarator = view.field_child(node, F("declarator"));
    const auto d = declarator ? declared(*declarator, view) : std::nullopt;
    if (!d) return;
    const auto index = function_symbol(node, *d, space, view, facts);
    if (!index) return;
    const bool member = facts.symbol_view(*index).parent.has_value() &&
                        facts.symbol_view(*index).kind != SymbolKind::Function;
    facts.linkage(*index, true, !member && has_storage(node, "static", view));
    if (const auto type = view.field_child(node, F("type"))) {
        if (const auto path = named_type(*type, view)) facts.type(*index, {}, *path, false);
    }
    if (d->parameters) read_parameters(*d->parameters, *index, view, facts);
    facts.enter(depth, *index);
}

// A declaration at file or namespace level: a prototype or a variable. In a
// class: a member function declared (its definition elsewhere) or a field.
void read_declaration(TSNode node, const TreeView& view, BindingCollector& facts) {
    const std::uint32_t scope = facts.scope();
    const auto declarator = view.field_child(node, F("declarator"));
    const auto d = declarator ? declared(*declarator, view) : std::nullopt;
    if (d && d->parameters) {
        if (const auto index = function_symbol(node, *d, std::nullopt, view, facts)) {
            facts.linkage(*index, false, has_storage(node, "static", view));
        }
        return;
    }
    if (scope == kModuleScope || facts.class_scope() == scope) {
        if (const auto index = facts.symbol_at(node)) facts.linkage(*index, false, has_storage(node, "static", view));
        if (scope != kModuleScope && facts.class_scope() == scope) read_variables(node, scope, view, facts);
        return;
    }
    read_variables(node, scope, view, facts);
}

// A class or struct: its bases, and whether this is its definition.
void read_class(TSNode node, std::uint32_t depth, std::optional<std::string_view> space, const TreeView& view,
                BindingCollector& facts) {
    auto index = facts.symbol_at(node);
    const auto body = view.first_child_in(node, {K("field_declaration_list")});
    if (!index && body) {
        // A class inside a class (a member type with the outer class as
        // parent), or a template's at namespace level (the namespace's).
        const std::uint32_t owner = facts.class_scope();
        const auto name = view.first_child_text_in(node, {K("type_identifier")});
        if (!name) return;
        if (owner != kModuleScope && facts.scope() == owner) {
            const std::string parent = facts.symbol(owner).name;
            index = facts.add_symbol(node, *name, SymbolKind::Class, Visibility::Public, true, parent);
        } else if (facts.scope() == kModuleScope) {
            const SymbolKind kind = view.kind(node) == K("struct_specifier") ? SymbolKind::Struct : SymbolKind::Class;
            index = facts.add_symbol(node, *name, kind, Visibility::Public, true, space);
        }
    }
    if (!index) return;
    facts.linkage(*index, body.has_value(), false);
    if (!body) return;
    if (const auto bases = view.first_child_in(node, {K("base_class_clause")})) {
        for_each_child(*bases, [&](TSNode base) {
            if (const auto path = named_type(base, view)) facts.base(*index, *path);
        });
    }
    facts.enter(depth, *index);
}

void read_call(TSNode call, const TreeView& view, BindingCollector& facts) {
    const auto function = view.field_child(call, F("function"));
    if (!function) return;
    TSNode callee = *function;
    if (view.kind(callee) == K("template_function")) {
        const auto name = view.field_child(callee, F("name"));
        if (!name) return;
        callee = *name;
    }
    switch (view.kind(callee)) {
        case K("identifier"):
            if (const auto name = view.text(callee)) facts.call(ReceiverForm::None, {}, *name, call);
            return;
        case K("qualified_identifier"): {
            auto text = view.text(callee);
            // ::f() names the global f past any member or local of its name:
            // the binder reads the callee "::f" so.
            const bool global = text && text->starts_with("::");
            if (global) text->remove_prefix(2);
            auto path = text ? dotted(*text) : std::nullopt;
            if (global && path && path->find('.') == std::string::npos) {
                facts.call(ReceiverForm::None, {}, "::" + *path, call);
                return;
            }
            if (!path) {
                facts.call(ReceiverForm::Opaque, {}, "?", call);
                return;
            }
            const auto dot = path->rfind('.');
            facts.call(ReceiverForm::Path, std::string_view(*path).substr(0, dot), std::string_view(*path).substr(dot + 1),
                       call);
            return;
        }
        case K("field_expression"): {
            const auto field = view.field_child(callee, F("field"));
            const auto argument = view.field_child(callee, F("argument"));
            auto name = field ? view.text(*field) : std::nullopt;
            if (!argument || !name) return;
            if (view.kind(*field) == K("template_method")) {
                const auto inner = view.field_child(*field, F("name"));
                name = inner ? view.text(*inner) : std::nullopt;
                if (!name) return;
            }
            if (view.kind(*argument) == K("this")) {
                facts.call(ReceiverForm::Self, {}, *name, call);
            } else if (const auto path = member_path(*argument, view)) {
                facts.call(ReceiverForm::Path, *path, *name, call);
            } else if (view.kind(*argument) == K("call_expression")) {
                const auto inner = view.field_child(*argument, F("function"));
                const auto inner_path = inner ? callee_path(*inner, view) : std::nullopt;
                facts.call(inner_path ? ReceiverForm::Result : ReceiverForm::Opaque, inner_path.value_or(""), *name, call);
            } else {
                facts.call(ReceiverForm::Opaque, {}, *name, call);
            }
            return;
        }
        default:
            return;
    }
}

void read_new(TSNode node, const TreeView& view, BindingCollector& facts) {
    const auto type = view.field_child(node, F("type"));
    if (const auto path = type ? named_type(*type, view) : std::nullopt) facts.call(ReceiverForm::New, {}, *path, node);
}

// Functions and members are scopes; a lambda's calls are the function's
// around it, its parameters that function's locals. The namespace the walk
// is in is the parent of what the declarations leave out and binding adds.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) {
    struct Space {
        std::uint32_t depth;
        std::string_view name;
    };
    std::vector<Space> spaces;
    const auto space = [&]() -> std::optional<std::string_view> {
        if (spaces.empty()) return std::nullopt;
        return spaces.back().name;
    };
    walk_inner_nodes(root, [&](TSNode node, std::uint32_t depth) {
        switch (view.kind(node)) {
            case K("namespace_definition"):
                if (const auto name = view.first_child_in(node, {K("namespace_identifier")})) {
                    if (const auto text = view.text(*name); text && facts.scope() == kModuleScope) {
                        spaces.push_back(Space{depth, *text});
                    }
                }
                break;
            case K("function_definition"):
                read_function(node, depth, space(), view, facts);
                break;
            case K("declaration"):
            case K("field_declaration"):
                read_declaration(node, view, facts);
                break;
            case K("class_specifier"):
            case K("struct_specifier"):
                read_class(node, depth, space(), view, facts);
                break;
            case K("call_expression"):
                read_call(node, view, facts);
                break;
            case K("new_expression"):
                read_new(node, view, facts);
                break;
            case K("preproc_include"):
                if (const auto path = included_path(node, view)) {
                    if (const auto text = view.text(node); text && text->find('<') == std::string_view::npos) {
                        facts.import({}, *path, {}, node, true);
                    }
                }
                return false;
            default:
                break;
        }
        return true;
    }, [&](TSNode, std::uint32_t depth) {
        facts.leave(depth);
        if (!spaces.empty() && spaces.back().depth == depth) spaces.pop_back();
    });
}

constexpr std::string_view kSelfWords[] = {"this"};
constexpr BindingRules kCBindingRules{.modules = ModuleSystem::TranslationUnits, .predeclared = kCBuiltins};
constexpr BindingRules kCppBindingRules{.modules = ModuleSystem::TranslationUnits, .self_words = kSelfWords,
                                        .call_constructs = true, .predeclared = kCppBuiltins};

// Both languages read each other's grammar with the same rows.
constexpr GrammarFn kGrammars[] = {tree_sitter_c, tree_sitter_cpp};

constexpr ExtensionRow kCExtensions[] = {{"c", tree_sitter_c}, {"h", tree_sitter_c}};
constexpr LanguageTable kC{
    .name = "C",
    .extensions = kCExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kCBuiltins,
    .imports = read_includes,
    .import_rule = resolve_include,
    .bindings = read_bindings,
    .binding_rules = &kCBindingRules,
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
    .fields = kFields,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .order = cpp_order,
    .callers = kCallers,
    .calls = kCalls,
    .call_marks = kCallMarks,
    .builtins = kCppBuiltins,
    .imports = read_includes,
    .import_rule = resolve_include,
    .bindings = read_bindings,
    .binding_rules = &kCppBindingRules,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_c_support() { return make_table_language<kC>(); }

std::unique_ptr<LanguageSupport> make_cpp_support() { return make_table_language<kCpp>(); }

}  // namespace vantrell
