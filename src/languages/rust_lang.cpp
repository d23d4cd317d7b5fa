// Rust: the items of a file, descending into impl blocks and inline modules,
// exported when they carry a visibility modifier; the paths of the top-level use
// declarations; and the call sites of functions, methods, scoped paths and
// macros, owned by the function item around them (closures are passed over).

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
    "function_item", "struct_item", "enum_item", "trait_item", "impl_item", "mod_item", "const_item",
    "static_item", "type_item", "macro_definition", "declaration_list", "visibility_modifier", "identifier",
    "type_identifier", "field_identifier", "use_declaration", "scoped_identifier", "use_wildcard",
    "scoped_use_list", "call_expression", "field_expression", "macro_invocation", "token_tree", "string_literal",
    "raw_string_literal", "line_comment", "block_comment",
    // What binding reads besides.
    "let_declaration", "parameters", "parameter", "self_parameter", "generic_function", "struct_expression",
    "reference_type", "pointer_type", "generic_type", "scoped_type_identifier", "dynamic_type", "abstract_type",
    "use_as_clause", "use_list", "function_signature_item", "attribute_item", "attribute", "string_content",
    "closure_parameters", "self", "super", "crate", "field_declaration_list", "field_declaration",
    "ordered_field_declaration_list",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

constexpr std::string_view kFields[] = {
    "name", "type", "trait", "body", "function", "value", "pattern", "path", "alias", "list", "argument", "field",
    "parameters", "return_type",
};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

std::optional<Visibility> visibility_modifier(TSNode, const TreeView&) { return Visibility::Public; }
// Any form of pub, pub(crate) included, exports.
constexpr ChildAccess kItemAccess{.from = {K("visibility_modifier")}, .read = visibility_modifier};

// An item's (and a caller's) name is its first plain identifier or type name. For
// an impl that is the first type after "impl": the trait of impl Trait for T,
// and nothing when that type is generic or path-qualified and no other plain
// type name follows.
constexpr NameRule kItemName{.first = {K("identifier"), K("type_identifier")}};

constexpr DeclarationRow item(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kItemName, .child_access = kItemAccess};
}
// The items of impl blocks and inline modules sit in their declaration lists;
// bodies of functions, traits and types are not searched.
constexpr DeclarationRow item_with_members(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kItemName, .child_access = kItemAccess, .members = Members::InBodies,
            .bodies = {K("declaration_list")}};
}
constexpr DeclarationRow kDeclarations[] = {
    item(K("function_item"), SymbolKind::Function),
    item(K("struct_item"), SymbolKind::Struct),
    item(K("enum_item"), SymbolKind::Enum),
    item(K("trait_item"), SymbolKind::Trait),
    item_with_members(K("impl_item"), SymbolKind::Impl),
    item_with_members(K("mod_item"), SymbolKind::Module),
    item(K("const_item"), SymbolKind::Constant),
    item(K("static_item"), SymbolKind::Static),
    item(K("type_item"), SymbolKind::TypeAlias),
    item(K("macro_definition"), SymbolKind::Macro),
};

constexpr CallerRow kCallers[] = {{.kind = K("function_item"), .name = kItemName}};

// A path-qualified macro (log::info!) has no identifier child. Its arguments
// are token trees, so calls inside them are not seen. A builtin macro is named
// with its "!".
std::optional<CalleeName> macro_name(TSNode call, const CallView& view) {
    const auto name = view.tree.first_child_text_in(call, {K("identifier")});
    if (!name) return std::nullopt;
    view.scratch.assign(*name).push_back('!');
    if (view.builtins.contains(std::string_view(view.scratch))) return std::nullopt;
    return CalleeName{*name, std::nullopt};
}

constexpr CalleeForm kCalleeForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    // Vec::new gives new with Vec; std::fs::read gives read alone.
    {.child = K("scoped_identifier"), .shape = CalleeShape::Dotted, .names = {K("identifier"), K("type_identifier")}},
    // self.load() gives load alone: self is a kind of its own.
    {.child = K("field_expression"), .shape = CalleeShape::Dotted, .names = {K("identifier"), K("field_identifier")}},
};
constexpr CallSiteRow kCalls[] = {
    {.kind = K("call_expression"), .forms = kCalleeForms},
    {.kind = K("macro_invocation"), .read = macro_name},
};
// Nothing below these can be a call: macro arguments and bodies are token trees.
constexpr KindCode kNoCalls[] = {
    K("token_tree"),         K("macro_definition"), K("use_declaration"), K("string_literal"),
    K("raw_string_literal"), K("line_comment"),     K("block_comment"),
};
// A call has its arguments, a macro its "!".
constexpr CallMark kCallMarks[] = {{"("}, {"!"}};

constexpr std::string_view kBuiltins[] = {
    "println!", "print!", "eprintln!", "eprint!", "format!", "write!", "writeln!", "vec!", "todo!",
    "unimplemented!", "unreachable!", "panic!", "assert!", "assert_eq!", "assert_ne!", "debug_assert!",
    "debug_assert_eq!", "debug_assert_ne!", "dbg!", "cfg!", "env!", "include!", "include_str!",
    "include_bytes!", "println", "eprintln", "format", "vec", "dbg", "assert", "assert_eq", "assert_ne",
    "todo", "unimplemented", "panic", "unreachable", "write", "writeln", "String::new", "String::from",
    "String::with_capacity", "Vec::new", "Vec::with_capacity", "HashMap::new", "HashSet::new",
    "BTreeMap::new", "BTreeSet::new", "Box::new", "Rc::new", "Arc::new", "Cell::new", "RefCell::new",
    "Mutex::new", "RwLock::new", "Option::Some", "Option::None", "Result::Ok", "Result::Err", "Ok", "Err",
    "Some", "None", "Clone::clone", "Default::default", "Drop::drop", "Iterator::next",
    "IntoIterator::into_iter", "Display::fmt", "Debug::fmt", "From::from", "Into::into",
    "TryFrom::try_from", "TryInto::try_into", "AsRef::as_ref", "AsMut::as_mut",
};

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode declaration) {
        if (view.kind(declaration) != K("use_declaration")) return;
        // A rename (use a as b) or a braced list at the top has none of these.
        const auto module = view.first_child_text_in(
            declaration, {K("scoped_identifier"), K("identifier"), K("use_wildcard"), K("scoped_use_list")});
        if (module) imports.add(declaration, statement_text(declaration, view.source), *module);
    });
}

void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    std::string_view rest = record.module;
    if (rest.starts_with("std::") || rest.starts_with("core::") || rest.starts_with("alloc::")) return;

    std::string_view base = parent_dir(record.file);
    if (rest.starts_with("crate::")) {
        base = {};
        rest.remove_prefix(7);
    } else if (rest.starts_with("super::")) {
        base = parent_dir(base);
        rest.remove_prefix(7);
        while (rest.starts_with("super::")) {
            base = parent_dir(base);
            rest.remove_prefix(7);
        }
    } else if (rest.starts_with("self::")) {
        rest.remove_prefix(6);
    }

    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const auto sep = rest.find("::", start);
        if (sep == std::string_view::npos) {
            segments.push_back(rest.substr(start));
            break;
        }
        segments.push_back(rest.substr(start, sep - start));
        start = sep + 2;
    }

    // Longest module prefix first: the tail of a use path usually names an
    // item inside the file, not a file.
    for (std::size_t k = segments.size(); k >= 1; --k) {
        std::string joined;
        for (std::size_t i = 0; i < k; ++i) {
            if (i) joined.push_back('/');
            joined.append(segments[i]);
        }
        const std::string prefix = join_dir(base, joined);
        if (context.add_first_known({prefix + ".rs", prefix + "/mod.rs"}, targets)) return;
    }
}


// ---------------------------------------------------------------- binding facts

// A path's text without the white space a line break may put inside it.
std::optional<std::string> path_text(TSNode node, const TreeView& view) {
    const auto text = view.text(node);
    if (!text) return std::nullopt;
    std::string out;
    for (const char c : *text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    }
    if (out.empty() || out.find_first_of("<>()[]&*'!#\"") != std::string::npos) return std::nullopt;
    return out;
}

// "a::b::c" as the binder reads a path: "a.b.c". A leading self:: names the
// module the code is in, which plain names already are.
std::string dotted(std::string_view path) {
    if (path.starts_with("self::")) path.remove_prefix(6);
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 2, "::") == 0) {
            out.push_back('.');
            ++i;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

// The type a type expression names: T, a::T, &T, &mut T, Box<T> by Box,
// dyn Trait and impl Trait by the trait.
std::optional<std::string> named_type(TSNode type, const TreeView& view) {
    TSNode at = type;
    for (int guard = 0; guard < 16; ++guard) {
        const KindCode kind = view.kind(at);
        if (kind == K("type_identifier") || kind == K("scoped_type_identifier") || kind == K("identifier") ||
            kind == K("scoped_identifier")) {
            const auto text = path_text(at, view);
            if (!text) return std::nullopt;
            return dotted(*text);
        }
        std::optional<TSNode> inner;
        if (kind == K("reference_type") || kind == K("pointer_type") || kind == K("generic_type")) {
            inner = view.field_child(at, F("type"));
        } else if (kind == K("dynamic_type") || kind == K("abstract_type")) {
            inner = view.field_child(at, F("trait"));
        }
        if (!inner) return std::nullopt;
        at = *inner;
    }
    return std::nullopt;
}

// A callee or receiver written as a path of names: f, a::f, T::f, a.b.
std::optional<std::string> value_path(TSNode node, const TreeView& view) {
    TSNode at = node;
    if (view.kind(at) == K("generic_function")) {
        const auto function = view.field_child(at, F("function"));
        if (!function) return std::nullopt;
        at = *function;
    }
    const KindCode kind = view.kind(at);
    if (kind == K("identifier") || kind == K("scoped_identifier") || kind == K("self")) {
        const auto text = path_text(at, view);
        if (!text) return std::nullopt;
        return dotted(*text);
    }
    if (kind == K("field_expression")) {
        const auto value = view.field_child(at, F("value"));
        const auto field = view.field_child(at, F("field"));
        const auto name = field ? view.text(*field) : std::nullopt;
        auto base = value ? value_path(*value, view) : std::nullopt;
        // a::B.c is no receiver a path of names gives.
        if (!base || !name || view.kind(*value) == K("scoped_identifier")) return std::nullopt;
        return *base + "." + std::string(*name);
    }
    return std::nullopt;
}

struct ValueType {
    std::string path;
    bool from_call;
};
// What a let's value makes: T { .. } an instance of T, f() or T::new() what
// the function returns.
std::optional<ValueType> value_type(TSNode value, const TreeView& view) {
    const KindCode kind = view.kind(value);
    if (kind == K("struct_expression")) {
        const auto name = view.field_child(value, F("name"));
        auto path = name ? named_type(*name, view) : std::nullopt;
        if (!path) return std::nullopt;
        return ValueType{std::move(*path), false};
    }
    if (kind == K("call_expression")) {
        const auto function = view.field_child(value, F("function"));
        auto path = function ? value_path(*function, view) : std::nullopt;
        if (!path) return std::nullopt;
        return ValueType{std::move(*path), true};
    }
    return std::nullopt;
}

// A pattern's single name (x, mut x); nothing for tuples and structs.
std::optional<std::string_view> pattern_name(TSNode pattern, const TreeView& view) {
    if (view.kind(pattern) != K("identifier")) return std::nullopt;
    return view.text(pattern);
}

// Every name a pattern binds, each a local of unknown value.
void pattern_locals(TSNode pattern, std::uint32_t scope, const TreeView& view, BindingCollector& facts) {
    walk_tree(pattern, [&](TSNode node, std::uint32_t) {
        if (view.kind(node) == K("identifier")) {
            if (const auto name = view.text(node)) facts.local(scope, *name);
        }
        return true;
    });
}

void read_parameters(TSNode list, std::uint32_t scope, const TreeView& view, BindingCollector& facts) {
    for_each_child(list, [&](TSNode parameter) {
        if (view.kind(parameter) != K("parameter")) return;
        const auto pattern = view.field_child(parameter, F("pattern"));
        const auto type = view.field_child(parameter, F("type"));
        const auto name = pattern ? pattern_name(*pattern, view) : std::nullopt;
        const auto path = type ? named_type(*type, view) : std::nullopt;
        if (name && path) {
            facts.type(scope, *name, *path, false);
        } else if (pattern) {
            pattern_locals(*pattern, scope, view, facts);
        }
    });
}

void read_let(TSNode node, const TreeView& view, BindingCollector& facts) {
    const auto pattern = view.field_child(node, F("pattern"));
    if (!pattern) return;
    const auto name = pattern_name(*pattern, view);
    const auto type = view.field_child(node, F("type"));
    const auto value = view.field_child(node, F("value"));
    std::optional<ValueType> vt;
    if (auto path = type ? named_type(*type, view) : std::nullopt) {
        vt = ValueType{std::move(*path), false};
    } else if (value) {
        vt = value_type(*value, view);
    }
    if (name && vt) {
        facts.type(facts.scope(), *name, vt->path, vt->from_call);
    } else {
        pattern_locals(*pattern, facts.scope(), view, facts);
    }
}

// The self type an impl block implements for, by name.
std::optional<std::string> impl_type(TSNode impl, const TreeView& view) {
    const auto type = view.field_child(impl, F("type"));
    auto path = type ? named_type(*type, view) : std::nullopt;
    if (!path) return std::nullopt;
    const auto dot = path->rfind('.');
    return dot == std::string::npos ? *path : path->substr(dot + 1);
}

// A function's symbol: the item's own, else (in an impl of a generic type or
// a trait's body, which the declarations pass over) one added. In an impl its
// parent is the type the impl is for, in a trait the trait.
std::optional<std::uint32_t> function_symbol(TSNode node, const std::optional<std::string>& owner,
                                             const TreeView& view, BindingCollector& facts) {
    auto index = facts.symbol_at(node);
    if (!index && owner) {
        const auto name = view.field_child(node, F("name"));
        const auto text = name ? view.text(*name) : std::nullopt;
        if (text) index = facts.add_symbol(node, *text, SymbolKind::Method, Visibility::Public, true, *owner);
    }
    if (index && owner) {
        SymbolRecord& symbol = facts.symbol(*index);
        symbol.parent.emplace(*owner);
        symbol.kind = SymbolKind::Method;
    }
    return index;
}

void read_function(TSNode node, std::uint32_t depth, const std::optional<std::string>& owner, const TreeView& view,
                   BindingCollector& facts) {
    const auto index = function_symbol(node, owner, view, facts);
    if (!index) return;
    if (const auto result = view.field_child(node, F("return_type"))) {
        if (const auto path = named_type(*result, view)) facts.type(*index, {}, *path, false);
    }
    if (const auto parameters = view.field_child(node, F("parameters"))) read_parameters(*parameters, *index, view, facts);
    facts.enter(depth, *index);
}

void read_call(TSNode call, const TreeView& view, BindingCollector& facts) {
    const auto function = view.field_child(call, F("function"));
    if (!function) return;
    TSNode callee = *function;
    if (view.kind(callee) == K("generic_function")) {
        const auto inner = view.field_child(callee, F("function"));
        if (!inner) return;
        callee = *inner;
    }
    const KindCode kind = view.kind(callee);
    if (kind == K("identifier") || kind == K("scoped_identifier")) {
        const auto path = value_path(callee, view);
        if (!path) {
            facts.call(ReceiverForm::Opaque, {}, "?", call);
            return;
        }
        const auto dot = path->rfind('.');
        if (dot == std::string::npos) {
            facts.call(ReceiverForm::None, {}, *path, call);
        } else {
            facts.call(ReceiverForm::Path, std::string_view(*path).substr(0, dot),
                       std::string_view(*path).substr(dot + 1), call);
        }
        return;
    }
    if (kind != K("field_expression")) return;
    const auto value = view.field_child(callee, F("value"));
    const auto field = view.field_child(callee, F("field"));
    const auto name = field ? view.text(*field) : std::nullopt;
    if (!value || !name) return;
    if (view.kind(*value) == K("self")) {
        facts.call(ReceiverForm::Self, {}, *name, call);
    } else if (const auto path = value_path(*value, view)) {
        facts.call(ReceiverForm::Path, *path, *name, call);
    } else if (view.kind(*value) == K("call_expression")) {
        const auto inner = view.field_child(*value, F("function"));
        const auto inner_path = inner ? value_path(*inner, view) : std::nullopt;
        facts.call(inner_path ? ReceiverForm::Result : ReceiverForm::Opaque, inner_path.value_or(""), *name, call);
    } else {
        facts.call(ReceiverForm::Opaque, {}, *name, call);
    }
}

// super:: written inside inline modules (mod tests { use super::*; }) climbs
// those modules first, which are the file itself to the binder.
std::string climb_inline(std::string path, std::uint32_t inline_depth) {
    for (std::uint32_t i = 0; i < inline_depth && path.starts_with("super"); ++i) {
        if (path == "super") return "self";
        if (!path.starts_with("super::")) break;
        path.erase(0, 7);
        if (i + 1 == inline_depth || !path.starts_with("super")) path.insert(0, "self::");
    }
    return path;
}

// One use declaration's tree, each leaf an import: `use a::b::C as D` gives D
// for item C of module a::b; `use a::b` gives b for item b of module a (which
// the binder also tries as a module); `use a::*` every name of a.
void read_use(TSNode declaration, std::uint32_t inline_depth, const TreeView& view, BindingCollector& facts) {
    const auto argument = view.field_child(declaration, F("argument"));
    if (!argument) return;
    // pub use (of any reach) re-exports: importers of this module see the names.
    const bool exported = view.has_child_in(declaration, {K("visibility_modifier")});
    struct Pending {
        TSNode node;
        std::string prefix;
    };
    std::vector<Pending> stack{{*argument, {}}};
    const auto joined = [](const std::string& prefix, std::string_view path) {
        return prefix.empty() ? std::string(path) : prefix + "::" + std::string(path);
    };
    const auto leaf = [&](const std::string& full, std::optional<std::string_view> alias, TSNode at) {
        std::string path = climb_inline(full, inline_depth);
        const auto sep = path.rfind("::");
        const std::string module = sep == std::string::npos ? std::string() : path.substr(0, sep);
        const std::string name = sep == std::string::npos ? path : path.substr(sep + 2);
        if (name == "self") {
            // use a::{self}: the module a by its own name.
            const auto up = module.rfind("::");
            const std::string local = up == std::string::npos ? module : module.substr(up + 2);
            if (!local.empty()) {
                facts.import(alias.value_or(local), up == std::string::npos ? "self" : module.substr(0, up), local, at,
                             false, exported);
            }
            return;
        }
        facts.import(alias.value_or(name), module.empty() ? "self" : module, name, at, false, exported);
    };
    for (std::size_t steps = 0; !stack.empty() && steps < 4096; ++steps) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        const KindCode kind = view.kind(item.node);
        if (kind == K("identifier") || kind == K("scoped_identifier") || kind == K("self") || kind == K("crate") ||
            kind == K("super")) {
            if (const auto path = path_text(item.node, view)) leaf(joined(item.prefix, *path), std::nullopt, declaration);
        } else if (kind == K("use_as_clause")) {
            const auto path = view.field_child(item.node, F("path"));
            const auto alias = view.field_child(item.node, F("alias"));
            const auto text = path ? path_text(*path, view) : std::nullopt;
            if (text) leaf(joined(item.prefix, *text), alias ? view.text(*alias) : std::nullopt, declaration);
        } else if (kind == K("use_wildcard")) {
            std::optional<std::string> text;
            for_each_child(item.node, [&](TSNode child) {
                if (!text && ts_node_is_named(child)) text = path_text(child, view);
            });
            const std::string module = climb_inline(text ? joined(item.prefix, *text) : item.prefix, inline_depth);
            if (!module.empty()) facts.import({}, module, {}, declaration, true, exported);
        } else if (kind == K("scoped_use_list")) {
            const auto path = view.field_child(item.node, F("path"));
            const auto list = view.field_child(item.node, F("list"));
            const auto text = path ? path_text(*path, view) : std::nullopt;
            if (list) stack.push_back({*list, text ? joined(item.prefix, *text) : item.prefix});
        } else if (kind == K("use_list")) {
            for_each_child(item.node, [&](TSNode child) {
                if (ts_node_is_named(child)) stack.push_back({child, item.prefix});
            });
        }
    }
}

// mod a; names the file of module a (as the folders lay it out, or as its
// #[path = "..."] attribute says): an import of that module.
void read_mod(TSNode node, const TreeView& view, BindingCollector& facts) {
    const auto name = view.field_child(node, F("name"));
    const auto text = name ? view.text(*name) : std::nullopt;
    if (!text) return;
    std::optional<std::string_view> path;
    for (TSNode at = ts_node_prev_named_sibling(node); !ts_node_is_null(at) && view.kind(at) == K("attribute_item");
         at = ts_node_prev_named_sibling(at)) {
        const auto attribute = view.first_child_in(at, {K("attribute")});
        if (!attribute) continue;
        const auto key = view.first_child_in(*attribute, {K("identifier")});
        const auto value = view.field_child(*attribute, F("value"));
        if (!key || view.text(*key) != std::optional<std::string_view>("path") || !value) continue;
        path = view.first_child_text_in(*value, {K("string_content")});
    }
    if (path) {
        facts.import(*text, std::string("#path:") + std::string(*path), {}, node);
    } else {
        facts.import(*text, std::string("self::") + std::string(*text), {}, node);
    }
}

// A struct's fields by their declared types (a tuple struct's by position:
// self.0), so that self.field.f() finds f on the field's type.
void read_struct(TSNode node, const TreeView& view, BindingCollector& facts) {
    const auto index = facts.symbol_at(node);
    if (!index) return;
    if (const auto fields = view.first_child_in(node, {K("field_declaration_list")})) {
        for_each_child(*fields, [&](TSNode field) {
            if (view.kind(field) != K("field_declaration")) return;
            const auto name = view.field_child(field, F("name"));
            const auto type = view.field_child(field, F("type"));
            const auto text = name ? view.text(*name) : std::nullopt;
            const auto path = type ? named_type(*type, view) : std::nullopt;
            if (text && path) facts.type(*index, *text, *path, false);
        });
    } else if (const auto tuple = view.first_child_in(node, {K("ordered_field_declaration_list")})) {
        std::uint32_t position = 0;
        for_each_child(*tuple, [&](TSNode type) {
            if (!ts_node_is_named(type) || view.kind(type) == K("visibility_modifier") ||
                view.kind(type) == K("attribute_item")) {
                return;
            }
            if (const auto path = named_type(type, view)) facts.type(*index, std::to_string(position), *path, false);
            ++position;
        });
    }
}

// Functions are scopes; impl blocks give their functions the type they are
// for as parent and record the trait they implement; traits are types whose
// methods (with a body or without) are their members.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) {
    struct Owner {
        std::uint32_t depth;
        std::optional<std::string> name;
        bool inline_module;
    };
    std::vector<Owner> owners;
    std::uint32_t inline_depth = 0;
    const auto owner = [&]() -> std::optional<std::string> { return owners.empty() ? std::nullopt : owners.back().name; };
    walk_inner_nodes(
        root,
        [&](TSNode node, std::uint32_t depth) {
            switch (view.kind(node)) {
                case K("function_item"):
                case K("function_signature_item"):
                    read_function(node, depth, facts.scope() == kModuleScope ? owner() : std::nullopt, view, facts);
                    break;
                case K("impl_item"): {
                    const auto type = impl_type(node, view);
                    owners.push_back(Owner{depth, type, false});
                    const auto trait = view.field_child(node, F("trait"));
                    const auto trait_path = trait ? named_type(*trait, view) : std::nullopt;
                    if (!type || !trait_path) break;
                    // The impl, a symbol of its own, records the trait as a base
                    // of the type; its nameless type fact names that type.
                    auto index = facts.symbol_at(node);
                    if (!index) index = facts.add_symbol(node, *type, SymbolKind::Impl, Visibility::Public, true, std::nullopt);
                    if (!index) break;
                    facts.base(*index, *trait_path);
                    const auto self_type = view.field_child(node, F("type"));
                    if (const auto full = self_type ? named_type(*self_type, view) : std::nullopt) {
                        facts.type(*index, {}, *full, false);
                    }
                    break;
                }
                case K("trait_item"): {
                    const auto name = view.field_child(node, F("name"));
                    const auto text = name ? view.text(*name) : std::nullopt;
                    owners.push_back(Owner{depth, text ? std::optional<std::string>(*text) : std::nullopt, false});
                    break;
                }
                case K("mod_item"):
                    if (view.field_child(node, F("body"))) {
                        owners.push_back(Owner{depth, std::nullopt, true});
                        ++inline_depth;
                    } else if (facts.scope() == kModuleScope && inline_depth == 0) {
                        read_mod(node, view, facts);
                    }
                    break;
                case K("use_declaration"):
                    read_use(node, inline_depth, view, facts);
                    return false;
                case K("let_declaration"):
                    read_let(node, view, facts);
                    break;
                case K("struct_item"):
                    read_struct(node, view, facts);
                    break;
                case K("closure_parameters"):
                    pattern_locals(node, facts.scope(), view, facts);
                    return false;
                case K("call_expression"):
                    read_call(node, view, facts);
                    break;
                case K("macro_invocation"):
                case K("token_tree"):
                    return false;
                default:
                    break;
            }
            return true;
        },
        [&](TSNode, std::uint32_t depth) {
            facts.leave(depth);
            if (!owners.empty() && owners.back().depth == depth) {
                if (owners.back().inline_module) --inline_depth;
                owners.pop_back();
            }
        });
}

constexpr std::string_view kSelfWords[] = {"self", "Self"};
constexpr std::string_view kPredeclared[] = {
    "Some", "None", "Ok", "Err", "Box", "Vec", "String", "Option", "Result", "drop", "std", "core", "alloc",
};
constexpr BindingRules kBindingRules{.modules = ModuleSystem::RustCrates, .self_words = kSelfWords,
                                     .predeclared = kPredeclared};

constexpr ExtensionRow kExtensions[] = {{"rs", tree_sitter_rust}};
constexpr GrammarFn kGrammars[] = {tree_sitter_rust};

constexpr LanguageTable kRust{
    .name = "Rust",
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
    .builtin_separator = "::",
    .imports = read_imports,
    .import_rule = resolve_import,
    .bindings = read_bindings,
    .binding_rules = &kBindingRules,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_rust_support() { return make_table_language<kRust>(); }

}  // namespace vantrell
