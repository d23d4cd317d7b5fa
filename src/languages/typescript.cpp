// TypeScript, TSX, JavaScript and JSX: one set of extractors over three grammars
// that share the node kind names used here (but not their symbol numbers).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/call_sites.hpp"
#include "languages/mod.hpp"
#include "languages/tree_util.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

// Codes of the node kinds the extractors look at; the order matches kind_names().
enum Kind : std::uint16_t {
    kNone = 0,
    kProgram,
    kExportStatement,
    kLexicalDeclaration,
    kVariableDeclarator,
    kArrowFunction,
    kClassDeclaration,
    kFunctionDeclaration,
    kInterfaceDeclaration,
    kEnumDeclaration,
    kTypeAliasDeclaration,
    kClassBody,
    kMethodDefinition,
    kPublicFieldDefinition,
    kIdentifier,
    kTypeIdentifier,
    kPropertyIdentifier,
    kImportStatement,
    kString,
    kStringFragment,
    kCallExpression,
    kNewExpression,
    kNew,
    kMemberExpression,
};

KindMap make_kind_map(const TSLanguage* language) {
    return KindMap(language, {"program", "export_statement", "lexical_declaration", "variable_declarator",
                              "arrow_function", "class_declaration", "function_declaration",
                              "interface_declaration", "enum_declaration", "type_alias_declaration", "class_body",
                              "method_definition", "public_field_definition", "identifier", "type_identifier",
                              "property_identifier", "import_statement", "string", "string_fragment",
                              "call_expression", "new_expression", "new", "member_expression"});
}

// Each grammar numbers its symbols differently, so each gets its own map. A tree
// of any other grammar gets a map that matches nothing.
const KindMap& kinds_for(const TSTree* tree) {
    const TSLanguage* language = ts_tree_language(tree);
    if (language == tree_sitter_typescript()) {
        static const KindMap typescript = make_kind_map(tree_sitter_typescript());
        return typescript;
    }
    if (language == tree_sitter_tsx()) {
        static const KindMap tsx = make_kind_map(tree_sitter_tsx());
        return tsx;
    }
    if (language == tree_sitter_javascript()) {
        static const KindMap javascript = make_kind_map(tree_sitter_javascript());
        return javascript;
    }
    static const KindMap none(nullptr, {});
    return none;
}

std::optional<SymbolKind> declaration_kind(std::uint16_t kind) {
    switch (kind) {
        case kClassDeclaration: return SymbolKind::Class;
        case kFunctionDeclaration: return SymbolKind::Function;
        case kInterfaceDeclaration: return SymbolKind::Interface;
        case kEnumDeclaration: return SymbolKind::Enum;
        case kTypeAliasDeclaration: return SymbolKind::TypeAlias;
        default: return std::nullopt;
    }
}

std::string_view language_name_for(std::string_view path) {
    for (const std::string_view suffix : {".js", ".jsx", ".mjs", ".cjs"}) {
        if (path.ends_with(suffix)) return "JavaScript";
    }
    return "TypeScript";
}

// The decoded text of the first child whose kind is one of `a`/`b`; nullopt both
// when there is no such child and when its text is not UTF-8.
std::optional<std::string_view> first_child_text(TSNode node, const KindMap& kinds, std::string_view source,
                                                 std::uint16_t a, std::uint16_t b = kNone) {
    const auto child = first_child(node, [&](TSNode c) {
        const auto k = kinds(c);
        return k == a || (b != kNone && k == b);
    });
    if (!child) return std::nullopt;
    return node_text(*child, source);
}

class SymbolCollector {
public:
    SymbolCollector(const KindMap& kinds, std::string_view source, std::string_view path)
        : kinds_(kinds), source_(source), path_(path), language_(language_name_for(path)) {}

    void top_level(TSNode x) {
        TSNode d = x;
        bool exported = false;
        if (kinds_(x) == kExportStatement) {
            const auto inner = first_child(x, [&](TSNode c) {
                const auto k = kinds_(c);
                return declaration_kind(k).has_value() || k == kLexicalDeclaration;
            });
            if (!inner) return;  // export lists and default expressions declare nothing here
            d = *inner;
            exported = true;
        }
        const auto kind = kinds_(d);
        if (const auto symbol_kind = declaration_kind(kind)) {
            const auto name = first_child_text(d, kinds_, source_, kIdentifier, kTypeIdentifier);
            if (!name) return;
            add(*name, *symbol_kind, d, exported, std::nullopt);
            if (kind == kClassDeclaration) class_members(d, *name);
        } else if (kind == kLexicalDeclaration) {
            for_each_child(d, [&](TSNode declarator) {
                if (kinds_(declarator) == kVariableDeclarator) arrow_binding(declarator, exported);
            });
        }
    }

    std::vector<SymbolRecord> take() { return std::move(out_); }

private:
    // Members are reported as public and exported whatever their modifiers or the
    // class's own export state.
    void class_members(TSNode cls, std::string_view class_name) {
        for_each_child(cls, [&](TSNode body) {
            if (kinds_(body) != kClassBody) return;
            for_each_child(body, [&](TSNode member) {
                const auto k = kinds_(member);
                if (k != kMethodDefinition && k != kPublicFieldDefinition) return;
                const auto name = first_child_text(member, kinds_, source_, kPropertyIdentifier);
                if (!name) return;
                SymbolKind sk = SymbolKind::Property;
                if (k == kMethodDefinition) sk = *name == "constructor" ? SymbolKind::Constructor : SymbolKind::Method;
                add(*name, sk, member, true, class_name);
            });
        });
    }

    void arrow_binding(TSNode declarator, bool exported) {
        std::optional<TSNode> name_node;
        bool is_function = false;
        for_each_child(declarator, [&](TSNode c) {
            const auto k = kinds_(c);
            if (k == kIdentifier) name_node = c;
            else if (k == kArrowFunction) is_function = true;
        });
        if (!name_node || !is_function) return;
        const auto name = node_text(*name_node, source_);
        if (!name) return;
        add(*name, SymbolKind::Function, declarator, exported, std::nullopt);
    }

    void add(std::string_view name, SymbolKind kind, TSNode node, bool exported,
             std::optional<std::string_view> parent) {
        SymbolRecord r;
        r.id = pending_id(out_.size());
        r.name = std::string(name);
        r.kind = kind;
        r.file = std::string(path_);
        r.line = node_line(node);
        r.visibility = exported ? Visibility::Public : Visibility::Private;
        r.exported = exported;
        if (parent) r.parent = std::string(*parent);
        r.language = std::string(language_);
        out_.push_back(std::move(r));
    }

    const KindMap& kinds_;
    std::string_view source_;
    std::string_view path_;
    std::string_view language_;
    std::vector<SymbolRecord> out_;
};

// The statement as written, without its trailing semicolons and surrounding blanks.
std::string statement_text(TSNode node, std::string_view source) {
    const auto text = node_text(node, source);
    if (!text) return {};
    std::string_view s = *text;
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return std::string(trim(s));
}

// Who owns the calls below a node: a named function or method, or the variable a
// declarator binds. Undecodable names still decide, as "<module>".
std::optional<std::string_view> scope_name(TSNode node, std::uint16_t kind, const KindMap& kinds,
                                           std::string_view source, bool& decides) {
    decides = false;
    std::optional<TSNode> named;
    if (kind == kMethodDefinition || kind == kFunctionDeclaration) {
        named = first_child(node, [&](TSNode c) {
            const auto k = kinds(c);
            return k == kIdentifier || k == kPropertyIdentifier;
        });
    } else if (kind == kVariableDeclarator) {
        named = first_child(node, [&](TSNode c) { return kinds(c) == kIdentifier; });
    }
    if (!named) return std::nullopt;
    decides = true;
    return node_text(*named, source);
}

class TypeScriptSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return "TypeScript"; }
    const TSLanguage* grammar() const override { return tree_sitter_typescript(); }

    const TSLanguage* grammar_for_extension(std::string_view ext) const override {
        if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs") return tree_sitter_javascript();
        if (ext == "tsx") return tree_sitter_tsx();
        return tree_sitter_typescript();
    }

    const StringSet& builtin_names() const override {
        static const StringSet names = {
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
        return names;
    }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        SymbolCollector collector(kinds_for(tree), source, path);
        for_each_child(ts_tree_root_node(tree), [&](TSNode x) { collector.top_level(x); });
        return collector.take();
    }

    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        std::vector<ImportRecord> out;
        if (tree == nullptr) return out;
        const KindMap& kinds = kinds_for(tree);
        for_each_child(ts_tree_root_node(tree), [&](TSNode stmt) {
            const auto k = kinds(stmt);
            if (k != kImportStatement && k != kExportStatement) return;
            std::optional<TSNode> fragment;
            for_each_child(stmt, [&](TSNode s) {
                if (kinds(s) != kString) return true;
                fragment = first_child(s, [&](TSNode c) { return kinds(c) == kStringFragment; });
                return !fragment.has_value();
            });
            if (!fragment) return;  // re-export lists without "from", require-style imports
            const auto module = node_text(*fragment, source);
            if (!module) return;
            ImportRecord r;
            r.file = std::string(path);
            r.statement = statement_text(stmt, source);
            r.module = std::string(*module);
            r.line = node_line(stmt);
            out.push_back(std::move(r));
        });
        return out;
    }

    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        const KindMap& kinds = kinds_for(tree);
        // The innermost deciding scope is the caller of every call below it, so the
        // ancestors' decisions are kept on a stack instead of climbing parents per call.
        CallSiteCollector calls(path, builtin_names());
        walk_tree(
            ts_tree_root_node(tree),
            [&](TSNode node, std::uint32_t depth) {
                const auto k = kinds(node);
                if (k == kMethodDefinition || k == kFunctionDeclaration || k == kVariableDeclarator) {
                    bool decides = false;
                    const auto name = scope_name(node, k, kinds, source, decides);
                    if (decides) calls.enter_caller(depth, name);
                    return true;
                }
                if (k != kCallExpression && k != kNewExpression) return true;
                std::optional<std::string_view> callee;
                std::optional<std::string_view> qualifier;
                if (!called_name(node, kinds, source, callee, qualifier)) return true;
                calls.add(*callee, qualifier, node_line(node));
                return true;
            },
            [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
        return calls.take();
    }

private:
    static constexpr std::string_view kExtensions[] = {"ts", "tsx", "js", "jsx"};

    // The callee (and qualifier, if any) of a call or new expression; false when
    // the called expression has no usable name.
    static bool called_name(TSNode call, const KindMap& kinds, std::string_view source,
                            std::optional<std::string_view>& callee, std::optional<std::string_view>& qualifier) {
        bool after_new = false;
        bool decided = false;
        bool ok = false;
        bool first = true;
        for_each_child(call, [&](TSNode c) {
            const auto k = kinds(c);
            if (first) {
                first = false;
                if (k == kNew) {
                    after_new = true;
                    return true;
                }
                decided = true;
                if (k == kIdentifier || k == kTypeIdentifier) {
                    callee = node_text(c, source);
                    ok = callee.has_value();
                } else if (k == kMemberExpression) {
                    ok = member_name(c, kinds, source, callee, qualifier);
                }
                return false;
            }
            // After "new": the first plain name names the constructed type.
            if (after_new && (k == kIdentifier || k == kTypeIdentifier)) {
                decided = true;
                callee = node_text(c, source);
                ok = callee.has_value();
                return false;
            }
            return true;
        });
        return decided && ok;
    }

    static bool member_name(TSNode member, const KindMap& kinds, std::string_view source,
                            std::optional<std::string_view>& callee, std::optional<std::string_view>& qualifier) {
        std::optional<std::string_view> last;
        std::optional<std::string_view> before_last;
        for_each_child(member, [&](TSNode c) {
            const auto k = kinds(c);
            if (k != kIdentifier && k != kPropertyIdentifier && k != kTypeIdentifier) return;
            const auto text = node_text(c, source);
            if (!text) return;
            before_last = last;
            last = text;
        });
        if (!last) return false;
        callee = last;
        qualifier = before_last;
        return true;
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_typescript_support() { return std::make_unique<TypeScriptSupport>(); }

}  // namespace vantrell
