// Java: type declarations, methods and constructors with their access modifiers,
// the file's import declarations, and method calls and object creations outside
// a small set of well-known JDK methods. In precise mode, the binding facts of
// the file: its package and imports, the declared types of fields, parameters
// and locals (by their erasure), what each type extends and implements, and
// every invocation and creation with its receiver and argument count.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

// K turns a kind name into its code by looking it up in this list; the rows, the binding reader
// and the literal checks all compare codes made this way.
constexpr std::string_view kKinds[] = {
    "class_declaration", "interface_declaration", "enum_declaration", "record_declaration",
    "annotation_type_declaration", "method_declaration", "constructor_declaration", "class_body", "interface_body",
    "enum_body", "identifier", "type_identifier", "field_access", "method_invocation", "object_creation_expression",
    "new", "modifiers", "import_declaration", "scoped_identifier", "package_declaration", "marker_annotation",
    "annotation", "formal_parameters", "type_arguments", "type_parameters", "generic_type", "scoped_type_identifier",
    "array_type", "throws", "superclass", "super_interfaces", "extends_interfaces", "permits",
    // What binding reads besides.
    "formal_parameter", "spread_parameter", "local_variable_declaration", "field_declaration", "variable_declarator",
    "explicit_constructor_invocation", "this", "super", "argument_list", "enum_constant", "enhanced_for_statement",
    "catch_formal_parameter", "catch_type", "lambda_expression", "inferred_parameters", "resource",
    "instanceof_expression", "type_list", "asterisk", "parenthesized_expression", "cast_expression",
    "line_comment", "block_comment", "constant_declaration", "string_literal",
    "array_access", "class_literal", "type_pattern", "enum_body_declarations", "decimal_integer_literal",
    "hex_integer_literal", "decimal_floating_point_literal", "character_literal", "true", "false",
    "integral_type", "floating_point_type", "boolean_type",
};
// Because K is consteval, every use resolves at compile time, which lets the reader's switch use
// K(...) results as case labels.
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

constexpr std::string_view kFields[] = {
    "name", "type", "parameters", "body", "object", "arguments", "declarator", "value", "superclass", "interfaces",
    "constructor", "field", "left", "right", "element", "dimensions",
};
// F resolves field names in the same way, giving the positions that field_child is asked for.
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

// The first access keyword among the leaf children of a "modifiers" node
// (annotations have children and are passed over).
std::optional<Visibility> modifier_access(TSNode modifiers, std::string_view source) {
    std::optional<Visibility> found;
    for_each_child(modifiers, [&](TSNode word) {
        // Only leaf children are read as keywords; an annotation such as @Deprecated has children
        // and is skipped. The visitor returns false to stop at the first match.
        if (ts_node_child_count(word) != 0) return true;
        const auto text = node_text(word, source);
        if (!text) return true;
        const auto access = access_keyword(*text);
        // A keyword that access_keyword maps to Internal does not end the search, so a later
        // access keyword can still win.
        if (!access || *access == Visibility::Internal) return true;
        found = access;
        return false;
    });
    return found;
}

// Adapts modifier_access to the TreeView signature that kDeclaredAccess expects.
std::optional<Visibility> modifiers_access(TSNode modifiers, const TreeView& view) {
    return modifier_access(modifiers, view.source);
}
// Package-private unless the modifiers say otherwise.
constexpr ChildAccess kDeclaredAccess{
    .from = {K("modifiers")}, .read = modifiers_access, .otherwise = Visibility::Internal};

// A declaration's name is its first identifier child.
constexpr NameRule kDeclarationName{.first = {K("identifier")}};

// A row for kinds whose members are not collected here: records, annotation types, methods and
// constructors.
constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .child_access = kDeclaredAccess};
}
// A row for the type kinds whose class, interface or enum body holds members of the declaration.
constexpr DeclarationRow type_with_members(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .child_access = kDeclaredAccess,
            .members = Members::InBodies, .bodies = {K("class_body"), K("interface_body"), K("enum_body")}};
}
// Local, anonymous and record-body classes and the members after an enum's
// constants are not declarations of the file.
constexpr DeclarationRow kDeclarations[] = {
    type_with_members(K("class_declaration"), SymbolKind::Class),
    type_with_members(K("interface_declaration"), SymbolKind::Interface),
    type_with_members(K("enum_declaration"), SymbolKind::Enum),
    declaration(K("record_declaration"), SymbolKind::Record),
    declaration(K("annotation_type_declaration"), SymbolKind::Annotation),
    declaration(K("method_declaration"), SymbolKind::Method),
    declaration(K("constructor_declaration"), SymbolKind::Constructor),
};

// Calls are credited to the innermost method or constructor around them, which is named by its
// first identifier.
constexpr CallerRow kCallers[] = {
    {.kind = K("method_declaration"), .name = kDeclarationName},
    {.kind = K("constructor_declaration"), .name = kDeclarationName},
};

// The name is the last plain name or field access among the children, the
// qualifier the one before (a call result, "this" or "super" qualifies
// nothing). Calls nested in the receiver come after this one.
std::optional<CalleeName> invoked_name(TSNode invocation, const CallView& view) {
    // Each identifier or field access child moves the previous name into the qualifier. Example:
    // for a.b.run() the children are a.b and run, giving name run and qualifier "a.b". For
    // this.run() or foo().bar() the receiver is not one of these two kinds, so there is no
    // qualifier.
    std::optional<std::string_view> name;
    std::optional<std::string_view> qualifier;
    for_each_child(invocation, [&](TSNode child) {
        const KindCode kind = view.tree.kind(child);
        if (kind != K("identifier") && kind != K("field_access")) return;
        if (const auto text = view.tree.text(child)) {
            qualifier = name;
            name = text;
        }
    });
    // An invocation with no identifier or field access child yields no callee.
    if (!name) return std::nullopt;
    return CalleeName{*name, qualifier};
}

// The class a creation names: the first plain name after "new", so that the
// outer instance of outer.new Inner() is not taken for it. Generic and
// package-qualified types have none.
std::optional<CalleeName> created_class(TSNode creation, const CallView& view) {
    // The visitor returns true to keep scanning and false to stop at the first name after new.
    // Example: outer.new Inner() has the children outer, ".", new and Inner, so outer comes before
    // new and is skipped.
    bool after_new = false;
    std::optional<TSNode> type;
    for_each_child(creation, [&](TSNode c) {
        const KindCode kind = view.tree.kind(c);
        if (kind == K("new")) {
            after_new = true;
        } else if (after_new && (kind == K("identifier") || kind == K("type_identifier"))) {
            type = c;
            return false;
        }
        return true;
    });
    if (!type) return std::nullopt;
    const auto text = view.tree.text(*type);
    if (!text) return std::nullopt;
    return CalleeName{*text, std::nullopt};
}

// Each row pairs a call-site kind with the function that names its callee.
constexpr CallSiteRow kCalls[] = {
    {.kind = K("method_invocation"), .read = invoked_name},
    {.kind = K("object_creation_expression"), .read = created_class},
};
// Nodes that hold no call in code that compiles: package and import names,
// modifiers with their annotations (whose arguments are constant expressions),
// parameter lists and types.
constexpr KindCode kNoCalls[] = {
    K("modifiers"),          K("import_declaration"), K("scoped_identifier"), K("package_declaration"),
    K("marker_annotation"),  K("annotation"),         K("formal_parameters"), K("type_arguments"),
    K("type_parameters"),    K("generic_type"),       K("scoped_type_identifier"), K("array_type"),
    K("throws"),             K("superclass"),         K("super_interfaces"),  K("extends_interfaces"),
    K("permits"),
};
// Every invocation and creation has its argument list.
constexpr CallMark kCallMarks[] = {{"("}};

constexpr std::string_view kBuiltins[] = {
    "System.out.println", "System.out.print", "System.err.println", "System.out.printf", "System.exit",
    "System.currentTimeMillis", "System.nanoTime", "System.arraycopy", "System.getenv", "System.getProperty",
    "String.valueOf", "String.format", "String.join", "Integer.parseInt", "Integer.valueOf",
    "Integer.toString", "Long.parseLong", "Double.parseDouble", "Boolean.parseBoolean", "Math.max",
    "Math.min", "Math.abs", "Math.sqrt", "Math.round", "Arrays.asList", "Arrays.sort", "Arrays.copyOf",
    "Collections.sort", "Collections.unmodifiableList", "Collections.emptyList", "Collections.singletonList",
    "Objects.requireNonNull", "Objects.equals", "Objects.hash", "Optional.of", "Optional.ofNullable",
    "Optional.empty", "Thread.sleep", "Thread.currentThread", "Logger.getLogger", "toString", "equals",
    "hashCode", "getClass", "println", "printf",
};

// Only direct children of the root are examined, and the statement's full text is recorded with
// the module. Example: import java.util.*; gives the module "java.util".
void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode declaration) {
        if (view.kind(declaration) != K("import_declaration")) return;
        // The last scoped name is the imported one: a wildcard's ".*" follows it,
        // and a single-name import has none and names no package.
        std::optional<TSNode> scoped;
        for_each_child(declaration, [&](TSNode c) {
            if (view.kind(c) == K("scoped_identifier")) scoped = c;
        });
        if (!scoped) return;
        if (const auto module = view.text(*scoped)) {
            imports.add(declaration, statement_text(declaration, view.source), *module);
        }
    });
}

// Example: the module com.acme.Foo is first tried as the known path com/acme/Foo.java. An import
// never resolves to the importing file itself.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const std::string by_package = replace_char(record.module, '.', '/') + ".java";
    if (const auto path = context.known(by_package); path && *path != record.file) {
        targets.push_back(*path);
        return;
    }
    // The package path need not match the directory layout: fall back to the
    // class name, which Java ties to the file name.
    std::string_view module = record.module;
    // A trailing dot is dropped before the last segment is taken. Example: com.acme.Foo gives Foo,
    // and the first Foo.java in path order other than the importing file is taken.
    if (module.ends_with('.')) module.remove_suffix(1);
    const auto dot = module.find_last_of('.');
    const std::string_view class_name = dot == std::string_view::npos ? module : module.substr(dot + 1);
    for (const auto path : context.java_files_named(std::string(class_name) + ".java")) {
        if (path != record.file) {
            targets.push_back(path);
            return;
        }
    }
}

// ---------------------------------------------------------------- binding facts

// The erasure of a type as written: Map<K, V> is "Map", a.b.C<T>.D is
// "a.b.C.D"; arrays and primitive types name no class of the project.
std::optional<std::string> erased_type(TSNode type, const TreeView& view) {
    // a.b.C<T>.D nests to the left: the names are collected from the right.
    std::vector<std::string_view> parts;
    // Example: a.b.C<T>.D is a scoped type whose last child is D and whose first child is a
    // generic type. That generic type's first child is the scoped a.b.C, giving C, then b, and the
    // plain a ends the walk. parts is then D,C,b,a and join_reversed yields "a.b.C.D". The guard
    // caps the walk at 64 levels.
    TSNode at = type;
    for (int guard = 0;; ++guard) {
        if (guard == 64) return std::nullopt;
        const KindCode kind = view.kind(at);
        if (kind == K("type_identifier")) {
            const auto text = view.text(at);
            if (!text) return std::nullopt;
            parts.push_back(*text);
            break;
        }
        // Any other kind, such as an array or primitive type, or a node without named children,
        // has no erasure here and yields none.
        if ((kind != K("generic_type") && kind != K("scoped_type_identifier")) || ts_node_named_child_count(at) == 0) {
            return std::nullopt;
        }
        if (kind == K("scoped_type_identifier")) {
            const TSNode last = ts_node_named_child(at, ts_node_named_child_count(at) - 1);
            const auto text = view.kind(last) == K("type_identifier") ? view.text(last) : std::nullopt;
            if (!text || ts_node_named_child_count(at) < 2) return std::nullopt;
            parts.push_back(*text);
        }
        at = ts_node_named_child(at, 0);
    }
    return join_reversed(parts, '.');
}

// A chain of plain names and field accesses ("a.b.c", "this.field").
std::optional<std::string_view> access_path(TSNode node, const TreeView& view) {
    // The loop only checks that each field access ends in a plain identifier and then steps to its
    // object; the result is the whole node's text. Example: this.a.b walks down to this and
    // returns "this.a.b".
    TSNode at = node;
    for (int guard = 0; guard < 64 && view.kind(at) == K("field_access"); ++guard) {
        const auto object = view.field_child(at, F("object"));
        const auto field = view.field_child(at, F("field"));
        if (!object || !field || view.kind(*field) != K("identifier")) return std::nullopt;
        at = *object;
    }
    const KindCode kind = view.kind(at);
    if (kind != K("identifier") && kind != K("this")) return std::nullopt;
    const auto text = view.text(node);
    // Text that contains whitespace or a slash, as when a line break or comment sits inside the
    // chain, is refused, so every path returned is written without gaps.
    if (!text || text->find_first_of(" \t\r\n/") != std::string_view::npos) return std::nullopt;
    return text;
}

std::uint32_t argument_count(std::optional<TSNode> arguments, const TreeView& view) {
    if (!arguments) return kUncounted;
    std::uint32_t n = 0;
    for_each_child(*arguments, [&](TSNode c) {
        const KindCode kind = view.kind(c);
        if (ts_node_is_named(c) && kind != K("line_comment") && kind != K("block_comment")) ++n;
    });
    return n;
}

// What a value's expression yields: a constructed type, or the result of a
// call written as a path.
struct JavaValue {
    // For a creation or cast this is the erased type; for a call it is the callee written as a
    // path, such as "a.get".
    std::string type;
    bool from_call = false;
};
// Parentheses are peeled for up to eight levels. A cast or creation yields its erased type with
// from_call false; an invocation yields its name, or its receiver path joined to the name, with
// from_call true. Example: (a.b.get()) yields "a.b.get". x().y() yields none, because its receiver
// is not a path.
std::optional<JavaValue> java_value(TSNode value, const TreeView& view) {
    TSNode at = value;
    for (int guard = 0; guard < 8; ++guard) {
        const KindCode kind = view.kind(at);
        if (kind == K("parenthesized_expression") && ts_node_named_child_count(at) == 1) {
            at = ts_node_named_child(at, 0);
            continue;
        }
        if (kind == K("cast_expression")) {
            const auto type = view.field_child(at, F("type"));
            if (auto erased = type ? erased_type(*type, view) : std::nullopt) return JavaValue{std::move(*erased), false};
            return std::nullopt;
        }
        if (kind == K("object_creation_expression")) {
            // An anonymous class's type is a subclass of the one named: its
            // members are looked up there all the same.
            const auto type = view.field_child(at, F("type"));
            if (auto erased = type ? erased_type(*type, view) : std::nullopt) return JavaValue{std::move(*erased), false};
            return std::nullopt;
        }
        if (kind == K("method_invocation")) {
            const auto name = view.field_child(at, F("name"));
            const auto text = name ? view.text(*name) : std::nullopt;
            if (!text) return std::nullopt;
            const auto object = view.field_child(at, F("object"));
            if (!object) return JavaValue{std::string(*text), true};
            const auto path = access_path(*object, view);
            if (!path) return std::nullopt;
            return JavaValue{std::string(*path).append(".").append(*text), true};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Each argument's type as far as the file tells it (see CallFact).
std::string argument_types(std::optional<TSNode> arguments, const TreeView& view) {
    // Entries are comma-separated in argument order. A literal gives "=" and its type, a creation
    // or cast gives "+" and its type, a plain path gives the path, and anything else, including
    // this, gives an empty entry. Example: f("s", 3L, 2.5f, new Foo(), x.y, g()) gives
    // "=String,=long,=float,+Foo,x.y,".
    std::string out;
    if (!arguments) return out;
    bool first = true;
    for_each_child(*arguments, [&](TSNode c) {
        const KindCode kind = view.kind(c);
        if (!ts_node_is_named(c) || kind == K("line_comment") || kind == K("block_comment")) return;
        if (!first) out.push_back(',');
        first = false;
        if (kind == K("string_literal")) {
            out.append("=String");
        } else if (kind == K("decimal_integer_literal") || kind == K("hex_integer_literal")) {
            const auto text = view.text(c);
            out.append(text && (text->ends_with('L') || text->ends_with('l')) ? "=long" : "=int");
        } else if (kind == K("decimal_floating_point_literal")) {
            const auto text = view.text(c);
            out.append(text && (text->ends_with('f') || text->ends_with('F')) ? "=float" : "=double");
        } else if (kind == K("character_literal")) {
            out.append("=char");
        } else if (kind == K("true") || kind == K("false")) {
            out.append("=boolean");
        } else if (kind == K("object_creation_expression") || kind == K("cast_expression")) {
            if (const auto v = java_value(c, view); v && !v->from_call) out.append("+").append(v->type);
        } else if (const auto path = access_path(c, view); path && *path != "this") {
            out.append(*path);
        }
    });
    return out;
}

// Reads one file's binding facts in a single walk. enter dispatches on the node kind, keeps
// classes_ in step with the walk's depth, and passes each fact to the BindingCollector.
class JavaReader {
public:
    JavaReader(const TreeView& view, BindingCollector& facts) : view_(view), facts_(facts) {}

    void read(TSNode root) {
        facts_.walk(root, [&](TSNode node, std::uint32_t depth) { return enter(node, depth); });
    }

private:
    struct Enclosing {
        std::uint32_t depth;
        std::string superclass;  // erased, as written; empty for none
    };

    bool enter(TSNode node, std::uint32_t depth) {
        while (!classes_.empty() && classes_.back().depth >= depth) classes_.pop_back();
        switch (view_.kind(node)) {
            case K("package_declaration"):
                // A dotted package is a scoped identifier and a single-segment one a plain
                // identifier; both are recorded.
                for_each_child(node, [&](TSNode c) {
                    const KindCode k = view_.kind(c);
                    if (k != K("scoped_identifier") && k != K("identifier")) return;
                    if (const auto text = view_.text(c)) facts_.package(*text);
                });
                return false;
            case K("import_declaration"):
                read_import(node);
                return false;
            case K("class_declaration"):
            case K("interface_declaration"):
            case K("enum_declaration"):
            case K("record_declaration"):
                read_type(node, depth);
                return true;
            case K("method_declaration"):
            case K("constructor_declaration"):
                read_method(node, depth);
                return true;
            case K("enum_body_declarations"):
                add_enum_members(node);
                return true;
            case K("field_declaration"):
            case K("constant_declaration"):
            case K("local_variable_declaration"):
                read_variables(node);
                return true;
            case K("enum_constant"):
                read_enum_constant(node);
                return true;
            case K("formal_parameter"):
            case K("catch_formal_parameter"):
            case K("enhanced_for_statement"):
            case K("resource"):
                read_named(node);
                return true;
            case K("instanceof_expression"):
                if (const auto name = view_.field_child(node, F("name"))) {
                    const auto right = view_.field_child(node, F("right"));
                    declare(*name, right ? erased_type(*right, view_) : std::nullopt);
                }
                return true;
            case K("lambda_expression"):
                read_lambda(node);
                return true;
            case K("method_invocation"):
                read_invocation(node);
                return true;
            case K("object_creation_expression"):
                read_creation(node);
                return true;
            case K("explicit_constructor_invocation"):
                read_chained_constructor(node);
                return true;
            default:
                return true;
        }
    }

    // The last scoped or plain name child is taken as the path. Example: import a.b.*; gives the
    // path "a.b" with the wildcard flag set, and import static a.b.C.m; gives the name m looked up
    // in a.b.C.
    void read_import(TSNode node) {
        bool wildcard = false;
        std::optional<std::string_view> path;
        for_each_child(node, [&](TSNode c) {
            const KindCode k = view_.kind(c);
            if (k == K("scoped_identifier") || k == K("identifier")) {
                path = view_.text(c);
            } else if (k == K("asterisk")) {
                wildcard = true;
            }
        });
        if (!path) return;
        if (wildcard) {
            // A wildcard is recorded with an empty name, and the package or class it opens is the
            // path.
            facts_.import({}, *path, {}, node, true);
            return;
        }
        const auto dot = path->find_last_of('.');
        if (dot == std::string_view::npos) return;  // a single name imports nothing in a named package
        // import a.b.C: "C" names what package (or, static, class) a.b gives by that name.
        // A static import names a member of a class, a plain one a type: both
        // are what the qualified name's last part names in what comes before.
        facts_.import(path->substr(dot + 1), path->substr(0, dot), path->substr(dot + 1), node);
    }

    // The superclass's erasure is recorded as a base and also kept in classes_ for later
    // super(...) calls. Each type in an implements or extends list becomes a base too. A type
    // without a symbol opens no scope but is still pushed, so the depth-based popping stays in
    // step.
    void read_type(TSNode node, std::uint32_t depth) {
        const auto index = facts_.symbol_at(node);
        std::string superclass;
        const auto add_bases = [&](TSNode list_owner) {
            for_each_child(list_owner, [&](TSNode c) {
                if (view_.kind(c) != K("type_list")) return;
                for_each_child(c, [&](TSNode t) {
                    if (!ts_node_is_named(t)) return;
                    if (const auto base = erased_type(t, view_); base && index) facts_.base(*index, *base);
                });
            });
        };
        for_each_child(node, [&](TSNode c) {
            const KindCode k = view_.kind(c);
            if (k == K("superclass")) {
                for_each_child(c, [&](TSNode t) {
                    if (!ts_node_is_named(t)) return;
                    if (auto base = erased_type(t, view_)) {
                        if (index) facts_.base(*index, *base);
                        superclass = std::move(*base);
                    }
                });
            } else if (k == K("super_interfaces") || k == K("extends_interfaces")) {
                add_bases(c);
            }
        });
        if (index) {
            facts_.enter(depth, *index);
            if (view_.kind(node) == K("record_declaration")) {
                // A record's components are its fields.
                if (const auto parameters = view_.field_child(node, F("parameters"))) {
                    for_each_child(*parameters, [&](TSNode p) {
                        if (view_.kind(p) != K("formal_parameter")) return;
                        const auto name = view_.field_child(p, F("name"));
                        const auto type = view_.field_child(p, F("type"));
                        const auto text = name ? view_.text(*name) : std::nullopt;
                        if (auto erased = type ? erased_type(*type, view_) : std::nullopt; text && erased) {
                            facts_.type(*index, *text, *erased, false);
                        }
                    });
                }
            }
        }
        classes_.push_back(Enclosing{depth, std::move(superclass)});
    }

    // The methods and constructors after an enum's constants are no
    // declarations of names mode's; binding needs them as the enum's members.
    void add_enum_members(TSNode body) {
        // Runs when the walk reaches an enum's body declarations, with the enum as the class
        // scope. Each method or constructor there becomes a symbol under the enum's name. It is
        // package-private unless its modifiers say otherwise, and true is passed only when it is
        // public.
        const std::uint32_t owner = facts_.class_scope();
        if (owner == kModuleScope) return;
        const std::string owner_name = facts_.symbol_view(owner).name;
        for_each_child(body, [&](TSNode member) {
            const KindCode kind = view_.kind(member);
            if (kind != K("method_declaration") && kind != K("constructor_declaration")) return;
            const auto name = view_.field_child(member, F("name"));
            const auto text = name ? view_.text(*name) : std::nullopt;
            if (!text) return;
            Visibility visibility = Visibility::Internal;
            if (const auto modifiers = view_.first_child_in(member, {K("modifiers")})) {
                visibility = modifier_access(*modifiers, view_.source).value_or(Visibility::Internal);
            }
            const auto index = facts_.add_symbol(member, *text,
                                                 kind == K("method_declaration") ? SymbolKind::Method
                                                                                 : SymbolKind::Constructor,
                                                 visibility, visibility == Visibility::Public, owner_name);
            // The start byte is kept so that symbol_of finds this member when the walk reaches it
            // below.
            if (index) added_.emplace(ts_node_start_byte(member), *index);
        });
    }

    // Checks the collector's symbols first, then the enum members added by this reader, matched by
    // start byte.
    std::optional<std::uint32_t> symbol_of(TSNode node) const {
        if (const auto index = facts_.symbol_at(node)) return index;
        const auto it = added_.find(ts_node_start_byte(node));
        if (it == added_.end()) return std::nullopt;
        return it->second;
    }

    void read_method(TSNode node, std::uint32_t depth) {
        const auto index = symbol_of(node);
        // Without a symbol no scope is entered, so the parameters, locals and calls below land in
        // the enclosing scope.
        if (!index) return;  // a method of a local or anonymous class: its calls belong to the method around it
        facts_.enter(depth, *index);
        if (const auto type = view_.field_child(node, F("type"))) {
            // The return type is recorded on the method itself under an empty name.
            if (auto erased = erased_type(*type, view_)) facts_.type(*index, {}, *erased, false);
        }
        std::uint32_t count = 0;
        bool variadic = false;
        std::string types;
        // Example: f(int a, List<String> b, String... c) gives count 3, variadic true and the
        // types "int,List,*". The count++ > 0 test puts a comma before every entry but the first.
        if (const auto parameters = view_.field_child(node, F("parameters"))) {
            for_each_child(*parameters, [&](TSNode p) {
                const KindCode k = view_.kind(p);
                if (k == K("formal_parameter")) {
                    if (count++ > 0) types.push_back(',');
                    types.append(parameter_type(p));
                } else if (k == K("spread_parameter")) {
                    if (count++ > 0) types.push_back(',');
                    types.push_back('*');
                    variadic = true;
                    // T... name: the parameter is an array, nothing of the project.
                    for_each_child(p, [&](TSNode d) {
                        if (view_.kind(d) != K("variable_declarator")) return;
                        // The spread parameter's name is declared untyped, so no member lookup
                        // goes through it.
                        if (const auto name = view_.field_child(d, F("name"))) declare(*name, std::nullopt);
                    });
                }
            });
        }
        facts_.arity(*index, count, variadic, types);
    }

    // A parameter's type by its simple name: a class's last name, a
    // primitive's keyword, "*" for an array.
    std::string parameter_type(TSNode parameter) const {
        const auto type = view_.field_child(parameter, F("type"));
        // A missing type, or a C-style array such as String a[], gives "*". A primitive gives its
        // keyword, and a class type gives the last part of its erasure, so java.util.Map<K,V>
        // gives "Map".
        if (!type || view_.field_child(parameter, F("dimensions"))) return "*";
        const KindCode kind = view_.kind(*type);
        if (kind == K("integral_type") || kind == K("floating_point_type") || kind == K("boolean_type")) {
            return std::string(view_.text(*type).value_or("*"));
        }
        const auto erased = erased_type(*type, view_);
        if (!erased) return "*";
        const auto dot = erased->find_last_of('.');
        return dot == std::string::npos ? *erased : erased->substr(dot + 1);
    }

    // name in the current scope holds `type`, or a value nothing tells.
    void declare(TSNode name, const std::optional<std::string>& type, bool from_call = false) {
        const auto text = view_.text(name);
        // Only plain identifiers are declared. A known type goes into the current scope with
        // from_call telling a call's result apart from a written type; otherwise the name is
        // recorded as a local with no type.
        if (!text || view_.kind(name) != K("identifier")) return;
        if (type) {
            facts_.type(facts_.scope(), *text, *type, from_call);
        } else {
            facts_.local(facts_.scope(), *text);
        }
    }

    void read_variables(TSNode node) {
        const auto type = view_.field_child(node, F("type"));
        // One written type serves every declarator, as in Foo a, b;. A field named var keeps "var"
        // as its type, since only local declarations infer.
        std::optional<std::string> declared = type ? erased_type(*type, view_) : std::nullopt;
        // `var` takes its type from the initialiser.
        const bool inferred = declared && *declared == "var" && view_.kind(node) == K("local_variable_declaration");
        for_each_child(node, [&](TSNode d) {
            if (view_.kind(d) != K("variable_declarator")) return;
            const auto name = view_.field_child(d, F("name"));
            if (!name) return;
            // A declarator with dimensions, as in int a[] or Foo b[], is an array whatever its
            // base type, so it is declared untyped.
            if (ts_node_named_child_count(d) > 0 && view_.field_child(d, F("dimensions"))) {
                declare(*name, std::nullopt);  // int a[]: an array
                return;
            }
            if (!inferred) {
                declare(*name, declared);
                return;
            }
            // With var, each declarator takes its initialiser's value: var x = new Foo(); types x
            // as Foo, and var y = a.get(); types y as the result of a.get. An initialiser
            // java_value cannot read leaves the name untyped.
            const auto value = view_.field_child(d, F("value"));
            auto v = value ? java_value(*value, view_) : std::nullopt;
            if (v) {
                declare(*name, v->type, v->from_call);
            } else {
                declare(*name, std::nullopt);
            }
        });
    }

    void read_named(TSNode node) {
        const auto name = view_.field_child(node, F("name"));
        if (!name) return;
        // Reads parameters, catch parameters, enhanced-for variables and try resources through
        // their name and type fields.
        std::optional<TSNode> type = view_.field_child(node, F("type"));
        if (view_.kind(node) == K("catch_formal_parameter")) {
            // catch (A | B e): one alternative names the type.
            type.reset();
            if (const auto alternatives = view_.first_child_in(node, {K("catch_type")})) {
                // A catch with exactly one alternative keeps it as the type; a multi-catch leaves
                // the name untyped.
                if (ts_node_named_child_count(*alternatives) == 1) type = ts_node_named_child(*alternatives, 0);
            }
        }
        // A parameter such as String a[] is an array, so its written type is dropped.
        if (view_.kind(node) == K("formal_parameter") && view_.field_child(node, F("dimensions"))) type.reset();
        std::optional<std::string> erased = type ? erased_type(*type, view_) : std::nullopt;
        // A var type is dropped. Only a resource then takes its value's type, as in try (var r =
        // new Res()), which types r as Res; a var loop variable stays untyped.
        if (erased && *erased == "var") {
            erased.reset();
            if (view_.kind(node) == K("resource")) {
                if (const auto value = view_.field_child(node, F("value"))) {
                    if (auto v = java_value(*value, view_)) {
                        declare(*name, v->type, v->from_call);
                        return;
                    }
                }
            }
        }
        declare(*name, erased);
    }

    void read_lambda(TSNode node) {
        // Lambda parameters written without types, whether single (x -> ...) or parenthesised ((x,
        // y) -> ...), are declared untyped in the current scope.
        const auto parameters = view_.field_child(node, F("parameters"));
        if (!parameters) return;
        if (view_.kind(*parameters) == K("identifier")) {
            declare(*parameters, std::nullopt);
        } else if (view_.kind(*parameters) == K("inferred_parameters")) {
            for_each_child(*parameters, [&](TSNode p) {
                if (view_.kind(p) == K("identifier")) declare(p, std::nullopt);
            });
        }
        // Typed parameters are formal_parameter nodes, read on the way down.
    }

    void read_enum_constant(TSNode node) {
        const auto name = view_.field_child(node, F("name"));
        // Each constant becomes a field of the enum typed as the enum itself; RED in enum Color
        // gets the type Color. Outside any class scope nothing is recorded.
        const std::uint32_t owner = facts_.class_scope();
        if (!name || owner == kModuleScope) return;
        const std::string_view enum_name = facts_.symbol_view(owner).name;
        if (const auto text = view_.text(*name)) facts_.type(owner, *text, enum_name, false);
        // Every constant runs the enum's constructor (one without arguments
        // the one taking none); an enum that declares none has only the one
        // javac supplies, which is the enum itself.
        const auto arguments = view_.field_child(node, F("arguments"));
        if (!declares_constructor(ts_node_parent(node))) return;
        // The constructor call is named after the enum and uses Self as its receiver form. RED(1,
        // "a") counts two arguments and a bare RED counts zero.
        facts_.call(ReceiverForm::Self, {}, enum_name, node, arguments ? argument_count(arguments, view_) : 0,
                    argument_types(arguments, view_));
    }

    bool declares_constructor(TSNode enum_body) {
        // Only the most recent body is cached, keyed by its start byte. An enum's constants are
        // siblings in one body, so the body is scanned once per enum. Constructors are looked for
        // only among the declarations after the constants.
        const std::uint32_t key = ts_node_start_byte(enum_body);
        if (enum_body_ && enum_body_->first == key) return enum_body_->second;
        bool found = false;
        for_each_child(enum_body, [&](TSNode c) {
            if (view_.kind(c) != K("enum_body_declarations")) return;
            for_each_child(c, [&](TSNode member) { found = found || view_.kind(member) == K("constructor_declaration"); });
        });
        enum_body_.emplace(key, found);
        return found;
    }

    void read_invocation(TSNode node) {
        // An invocation without a readable name records nothing. The argument count and types are
        // computed once and shared by whichever receiver form applies.
        const auto name = view_.field_child(node, F("name"));
        const auto callee = name ? view_.text(*name) : std::nullopt;
        if (!callee) return;
        const auto argument_list = view_.field_child(node, F("arguments"));
        const std::uint32_t arguments = argument_count(argument_list, view_);
        const std::string types = argument_types(argument_list, view_);
        const auto call = [&](ReceiverForm form, std::string_view receiver) {
            facts_.call(form, receiver, *callee, node, arguments, types);
        };
        const auto object = view_.field_child(node, F("object"));
        // The receiver decides the form: no object gives None, this gives Self, super gives Super,
        // and a string literal gives Builtin.
        if (!object) {
            call(ReceiverForm::None, {});
            return;
        }
        const KindCode kind = view_.kind(*object);
        if (kind == K("this")) {
            call(ReceiverForm::Self, {});
        } else if (kind == K("super")) {
            call(ReceiverForm::Super, {});
        } else if (kind == K("string_literal")) {
            call(ReceiverForm::Builtin, {});
        } else if (const auto path = access_path(*object, view_)) {
            call(ReceiverForm::Path, *path);
        } else if (kind == K("method_invocation")) {
            const auto v = java_value(*object, view_);
            call(v ? ReceiverForm::Result : ReceiverForm::Opaque, v ? std::string_view(v->type) : "");
        } else if (const auto v = java_value(*object, view_); v && !v->from_call) {
            // (new A()).f(), ((A) x).f(): an instance of the type named, as a
            // result of that type is.
            call(ReceiverForm::Result, v->type);
        } else {
            call(ReceiverForm::Opaque, {});
        }
    }

    void read_creation(TSNode node) {
        // A creation records a New call to the erased type; new a.b.Foo<T>(x) calls a.b.Foo with
        // one argument. A type with no erasure records nothing.
        const auto type = view_.field_child(node, F("type"));
        auto erased = type ? erased_type(*type, view_) : std::nullopt;
        const auto argument_list = view_.field_child(node, F("arguments"));
        if (erased) {
            facts_.call(ReceiverForm::New, {}, *erased, node, argument_count(argument_list, view_),
                        argument_types(argument_list, view_));
        }
    }

    void read_chained_constructor(TSNode node) {
        const auto constructor = view_.field_child(node, F("constructor"));
        if (!constructor) return;
        const auto argument_list = view_.field_child(node, F("arguments"));
        const std::uint32_t arguments = argument_count(argument_list, view_);
        const std::string types = argument_types(argument_list, view_);
        const std::uint32_t owner = facts_.class_scope();
        if (owner == kModuleScope) return;
        // this(...) calls the current class's constructor by the class's own name. super(...)
        // calls the superclass's constructor by the last part of its erasure, so extends a.b.Base
        // gives Base. Without an extends clause, or outside any class scope, nothing is recorded.
        if (view_.kind(*constructor) == K("this")) {
            facts_.call(ReceiverForm::Self, {}, facts_.symbol_view(owner).name, node, arguments, types);
        } else if (!classes_.empty() && !classes_.back().superclass.empty()) {
            // super(...): the superclass's constructor, named as its class.
            const std::string& super = classes_.back().superclass;
            const auto dot = super.find_last_of('.');
            facts_.call(ReceiverForm::Super, {}, dot == std::string::npos ? super : super.substr(dot + 1), node,
                        arguments, types);
        }
    }

    const TreeView& view_;
    BindingCollector& facts_;
    // The enclosing types in walk depth order, innermost last; read_type pushes them and enter
    // pops them.
    std::vector<Enclosing> classes_;
    std::optional<std::pair<std::uint32_t, bool>> enum_body_;  // the last enum body asked: whether it has a constructor
    std::unordered_map<std::uint32_t, std::uint32_t> added_;  // an enum member's start byte: its symbol
};

// A fresh reader for each file, so classes_, added_ and the enum-body cache never carry over from
// one file to the next.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) { JavaReader(view, facts).read(root); }

// java.lang's classes are in scope in every file, and none is the project's.
constexpr std::string_view kPredeclared[] = {
    "Object", "String", "System", "Math", "Integer", "Long", "Short", "Byte", "Character", "Boolean", "Double",
    "Float", "Number", "StringBuilder", "StringBuffer", "Thread", "Runnable", "Class", "ClassLoader", "Enum",
    "Iterable", "Comparable", "CharSequence", "Throwable", "Exception", "RuntimeException", "Error",
    "IllegalArgumentException", "IllegalStateException", "NullPointerException", "UnsupportedOperationException",
    "IndexOutOfBoundsException", "ArrayIndexOutOfBoundsException", "ClassCastException", "CloneNotSupportedException",
    "InterruptedException", "ArithmeticException", "NumberFormatException", "AutoCloseable", "Void", "Record",
    "StrictMath", "Runtime", "Process", "ThreadLocal", "SecurityException", "AssertionError", "StackOverflowError",
    "OutOfMemoryError", "LinkageError", "ReflectiveOperationException", "ClassNotFoundException",
    "NoSuchFieldException", "NoSuchMethodException", "InstantiationException", "IllegalAccessException",
    "Override", "Deprecated", "SuppressWarnings", "FunctionalInterface", "SafeVarargs",
};
constexpr std::string_view kSelfWords[] = {"this"};
constexpr BindingRules kBindingRules{.modules = ModuleSystem::JavaPackages, .self_words = kSelfWords,
                                     .predeclared = kPredeclared, .implicit_self = true,
                                     .constructor_named_as_class = true, .overloads = true};

constexpr ExtensionRow kExtensions[] = {{"java", tree_sitter_java}};
constexpr GrammarFn kGrammars[] = {tree_sitter_java};

// Gathers the tables, readers and rules above into the one description that make_table_language
// takes as its template argument.
constexpr LanguageTable kJava{
    .name = "Java",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .callers = kCallers,
    .calls = kCalls,
    .no_calls_below = kNoCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
    .bindings = read_bindings,
    .binding_rules = &kBindingRules,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_java_support() { return make_table_language<kJava>(); }

}  // namespace vantrell
