// TypeScript, TSX, JavaScript and JSX: one set of extractors over three grammars
// that share the node kind names used here (but not their symbol numbers).

#include <algorithm>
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

// Codes of the node kinds the extractors look at; the order matches grammar_kinds().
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

// Each grammar numbers its symbols differently, so each gets its own map.
const GrammarKinds& grammar_kinds() {
    static const GrammarKinds kinds(
        {tree_sitter_typescript(), tree_sitter_tsx(), tree_sitter_javascript()},
        {"program", "export_statement", "lexical_declaration", "variable_declarator", "arrow_function",
         "class_declaration", "function_declaration", "interface_declaration", "enum_declaration",
         "type_alias_declaration", "class_body", "method_definition", "public_field_definition", "identifier",
         "type_identifier", "property_identifier", "import_statement", "string", "string_fragment", "call_expression",
         "new_expression", "new", "member_expression"});
    return kinds;
}

const KindMap& kinds_for(const TSTree* tree) { return grammar_kinds().for_tree(tree); }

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

const StringSet& typescript_builtins() {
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

class SymbolWalk {
public:
    SymbolWalk(const KindMap& kinds, std::string_view source, std::string_view path)
        : kinds_(kinds), source_(source), symbols_(path, language_name_for(path)) {}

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
        const Visibility visibility = exported ? Visibility::Public : Visibility::Private;
        const auto kind = kinds_(d);
        if (const auto symbol_kind = declaration_kind(kind)) {
            const auto name = first_child_text(d, source_, kinds_, {kIdentifier, kTypeIdentifier});
            if (!name) return;
            symbols_.add(d, *name, *symbol_kind, visibility, exported);
            if (kind == kClassDeclaration) class_members(d, *name);
        } else if (kind == kLexicalDeclaration) {
            for_each_child(d, [&](TSNode declarator) {
                if (kinds_(declarator) == kVariableDeclarator) arrow_binding(declarator, visibility, exported);
            });
        }
    }

    std::vector<SymbolRecord> take() { return symbols_.take(); }

private:
    // Members are reported as public and exported whatever their modifiers or the
    // class's own export state.
    void class_members(TSNode cls, std::string_view class_name) {
        for_each_child(cls, [&](TSNode body) {
            if (kinds_(body) != kClassBody) return;
            for_each_child(body, [&](TSNode member) {
                const auto k = kinds_(member);
                if (k != kMethodDefinition && k != kPublicFieldDefinition) return;
                const auto name = first_child_text(member, source_, kinds_, {kPropertyIdentifier});
                if (!name) return;
                SymbolKind sk = SymbolKind::Property;
                if (k == kMethodDefinition) sk = *name == "constructor" ? SymbolKind::Constructor : SymbolKind::Method;
                symbols_.add(member, *name, sk, Visibility::Public, true, class_name);
            });
        });
    }

    // const f = () => ...: the last identifier names the binding.
    void arrow_binding(TSNode declarator, Visibility visibility, bool exported) {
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
        symbols_.add(declarator, *name, SymbolKind::Function, visibility, exported);
    }

    const KindMap& kinds_;
    std::string_view source_;
    SymbolCollector symbols_;
};

// Who owns the calls below a node: a named function or method, or the variable a
// declarator binds. Nullopt when the node decides nothing; an undecodable name
// still decides, as "<module>".
std::optional<std::optional<std::string_view>> scope_name(TSNode node, std::uint16_t kind, const KindMap& kinds,
                                                          std::string_view source) {
    std::optional<TSNode> named;
    if (kind == kMethodDefinition || kind == kFunctionDeclaration) {
        named = first_child_of(node, kinds, {kIdentifier, kPropertyIdentifier});
    } else if (kind == kVariableDeclarator) {
        named = first_child_of(node, kinds, {kIdentifier});
    }
    if (!named) return std::nullopt;
    return node_text(*named, source);
}

// The callee (and qualifier, if any) of a call or new expression; nullopt when
// the called expression has no usable name.
std::optional<CalleeName> called_name(TSNode call, const KindMap& kinds, std::string_view source) {
    if (ts_node_child_count(call) == 0) return std::nullopt;
    const TSNode first = ts_node_child(call, 0);
    const auto k = kinds(first);
    if (k == kNew) {
        // After "new": the first plain name names the constructed type.
        const auto type = first_child_of(call, kinds, {kIdentifier, kTypeIdentifier});
        if (!type) return std::nullopt;
        const auto text = node_text(*type, source);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    if (k == kIdentifier || k == kTypeIdentifier) {
        const auto text = node_text(first, source);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    if (k == kMemberExpression) {
        return dotted_callee(first, source, kinds, {kIdentifier, kPropertyIdentifier, kTypeIdentifier});
    }
    return std::nullopt;
}

class TypeScriptSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return "TypeScript"; }
    const TSLanguage* grammar() const override { return tree_sitter_typescript(); }
    const StringSet& builtin_names() const override { return typescript_builtins(); }

    const TSLanguage* grammar_for_extension(std::string_view ext) const override {
        if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs") return tree_sitter_javascript();
        if (ext == "tsx") return tree_sitter_tsx();
        return tree_sitter_typescript();
    }
    std::string_view language_of_extension(std::string_view ext) const override {
        return grammar_for_extension(ext) == tree_sitter_javascript() ? "JavaScript" : "TypeScript";
    }

    // The TypeScript-only kinds are absent from the JavaScript grammar by design.
    std::vector<std::string> unknown_grammar_names() const override { return grammar_kinds().missing_everywhere(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        SymbolWalk walk(kinds_for(tree), source, path);
        for_each_child(ts_tree_root_node(tree), [&](TSNode x) { walk.top_level(x); });
        return walk.take();
    }

    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        const KindMap& kinds = kinds_for(tree);
        ImportCollector imports(path);
        for_each_child(ts_tree_root_node(tree), [&](TSNode statement) {
            const auto k = kinds(statement);
            if (k != kImportStatement && k != kExportStatement) return;
            // The specifier is the fragment of the first direct string child that
            // has one: re-export lists without "from" and require-style imports
            // have none.
            std::optional<TSNode> fragment;
            for_each_child(statement, [&](TSNode s) {
                if (kinds(s) != kString) return true;
                fragment = first_child_of(s, kinds, {kStringFragment});
                return !fragment.has_value();
            });
            if (!fragment) return;
            const auto module = node_text(*fragment, source);
            if (!module) return;
            imports.add(statement, statement_text(statement, source), *module);
        });
        return imports.take();
    }

    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        const KindMap& kinds = kinds_for(tree);
        CallSiteCollector calls(path, builtin_names());
        // A call has its arguments or a tagged template; "new" may go without
        // arguments.
        CallFilter filter(source, {{"("}, {"`"}, {"new", true}});
        walk_inner_nodes(
            ts_tree_root_node(tree),
            [&](TSNode node, std::uint32_t depth) {
                if (!filter.may_hold_call(node)) return false;
                const auto k = kinds(node);
                if (k == kMethodDefinition || k == kFunctionDeclaration || k == kVariableDeclarator) {
                    if (const auto name = scope_name(node, k, kinds, source)) calls.enter_caller(depth, *name);
                    return true;
                }
                if (k != kCallExpression && k != kNewExpression) return true;
                if (const auto name = called_name(node, kinds, source)) calls.add(node, *name);
                return true;
            },
            [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
        return calls.take();
    }

    // Only relative specifiers name files of the repository; bare ones are
    // packages or aliases configured outside the sources.
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        const std::string_view module = record.module;
        if (!module.starts_with("./") && !module.starts_with("../")) return;
        const std::string_view dir = parent_dir(record.file);
        const std::string base = normalize_path(dir.empty() ? std::string(module) : join_dir(dir, module));
        static constexpr std::string_view suffixes[] = {
            "", ".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js", "/index.jsx",
        };
        std::string candidate;
        for (const auto suffix : suffixes) {
            candidate.assign(base).append(suffix);
            if (const auto path = context.known(candidate)) {
                targets.push_back(*path);
                return;
            }
        }
    }

private:
    static constexpr std::string_view kExtensions[] = {"ts", "tsx", "js", "jsx"};
};

}  // namespace

std::unique_ptr<LanguageSupport> make_typescript_support() { return std::make_unique<TypeScriptSupport>(); }

}  // namespace vantrell
