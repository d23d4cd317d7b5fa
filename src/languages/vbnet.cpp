// VB.NET, parsed with our own grammar (grammars/vbnet): namespaces, types and
// members with their access modifiers, the file's Imports statements (resolved
// through namespaces like C# using directives), and invocations outside a small
// set of framework calls.
//
// VB.NET ignores case, but modifiers and builtin names are compared as written:
// `public class Foo` stays private, console.writeline is not a builtin. In
// precise mode, the binding facts of the file, as C#'s reader records them:
// its namespace and Imports, declared types (As T, As New T), bases, arities,
// and every invocation and New with its receiver (Me, MyBase, a path).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

// Describes VB.NET to the table-driven language machinery. Node kind and field names are listed
// once, and K and F turn them into codes at compile time. The declaration, caller, call-site,
// builtin and import rows then feed the single LanguageTable kVbNet that make_vbnet_support
// instantiates. For binding facts, read_bindings runs a VbReader whose enter callback dispatches
// on each node kind during one BindingCollector walk. It keeps a stack of enclosing types so that
// MyBase.New can be tied to the class named by Inherits. The helpers erased_type, as_type,
// access_path, argument_count and argument_types reduce type and argument subtrees to the strings
// the collector records.
constexpr std::string_view kKinds[] = {
    "type_declaration", "namespace_block", "class_block", "module_block", "structure_block", "interface_block",
    "enum_block", "method_declaration", "constructor_declaration", "property_declaration", "delegate_declaration",
    "modifier", "identifier", "imports_statement", "invocation", "member_access",
    // What binding reads besides.
    "namespace_name", "inherits_clause", "implements_clause", "type", "generic_type", "array_type", "primitive_type",
    "as_clause", "parameter_list", "parameter", "field_declaration", "variable_declarator", "dim_statement",
    "new_expression", "argument_list", "argument", "literal", "string_literal", "interpolated_string_literal",
    "integer_literal", "floating_point_literal", "boolean_literal", "character_literal", "call_statement",
    "for_each_statement", "catch_block", "lambda_parameter", "parenthesized_expression", "modifiers",
    "array_rank_specifier",
};
// consteval forces each lookup into compile time, which lets K("...") serve as a case label in
// VbReader::enter. It also means every kind used below must be listed in kKinds.
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }
// F gives a field name's position in this list, and that position is what field_child is queried
// with. A field read anywhere below belongs here.
constexpr std::string_view kFields[] = {"name",       "modifiers", "namespace",   "target",    "parameters", "return_type",
                                        "arguments",  "object",    "member",      "type",      "initializer", "variable",
                                        "exception"};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

// Matching is exact and case-sensitive, and Friend maps to Internal. Words such as Shared or
// Overrides give nullopt, so the caller keeps scanning.
std::optional<Visibility> access_word(TSNode modifier, std::string_view source) {
    const auto text = node_text(modifier, source);
    if (!text) return std::nullopt;
    if (*text == "Public") return Visibility::Public;
    if (*text == "Private") return Visibility::Private;
    if (*text == "Friend") return Visibility::Internal;
    if (*text == "Protected") return Visibility::Protected;
    return std::nullopt;
}

// The first access word among the children of `node` that pass `take`.
template <class Take>
std::optional<Visibility> first_access_word(TSNode node, std::string_view source, Take&& take) {
    // Returning false from the callback once a word is found stops the scan. The first access word
    // therefore wins: for `Protected Friend`, the result is Protected.
    std::optional<Visibility> found;
    for_each_child(node, [&](TSNode child) {
        if (take(child)) found = access_word(child, source);
        return !found.has_value();
    });
    return found;
}

// The modifier list decides; modifier tokens standing directly in the
// declaration are the fallback. Without an access word a member is private.
Access declared_access(const DeclarationSite& site, const TreeView& view) {
    // The second member of Access is true only for Public. For example, `Friend Sub` gives
    // {Internal, false}, and a declaration with neither a list nor a modifier token gives
    // {Private, false}.
    std::optional<Visibility> found;
    if (const auto list = view.field_child(site.node, F("modifiers"))) {
        // Every child of the modifiers list is a candidate; non-access words simply yield nothing.
        found = first_access_word(*list, view.source, [](TSNode) { return true; });
    }
    if (!found) {
        found = first_access_word(site.node, view.source, [&](TSNode c) { return view.kind(c) == K("modifier"); });
    }
    const Visibility visibility = found.value_or(Visibility::Private);
    return {visibility, visibility == Visibility::Public};
}

// Declarations carry their name in the "name" field or, failing that, as
// their first identifier; a constructor is always New.
constexpr NameRule kDeclarationName{.field = F("name"), .first = {K("identifier")}};
// The fixed name matches the constructor word in kBindingRules, so constructor symbols and `New`
// calls share one name.
constexpr NameRule kConstructorName{.fixed = "New"};

// A leaf row: unlike container it sets no members rule. Enums are built with it too, so enum
// members are not walked as own members.
constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .access = declared_access};
}
// A container's members are children of its own node.
constexpr DeclarationRow container(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .access = declared_access,
            .members = Members::Own};
}
// Namespace blocks differ from the other containers only in using namespace_access, not modifier
// scanning. Constructors differ only in their fixed name.
constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("namespace_block"), .symbol = SymbolKind::Namespace, .name = kDeclarationName,
     .access = namespace_access, .members = Members::Own},
    container(K("class_block"), SymbolKind::Class),
    container(K("module_block"), SymbolKind::Module),
    container(K("structure_block"), SymbolKind::Struct),
    container(K("interface_block"), SymbolKind::Interface),
    declaration(K("enum_block"), SymbolKind::Enum),
    declaration(K("method_declaration"), SymbolKind::Method),
    {.kind = K("constructor_declaration"), .symbol = SymbolKind::Constructor, .name = kConstructorName,
     .access = declared_access},
    declaration(K("property_declaration"), SymbolKind::Property),
    declaration(K("delegate_declaration"), SymbolKind::Delegate),
};
// type_declaration is the sole wrapper kind in this table.
constexpr KindCode kWrappers[] = {K("type_declaration")};

// Accessors are not callers of their own.
constexpr CallerRow kCallers[] = {
    {.kind = K("method_declaration"), .name = kDeclarationName},
    {.kind = K("constructor_declaration"), .name = kConstructorName},
    {.kind = K("property_declaration")},
};

// Callee and qualifier of an invocation's target; nullopt when it names nothing.
std::optional<CalleeName> invoked_name(TSNode invocation, const CallView& view) {
    const TreeView& tree = view.tree;
    auto target = tree.field_child(invocation, F("target"));
    if (!target && ts_node_child_count(invocation) > 0) target = ts_node_child(invocation, 0);
    if (!target) return std::nullopt;
    const KindCode kind = tree.kind(*target);
    if (kind == K("identifier")) {
        const auto text = tree.text(*target);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    // A member access first goes through dotted_callee. If that yields nothing, control falls
    // through to the text split below.
    if (kind == K("member_access")) {
        if (auto name = dotted_callee(*target, tree.source, tree.kinds, {K("identifier")})) return name;
    }
    // Any other target (a call result, an indexed or parenthesised expression):
    // its text split at the last dot.
    const auto text = tree.text(*target);
    // Example: the text `a.b.c` becomes callee "c" with qualifier "a.b", while `Run` becomes
    // callee "Run" with no qualifier. Empty text names nothing.
    if (!text || text->empty()) return std::nullopt;
    const auto dot = text->rfind('.');
    if (dot == std::string_view::npos) return CalleeName{*text, std::nullopt};
    return CalleeName{text->substr(dot + 1), text->substr(0, dot)};
}

// The only call site is an invocation node. Parenthesis-free call statements are picked up only by
// the binding reader.
constexpr CallSiteRow kCalls[] = {{.kind = K("invocation"), .read = invoked_name}};

// Entries are qualified Type.Method pairs or bare conversion keywords such as CStr, compared
// against the callee as it was written.
constexpr std::string_view kBuiltins[] = {
        "Console.WriteLine", "Console.Write", "Console.ReadLine", "Console.ReadKey", "Debug.WriteLine",
        "Debug.Write", "Debug.Assert", "MessageBox.Show", "String.IsNullOrEmpty", "String.IsNullOrWhiteSpace",
        "String.Format", "String.Join", "String.Concat", "Math.Max", "Math.Min", "Math.Abs", "Convert.ToInt32",
        "Convert.ToString", "Convert.ToBoolean", "CStr", "CInt", "CLng", "CDbl", "CBool", "CType", "DirectCast",
        "TryCast", "Task.Run", "Task.WhenAll", "Task.WhenAny", "Task.Delay", "Task.FromResult",
        "Task.CompletedTask", "ValueTask.FromResult", "ValueTask.CompletedTask", "ArgumentNullException.ThrowIfNull",
};

// Only direct children of the root are examined, so an Imports statement nested deeper is never
// collected.
void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode statement) {
        if (view.kind(statement) != K("imports_statement")) return;
        const std::string_view text = trim(text_or_empty(statement, view.source));
        std::optional<std::string_view> module;
        if (const auto name = view.field_child(statement, F("namespace"))) {
            module = view.text(*name);
        } else {
            // A statement the grammar could not split (an XML namespace, say).
            std::string_view rest = text;
            // Only these two spellings are stripped. Example: `Imports   Foo.Bar` loses "Imports "
            // and trims to "Foo.Bar", while `IMPORTS Foo` keeps its whole text as the module.
            for (const std::string_view keyword : {"Imports ", "imports "}) {
                if (rest.starts_with(keyword)) {
                    rest.remove_prefix(keyword.size());
                    break;
                }
            }
            rest = trim(rest);
            // A bare keyword with nothing after it adds no import.
            if (!rest.empty()) module = rest;
        }
        if (module) imports.add(statement, text, *module);
    });
}

// Every Imports target is resolved as a namespace, exactly as a C# using directive would be.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    context.add_namespace_targets(record.module, targets);
}

// ---------------------------------------------------------------- binding facts

// A type as written without its type arguments: A.B(Of T) is "A.B"; arrays
// and primitive types name no class.
std::optional<std::string> erased_type(TSNode type, const TreeView& view) {
    // Generic wrappers are peeled at most 8 levels deep, each time taking the first child that is
    // a type, identifier or member access. For example, `List(Of String)` unwraps to `List`.
    TSNode at = type;
    for (int guard = 0; guard < 8 && view.kind(at) == K("generic_type"); ++guard) {
        std::optional<TSNode> inner;
        for_each_child(at, [&](TSNode c) {
            const KindCode k = view.kind(c);
            if (!inner && (k == K("type") || k == K("identifier") || k == K("member_access"))) inner = c;
        });
        if (!inner) return std::nullopt;
        at = *inner;
    }
    const KindCode kind = view.kind(at);
    // array_type and primitive_type are rejected here, which is how arrays and primitives end up
    // naming no class.
    if (kind != K("type") && kind != K("identifier") && kind != K("member_access")) return std::nullopt;
    const auto text = view.text(at);
    if (!text) return std::nullopt;
    std::string out;
    // Whitespace is dropped and the text is cut at the first '('. So `System . Text.StringBuilder`
    // gives "System.Text.StringBuilder", and `Dictionary(Of K, V)` gives "Dictionary".
    for (const char c : *text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '(') break;
        out.push_back(c);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The type an As clause declares; `As New T(...)` constructs it.
std::optional<std::string> as_type(std::optional<TSNode> clause, const TreeView& view) {
    if (!clause) return std::nullopt;
    if (const auto type = view.field_child(*clause, F("type"))) return erased_type(*type, view);
    std::optional<std::string> out;
    for_each_child(*clause, [&](TSNode c) {
        if (view.kind(c) != K("new_expression") || out) return;
        if (const auto type = view.field_child(c, F("type"))) out = erased_type(*type, view);
    });
    return out;
}

// Unlike modifiers, receiver keywords compare case-insensitively, so `me.Run` and `ME.Run` both
// count as Me.
bool word_is(std::optional<std::string_view> text, std::string_view word) {
    return text && equals_ascii_nocase(*text, word);
}

// A chain of plain names and member accesses ("a.b.c", "Me.field").
std::optional<std::string_view> access_path(TSNode node, const TreeView& view) {
    // The walk descends through "object" fields to the leftmost operand, capped at 64 steps. The
    // chain counts only if that operand is a plain identifier; `GetX().y` fails because its root
    // is an invocation.
    TSNode at = node;
    for (int guard = 0; guard < 64 && view.kind(at) == K("member_access"); ++guard) {
        const auto object = view.field_child(at, F("object"));
        if (!object) return std::nullopt;
        at = *object;
    }
    if (view.kind(at) != K("identifier")) return std::nullopt;
    // The whole node text is returned, not just the root. Text containing whitespace or an
    // apostrophe (VB's comment mark) is refused, so a path broken across lines or holding a
    // comment names nothing.
    const auto text = view.text(node);
    if (!text || text->find_first_of(" \t\r\n'") != std::string_view::npos) return std::nullopt;
    return text;
}

// Only argument children are counted, so separators and parentheses do not inflate the count.
std::uint32_t argument_count(std::optional<TSNode> arguments, const TreeView& view) {
    if (!arguments) return 0;  // VB calls a method without parentheses too
    std::uint32_t n = 0;
    for_each_child(*arguments, [&](TSNode c) {
        if (view.kind(c) == K("argument")) ++n;
    });
    return n;
}

// Builds one comma-separated slot per argument from its last named child. A literal gives =Kind,
// New T gives +T, an access path gives the path itself, and anything else leaves the slot empty.
// Example: f("a", 3, New Foo(), x.y, 1 + 2) gives "=String,=Integer,+Foo,x.y,".
std::string argument_types(std::optional<TSNode> arguments, const TreeView& view) {
    std::string out;
    if (!arguments) return out;
    bool first = true;
    for_each_child(*arguments, [&](TSNode argument) {
        if (view.kind(argument) != K("argument")) return;
        // The comma is written before the emptiness check, so an omitted argument still occupies
        // its slot.
        if (!first) out.push_back(',');
        first = false;
        if (ts_node_named_child_count(argument) == 0) return;
        const TSNode c = ts_node_named_child(argument, ts_node_named_child_count(argument) - 1);
        if (view.kind(c) == K("literal") && ts_node_named_child_count(c) > 0) {
            const KindCode k = view.kind(ts_node_named_child(c, 0));
            if (k == K("string_literal") || k == K("interpolated_string_literal")) out.append("=String");
            if (k == K("integer_literal")) out.append("=Integer");
            if (k == K("floating_point_literal")) out.append("=Double");
            if (k == K("boolean_literal")) out.append("=Boolean");
            if (k == K("character_literal")) out.append("=Char");
        } else if (view.kind(c) == K("new_expression")) {
            if (const auto type = view.field_child(c, F("type"))) {
                if (const auto erased = erased_type(*type, view)) out.append("+").append(*erased);
            }
        } else if (const auto path = access_path(c, view)) {
            out.append(*path);
        }
    });
    return out;
}

// Per-file walker that turns nodes into BindingCollector facts. Each enter call first closes types
// the walk has left and then handles the node by kind. The return value tells the walk whether to
// descend.
class VbReader {
public:
    VbReader(const TreeView& view, BindingCollector& facts) : view_(view), facts_(facts) {}

    void read(TSNode root) {
        facts_.walk(root, [&](TSNode node, std::uint32_t depth) { return enter(node, depth); });
    }

private:
    // One open type block. depth lets enter close it lazily, and base lets MyBase.New name a
    // constructor.
    struct Enclosing {
        std::uint32_t depth;
        std::string base;  // what Inherits names, erased
    };

    bool enter(TSNode node, std::uint32_t depth) {
        while (!classes_.empty() && classes_.back().depth >= depth) classes_.pop_back();
        switch (view_.kind(node)) {
            case K("namespace_block"):
                // Only the first named namespace becomes the package. With Namespace A containing
                // Namespace B, only A is recorded, though both open scopes.
                if (const auto name = view_.field_child(node, F("name")); name && !package_set_) {
                    if (const auto text = view_.text(*name)) {
                        facts_.package(*text);
                        package_set_ = true;
                    }
                }
                if (const auto index = facts_.symbol_at(node)) facts_.enter(depth, *index);
                return true;
            case K("imports_statement"):
                if (const auto name = view_.field_child(node, F("namespace"))) {
                    // Only statements with a "namespace" field are recorded here. Statements that
                    // read_imports parses from raw text yield no binding import.
                    if (const auto text = view_.text(*name)) facts_.import({}, *text, {}, node, true);
                }
                // Returning false stops the walk from descending into the statement, so its name
                // is not read again as an access path or call.
                return false;
            case K("class_block"):
            case K("module_block"):
            case K("structure_block"):
            case K("interface_block"):
                read_type(node, depth);
                return true;
            case K("method_declaration"):
            case K("constructor_declaration"):
                read_method(node, depth);
                return true;
            case K("property_declaration"):
                read_property(node, depth);
                return true;
            case K("variable_declarator"):
            case K("dim_statement"):
                read_variable(node);
                return true;
            case K("for_each_statement"):
                // The loop variable is declared in the current scope, typed from the statement's
                // As clause when one is present.
                if (const auto variable = view_.field_child(node, F("variable"))) {
                    declare(*variable, as_type(view_.first_child_in(node, {K("as_clause")}), view_));
                }
                return true;
            case K("catch_block"):
                if (const auto exception = view_.field_child(node, F("exception"))) declare(*exception, std::nullopt);
                return true;
            case K("lambda_parameter"):
                if (const auto name = view_.first_child_in(node, {K("identifier")})) declare(*name, std::nullopt);
                return true;
            case K("invocation"):
                // Unlike invoked_name, this branch has no first-child fallback, so an invocation
                // without a "target" field records no call.
                if (const auto target = view_.field_child(node, F("target"))) {
                    call(*target, node, view_.field_child(node, F("arguments")));
                }
                return true;
            case K("call_statement"):
                read_call_statement(node);
                return true;
            case K("new_expression"):
                read_creation(node);
                return true;
            default:
                return true;
        }
    }

    // Each named type under Inherits or Implements is recorded as a base of the symbol. The first
    // Inherits type is also kept as the base that MyBase.New constructs.
    void read_type(TSNode node, std::uint32_t depth) {
        const auto index = facts_.symbol_at(node);
        std::string base;
        for_each_child(node, [&](TSNode c) {
            const KindCode k = view_.kind(c);
            if (k != K("inherits_clause") && k != K("implements_clause")) return;
            for_each_child(c, [&](TSNode t) {
                if (!ts_node_is_named(t)) return;
                if (auto erased = erased_type(t, view_)) {
                    if (index) facts_.base(*index, *erased);
                    if (k == K("inherits_clause") && base.empty()) base = std::move(*erased);
                }
            });
        });
        if (index) facts_.enter(depth, *index);
        // The entry is pushed even when no symbol was found, so that the stack depths still line
        // up with the tree.
        classes_.push_back(Enclosing{depth, std::move(base)});
    }

    // A method without a symbol records nothing, and its parameters stay undeclared.
    void read_method(TSNode node, std::uint32_t depth) {
        const auto index = facts_.symbol_at(node);
        if (!index) return;
        // The scope is entered before the parameters are declared, so that facts_.scope() inside
        // declare refers to this method.
        facts_.enter(depth, *index);
        if (const auto type = as_type(view_.field_child(node, F("return_type")), view_)) facts_.type(*index, {}, *type, false);
        std::uint32_t count = 0;
        bool variadic = false;
        std::string types;
        if (const auto parameters = view_.field_child(node, F("parameters"))) {
            for_each_child(*parameters, [&](TSNode p) {
                if (view_.kind(p) != K("parameter")) return;
                if (count++ > 0) types.push_back(',');
                const auto text = view_.text(p);
                // A ParamArray parameter (detected from its text in these two spellings) marks the
                // method variadic and takes a "*" slot.
                if (text && (text->starts_with("ParamArray ") || text->starts_with("paramarray "))) {
                    variadic = true;
                    types.push_back('*');
                    return;
                }
                const auto clause = view_.first_child_in(p, {K("as_clause")});
                const auto type = clause ? view_.field_child(*clause, F("type")) : std::nullopt;
                std::string name = "*";
                // Primitive types keep their written text, and other types keep their last dotted
                // segment. Example: (a As Integer, b As Data.Order, ParamArray rest() As Object)
                // gives "Integer,Order,*" with count 3 and variadic true, if Integer parses as a
                // primitive type.
                if (type && view_.kind(*type) == K("primitive_type")) {
                    name = std::string(view_.text(*type).value_or("*"));
                } else if (const auto erased = type ? erased_type(*type, view_) : std::nullopt) {
                    const auto dot = erased->find_last_of('.');
                    name = dot == std::string::npos ? *erased : erased->substr(dot + 1);
                }
                // An array is no type of the project's.
                types.append(view_.first_child_in(p, {K("array_rank_specifier")}) ? std::string_view("*")
                                                                                  : std::string_view(name));
                if (const auto pname = view_.field_child(p, F("name"))) declare(*pname, as_type(clause, view_));
            });
        }
        facts_.arity(*index, count, variadic, types);
    }

    // A typed property is recorded as a member type of the enclosing class, read before its own
    // scope is entered. At module scope, where there is no class, nothing is recorded.
    void read_property(TSNode node, std::uint32_t depth) {
        const auto name = view_.field_child(node, F("name"));
        const auto text = name ? view_.text(*name) : std::nullopt;
        const auto type = as_type(view_.first_child_in(node, {K("as_clause")}), view_);
        const std::uint32_t owner = facts_.class_scope();
        if (text && type && owner != kModuleScope) facts_.type(owner, *text, *type, false);
        if (const auto index = facts_.symbol_at(node)) facts_.enter(depth, *index);
    }

    // Only identifier nodes are declared. A type makes a typed fact, and no type makes an untyped
    // local. from_call marks a type that is really a callee path whose return type still needs
    // resolving.
    void declare(TSNode name, const std::optional<std::string>& type, bool from_call = false) {
        const auto text = view_.text(name);
        if (!text || view_.kind(name) != K("identifier")) return;
        if (type) {
            facts_.type(facts_.scope(), *text, *type, from_call);
        } else {
            facts_.local(facts_.scope(), *text);
        }
    }

    // Dim x As T, Dim x As New T(), Dim x = New T(), Dim x = f(): a field in
    // a type's body, else a local.
    void read_variable(TSNode node) {
        const auto name = view_.field_child(node, F("name"));
        if (!name) return;
        // Array declarators are declared untyped, because an array is no class of the project.
        if (view_.first_child_in(node, {K("array_rank_specifier")})) {
            declare(*name, std::nullopt);
            return;
        }
        auto type = as_type(view_.first_child_in(node, {K("as_clause")}), view_);
        bool from_call = false;
        if (!type) {
            if (const auto value = view_.field_child(node, F("initializer"))) {
                if (view_.kind(*value) == K("new_expression")) {
                    if (const auto t = view_.field_child(*value, F("type"))) type = erased_type(*t, view_);
                } else if (view_.kind(*value) == K("invocation")) {
                    const auto target = view_.field_child(*value, F("target"));
                    if (const auto path = target ? access_path(*target, view_) : std::nullopt) {
                        type = std::string(*path);
                        from_call = true;
                    }
                }
            }
        }
        declare(*name, type, from_call);
    }

    // Count and type slots are computed up front and shared by every receiver form below.
    void call(TSNode target, TSNode node, std::optional<TSNode> arguments) {
        const std::uint32_t count = argument_count(arguments, view_);
        const std::string types = argument_types(arguments, view_);
        if (view_.kind(target) == K("identifier")) {
            if (const auto name = view_.text(target)) facts_.call(ReceiverForm::None, {}, *name, node, count, types);
            return;
        }
        if (view_.kind(target) != K("member_access")) return;
        const auto member = view_.field_child(target, F("member"));
        const auto object = view_.field_child(target, F("object"));
        const auto callee = member ? view_.text(*member) : std::nullopt;
        if (!callee || !object) return;
        const auto word = view_.kind(*object) == K("identifier") ? view_.text(*object) : std::nullopt;
        const bool is_new = equals_ascii_nocase(*callee, "New");
        const std::uint32_t owner = facts_.class_scope();
        // Me and MyClass are both self receivers. Example: Me.New(1) inside class Foo is recorded
        // as a New call of "Foo" with count 1.
        if (word_is(word, "Me") || word_is(word, "MyClass")) {
            // Me.New(...) runs another constructor of the class.
            if (is_new && owner != kModuleScope) {
                facts_.call(ReceiverForm::New, {}, facts_.symbol_view(owner).name, node, count, types);
            } else {
                facts_.call(ReceiverForm::Self, {}, *callee, node, count, types);
            }
        } else if (word_is(word, "MyBase")) {
            // MyBase.New uses the base kept by read_type. If no Inherits was seen, the call is
            // dropped rather than recorded.
            if (is_new && !classes_.empty() && !classes_.back().base.empty()) {
                facts_.call(ReceiverForm::New, {}, classes_.back().base, node, count, types);
            } else if (!is_new) {
                facts_.call(ReceiverForm::Super, {}, *callee, node, count, types);
            }
        } else if (const auto path = access_path(*object, view_)) {
            facts_.call(ReceiverForm::Path, *path, *callee, node, count, types);
        } else if (view_.kind(*object) == K("invocation")) {
            const auto inner = view_.field_child(*object, F("target"));
            const auto inner_path = inner ? access_path(*inner, view_) : std::nullopt;
            facts_.call(inner_path ? ReceiverForm::Result : ReceiverForm::Opaque, inner_path.value_or(""), *callee, node,
                        count, types);
        } else {
            facts_.call(ReceiverForm::Opaque, {}, *callee, node, count, types);
        }
    }

    // A statement that names a method without parentheses calls it.
    void read_call_statement(TSNode node) {
        // Only a statement whose single named child is a name or member access qualifies. It is
        // recorded with count 0 and no type slots.
        if (ts_node_named_child_count(node) != 1) return;
        const TSNode target = ts_node_named_child(node, 0);
        const KindCode kind = view_.kind(target);
        if (kind == K("identifier") || kind == K("member_access")) call(target, node, std::nullopt);
    }

    // Each New T(...) is recorded as a New call of erased T. This includes the New inside an `As
    // New` clause, because the walk descends into it.
    void read_creation(TSNode node) {
        const auto type = view_.field_child(node, F("type"));
        const auto erased = type ? erased_type(*type, view_) : std::nullopt;
        const auto arguments = view_.first_child_in(node, {K("argument_list")});
        if (erased) facts_.call(ReceiverForm::New, {}, *erased, node, argument_count(arguments, view_),
                                argument_types(arguments, view_));
    }

    const TreeView& view_;
    BindingCollector& facts_;
    // The stack of open types, innermost last, trimmed by depth in enter.
    std::vector<Enclosing> classes_;
    // Set once the first namespace name has been recorded, so later namespaces cannot replace the
    // package.
    bool package_set_ = false;
};

// A fresh reader per file, so the type stack and the package flag never carry over between files.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) { VbReader(view, facts).read(root); }

// Framework type names and VB conversion or operator keywords, listed for the binding rules'
// predeclared set.
constexpr std::string_view kPredeclared[] = {
    "String", "Object", "Integer", "Long", "Boolean", "Double", "Single", "Decimal", "Char", "Byte", "Short",
    "Date", "Console", "Math", "Exception", "ArgumentException", "ArgumentNullException",
    "InvalidOperationException", "NotImplementedException", "Task", "Guid", "DateTime", "TimeSpan", "Convert",
    "CStr", "CInt", "CLng", "CDbl", "CBool", "CType", "DirectCast", "TryCast", "GetType", "NameOf",
};
// Only Me is listed as a self word. MyClass is treated as self solely inside VbReader::call.
constexpr std::string_view kSelfWords[] = {"Me"};
// The constructor word "New" agrees with kConstructorName and with the New receiver form used by
// VbReader.
constexpr BindingRules kBindingRules{.modules = ModuleSystem::DotnetNamespaces, .self_words = kSelfWords,
                                     .constructor = "New", .predeclared = kPredeclared, .implicit_self = true,
                                     .overloads = true};

constexpr ExtensionRow kExtensions[] = {{"vb", tree_sitter_vbnet}};
constexpr GrammarFn kGrammars[] = {tree_sitter_vbnet};

// Gathers every row, list and callback above into one compile-time table. The kinds and fields
// given here are the same lists that K and F index into.
constexpr LanguageTable kVbNet{
    .name = "VB.NET",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
    .bindings = read_bindings,
    .binding_rules = &kBindingRules,
};

}  // namespace

// The table is passed as a template argument, so the support object is built from a compile-time
// constant.
std::unique_ptr<LanguageSupport> make_vbnet_support() { return make_table_language<kVbNet>(); }

}  // namespace vantrell
