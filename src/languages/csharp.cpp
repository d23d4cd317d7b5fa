// C#: namespaces, types and members with their access modifiers, the file's
// using directives, and method invocations and object creations outside a set of
// well-known framework and LINQ methods. Using directives resolve through
// namespaces. In precise mode, the binding facts of the file: its namespace and
// using directives, declared and var-inferred types of fields, properties,
// parameters and locals, each type's bases, arities, and every invocation,
// creation and constructor initializer with its receiver and arguments.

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

// K turns a kind name into its code by handing this array to kind_code at compile time, so every
// kind this file tests must be spelled here.
constexpr std::string_view kKinds[] = {
    "namespace_declaration", "file_scoped_namespace_declaration", "declaration_list", "class_declaration",
    "struct_declaration", "record_declaration", "interface_declaration", "enum_declaration", "delegate_declaration",
    "method_declaration", "constructor_declaration", "property_declaration", "modifier", "identifier",
    "qualified_name", "using_directive", "invocation_expression", "member_access_expression",
    "object_creation_expression", "local_function_statement", "event_declaration", "indexer_declaration",
    "operator_declaration",
    // What binding reads besides.
    "parameter_list", "parameter", "variable_declaration", "variable_declarator", "field_declaration",
    "local_declaration_statement", "base_list", "generic_name", "nullable_type", "alias_qualified_name",
    "predefined_type", "array_type", "constructor_initializer", "argument_list", "argument", "this", "base",
    "implicit_object_creation_expression", "foreach_statement", "catch_declaration", "declaration_expression",
    "declaration_pattern", "lambda_expression", "implicit_parameter", "cast_expression",
    "parenthesized_expression", "string_literal", "verbatim_string_literal", "interpolated_string_expression",
    "raw_string_literal", "integer_literal", "real_literal", "boolean_literal", "character_literal",
    "enum_member_declaration", "type_parameter_list", "comment", "primary_constructor_base_type",
    "explicit_interface_specifier",
    "implicit_type",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }
// The field names F works from, in the same way K works from kKinds.
constexpr std::string_view kFields[] = {"name", "expression", "function", "arguments", "type", "returns",
                                        "parameters", "body", "left", "right", "value", "qualifier"};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

// Gives nullopt when the modifier's text cannot be read; otherwise it gives whatever
// access_keyword returns for that text.
std::optional<Visibility> modifier_access(TSNode modifier, const TreeView& view) {
    const auto text = view.text(modifier);
    if (!text) return std::nullopt;
    return access_keyword(*text);
}
// The first access keyword among the declaration's modifiers (so protected
// internal is protected); members without one are private.
constexpr ChildAccess kDeclaredAccess{.from = {K("modifier")}, .read = modifier_access};

// The node that names a declaration: its "name" field, else its first
// identifier child.
constexpr NameRule kDeclarationName{.field = F("name"), .first = {K("identifier")}};

// A row for a named declaration whose access comes from its own modifiers; type rows are then
// widened by with_members.
constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .child_access = kDeclaredAccess};
}
// A namespace's or type's own children matter only through its first
// declaration list.
constexpr DeclarationRow with_members(DeclarationRow row) {
    row.members = Members::FirstBody;
    row.bodies = {K("declaration_list")};
    return row;
}
// Namespaces take their access from namespace_access instead of kDeclaredAccess.
constexpr DeclarationRow namespace_declaration(KindCode kind) {
    return with_members({.kind = kind, .symbol = SymbolKind::Namespace, .name = kDeclarationName,
                         .access = namespace_access});
}
// The enum, delegate, method, constructor and property rows name no declaration list as a body.
constexpr DeclarationRow kDeclarations[] = {
    namespace_declaration(K("namespace_declaration")),
    namespace_declaration(K("file_scoped_namespace_declaration")),
    with_members(declaration(K("class_declaration"), SymbolKind::Class)),
    with_members(declaration(K("struct_declaration"), SymbolKind::Struct)),
    with_members(declaration(K("record_declaration"), SymbolKind::Record)),
    with_members(declaration(K("interface_declaration"), SymbolKind::Interface)),
    declaration(K("enum_declaration"), SymbolKind::Enum),
    declaration(K("delegate_declaration"), SymbolKind::Delegate),
    declaration(K("method_declaration"), SymbolKind::Method),
    declaration(K("constructor_declaration"), SymbolKind::Constructor),
    declaration(K("property_declaration"), SymbolKind::Property),
};

// One without any name leaves the calls to the scope around it. Accessor and
// operator bodies belong to no method.
constexpr CallerRow kCallers[] = {
    {.kind = K("method_declaration"), .name = kDeclarationName, .named_only = true},
    {.kind = K("constructor_declaration"), .name = kDeclarationName, .named_only = true},
    {.kind = K("local_function_statement"), .name = kDeclarationName, .named_only = true},
    {.kind = K("property_declaration")},
    {.kind = K("indexer_declaration")},
    {.kind = K("event_declaration")},
    {.kind = K("operator_declaration")},
};

// The member of a member access, qualified by its receiver when that is a
// plain name.
std::optional<CalleeName> member_name(TSNode invocation, const CallView& view) {
    // Only an invocation whose function is a member access with a plain identifier member gives a
    // name here. Console.WriteLine(x) gives WriteLine qualified by Console. a.b.F() gives F with
    // no qualifier, because its receiver is itself a member access. a.F<T>() gives nothing,
    // because its member is a generic name.
    if (ts_node_child_count(invocation) == 0) return std::nullopt;
    const TreeView& tree = view.tree;
    const TSNode function = ts_node_child(invocation, 0);
    if (tree.kind(function) != K("member_access_expression")) return std::nullopt;
    const auto member = tree.field_child(function, F("name"));
    if (!member || tree.kind(*member) != K("identifier")) return std::nullopt;
    const auto callee = tree.text(*member);
    if (!callee) return std::nullopt;
    const auto receiver = tree.field_child(function, F("expression"));
    if (!receiver || tree.kind(*receiver) != K("identifier")) return CalleeName{*callee, std::nullopt};
    const auto qualifier = tree.text(*receiver);
    if (!qualifier) return std::nullopt;
    return CalleeName{*callee, *qualifier};
}

// Generic and predefined types name no class here.
std::optional<CalleeName> created_type(TSNode creation, const CallView& view) {
    // Only a plain or qualified name that is a direct child counts, and it is taken whole: new
    // Foo.Bar() gives Foo.Bar, while new List<int>() gives nothing.
    const auto type = view.tree.first_child_text_in(creation, {K("identifier"), K("qualified_name")});
    if (!type) return std::nullopt;
    return CalleeName{*type, std::nullopt};
}

// The called name of an invocation: a plain name; the last part of a qualified
// name; or the member of a member access. A generic method, a conditional
// access or a call result names nothing, nor does a name that is not UTF-8.
constexpr CalleeForm kInvokedForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("qualified_name"), .shape = CalleeShape::Split, .separator = "."},
};
constexpr CallSiteRow kCalls[] = {
    {.kind = K("invocation_expression"), .forms = kInvokedForms, .read = member_name},
    {.kind = K("object_creation_expression"), .read = created_type},
};

// Lists both bare names (ToString, Select) and receiver-qualified ones (Console.WriteLine), with
// String and string spelled out separately.
constexpr std::string_view kBuiltins[] = {
        "Task", "ValueTask", "Console.WriteLine", "Console.ReadLine", "Console.Write", "Console.ReadKey",
        "Console.Clear", "String.Format", "String.IsNullOrEmpty", "String.IsNullOrWhiteSpace", "String.Join",
        "String.Concat", "String.Compare", "string.Format", "string.IsNullOrEmpty", "string.IsNullOrWhiteSpace",
        "string.Join", "string.Concat", "string.Compare", "Convert.ToInt32", "Convert.ToString", "Convert.ToDecimal",
        "Convert.ToDouble", "Convert.ToBoolean", "Convert.ToDateTime", "Math.Abs", "Math.Max", "Math.Min",
        "Math.Round", "Math.Floor", "Math.Ceiling", "Math.Pow", "Math.Sqrt", "ToString", "Equals", "GetHashCode",
        "GetType", "ReferenceEquals", "MemberwiseClone", "Finalize", "Debug.WriteLine", "Debug.Write",
        "Debug.Assert", "Debug.Print", "Trace.WriteLine", "Trace.TraceInformation", "GC.Collect",
        "GC.SuppressFinalize", "Task.Run", "Task.WhenAll", "Task.WhenAny", "Task.Delay", "Task.FromResult",
        "Task.CompletedTask", "ValueTask.FromResult", "ValueTask.CompletedTask", "int.Parse", "int.TryParse",
        "Guid.NewGuid", "Guid.Parse", "Guid.TryParse", "nameof", "typeof", "sizeof", "default",
        "ArgumentNullException.ThrowIfNull", "Select", "Where", "FirstOrDefault", "First", "Last", "LastOrDefault",
        "SingleOrDefault", "Single", "Any", "All", "Count", "Sum", "Average", "Min", "Max", "OrderBy",
        "OrderByDescending", "GroupBy", "ToList", "ToArray", "ToDictionary", "AsEnumerable", "AsQueryable", "Skip",
        "Take", "Distinct", "Union", "Intersect", "Except", "Aggregate", "Zip", "SelectMany", "Contains", "Dispose",
        "Close",
};

// Reads only directives at file level or directly inside a top-level namespace's declaration list.
// Directives of a namespace nested in another are not read.
void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    // The module is the directive's first name: the namespace, the static
    // class, or for an alias the alias itself.
    const auto read_directive = [&](TSNode directive) {
        if (view.kind(directive) != K("using_directive")) return;
        // Takes the first plain or qualified name child. For using System.Text that is
        // System.Text; for using X = A.B it is the alias X, which comes before its target.
        const auto module = view.first_child_text_in(directive, {K("identifier"), K("qualified_name")});
        if (!module || !view.text(directive)) return;
        imports.add(directive, statement_text(directive, view.source), *module);
    };
    for_each_child(root, [&](TSNode item) {
        const KindCode kind = view.kind(item);
        if (kind == K("namespace_declaration") || kind == K("file_scoped_namespace_declaration")) {
            for_each_child(item, [&](TSNode list) {
                if (view.kind(list) == K("declaration_list")) for_each_child(list, read_directive);
            });
        } else {
            read_directive(item);
        }
    });
}

void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    // Resolution goes by namespace only: the module name is passed to add_namespace_targets, which
    // appends to targets.
    context.add_namespace_targets(record.module, targets);
}

// ---------------------------------------------------------------- binding facts

// A type's name without its type arguments: List<T> is "List", A.B<T>.C is
// "A.B.C", int? is "int" (predefined types and arrays name no class).
std::optional<std::string> erased_type(TSNode type, const TreeView& view) {
    // Qualified names are peeled from the right, so parts gathers segments last first and
    // join_reversed restores the order. A.B<T>.C is a qualified name of A.B<T> and C, giving parts
    // C, B, A and then "A.B.C". implicit_type gives the marker "var", which callers test for. A
    // predefined type, array or other kind reaches the kind check below and gives nullopt, as does
    // nesting deeper than 64 steps.
    std::vector<std::string_view> parts;
    TSNode at = type;
    for (int guard = 0;; ++guard) {
        if (guard == 64) return std::nullopt;
        const KindCode kind = view.kind(at);
        if (kind == K("implicit_type")) return std::string("var");
        if (kind == K("identifier")) {
            const auto text = view.text(at);
            if (!text) return std::nullopt;
            parts.push_back(*text);
            break;
        }
        if (kind == K("generic_name") || kind == K("nullable_type")) {
            if (ts_node_named_child_count(at) == 0) return std::nullopt;
            // The first named child is the generic's identifier or the nullable's inner type, so
            // Foo? and Foo<T> both reduce to Foo.
            at = ts_node_named_child(at, 0);
            continue;
        }
        if (kind == K("alias_qualified_name")) {  // global::A: the name
            const auto name = view.field_child(at, F("name"));
            if (!name) return std::nullopt;
            at = *name;
            continue;
        }
        if (kind != K("qualified_name")) return std::nullopt;
        const auto name = view.field_child(at, F("name"));
        const auto qualifier = view.field_child(at, F("qualifier"));
        if (!name || !qualifier) return std::nullopt;
        TSNode last = *name;
        // A generic last segment is cut to its identifier, so type arguments never reach the
        // result.
        if (view.kind(last) == K("generic_name") && ts_node_named_child_count(last) > 0) last = ts_node_named_child(last, 0);
        const auto text = view.kind(last) == K("identifier") ? view.text(last) : std::nullopt;
        if (!text) return std::nullopt;
        parts.push_back(*text);
        at = *qualifier;
    }
    return join_reversed(parts, '.');
}

// A chain of plain names and member accesses ("a.b.c", "this.field").
std::optional<std::string_view> access_path(TSNode node, const TreeView& view) {
    // Walks down the receivers only to check the chain's shape, then returns the whole source text
    // of node. this.items.Count gives "this.items.Count". a.b().c gives nullopt because the chain
    // ends at a call. A chain broken by white space or a comment fails the character test. A chain
    // deeper than 64 fails because the walk stops on a member access.
    TSNode at = node;
    for (int guard = 0; guard < 64 && view.kind(at) == K("member_access_expression"); ++guard) {
        const auto object = view.field_child(at, F("expression"));
        const auto name = view.field_child(at, F("name"));
        if (!object || !name || view.kind(*name) != K("identifier")) return std::nullopt;
        at = *object;
    }
    const KindCode kind = view.kind(at);
    if (kind != K("identifier") && kind != K("this")) return std::nullopt;
    const auto text = view.text(node);
    if (!text || text->find_first_of(" \t\r\n/") != std::string_view::npos) return std::nullopt;
    return text;
}

// The name of what a member or name node calls: "F" of F, F<T>, a.F, a.F<T>.
std::optional<std::string_view> called_name(TSNode name, const TreeView& view) {
    // Used both on an invocation's function and on a member access's name. Given a.F as a whole it
    // gives nothing, and callers then read the member.
    TSNode at = name;
    if (view.kind(at) == K("generic_name") && ts_node_named_child_count(at) > 0) at = ts_node_named_child(at, 0);
    if (view.kind(at) != K("identifier")) return std::nullopt;
    return view.text(at);
}

// What an expression evaluates to, as far as the file shows. With from_call false, type is an
// erased type name. With from_call true, type is the called name, or the receiver path joined to
// the callee, not a type.
struct CsValue {
    std::string type;
    bool from_call = false;
};
// Looks through at most seven layers of parentheses. ((Foo)x) gives Foo, and new List<int>() gives
// List. Make() gives Make as a call, and repo.Find(id) gives repo.Find as a call. Anything else,
// literals included, gives nullopt.
std::optional<CsValue> cs_value(TSNode value, const TreeView& view) {
    TSNode at = value;
    for (int guard = 0; guard < 8; ++guard) {
        const KindCode kind = view.kind(at);
        if (kind == K("parenthesized_expression") && ts_node_named_child_count(at) == 1) {
            at = ts_node_named_child(at, 0);
            continue;
        }
        if (kind == K("cast_expression") || kind == K("object_creation_expression")) {
            const auto type = view.field_child(at, F("type"));
            if (auto erased = type ? erased_type(*type, view) : std::nullopt) return CsValue{std::move(*erased), false};
            return std::nullopt;
        }
        if (kind == K("invocation_expression")) {
            const auto function = view.field_child(at, F("function"));
            if (!function) return std::nullopt;
            // Checked first: F() and F<T>() name the call directly. A member access fails here and
            // is read below.
            if (const auto name = called_name(*function, view)) return CsValue{std::string(*name), true};
            if (view.kind(*function) != K("member_access_expression")) return std::nullopt;
            const auto object = view.field_child(*function, F("expression"));
            const auto member = view.field_child(*function, F("name"));
            const auto callee = member ? called_name(*member, view) : std::nullopt;
            const auto path = object ? access_path(*object, view) : std::nullopt;
            if (!callee || !path) return std::nullopt;
            // The receiver must be a plain chain: a.b.F() gives "a.b.F", while Make().F() gives
            // nullopt.
            return CsValue{std::string(*path).append(".").append(*callee), true};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// A missing argument list gives kUncounted, which is kept apart from zero arguments. Only argument
// children are counted, so commas and parentheses are not.
std::uint32_t argument_count(std::optional<TSNode> arguments, const TreeView& view) {
    if (!arguments) return kUncounted;
    std::uint32_t n = 0;
    for_each_child(*arguments, [&](TSNode c) {
        if (view.kind(c) == K("argument")) ++n;
    });
    return n;
}

// Each argument's type as far as the file tells it (see CallFact).
std::string argument_types(std::optional<TSNode> arguments, const TreeView& view) {
    std::string out;
    if (!arguments) return out;
    bool first = true;
    for_each_child(*arguments, [&](TSNode argument) {
        if (view.kind(argument) != K("argument")) return;
        if (!first) out.push_back(',');
        first = false;
        if (ts_node_named_child_count(argument) == 0) return;
        // The value is the argument's last named child, past any name label before it.
        const TSNode c = ts_node_named_child(argument, ts_node_named_child_count(argument) - 1);
        const KindCode kind = view.kind(c);
        if (kind == K("string_literal") || kind == K("verbatim_string_literal") ||
            kind == K("interpolated_string_expression") || kind == K("raw_string_literal")) {
            out.append("=string");
        } else if (kind == K("integer_literal")) {
            const auto text = view.text(c);
            // Only the final letter is checked, so 5UL also reads as long and 5u as int.
            out.append(text && (text->ends_with('L') || text->ends_with('l')) ? "=long" : "=int");
        } else if (kind == K("real_literal")) {
            const auto text = view.text(c);
            out.append(text && (text->ends_with('f') || text->ends_with('F')) ? "=float" : "=double");
        } else if (kind == K("boolean_literal")) {
            out.append("=bool");
        } else if (kind == K("character_literal")) {
            out.append("=char");
        } else if (kind == K("object_creation_expression") || kind == K("cast_expression")) {
            if (const auto v = cs_value(c, view); v && !v->from_call) out.append("+").append(v->type);
        } else if (const auto path = access_path(c, view); path && *path != "this") {
            out.append(*path);
        }
    });
    return out;
}

// Gathers binding facts in one walk of the tree. enter dispatches on each node's kind and reads
// declarations, types and calls into facts_. It also keeps a stack of enclosing type declarations,
// so a base(...) initializer knows its class's first base.
class CSharpReader {
public:
    CSharpReader(const TreeView& view, BindingCollector& facts) : view_(view), facts_(facts) {}

    void read(TSNode root) {
        // enter's result goes back to facts_.walk. It is false only for a using directive, whose
        // parts read_using has already taken.
        facts_.walk(root, [&](TSNode node, std::uint32_t depth) { return enter(node, depth); });
    }

private:
    // One enclosing type declaration: the depth it was entered at and its first base.
    struct Enclosing {
        std::uint32_t depth;
        std::string base;  // the first base named, erased (the class a base(...) initializer runs)
    };

    bool enter(TSNode node, std::uint32_t depth) {
        while (!classes_.empty() && classes_.back().depth >= depth) classes_.pop_back();
        switch (view_.kind(node)) {
            case K("namespace_declaration"):
            case K("file_scoped_namespace_declaration"):
                // The file's first namespace is its package (files rarely declare two).
                if (const auto name = view_.field_child(node, F("name")); name && !package_set_) {
                    if (const auto text = view_.text(*name)) {
                        facts_.package(*text);
                        package_set_ = true;
                    }
                }
                // A namespace opens a scope only when facts_ holds a symbol for it.
                if (const auto index = facts_.symbol_at(node)) facts_.enter(depth, *index);
                return true;
            case K("using_directive"):
                read_using(node);
                return false;
            case K("class_declaration"):
            case K("struct_declaration"):
            case K("record_declaration"):
            case K("interface_declaration"):
                read_type(node, depth);
                return true;
            case K("method_declaration"):
            case K("constructor_declaration"):
                read_method(node, depth);
                return true;
            case K("property_declaration"):
                read_property(node, depth);
                return true;
            case K("field_declaration"):
            case K("local_declaration_statement"):
                // Fields and locals share the variable_declaration child and so go through the
                // same reading.
                for_each_child(node, [&](TSNode c) {
                    if (view_.kind(c) == K("variable_declaration")) read_variables(c);
                });
                return true;
            case K("parameter"):
            case K("catch_declaration"):
            case K("declaration_expression"):
            case K("declaration_pattern"):
                read_named(node);
                return true;
            case K("foreach_statement"):
                // Only a single identifier loop variable is declared, so deconstruction forms are
                // passed over. A var type gives an untyped local.
                if (const auto left = view_.field_child(node, F("left")); left && view_.kind(*left) == K("identifier")) {
                    const auto type = view_.field_child(node, F("type"));
                    auto erased = type ? erased_type(*type, view_) : std::nullopt;
                    if (erased && *erased == "var") erased.reset();
                    declare(*left, erased);
                }
                return true;
            case K("implicit_parameter"):
                // A lambda's implicit parameter has no written type, so it is declared untyped.
                declare(node, std::nullopt);
                return true;
            case K("invocation_expression"):
                read_invocation(node);
                return true;
            case K("object_creation_expression"):
                read_creation(node);
                return true;
            case K("constructor_initializer"):
                read_initializer(node);
                return true;
            default:
                return true;
        }
    }

    // Takes the static flag from the unnamed keyword token. The target is the last name child
    // seen, since each match overwrites the one before.
    void read_using(TSNode node) {
        bool is_static = false;
        std::optional<TSNode> target;
        for_each_child(node, [&](TSNode c) {
            const KindCode k = view_.kind(c);
            if (!ts_node_is_named(c)) {
                if (view_.text(c) == std::optional<std::string_view>("static")) is_static = true;
                return;
            }
            if (k == K("qualified_name") || k == K("identifier") || k == K("generic_name") ||
                k == K("alias_qualified_name")) {
                target = c;
            }
        });
        const auto alias = view_.field_child(node, F("name"));
        // using X = A.B: the directive's name field is the alias, the last name the target.
        if (alias && target && ts_node_eq(*alias, *target)) target.reset();
        if (!target) return;
        const auto path = erased_type(*target, view_);
        if (!path) return;
        // using Json = System.Text.Json imports Json as System.Text plus Json. using Foo = Bar
        // imports Foo as Bar with no member. erased_type drops type arguments, so using L =
        // List<int> aliases List.
        if (alias) {
            const auto local = view_.text(*alias);
            const auto dot = path->find_last_of('.');
            if (!local) return;
            if (dot == std::string::npos) {
                facts_.import(*local, *path, {}, node);
            } else {
                facts_.import(*local, std::string_view(*path).substr(0, dot), std::string_view(*path).substr(dot + 1),
                              node);
            }
            return;
        }
        // using A.B (its types) and using static A.B.C (its members) alike
        // bring every name of what they name.
        (void)is_static;
        facts_.import({}, *path, {}, node, true);
    }

    // Records every entry of the base list on the type's symbol, classes and interfaces alike. The
    // first entry, whatever it names, is also kept for base(...) initializers.
    void read_type(TSNode node, std::uint32_t depth) {
        const auto index = facts_.symbol_at(node);
        std::string first_base;
        for_each_child(node, [&](TSNode c) {
            if (view_.kind(c) != K("base_list")) return;
            for_each_child(c, [&](TSNode t) {
                if (!ts_node_is_named(t)) return;
                TSNode type = t;
                // record R(int x) : B(x) wraps the base type together with its arguments, so the
                // type is the wrapper's first named child.
                if (view_.kind(t) == K("primary_constructor_base_type") && ts_node_named_child_count(t) > 0) {
                    type = ts_node_named_child(t, 0);
                }
                if (auto base = erased_type(type, view_)) {
                    if (index) facts_.base(*index, *base);
                    if (first_base.empty()) first_base = std::move(*base);
                }
            });
        });
        if (index) facts_.enter(depth, *index);
        // The Enclosing entry is pushed even when the type has no symbol, so the stack follows the
        // nesting of the declarations.
        classes_.push_back(Enclosing{depth, std::move(first_base)});
    }

    // Without a symbol nothing is recorded and no scope is opened. The return type goes on the
    // method's own symbol under an empty name; constructors have no returns field. For M(int a,
    // List<string> b, params object[] rest) the arity is 3, variadic, with types "int,List,*".
    void read_method(TSNode node, std::uint32_t depth) {
        const auto index = facts_.symbol_at(node);
        if (!index) return;
        facts_.enter(depth, *index);
        if (const auto type = view_.field_child(node, F("returns"))) {
            if (auto erased = erased_type(*type, view_)) facts_.type(*index, {}, *erased, false);
        }
        std::uint32_t count = 0;
        bool variadic = false;
        std::string types;
        if (const auto parameters = view_.field_child(node, F("parameters"))) {
            for_each_child(*parameters, [&](TSNode p) {
                if (view_.kind(p) != K("parameter")) return;
                if (count++ > 0) types.push_back(',');
                // params T[] rest: any number of arguments.
                bool params = false;
                for_each_child(p, [&](TSNode m) {
                    if (view_.kind(m) == K("modifier") && view_.text(m) == std::optional<std::string_view>("params")) {
                        params = true;
                    }
                });
                if (params) {
                    variadic = true;
                    types.push_back('*');
                } else {
                    types.append(parameter_type(p));
                }
            });
        }
        facts_.arity(*index, count, variadic, types);
    }

    // A predefined type gives its keyword, and any other erasable type gives the last segment of
    // its name (System.IO.Stream gives Stream). An array, tuple or missing type gives "*".
    std::string parameter_type(TSNode parameter) const {
        const auto type = view_.field_child(parameter, F("type"));
        if (!type) return "*";
        if (view_.kind(*type) == K("predefined_type")) return std::string(view_.text(*type).value_or("*"));
        const auto erased = erased_type(*type, view_);
        if (!erased) return "*";
        const auto dot = erased->find_last_of('.');
        return dot == std::string::npos ? *erased : erased->substr(dot + 1);
    }

    // The property's type is recorded on the enclosing class's scope, under the property's name.
    // At module scope it is not recorded.
    void read_property(TSNode node, std::uint32_t depth) {
        const auto name = view_.field_child(node, F("name"));
        const auto type = view_.field_child(node, F("type"));
        const auto text = name ? view_.text(*name) : std::nullopt;
        auto erased = type ? erased_type(*type, view_) : std::nullopt;
        const std::uint32_t owner = facts_.class_scope();
        if (text && erased && owner != kModuleScope) facts_.type(owner, *text, *erased, false);
        // Accessor bodies belong to the property.
        if (const auto index = facts_.symbol_at(node)) facts_.enter(depth, *index);
    }

    // Names that are not plain identifiers are skipped. A known type records a typed name in the
    // current scope, carrying whether it came from a call; without a type, the name is still
    // recorded as an untyped local.
    void declare(TSNode name, const std::optional<std::string>& type, bool from_call = false) {
        const auto text = view_.text(name);
        if (!text || view_.kind(name) != K("identifier")) return;
        if (type) {
            facts_.type(facts_.scope(), *text, *type, from_call);
        } else {
            facts_.local(facts_.scope(), *text);
        }
    }

    // An explicit type is shared by every declarator, as in int a, b. A var type is inferred for
    // each declarator from its own initializer.
    void read_variables(TSNode declaration) {
        const auto type = view_.field_child(declaration, F("type"));
        std::optional<std::string> declared = type ? erased_type(*type, view_) : std::nullopt;
        const bool inferred = declared && *declared == "var";
        for_each_child(declaration, [&](TSNode d) {
            if (view_.kind(d) != K("variable_declarator")) return;
            const auto name = view_.field_child(d, F("name"));
            if (!name) return;
            if (!inferred) {
                declare(*name, declared);
                return;
            }
            // var x = value: the declarator's last named child is the value.
            std::optional<CsValue> v;
            const auto n = ts_node_named_child_count(d);
            // The name is the first named child, so more than one means there is an initializer.
            // var s = new StringBuilder() gives StringBuilder. var r = repo.Find(1) gives
            // repo.Find as a call result. var n = 5 leaves n untyped.
            if (n > 1) v = cs_value(ts_node_named_child(d, n - 1), view_);
            if (v) {
                declare(*name, v->type, v->from_call);
            } else {
                declare(*name, std::nullopt);
            }
        });
    }

    // Serves parameters, catch variables, out var x and patterns such as is Foo f. A missing name
    // records nothing, and a var type records the name untyped.
    void read_named(TSNode node) {
        const auto name = view_.field_child(node, F("name"));
        if (!name) return;
        const auto type = view_.field_child(node, F("type"));
        auto erased = type ? erased_type(*type, view_) : std::nullopt;
        if (erased && *erased == "var") erased.reset();
        declare(*name, erased);
    }

    // Works out the argument count and types once, then the first match decides the call's form. A
    // plain or generic name is read first; otherwise a member access is classed by its receiver.
    // this.Save() is Self, base.Dispose() is Super and int.Parse(s) is Builtin. _repo.Items.Add(x)
    // is a Path of "_repo.Items", Make().Run() is a Result of "Make", and items[0].Run() is
    // Opaque.
    void read_invocation(TSNode node) {
        const auto function = view_.field_child(node, F("function"));
        if (!function) return;
        const auto argument_list = view_.field_child(node, F("arguments"));
        const std::uint32_t arguments = argument_count(argument_list, view_);
        const std::string types = argument_types(argument_list, view_);
        if (const auto name = called_name(*function, view_)) {
            facts_.call(ReceiverForm::None, {}, *name, node, arguments, types);
            return;
        }
        if (view_.kind(*function) != K("member_access_expression")) return;
        const auto member = view_.field_child(*function, F("name"));
        const auto callee = member ? called_name(*member, view_) : std::nullopt;
        const auto object = view_.field_child(*function, F("expression"));
        // A member that is neither a plain nor a generic name drops the call.
        if (!callee || !object) return;
        const auto call = [&](ReceiverForm form, std::string_view receiver) {
            facts_.call(form, receiver, *callee, node, arguments, types);
        };
        const KindCode kind = view_.kind(*object);
        if (kind == K("this")) {
            call(ReceiverForm::Self, {});
        } else if (kind == K("base")) {
            call(ReceiverForm::Super, {});
        } else if (kind == K("predefined_type") || kind == K("string_literal")) {
            call(ReceiverForm::Builtin, {});
        } else if (const auto path = access_path(*object, view_)) {
            call(ReceiverForm::Path, *path);
        } else if (const auto v = cs_value(*object, view_)) {
            call(ReceiverForm::Result, v->type);
        } else {
            call(ReceiverForm::Opaque, {});
        }
    }

    // Records only a creation whose type erases to a name, as a New call on that name: new
    // Foo.Bar<T>(a) calls Foo.Bar with one argument.
    void read_creation(TSNode node) {
        const auto type = view_.field_child(node, F("type"));
        const auto erased = type ? erased_type(*type, view_) : std::nullopt;
        const auto argument_list = view_.field_child(node, F("arguments"));
        if (erased) {
            facts_.call(ReceiverForm::New, {}, *erased, node, argument_count(argument_list, view_),
                        argument_types(argument_list, view_));
        }
    }

    // : this(...) runs another constructor of the class, : base(...) one of the base.
    void read_initializer(TSNode node) {
        // Outside a class nothing is recorded. this(...) becomes a Self call to the class's own
        // name. base(...) becomes a Super call to the last segment of the innermost type's first
        // base, so System.Exception gives Exception. A base(...) in a type with no base list
        // records nothing. The this test accepts either a named node or a bare token.
        const std::uint32_t owner = facts_.class_scope();
        if (owner == kModuleScope) return;
        bool chained_this = false;
        for_each_child(node, [&](TSNode c) {
            if (view_.kind(c) == K("this") || (!ts_node_is_named(c) && view_.text(c) == std::optional<std::string_view>("this"))) {
                chained_this = true;
            }
        });
        const auto argument_list = view_.first_child_in(node, {K("argument_list")});
        const std::uint32_t arguments = argument_count(argument_list, view_);
        const std::string types = argument_types(argument_list, view_);
        if (chained_this) {
            facts_.call(ReceiverForm::Self, {}, facts_.symbol_view(owner).name, node, arguments, types);
        } else if (!classes_.empty() && !classes_.back().base.empty()) {
            const std::string& base = classes_.back().base;
            const auto dot = base.find_last_of('.');
            facts_.call(ReceiverForm::Super, {}, dot == std::string::npos ? base : base.substr(dot + 1), node,
                        arguments, types);
        }
    }

    const TreeView& view_;
    BindingCollector& facts_;
    // Enclosing type declarations, innermost last.
    std::vector<Enclosing> classes_;
    // Set once the first namespace name has become the package.
    bool package_set_ = false;
};

// A new reader is made for each call, so the type stack and the package flag start fresh.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) { CSharpReader(view, facts).read(root); }

// C#'s keywords for types and the System types every file names without a
// using directive in practice: none is the project's.
constexpr std::string_view kPredeclared[] = {
    "string", "object", "int", "long", "bool", "double", "float", "decimal", "char", "byte", "short", "uint",
    "ulong", "ushort", "sbyte", "nameof", "typeof", "sizeof", "default", "dynamic", "Console", "Math", "String",
    "Object", "Exception", "ArgumentException", "ArgumentNullException", "InvalidOperationException",
    "NotImplementedException", "NotSupportedException", "Task", "Guid", "DateTime", "TimeSpan", "Convert", "Enum",
    "Array", "GC", "Environment", "Activator", "Nullable", "Func", "Action",
};
constexpr std::string_view kSelfWords[] = {"this"};
constexpr BindingRules kBindingRules{.modules = ModuleSystem::DotnetNamespaces, .self_words = kSelfWords,
                                     .predeclared = kPredeclared, .implicit_self = true,
                                     .constructor_named_as_class = true, .overloads = true};

constexpr ExtensionRow kExtensions[] = {{"cs", tree_sitter_c_sharp}};
constexpr GrammarFn kGrammars[] = {tree_sitter_c_sharp};

// Ties the kind and field lists, the declaration, caller and call rows, the builtins, and the
// import and binding readers into one table for C#.
constexpr LanguageTable kCSharp{
    .name = "C#",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .callers = kCallers,
    .calls = kCalls,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
    .bindings = read_bindings,
    .binding_rules = &kBindingRules,
};

}  // namespace

// The table is passed as a template argument, so it must be a constant expression.
std::unique_ptr<LanguageSupport> make_csharp_support() { return make_table_language<kCSharp>(); }

}  // namespace vantrell
