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
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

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

constexpr ExtensionRow kExtensions[] = {{"rs", tree_sitter_rust}};
constexpr GrammarFn kGrammars[] = {tree_sitter_rust};

constexpr LanguageTable kRust{
    .name = "Rust",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .callers = kCallers,
    .calls = kCalls,
    .no_calls_below = kNoCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .builtin_separator = "::",
    .imports = read_imports,
    .import_rule = resolve_import,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_rust_support() { return make_table_language<kRust>(); }

}  // namespace vantrell
