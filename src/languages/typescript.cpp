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

// Node kind names that the table rows and the binding reader test for. K turns a name into its
// code by looking it up in this list, so codes follow these names and not a grammar's own symbol
// numbers. Every kind tested through K below is listed here.
constexpr std::string_view kKinds[] = {
    "export_statement", "lexical_declaration", "variable_declarator", "arrow_function", "class_declaration",
    "function_declaration", "interface_declaration", "enum_declaration", "type_alias_declaration", "class_body",
    "method_definition", "public_field_definition", "identifier", "type_identifier", "property_identifier",
    "import_statement", "string", "string_fragment", "call_expression", "new_expression", "new",
    "member_expression",
    // What binding reads besides.
    "abstract_class_declaration", "class_heritage", "extends_clause", "implements_clause", "extends_type_clause",
    "formal_parameters", "required_parameter", "optional_parameter", "accessibility_modifier", "type_annotation",
    "generic_type", "nested_type_identifier", "import_clause", "named_imports", "import_specifier",
    "namespace_import", "export_clause", "export_specifier", "namespace_export", "assignment_expression", "this",
    "super", "function_expression", "template_string", "array", "object", "number", "regex", "default",
    "parenthesized_expression", "non_null_expression", "await_expression", "as_expression", "predefined_type",
    "array_type", "interface_body", "method_signature", "property_signature", "abstract_method_signature",
    "variable_declaration", "private_property_identifier", "union_type", "literal_type", "null", "undefined",
    "internal_module", "function_type", "arguments", "ternary_expression",
};
// Being consteval, each K("...") is a constant computed at compile time. That is what lets the
// switch in read_bindings use these codes as case labels. If two names there gave the same code,
// the duplicate case label would stop compilation.
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

// Field names that F turns into positions for view.field_child. Every field asked for through F
// below is listed here.
constexpr std::string_view kFields[] = {
    "name", "body", "parameters", "return_type", "type", "value", "function", "object", "property", "constructor",
    "left", "right", "alias", "source", "declaration", "pattern", "arguments", "parameter", "consequence",
    "alternative",
};
// The same compile-time lookup as K, done over kFields.
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

// Top-level declarations are named by an identifier or a type_identifier child. In these grammars
// a class or interface name is a type_identifier and a function name is an identifier.
constexpr NameRule kDeclarationName{.first = {K("identifier"), K("type_identifier")}};
// Class members take their name from a property_identifier alone; private_property_identifier is
// not among the kinds given here.
constexpr NameRule kMemberName{.first = {K("property_identifier")}};

// Builds a row whose access follows whether the declaration is exported. Only the kind and the
// symbol differ among the four rows built this way.
constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .access = access_by_export};
}
// Members are reported as public and exported whatever their modifiers or the
// class's own export state.
constexpr DeclarationRow member(KindCode kind, SymbolKind symbol) {
    // The string "constructor" is given to every member row as its constructor name, the same word
    // the binding rules use.
    return {.kind = kind, .symbol = symbol, .name = kMemberName, .access = public_access,
            .constructor = "constructor"};
}
// Symbols read straight from the table. Only the class row gathers members, and only those inside
// its class_body. Abstract classes and interface members have no row here; read_bindings adds them
// instead. The last row takes a variable_declarator only when it has an arrow_function child, so
// const f = () => {} becomes a Function while const n = 1 does not.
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
// The three kinds that own calls. Arrow functions and function expressions have no row of their
// own. A declarator is named only through an identifier, while functions and methods also accept a
// property_identifier.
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
    // The first child decides how the callee is read: the new keyword, a plain name, or a member
    // expression. Anything else, such as the called call in f()() or a parenthesized callee, gives
    // nullopt.
    const auto k = kinds(first);
    if (k == K("new")) {
        // After "new": the first plain name names the constructed type.
        const auto type = first_child_of(call, kinds, {K("identifier"), K("type_identifier")});
        if (!type) return std::nullopt;
        const auto text = node_text(*type, source);
        if (!text) return std::nullopt;
        // new Foo(x) gives callee Foo with no qualifier. If node_text fails, the call is dropped
        // instead of being given a name.
        return CalleeName{*text, std::nullopt};
    }
    // A plain name: foo(1) gives foo. A tagged template such as tag`x` starts with its tag in the
    // same way.
    if (k == K("identifier") || k == K("type_identifier")) {
        const auto text = node_text(first, source);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    // a.b.c() hands the whole member expression to dotted_callee, along with the three name kinds
    // its parts may have.
    if (k == K("member_expression")) {
        return dotted_callee(first, source, kinds, {K("identifier"), K("property_identifier"), K("type_identifier")});
    }
    return std::nullopt;
}

// Both call kinds are read by called_name, which tells them apart by their first child.
constexpr CallSiteRow kCalls[] = {
    {.kind = K("call_expression"), .read = called_name},
    {.kind = K("new_expression"), .read = called_name},
};
// A call has its arguments or a tagged template; "new" may go without arguments.
constexpr CallMark kCallMarks[] = {{"("}, {"`"}, {"new", true}};

// Callee names that belong to the language runtime, the browser or Node rather than to the
// project.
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

// Only the root's direct children are read. An import inside a namespace, or a dynamic import()
// call inside an expression, is not collected here.
void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode statement) {
        const auto k = view.kind(statement);
        // Export statements count as well: export { a } from "./m" and export * from "./m" carry
        // their module in the same way an import does.
        if (k != K("import_statement") && k != K("export_statement")) return;
        // The specifier is the fragment of the first direct string child that
        // has one: re-export lists without "from" and require-style imports
        // have none.
        std::optional<TSNode> fragment;
        // Scans the statement's direct children for a string. The callback yields false once a
        // fragment has been found and true otherwise, so a string with no fragment, such as "", is
        // looked past.
        for_each_child(statement, [&](TSNode s) {
            if (view.kind(s) != K("string")) return true;
            fragment = view.first_child_in(s, {K("string_fragment")});
            return !fragment.has_value();
        });
        if (!fragment) return;
        const auto module = view.text(*fragment);
        if (!module) return;
        // The record keeps the whole statement's text beside the bare specifier; for example,
        // import { a } from "./util" gives the specifier ./util.
        imports.add(statement, statement_text(statement, view.source), *module);
    });
}

// Only relative specifiers name files of the repository; bare ones are
// packages or aliases configured outside the sources.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const std::string_view module = record.module;
    if (!module.starts_with("./") && !module.starts_with("../")) return;
    const std::string_view dir = parent_dir(record.file);
    // A file at the repository root has an empty parent_dir, so its specifier is normalized alone.
    // Otherwise the specifier is first joined to the file's directory: ../lib/x from
    // src/app/main.ts becomes src/app/../lib/x before normalizing.
    const std::string base = normalize_path(dir.empty() ? std::string(module) : join_dir(dir, module));
    // Suffixes are tried in order, and the first path the context knows wins. The bare path comes
    // first, so ./a.js matches as written; then the file extensions; then a directory's index
    // file. With both a.ts and a/index.ts present, ./a resolves to a.ts. At most one target is
    // added.
    static constexpr std::string_view suffixes[] = {
        "", ".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js", "/index.jsx",
    };
    // One buffer is reused: assign overwrites the previous candidate before each suffix is
    // appended.
    std::string candidate;
    for (const auto suffix : suffixes) {
        candidate.assign(base).append(suffix);
        if (const auto path = context.known(candidate)) {
            targets.push_back(*path);
            return;
        }
    }
}

// ---------------------------------------------------------------- binding facts

// A chain of plain names joined by members ("a.b.c"); `this` may begin it.
std::optional<std::string_view> member_path(TSNode node, const TreeView& view) {
    TSNode at = node;
    // Walks down the object side. For this.db.query the loop visits this.db.query, then this.db,
    // then stops at this. Every property must be a property_identifier, so this.#x fails. a[0].b
    // also fails, because its base is not a name.
    while (view.kind(at) == K("member_expression")) {
        const auto object = view.field_child(at, F("object"));
        const auto property = view.field_child(at, F("property"));
        if (!object || !property || view.kind(*property) != K("property_identifier")) return std::nullopt;
        at = *object;
    }
    const KindCode kind = view.kind(at);
    if (kind != K("identifier") && kind != K("this")) return std::nullopt;
    // The text returned is the whole expression's source, not rebuilt from its parts. Spaces,
    // comments, ?. or non-ASCII letters inside it therefore fail the character check and give
    // nullopt.
    const auto text = view.text(node);
    if (!text || text->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$.") !=
                     std::string_view::npos) {
        return std::nullopt;
    }
    return text;
}

// The class a type annotation names: Foo, ns.Foo, Foo<T>.
std::optional<std::string_view> annotated_type(TSNode annotation, const TreeView& view) {
    TSNode at = annotation;
    // A type_annotation (the ": Foo" part) holds the type as its first named child. A bare type
    // node is taken as it is.
    if (view.kind(at) == K("type_annotation")) {
        if (ts_node_named_child_count(at) == 0) return std::nullopt;
        at = ts_node_named_child(at, 0);
    }
    // T | null, A | B: the first alternative that names a type (narrowing
    // usually tests for the others).
    for (int guard = 0; guard < 16 && view.kind(at) == K("union_type"); ++guard) {
        std::optional<TSNode> first;
        for_each_child(at, [&](TSNode alternative) {
            if (!ts_node_is_named(alternative)) return true;
            const KindCode kind = view.kind(alternative);
            if (kind == K("literal_type") || kind == K("null") || kind == K("undefined")) return true;
            first = alternative;
            return false;
        });
        if (!first) return std::nullopt;
        at = *first;
    }
    // Foo<T> is read through its name field, so the type arguments are dropped.
    if (view.kind(at) == K("generic_type")) {
        const auto name = view.field_child(at, F("name"));
        if (!name) return std::nullopt;
        at = *name;
    }
    const KindCode kind = view.kind(at);
    // string, number, T[]: values of builtin types, whose members are no project's.
    if (kind == K("predefined_type")) return view.text(at);
    // Foo[] gives Array, dropping the element type; string gives "string" through the line above.
    if (kind == K("array_type")) return "Array";
    // ns.Foo keeps its dotted text. Function types, object types and other kinds give nullopt.
    if (kind != K("type_identifier") && kind != K("nested_type_identifier")) return std::nullopt;
    return view.text(at);
}

// An expression with its wrappers taken off: (x), x!, await x, x as T.
TSNode unwrapped(TSNode node, const TreeView& view) {
    // Peels at most eight wrappers, each time through the first named child, which for x as T is
    // x. (await x)! takes three passes to reach x. A wrapper with no named child, or a ninth
    // layer, is returned as it stands.
    TSNode at = node;
    for (int guard = 0; guard < 8; ++guard) {
        const KindCode kind = view.kind(at);
        if ((kind == K("parenthesized_expression") || kind == K("non_null_expression") || kind == K("await_expression") ||
             kind == K("as_expression")) &&
            ts_node_named_child_count(at) > 0) {
            at = ts_node_named_child(at, 0);
        } else {
            break;
        }
    }
    return at;
}

// path is a type for new Foo() or an assertion, and the callee's name for a call. from_call marks
// the call case, where the value is what that function returns.
struct ScriptValue {
    std::string_view path;
    bool from_call;
};
// What a declarator's or a field's value gives: new Foo() an instance of Foo,
// make() what make returns.
std::optional<ScriptValue> script_value(TSNode value, const TreeView& view) {
    // x as Foo: a value of the type asserted (not `as any`, `as const`: those
    // say nothing of the value's type).
    TSNode asserted = value;
    // Only parentheses are peeled before looking for an assertion, so (x as Foo) is read as Foo.
    // Other wrappers are left for the unwrapping below, which drops the asserted type.
    while (view.kind(asserted) == K("parenthesized_expression") && ts_node_named_child_count(asserted) > 0) {
        asserted = ts_node_named_child(asserted, 0);
    }
    // An as_expression with two named children holds the expression and then the type. A
    // predefined type such as any is passed over, so the expression itself is read instead.
    if (view.kind(asserted) == K("as_expression") && ts_node_named_child_count(asserted) == 2) {
        const TSNode type = ts_node_named_child(asserted, 1);
        if (view.kind(type) != K("predefined_type")) {
            if (const auto path = annotated_type(type, view)) return ScriptValue{*path, false};
        }
    }
    // From here every wrapper is peeled, the assertion included. new Foo() as Base has already
    // given Base above, and (await make())! reaches the call.
    const TSNode at = unwrapped(value, view);
    // c ? x : new Foo(): what one branch constructs or calls (the other is
    // usually a value already of that type).
    if (view.kind(at) == K("ternary_expression")) {
        // The consequence is tried first, then the alternative; each branch is unwrapped and read
        // once. c ? null : new Foo() finds nothing in null and returns Foo from the second branch.
        for (const auto branch : {F("consequence"), F("alternative")}) {
            const auto side = view.field_child(at, branch);
            if (!side) continue;
            const TSNode inner = unwrapped(*side, view);
            if (view.kind(inner) == K("ternary_expression")) continue;  // one level: no recursion
            if (const auto v = script_value(inner, view)) return v;
        }
        return std::nullopt;
    }
    // new ns.Foo() gives {ns.Foo, false} and make() gives {make, true}. A callee that is not a
    // name path, as in f()() or new (g())(), gives nullopt.
    if (view.kind(at) == K("new_expression")) {
        const auto constructor = view.field_child(at, F("constructor"));
        const auto path = constructor ? member_path(*constructor, view) : std::nullopt;
        if (path) return ScriptValue{*path, false};
    } else if (view.kind(at) == K("call_expression")) {
        const auto function = view.field_child(at, F("function"));
        const auto path = function ? member_path(*function, view) : std::nullopt;
        if (path) return ScriptValue{*path, true};
    }
    return std::nullopt;
}

// Calls `f(position, name, type annotation)` for each parameter of a list that
// is a plain name (`this:` is no argument and takes no position).
template <class Visit>
void for_each_parameter(TSNode parameters, const TreeView& view, Visit&& f) {
    // Every required or optional parameter except this: is counted, destructured ones included,
    // before the plain-name test. In (a, b) => ... b is position 1, and in ({a}, b) => ... b is
    // still position 1 although {a} is never passed to the visitor.
    std::uint32_t position = 0;
    for_each_child(parameters, [&](TSNode parameter) {
        const KindCode kind = view.kind(parameter);
        if (kind != K("required_parameter") && kind != K("optional_parameter")) return;
        const auto pattern = view.field_child(parameter, F("pattern"));
        if (pattern && view.kind(*pattern) == K("this")) return;
        const std::uint32_t at = position++;
        if (!pattern || view.kind(*pattern) != K("identifier")) return;
        if (const auto name = view.text(*pattern)) f(at, parameter, *name, view.field_child(parameter, F("type")));
    });
}

// A declared function's parameters of function type: what each passes to the
// function given there, for the callbacks written at its calls.
void read_signatures(TSNode parameters, std::uint32_t symbol, const TreeView& view, BindingCollector& facts) {
    // For function run(cb: (db: Db, n: number) => void), argument 0 gives signature(run, 0, 0, Db)
    // and signature(run, 0, 1, number). A parameter of the inner list with no readable type adds
    // nothing.
    for_each_parameter(parameters, view, [&](std::uint32_t argument, TSNode, std::string_view, std::optional<TSNode> type) {
        // type is the type_annotation; its first named child is the written type. Only a function
        // type has parameters to read.
        if (!type || ts_node_named_child_count(*type) == 0) return;
        const TSNode function = ts_node_named_child(*type, 0);
        if (view.kind(function) != K("function_type")) return;
        const auto inner = view.field_child(function, F("parameters"));
        if (!inner) return;
        for_each_parameter(*inner, view, [&](std::uint32_t parameter, TSNode, std::string_view, std::optional<TSNode> t) {
            if (const auto named = t ? annotated_type(*t, view) : std::nullopt) facts.signature(symbol, argument, parameter, *named);
        });
    });
}

void read_script_parameters(TSNode parameters, std::uint32_t scope, const TreeView& view, BindingCollector& facts) {
    // owner is read once, before any parameter is visited: it is the class whose scope the walk is
    // in, or kModuleScope.
    const std::uint32_t owner = facts.class_scope();
    for_each_parameter(parameters, view, [&](std::uint32_t, TSNode parameter, std::string_view name,
                                             std::optional<TSNode> type_node) {
        const auto type = type_node ? annotated_type(*type_node, view) : std::nullopt;
        // A parameter with no annotation, or one whose type annotated_type cannot name, is still
        // declared, as a local with no type.
        if (!type) {
            facts.local(scope, name);
            return;
        }
        facts.type(scope, name, *type, false);
        // constructor(private db: Db): a field as well.
        if (owner != kModuleScope && view.has_child_in(parameter, {K("accessibility_modifier")})) {
            facts.type(owner, name, *type, false);
        }
    });
}

// `declares`: the node is the symbol at `scope` (not a function written inside it).
void read_function_like(TSNode node, std::uint32_t scope, const TreeView& view, BindingCollector& facts,
                        bool declares = false) {
    // Parameters go to scope. Only a declaring symbol also records its function-typed parameters
    // as signatures, and scope then serves as that symbol's index.
    if (const auto parameters = view.field_child(node, F("parameters"))) {
        read_script_parameters(*parameters, scope, view, facts);
        if (declares) read_signatures(*parameters, scope, view, facts);
    }
    // The return type is stored under an empty name in the scope itself; function make(): Foo,
    // entered as its own scope, gives (make, "", Foo). At module scope nothing is stored.
    if (const auto returns = view.field_child(node, F("return_type"))) {
        if (const auto type = annotated_type(*returns, view); type && scope != kModuleScope) facts.type(scope, {}, *type, false);
    }
}

void read_heritage(TSNode node, std::uint32_t index, const TreeView& view, BindingCollector& facts) {
    for_each_child(node, [&](TSNode child) {
        const KindCode kind = view.kind(child);
        // class_heritage only wraps the extends and implements clauses, so the function calls
        // itself on it with the same index.
        if (kind == K("class_heritage")) {
            read_heritage(child, index, view, facts);
        } else if (kind == K("extends_clause")) {
            // extends reads its value as a name path: extends Base and extends ns.Base each add a
            // base, while extends mixin(Base) adds none.
            if (const auto value = view.field_child(child, F("value"))) {
                if (const auto path = member_path(*value, view)) facts.base(index, *path);
            }
        } else if (kind == K("implements_clause") || kind == K("extends_type_clause")) {
            // implements A, B, and an interface's extends A, B, list several types. Each named
            // child is read as a type, so Foo<T> adds Foo and punctuation is skipped.
            for_each_child(child, [&](TSNode type) {
                if (!ts_node_is_named(type)) return;
                if (const auto path = annotated_type(type, view)) facts.base(index, *path);
            });
        }
    });
}

// How a call's callee is written, as its CallFact gives it.
struct ScriptCallee {
    // form tells how the receiver is written. receiver holds the name path for Path, and the inner
    // callee or constructor path for Result; in every other form it is empty.
    ReceiverForm form;
    std::string_view receiver;
    std::string_view callee;
};

// foo() gives None, this.run() Self, super.run() Super, a.b.run() Path a.b, make().run() Result
// make, "x".trim() Builtin, and new Foo().run() Result Foo. A callee that is neither a name, super
// nor a member expression gives nullopt.
std::optional<ScriptCallee> script_callee(TSNode function, const TreeView& view) {
    const KindCode kind = view.kind(function);
    if (kind == K("identifier")) {
        const auto name = view.text(function);
        if (!name) return std::nullopt;
        return ScriptCallee{ReceiverForm::None, {}, *name};
    }
    // super(...) calls the base constructor, so the callee is named constructor, matching the
    // binding rules' constructor word.
    if (kind == K("super")) return ScriptCallee{ReceiverForm::Super, {}, "constructor"};
    if (kind != K("member_expression")) return std::nullopt;
    const auto object = view.field_child(function, F("object"));
    const auto property = view.field_child(function, F("property"));
    const auto callee = property ? view.text(*property) : std::nullopt;
    if (!object || !callee) return std::nullopt;
    // The receiver is unwrapped first, so (this as any).run() still counts as Self and (await
    // a.b).run() as Path a.b.
    const TSNode receiver = unwrapped(*object, view);
    const KindCode receiver_kind = view.kind(receiver);
    if (receiver_kind == K("this")) return ScriptCallee{ReceiverForm::Self, {}, *callee};
    if (receiver_kind == K("super")) return ScriptCallee{ReceiverForm::Super, {}, *callee};
    // This is tested after this and super because member_path also accepts this: this.db.run()
    // becomes Path this.db, while this.run() is Self.
    if (const auto path = member_path(receiver, view)) return ScriptCallee{ReceiverForm::Path, *path, *callee};
    // make().run() gives Result with receiver make. A call whose own callee is not a path, as in
    // f()().run(), gives Opaque with an empty receiver.
    if (receiver_kind == K("call_expression")) {
        const auto inner = view.field_child(receiver, F("function"));
        const auto inner_path = inner ? member_path(*inner, view) : std::nullopt;
        return ScriptCallee{inner_path ? ReceiverForm::Result : ReceiverForm::Opaque, inner_path.value_or(""), *callee};
    }
    // Methods called on a literal, such as "a".trim() or [1].map(f), belong to the language's own
    // types.
    if (receiver_kind == K("string") || receiver_kind == K("template_string") || receiver_kind == K("array") ||
        receiver_kind == K("number") || receiver_kind == K("regex")) {
        return ScriptCallee{ReceiverForm::Builtin, {}, *callee};
    }
    if (receiver_kind == K("new_expression")) {
        const auto constructor = view.field_child(receiver, F("constructor"));
        const auto built = constructor ? member_path(*constructor, view) : std::nullopt;
        // new Foo().run(): a member of what constructing Foo gives.
        return ScriptCallee{built ? ReceiverForm::Result : ReceiverForm::Opaque, built.value_or(""), *callee};
    }
    // Anything else, such as a[0].run() or (a || b).run(), keeps only the method name.
    return ScriptCallee{ReceiverForm::Opaque, {}, *callee};
}

// Functions written as arguments of a call or a `new`: their untyped
// parameters hold what the callee's declared signature passes.
void read_callbacks(TSNode call, const ScriptCallee& callee, const TreeView& view, BindingCollector& facts) {
    const auto arguments = view.field_child(call, F("arguments"));
    // Requires an arguments list; a tagged template's argument is a template string and is passed
    // over.
    if (!arguments || view.kind(*arguments) != K("arguments")) return;
    std::uint32_t argument = 0;
    for_each_child(*arguments, [&](TSNode value) {
        if (!ts_node_is_named(value)) return;
        // Positions count every named argument, not only functions, and are taken before the kind
        // test, so in run(a, x => x) the arrow is argument 1.
        const std::uint32_t at = argument++;
        const KindCode kind = view.kind(value);
        if (kind != K("arrow_function") && kind != K("function_expression")) return;
        // x => ... has a single parameter field instead of a list, and that name is parameter 0. A
        // typed parameter in a list is skipped here, since read_function_like records its own
        // annotation when the walk reaches the arrow.
        if (const auto single = view.field_child(value, F("parameter"))) {
            if (const auto name = view.text(*single)) facts.callback(callee.form, callee.receiver, callee.callee, at, 0, *name);
        } else if (const auto parameters = view.field_child(value, F("parameters"))) {
            for_each_parameter(*parameters, view, [&](std::uint32_t parameter, TSNode, std::string_view name,
                                                      std::optional<TSNode> type) {
                if (!type) facts.callback(callee.form, callee.receiver, callee.callee, at, parameter, name);
            });
        }
    });
}

// Records the call, then any functions passed to it. A callee that script_callee cannot read drops
// both. new expressions are handled in read_bindings instead.
void read_script_call(TSNode call, const TreeView& view, BindingCollector& facts) {
    const auto function = view.field_child(call, F("function"));
    const auto callee = function ? script_callee(*function, view) : std::nullopt;
    if (!callee) return;
    facts.call(callee->form, callee->receiver, callee->callee, call);
    read_callbacks(call, *callee, view, facts);
}

std::optional<std::string_view> string_content(TSNode string, const TreeView& view) {
    // "" has no fragment, so an empty specifier gives nullopt and the statement is passed over.
    return view.first_child_text_in(string, {K("string_fragment")});
}

void read_script_import(TSNode statement, const TreeView& view, BindingCollector& facts) {
    // import A, { b as c, d } from "./m" gives (A, ./m, default), (c, ./m, b) and (d, ./m, d).
    // import * as ns gives ns with an empty imported name, standing for the whole module.
    const auto source = view.field_child(statement, F("source"));
    const auto module = source ? string_content(*source, view) : std::nullopt;
    if (!module) return;
    const auto clause = view.first_child_in(statement, {K("import_clause")});
    // import "./polyfill" has no clause, so nothing is recorded here.
    if (!clause) return;
    for_each_child(*clause, [&](TSNode part) {
        const KindCode kind = view.kind(part);
        if (kind == K("identifier")) {
            if (const auto local = view.text(part)) facts.import(*local, *module, "default", statement);
        } else if (kind == K("namespace_import")) {
            if (const auto local = view.first_child_text_in(part, {K("identifier")})) facts.import(*local, *module, {}, statement);
        } else if (kind == K("named_imports")) {
            for_each_child(part, [&](TSNode specifier) {
                if (view.kind(specifier) != K("import_specifier")) return;
                const auto name = view.field_child(specifier, F("name"));
                const auto alias = view.field_child(specifier, F("alias"));
                const auto name_text = name ? view.text(*name) : std::nullopt;
                // The alias, when present, is the local name: import { b as c } records c as the
                // local for b.
                const auto local = alias ? view.text(*alias) : name_text;
                if (name_text && local) facts.import(*local, *module, *name_text, statement);
            });
        }
    });
}

// What an export statement makes of names: re-exports from another module,
// and local names exported under another (an import of the file itself).
void read_script_export(TSNode statement, const TreeView& view, BindingCollector& facts) {
    const auto source = view.field_child(statement, F("source"));
    // Without a from clause, module is an empty view rather than nullopt, so local exports are
    // still read. A from clause whose string has no fragment stops here.
    const auto module = source ? string_content(*source, view) : std::optional<std::string_view>(std::string_view{});
    if (!module) return;
    bool is_default = false;
    for_each_child(statement, [&](TSNode part) {
        const KindCode kind = view.kind(part);
        if (kind == K("default")) {
            is_default = true;
        } else if (kind == K("export_clause")) {
            for_each_child(part, [&](TSNode specifier) {
                if (view.kind(specifier) != K("export_specifier")) return;
                const auto name = view.field_child(specifier, F("name"));
                const auto alias = view.field_child(specifier, F("alias"));
                const auto name_text = name ? view.text(*name) : std::nullopt;
                const auto local = alias ? view.text(*alias) : name_text;
                // The first argument is the alias, the name seen outside; the third is the name
                // inside. With no module, an unrenamed export { a } records nothing, while export
                // { a as b } records b for a. export { a } from "./m" records a from ./m.
                if (name_text && local && (*local != *name_text || !module->empty())) {
                    facts.import(*local, *module, *name_text, statement, false, true);
                }
            });
        } else if (kind == K("namespace_export")) {
            // export * as ns from "./m" records ns for the whole module; without a module it
            // records nothing.
            if (const auto local = view.first_child_text_in(part, {K("identifier")}); local && !module->empty()) {
                facts.import(*local, *module, {}, statement, false, true);
            }
        } else if (std::string_view(ts_node_type(part)) == "*" && !module->empty()) {
            facts.import({}, *module, {}, statement, true, true);
        }
    });
    if (!is_default) return;
    // export default Foo / export default class Foo {}: "default" names Foo.
    std::optional<std::string_view> target;
    // export default class Foo {} names Foo through its declaration's name field, and export
    // default foo through an identifier value. An anonymous class or function, or any other
    // expression, gives no target.
    if (const auto declaration = view.field_child(statement, F("declaration"))) {
        if (const auto name = view.field_child(*declaration, F("name"))) target = view.text(*name);
    } else if (const auto value = view.field_child(statement, F("value")); value && view.kind(*value) == K("identifier")) {
        target = view.text(*value);
    }
    if (target) facts.import("default", {}, *target, statement, false, true);
}

// Whether an export statement holds `node` (through its declaration list).
bool exported_here(TSNode node, const TreeView& view) {
    // Looks at the parent, grandparent and great-grandparent only. export function f sits one
    // level down; in export const f = ... the declarator sits two levels down, through
    // lexical_declaration. A node deeper than three levels counts as not exported.
    TSNode at = ts_node_parent(node);
    for (int guard = 0; guard < 3 && !ts_node_is_null(at); ++guard, at = ts_node_parent(at)) {
        if (view.kind(at) == K("export_statement")) return true;
    }
    return false;
}

// The name a member node declares: a property name, `#private` included.
std::optional<std::string_view> member_name(TSNode node, const TreeView& view) {
    // Computed names such as [Symbol.iterator], and string names such as 'a', give nullopt, so
    // such members are not added.
    const auto name = view.field_child(node, F("name"));
    if (!name) return std::nullopt;
    const KindCode kind = view.kind(*name);
    if (kind != K("property_identifier") && kind != K("private_property_identifier")) return std::nullopt;
    return view.text(*name);
}

// A member of an abstract class or an interface, which the declarations
// leave out: a symbol of its own with the type as parent, whose scope the
// walk enters.
bool add_member(TSNode node, std::uint32_t depth, SymbolKind kind, const TreeView& view, BindingCollector& facts) {
    const std::uint32_t owner = facts.class_scope();
    // Only a node directly in the class or interface scope qualifies. Inside a method body the
    // scope is the method's, so a method of an object literal written there is not taken as the
    // class's.
    if (owner == kModuleScope || facts.scope() != owner) return false;
    const auto name = member_name(node, view);
    if (!name) return false;
    if (*name == "constructor") kind = SymbolKind::Constructor;
    // The owner's name becomes the parent of the new symbol and is the key for the duplicate test
    // below.
    const std::string parent = facts.symbol(owner).name;
    // Overloads: the implementation (a class's own member) or the first
    // signature answers for every one.
    if (facts.has_member(parent, *name)) return false;
    // The result tells the caller whether the node became a symbol whose scope was entered. A
    // repeated name, or add_symbol giving no index, returns false.
    const auto index = facts.add_symbol(node, *name, kind, Visibility::Public, true, parent);
    if (index) facts.enter(depth, *index);
    return index.has_value();
}

// The namespace the walk is directly in, if any: a namespace's functions,
// classes and variables are its members.
std::optional<std::string> enclosing_namespace(const BindingCollector& facts) {
    // Only the innermost scope counts. In a function inside namespace N the scope is the function,
    // so this gives nullopt. The name is returned as a copy.
    const std::uint32_t scope = facts.scope();
    if (scope == kModuleScope) return std::nullopt;
    const SymbolRecord& s = facts.symbol_view(scope);
    if (s.kind != SymbolKind::Namespace) return std::nullopt;
    return s.name;
}

// A definition the declarations leave out at module level or in a namespace:
// a symbol whose scope the walk enters.
std::optional<std::uint32_t> add_definition(TSNode node, std::uint32_t depth, std::string_view name, SymbolKind kind,
                                            const TreeView& view, BindingCollector& facts) {
    // Works only at module level or directly in a namespace. Inside a namespace a definition is
    // public and exported whether or not it carries export, and the namespace becomes its parent.
    // At module level it is public and exported only under an export statement found by
    // exported_here, and private otherwise.
    const auto in_namespace = enclosing_namespace(facts);
    if (facts.scope() != kModuleScope && !in_namespace) return std::nullopt;
    const bool exported = exported_here(node, view) || in_namespace.has_value();
    const auto index = facts.add_symbol(node, name, kind, exported ? Visibility::Public : Visibility::Private, exported,
                                        in_namespace ? std::optional<std::string_view>(*in_namespace) : std::nullopt);
    if (index) facts.enter(depth, *index);
    return index;
}

void read_declarator(TSNode declarator, const TreeView& view, BindingCollector& facts) {
    const auto name_node = view.field_child(declarator, F("name"));
    if (!name_node) return;
    if (view.kind(*name_node) != K("identifier")) {
        // const {a, b} = ...: each a local of unknown value.
        walk_tree(*name_node, [&](TSNode n, std::uint32_t) {
            if (view.kind(n) == K("identifier")) {
                if (const auto name = view.text(n)) facts.local(facts.scope(), *name);
            }
            return true;
        });
        return;
    }
    const auto name = view.text(*name_node);
    if (!name) return;
    std::optional<ScriptValue> value;
    // An annotation wins over the initializer: const x: Base = new Derived() gives Base.
    if (const auto type = view.field_child(declarator, F("type"))) {
        if (const auto path = annotated_type(*type, view)) value = ScriptValue{*path, false};
    }
    if (!value) {
        if (const auto v = view.field_child(declarator, F("value"))) value = script_value(*v, view);
    }
    // The value is recorded even when it is unknown, so the name is still declared in the current
    // scope. from_call is set only for a call, so const db = connect() gives (connect, true).
    facts.value(facts.scope(), *name, value ? std::optional(value->path) : std::nullopt, value && value->from_call);
}

void read_script_assignment(TSNode assignment, const TreeView& view, BindingCollector& facts) {
    // this.x = new Foo(): a field of the class around.
    const auto left = view.field_child(assignment, F("left"));
    const auto right = view.field_child(assignment, F("right"));
    // Only this.x = ... inside a class records anything. this.cache = new Map() gives the class a
    // field cache of type Map; obj.x = ... and x = ... are passed over.
    if (!left || !right || view.kind(*left) != K("member_expression")) return;
    const auto object = view.field_child(*left, F("object"));
    const auto property = view.field_child(*left, F("property"));
    if (!object || !property || view.kind(*object) != K("this")) return;
    const auto name = view.text(*property);
    const auto value = script_value(*right, view);
    if (name && value && facts.class_scope() != kModuleScope) facts.type(facts.class_scope(), *name, value->path, value->from_call);
}

// `get path(): Path`: read, the member gives a Path, as a field would.
void read_getter(TSNode method, const TreeView& view, BindingCollector& facts) {
    // A getter is recognized by its anonymous get token. A method named get has get as a named
    // property_identifier and is not taken for a getter. Only its return type is read, and only
    // inside a class.
    bool getter = false;
    for_each_child(method, [&](TSNode part) {
        if (!ts_node_is_named(part) && std::string_view(ts_node_type(part)) == "get") getter = true;
    });
    if (!getter || facts.class_scope() == kModuleScope) return;
    const auto name = member_name(method, view);
    const auto returns = view.field_child(method, F("return_type"));
    const auto type = returns ? annotated_type(*returns, view) : std::nullopt;
    if (name && type) facts.type(facts.class_scope(), *name, *type, false);
}

// Nested functions, callbacks and arrow functions not bound to a name are not
// symbols: what they call belongs to the named definition around them.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) {
    // A single pass over the tree. Each node reaches the callback with its depth, and
    // facts.enter(depth, index) ties a new scope to that node. Returning true goes on into the
    // node's children; only import statements return false.
    facts.walk(
        root,
        [&](TSNode node, std::uint32_t depth) {
            const KindCode kind = view.kind(node);
            switch (kind) {
                case K("class_declaration"):
                case K("interface_declaration"):
                case K("abstract_class_declaration"): {
                    // Abstract classes, and types declared in a namespace, are not
                    // among the declarations: symbols here, with their members.
                    if (const auto index = facts.symbol_at(node)) {
                        read_heritage(node, *index, view, facts);
                        facts.enter(depth, *index);
                    } else if (const auto name = view.field_child(node, F("name"))) {
                        const auto text = view.text(*name);
                        const SymbolKind declared =
                            kind == K("interface_declaration") ? SymbolKind::Interface : SymbolKind::Class;
                        if (const auto added = text ? add_definition(node, depth, *text, declared, view, facts)
                                                    : std::nullopt) {
                            read_heritage(node, *added, view, facts);
                        }
                    }
                    break;
                }
                // A namespace becomes a symbol only when its name is a single identifier, and,
                // like other definitions, only at module level or directly in another namespace.
                case K("internal_module"): {
                    const auto name = view.field_child(node, F("name"));
                    const auto text = name && view.kind(*name) == K("identifier") ? view.text(*name) : std::nullopt;
                    if (text) add_definition(node, depth, *text, SymbolKind::Namespace, view, facts);
                    break;
                }
                case K("method_signature"):
                case K("abstract_method_signature"):
                    // Its parameters type the callbacks written at its calls, its
                    // return type what calling it gives.
                    if (add_member(node, depth, SymbolKind::Method, view, facts)) {
                        read_function_like(node, facts.scope(), view, facts, true);
                    }
                    break;
                case K("property_signature"):
                    // The property is added as a member, and a repeat is left out. Its annotation,
                    // when present, becomes the type of the field of that name in the class scope.
                    add_member(node, depth, SymbolKind::Property, view, facts);
                    if (const auto t = view.field_child(node, F("type"))) {
                        const auto name = member_name(node, view);
                        const auto type = annotated_type(*t, view);
                        if (name && type && facts.class_scope() != kModuleScope) facts.type(facts.class_scope(), *name, *type, false);
                    }
                    break;
                case K("method_definition"):
                case K("function_declaration"):
                    // A getter's return type is recorded as the type of a field of that name
                    // before anything else.
                    if (kind == K("method_definition")) read_getter(node, view, facts);
                    // A symbol made by the declarations table is entered, and its parameters are
                    // read as its own, with signatures.
                    if (const auto index = facts.symbol_at(node)) {
                        facts.enter(depth, *index);
                        read_function_like(node, *index, view, facts, true);
                    } else {
                        // Otherwise a method is added as a member, and a function becomes a symbol
                        // only directly inside a namespace. A function that becomes no symbol has
                        // its parameters read into the scope around it, without signatures.
                        bool declares = false;
                        if (kind == K("method_definition")) {
                            declares = add_member(node, depth, SymbolKind::Method, view, facts);
                        } else if (enclosing_namespace(facts)) {
                            const auto name = view.field_child(node, F("name"));
                            if (const auto text = name ? view.text(*name) : std::nullopt) {
                                declares = add_definition(node, depth, *text, SymbolKind::Function, view, facts).has_value();
                            }
                        }
                        read_function_like(node, facts.scope(), view, facts, declares);
                    }
                    break;
                // The annotation is used first, then what the initializer gives: private cache =
                // new Map() types cache as Map. The type is recorded before the field is entered
                // or added as a member.
                case K("public_field_definition"): {
                    const auto name = view.field_child(node, F("name"));
                    const auto text = name ? view.text(*name) : std::nullopt;
                    std::optional<std::string_view> type;
                    bool from_call = false;
                    if (const auto t = view.field_child(node, F("type"))) type = annotated_type(*t, view);
                    if (!type) {
                        if (const auto v = view.field_child(node, F("value"))) {
                            if (const auto sv = script_value(*v, view)) {
                                type = sv->path;
                                from_call = sv->from_call;
                            }
                        }
                    }
                    if (text && type && facts.class_scope() != kModuleScope) facts.type(facts.class_scope(), *text, *type, from_call);
                    if (const auto index = facts.symbol_at(node)) {
                        facts.enter(depth, *index);
                    } else {
                        add_member(node, depth, SymbolKind::Property, view, facts);
                    }
                    break;
                }
                case K("variable_declarator"):
                    // A declarator that the table made a symbol, because it is bound to an arrow
                    // function, is entered; its value is not read as a local.
                    if (const auto index = facts.symbol_at(node)) {
                        facts.enter(depth, *index);
                    } else {
                        // The value is read before add_definition enters the variable, so the
                        // binding lands in the surrounding scope, where the name is used, and not
                        // inside the variable's own scope.
                        read_declarator(node, view, facts);
                        // A module-level (or namespace) variable is a symbol: calling it
                        // calls what it holds, and what its initialiser calls is its own.
                        const auto name = view.field_child(node, F("name"));
                        const auto text = name && view.kind(*name) == K("identifier") ? view.text(*name) : std::nullopt;
                        if (text) add_definition(node, depth, *text, SymbolKind::Variable, view, facts);
                    }
                    break;
                // These are not symbols: their parameters go to the scope around them, without
                // signatures.
                case K("arrow_function"):
                case K("function_expression"):
                    read_function_like(node, facts.scope(), view, facts);
                    break;
                case K("call_expression"):
                    read_script_call(node, view, facts);
                    break;
                // new Foo(...) is recorded as a call of form New, with Foo's path as the callee. A
                // constructor that is not a name path, as in new (f())(), records nothing.
                case K("new_expression"):
                    if (const auto constructor = view.field_child(node, F("constructor"))) {
                        if (const auto path = member_path(*constructor, view)) {
                            facts.call(ReceiverForm::New, {}, *path, node);
                            read_callbacks(node, ScriptCallee{ReceiverForm::New, {}, *path}, view, facts);
                        }
                    }
                    break;
                case K("assignment_expression"):
                    read_script_assignment(node, view, facts);
                    break;
                // Read whole here. Returning false, the only case that does, keeps the walk out of
                // the statement's children.
                case K("import_statement"):
                    read_script_import(node, view, facts);
                    return false;
                // break, so the walk still goes into the exported declaration, which its own case
                // handles.
                case K("export_statement"):
                    read_script_export(node, view, facts);
                    break;
                default:
                    break;
            }
            return true;
        });
}

// this is the one word read as the current instance.
constexpr std::string_view kSelfWords[] = {"this"};
// The globals every script sees (the language's, the browser's and Node's).
constexpr std::string_view kPredeclared[] = {
    "Object", "Function", "Array", "String", "Number", "Boolean", "Symbol", "BigInt", "Promise", "Map", "Set",
    "WeakMap", "WeakSet", "WeakRef", "Date", "RegExp", "Error", "TypeError", "RangeError", "SyntaxError",
    "ReferenceError", "EvalError", "URIError", "AggregateError", "JSON", "Math", "Reflect", "Proxy", "Intl",
    "ArrayBuffer", "SharedArrayBuffer", "DataView", "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array",
    "Uint16Array", "Int32Array", "Uint32Array", "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array",
    "Atomics", "globalThis", "console", "window", "document", "navigator", "location", "history", "process",
    "require", "module", "exports", "Buffer", "setTimeout", "setInterval", "setImmediate", "clearTimeout",
    "clearInterval", "clearImmediate", "queueMicrotask", "structuredClone", "fetch", "parseInt", "parseFloat",
    "isNaN", "isFinite", "encodeURIComponent", "decodeURIComponent", "encodeURI", "decodeURI", "escape",
    "unescape", "eval", "atob", "btoa", "alert", "confirm", "prompt", "URL", "URLSearchParams", "TextEncoder",
    "TextDecoder", "AbortController", "AbortSignal", "Event", "EventTarget", "CustomEvent", "Headers", "Request",
    "Response", "FormData", "Blob", "File", "FileReader", "WebSocket", "Worker", "XMLHttpRequest",
    "MutationObserver", "IntersectionObserver", "ResizeObserver", "requestAnimationFrame",
    "cancelAnimationFrame", "getComputedStyle", "performance", "crypto", "localStorage", "sessionStorage",
    "Iterator", "AsyncIterator", "Generator", "FinalizationRegistry", "undefined", "NaN", "Infinity",
    // The predefined types.
    "string", "number", "boolean", "bigint", "symbol", "object", "any", "unknown", "never", "void",
};
// Scripts form modules file by file. The predeclared names are globals, not project symbols.
constexpr BindingRules kBindingRules{.modules = ModuleSystem::ScriptFiles, .self_words = kSelfWords,
                                     .constructor = "constructor", .predeclared = kPredeclared};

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
// Each grammar is listed once; the JavaScript grammar serves js, jsx, mjs and cjs.
constexpr GrammarFn kGrammars[] = {tree_sitter_typescript, tree_sitter_tsx, tree_sitter_javascript};

// Joins the tables and readers above into one language. Import reading and resolving, and the
// binding pass, plug in here as function pointers.
constexpr LanguageTable kTypeScript{
    .name = "TypeScript",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .exporting = kExporting,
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

// Builds a new support object on each call, from the table fixed at compile time as the template
// argument.
std::unique_ptr<LanguageSupport> make_typescript_support() { return make_table_language<kTypeScript>(); }

}  // namespace vantrell
