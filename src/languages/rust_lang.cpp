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

#include "languages/collectors.hpp"
#include "languages/import_context.hpp"
#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

enum Kind : std::uint16_t {
    kOther = 0,
    kFunctionItem,
    kStructItem,
    kEnumItem,
    kTraitItem,
    kImplItem,
    kModItem,
    kConstItem,
    kStaticItem,
    kTypeItem,
    kMacroDefinition,
    kDeclarationList,
    kVisibilityModifier,
    kIdentifier,
    kTypeIdentifier,
    kFieldIdentifier,
    kUseDeclaration,
    kScopedIdentifier,
    kUseWildcard,
    kScopedUseList,
    kCallExpression,
    kFieldExpression,
    kMacroInvocation,
    kTokenTree,
    kStringLiteral,
    kRawStringLiteral,
    kLineComment,
    kBlockComment,
};

// Order matches the Kind enumeration above (codes are 1-based positions).
const KindMap& kinds() {
    static const KindMap map(tree_sitter_rust(),
                             {"function_item", "struct_item", "enum_item", "trait_item", "impl_item", "mod_item",
                              "const_item", "static_item", "type_item", "macro_definition", "declaration_list",
                              "visibility_modifier", "identifier", "type_identifier", "field_identifier",
                              "use_declaration", "scoped_identifier", "use_wildcard", "scoped_use_list",
                              "call_expression", "field_expression", "macro_invocation", "token_tree",
                              "string_literal", "raw_string_literal", "line_comment", "block_comment"});
    return map;
}

std::optional<SymbolKind> item_kind(std::uint16_t kind) {
    switch (kind) {
        case kFunctionItem: return SymbolKind::Function;
        case kStructItem: return SymbolKind::Struct;
        case kEnumItem: return SymbolKind::Enum;
        case kTraitItem: return SymbolKind::Trait;
        case kImplItem: return SymbolKind::Impl;
        case kModItem: return SymbolKind::Module;
        case kConstItem: return SymbolKind::Constant;
        case kStaticItem: return SymbolKind::Static;
        case kTypeItem: return SymbolKind::TypeAlias;
        case kMacroDefinition: return SymbolKind::Macro;
        default: return std::nullopt;
    }
}

const StringSet& rust_builtins() {
    static const StringSet names{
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
    return names;
}

constexpr std::string_view kLanguage = "Rust";

// An item's (and a caller's) name is its first plain identifier or type name. For
// an impl that is the first type after "impl": the trait of impl Trait for T,
// and nothing when that type is generic or path-qualified and no other plain
// type name follows.
std::optional<std::string_view> item_name(TSNode item, std::string_view source) {
    return first_child_text(item, source, kinds(), {kIdentifier, kTypeIdentifier});
}

class RustSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_rust(); }
    const StringSet& builtin_names() const override { return rust_builtins(); }
    std::vector<std::string> unknown_grammar_names() const override { return kinds().missing(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override;

private:
    static constexpr std::string_view kExtensions[] = {"rs"};
};

std::vector<SymbolRecord> RustSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                       std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    SymbolCollector symbols(path, kLanguage);

    // The items of impl blocks and inline modules sit in their declaration lists;
    // an open item's own children matter only through those lists.
    struct Frame {
        bool item_parts;
        std::optional<std::string_view> parent;
    };
    walk_scopes(ts_tree_root_node(tree), Frame{false, std::nullopt},
                [&](TSNode node, const Frame& frame) -> std::optional<Frame> {
                    const std::uint16_t kind = k(node);
                    if (frame.item_parts) {
                        if (kind != kDeclarationList) return std::nullopt;
                        return Frame{false, frame.parent};
                    }
                    const auto symbol_kind = item_kind(kind);
                    if (!symbol_kind) return std::nullopt;
                    const auto name = item_name(node, source);
                    if (!name) return std::nullopt;
                    // Any form of pub, pub(crate) included.
                    const bool exported = has_child_of(node, k, {kVisibilityModifier});
                    symbols.add(node, *name, *symbol_kind, exported ? Visibility::Public : Visibility::Private,
                                exported, frame.parent);
                    // Bodies of functions, traits and types are not searched.
                    if (kind != kImplItem && kind != kModItem) return std::nullopt;
                    return Frame{true, *name};
                });
    return symbols.take();
}

std::vector<ImportRecord> RustSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                       std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    ImportCollector imports(path);
    for_each_child(ts_tree_root_node(tree), [&](TSNode declaration) {
        if (k(declaration) != kUseDeclaration) return;
        // A rename (use a as b) or a braced list at the top has none of these.
        const auto module =
            first_child_text(declaration, source, k, {kScopedIdentifier, kIdentifier, kUseWildcard, kScopedUseList});
        if (module) imports.add(declaration, statement_text(declaration, source), *module);
    });
    return imports.take();
}

std::vector<CallSiteRecord> RustSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                       std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    const StringSet& builtins = rust_builtins();
    CallSiteCollector calls(path, builtins, "::");
    std::string bang;  // a macro's name with its "!"
    // A call has its arguments, a macro its "!".
    CallFilter filter(source, {{"("}, {"!"}});
    walk_inner_nodes(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            if (!filter.may_hold_call(node)) return false;
            switch (k(node)) {
                case kFunctionItem:
                    calls.enter_caller(depth, item_name(node, source));
                    break;
                // Nothing below these can be a call: macro arguments and bodies are
                // token trees. The walk need not visit them.
                case kTokenTree:
                case kMacroDefinition:
                case kUseDeclaration:
                case kStringLiteral:
                case kRawStringLiteral:
                case kLineComment:
                case kBlockComment:
                    return false;
                case kCallExpression: {
                    if (ts_node_child_count(node) == 0) break;
                    const TSNode called = ts_node_child(node, 0);
                    std::optional<CalleeName> name;
                    switch (k(called)) {
                        case kIdentifier:
                            if (const auto text = node_text(called, source)) name = CalleeName{*text, std::nullopt};
                            break;
                        // Vec::new gives new with Vec; std::fs::read gives read alone.
                        case kScopedIdentifier:
                            name = dotted_callee(called, source, k, {kIdentifier, kTypeIdentifier});
                            break;
                        // self.load() gives load alone: self is a kind of its own.
                        case kFieldExpression:
                            name = dotted_callee(called, source, k, {kIdentifier, kFieldIdentifier});
                            break;
                        default:
                            break;
                    }
                    if (name) calls.add(node, *name);
                    break;
                }
                case kMacroInvocation: {
                    // A path-qualified macro (log::info!) has no identifier child. Its
                    // arguments are token trees, so calls inside them are not seen.
                    const auto name = first_child_text(node, source, k, {kIdentifier});
                    if (!name) break;
                    bang.assign(*name).push_back('!');
                    if (!builtins.contains(std::string_view(bang))) calls.add(node, *name, std::nullopt);
                    break;
                }
                default:
                    break;
            }
            return true;
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
    return calls.take();
}

void RustSupport::resolve_import(const ImportRecord& record, ImportContext& context,
                                 std::vector<std::string_view>& targets) const {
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

}  // namespace

std::unique_ptr<LanguageSupport> make_rust_support() { return std::make_unique<RustSupport>(); }

}  // namespace vantrell
