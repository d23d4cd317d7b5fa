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
    kOther = 0,
    kFunctionDefinition,
    kDeclaration,
    kStructSpecifier,
    kEnumSpecifier,
    kTypeDefinition,
    kClassSpecifier,
    kNamespaceDefinition,
    kNamespaceIdentifier,
    kDeclarationList,
    kFunctionDeclarator,
    kPointerDeclarator,
    kIdentifier,
    kTypeIdentifier,
    kFieldIdentifier,
    kFieldExpression,
    kQualifiedIdentifier,
    kCallExpression,
    kPreprocInclude,
    kStringLiteral,
    kStringContent,
    kSystemLibString,
    kPreprocIf,
    kPreprocIfdef,
    kPreprocElse,
    kPreprocElif,
};

// Each grammar numbers its symbols differently, so each gets its own map. The
// C++-only kinds (classes, namespaces, qualified names) are absent from the C
// grammar by design; a C tree simply never has them.
const GrammarKinds& grammar_kinds() {
    static const GrammarKinds kinds(
        {tree_sitter_c(), tree_sitter_cpp()},
        {"function_definition", "declaration", "struct_specifier", "enum_specifier", "type_definition",
         "class_specifier", "namespace_definition", "namespace_identifier", "declaration_list", "function_declarator",
         "pointer_declarator", "identifier", "type_identifier", "field_identifier", "field_expression",
         "qualified_identifier", "call_expression", "preproc_include", "string_literal", "string_content",
         "system_lib_string", "preproc_if", "preproc_ifdef", "preproc_else", "preproc_elif"});
    return kinds;
}

const KindMap& kinds_for(const TSTree* tree) { return grammar_kinds().for_tree(tree); }

const StringSet& c_builtins() {
    static const StringSet names{
        "printf", "fprintf", "sprintf", "snprintf", "scanf",  "fscanf", "sscanf",  "malloc",  "calloc",
        "realloc", "free",   "memcpy",  "memmove",  "memset", "memcmp", "strlen",  "strcpy",  "strncpy",
        "strcat",  "strncat", "strcmp", "strncmp",  "fopen",  "fclose", "fread",   "fwrite",  "fgets",
        "fputs",   "exit",   "abort",   "atexit",   "assert", "sizeof", "offsetof",
    };
    return names;
}

// Qualified entries are tested as qualifier + "." + callee, so a call written
// std::sort(v) is not caught by "std::sort"; the bare names are.
const StringSet& cpp_builtins() {
    static const StringSet names{
        "std::cout",   "std::cerr",       "std::endl",   "std::make_shared", "std::make_unique",
        "std::make_pair", "std::move",    "std::forward", "std::swap",       "std::sort",
        "std::find",   "std::transform",  "std::begin",  "std::end",         "std::string",
        "std::to_string", "std::stoi",    "std::stof",   "std::vector",      "std::map",
        "std::set",    "std::unordered_map", "static_cast", "dynamic_cast",  "reinterpret_cast",
        "const_cast",  "new",             "delete",
    };
    return names;
}

bool is_conditional_block(std::uint16_t kind) {
    return kind == kPreprocIf || kind == kPreprocIfdef || kind == kPreprocElse || kind == kPreprocElif;
}

// The name a definition or declaration declares: its first direct child that
// names something, looking through pointer declarators (int *f(void)). A function
// declarator names its plain identifier only, so qualified (A::f) and operator
// names give none, and the search goes on with the next child. An undecodable
// name ends the search with none.
std::optional<std::string_view> declarator_name(TSNode node, const KindMap& kinds, std::string_view source) {
    std::optional<std::string_view> name;
    bool decided = false;
    const auto decide = [&](TSNode named) {
        name = node_text(named, source);
        decided = true;
        return false;
    };
    walk_tree(node, [&](TSNode child, std::uint32_t depth) {
        if (depth == 0) return true;
        if (decided) return false;
        switch (kinds(child)) {
            case kPointerDeclarator:
                return true;
            case kFunctionDeclarator:
                if (const auto ident = first_child_of(child, kinds, {kIdentifier})) return decide(*ident);
                return false;
            case kIdentifier:
                return decide(child);
            default:
                return false;
        }
    });
    return name;
}

class SymbolWalk {
public:
    SymbolWalk(const KindMap& kinds, std::string_view source, std::string_view path, std::string_view language)
        : kinds_(kinds), source_(source), symbols_(path, language) {}

    // The definitions directly in `scope` and in the conditional blocks below it,
    // in source order. Other nodes (function bodies, error nodes) are not entered.
    void c_items(TSNode scope, std::optional<std::string_view> parent) {
        walk_tree(scope, [&](TSNode child, std::uint32_t depth) {
            if (depth == 0) return true;
            const std::uint16_t kind = kinds_(child);
            switch (kind) {
                case kFunctionDefinition:
                case kDeclaration:
                    add(child, declarator_name(child, kinds_, source_), SymbolKind::Function, parent);
                    return false;
                case kStructSpecifier:
                    add(child, type_name(child), SymbolKind::Struct, parent);
                    return false;
                case kEnumSpecifier:
                    add(child, type_name(child), SymbolKind::Enum, parent);
                    return false;
                case kTypeDefinition:
                    add(child, type_name(child), SymbolKind::Typedef, parent);
                    return false;
                default:
                    return is_conditional_block(kind);
            }
        });
    }

    // Each scope's C items first, then its classes and namespaces in order, each
    // namespace followed by everything inside it. Class bodies are not entered,
    // nor anonymous namespaces. A stack of pending nodes per open scope keeps deep
    // namespace nesting off the C++ stack.
    void cpp_items(TSNode root) {
        struct Scope {
            std::vector<TSNode> pending;  // classes, namespaces, or the bodies of a namespace
            std::size_t next = 0;
            std::optional<std::string_view> parent;
        };
        std::vector<Scope> scopes;
        const auto open = [&](TSNode body, std::optional<std::string_view> parent) {
            c_items(body, parent);
            Scope scope{{}, 0, parent};
            for_each_child(body, [&](TSNode child) {
                const auto k = kinds_(child);
                if (k == kClassSpecifier || k == kNamespaceDefinition) scope.pending.push_back(child);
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
            switch (kinds_(item)) {
                case kDeclarationList:
                    open(item, parent);
                    break;
                case kClassSpecifier:
                    add(item, type_name(item), SymbolKind::Class, parent);
                    break;
                case kNamespaceDefinition: {
                    const auto ident = first_child_of(item, kinds_, {kNamespaceIdentifier});
                    if (!ident) break;
                    const auto name = node_text(*ident, source_);
                    if (!name) break;
                    add(item, name, SymbolKind::Namespace, parent);
                    Scope bodies{{}, 0, *name};
                    for_each_child(item, [&](TSNode child) {
                        if (kinds_(child) == kDeclarationList) bodies.pending.push_back(child);
                    });
                    scopes.push_back(std::move(bodies));
                    break;
                }
                default:
                    break;
            }
        }
    }

    std::vector<SymbolRecord> take() { return symbols_.take(); }

private:
    std::optional<std::string_view> type_name(TSNode node) const {
        return first_child_text(node, source_, kinds_, {kTypeIdentifier});
    }

    void add(TSNode node, std::optional<std::string_view> name, SymbolKind kind,
             std::optional<std::string_view> parent) {
        if (name) symbols_.add(node, *name, kind, Visibility::Public, true, parent);
    }

    const KindMap& kinds_;
    std::string_view source_;
    SymbolCollector symbols_;
};

// The called name of a call expression: a plain name, the last of the direct
// names of a member access (obj.run, ptr->run), or a qualified name split at its
// last "::". Nullopt for anything else (template calls, function pointers).
std::optional<CalleeName> called_name(TSNode call, const KindMap& kinds, std::string_view source) {
    if (ts_node_child_count(call) == 0) return std::nullopt;
    const TSNode function = ts_node_child(call, 0);
    switch (kinds(function)) {
        case kIdentifier: {
            const auto text = node_text(function, source);
            if (!text) return std::nullopt;
            return CalleeName{*text, std::nullopt};
        }
        case kFieldExpression:
            return dotted_callee(function, source, kinds, {kIdentifier, kFieldIdentifier});
        case kQualifiedIdentifier: {
            const auto text = node_text(function, source);
            if (!text) return std::nullopt;
            const auto split = text->rfind("::");
            if (split == std::string_view::npos) return CalleeName{*text, std::nullopt};
            return CalleeName{text->substr(split + 2), text->substr(0, split)};
        }
        default:
            return std::nullopt;
    }
}

// The path an include names: the content of a quoted path, or a system path
// without its angle brackets. The last child that names one wins; macro names and
// empty quotes name none.
std::optional<std::string_view> included_path(TSNode directive, const KindMap& kinds, std::string_view source) {
    std::optional<std::string_view> path;
    for_each_child(directive, [&](TSNode part) {
        const auto k = kinds(part);
        if (k == kStringLiteral) {
            std::optional<TSNode> content;
            for_each_child(part, [&](TSNode piece) {
                if (kinds(piece) == kStringContent) content = piece;
            });
            if (!content) return;
            if (const auto text = node_text(*content, source)) path = text;
        } else if (k == kSystemLibString) {
            const auto text = node_text(part, source);
            if (!text) return;
            const auto first = text->find_first_not_of("<>");
            path = first == std::string_view::npos ? std::string_view{}
                                                   : text->substr(first, text->find_last_not_of("<>") + 1 - first);
        }
    });
    return path;
}

// Quoted includes beside the including file first, then from the repository
// root; system includes name the toolchain's headers, never the repository's.
void resolve_include(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    if (record.statement.find('<') != std::string::npos) return;
    const std::string_view dir = parent_dir(record.file);
    const std::string beside = dir.empty() ? record.module : normalize_path(join_dir(dir, record.module));
    context.add_first_known({beside, normalize_path(record.module)}, targets);
}

// What C and C++ share: includes, call sites and the include rule. Each language
// adds its name, grammar, builtin set and symbol extractor.
class CFamilySupport : public LanguageSupport {
public:
    // Directives inside conditional blocks are not recorded: only the root's
    // children are looked at.
    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        const KindMap& kinds = kinds_for(tree);
        ImportCollector imports(path);
        for_each_child(ts_tree_root_node(tree), [&](TSNode directive) {
            if (kinds(directive) != kPreprocInclude) return;
            if (const auto module = included_path(directive, kinds, source)) {
                imports.add(directive, trim(text_or_empty(directive, source)), *module);
            }
        });
        return imports.take();
    }

    // The caller of a call is its innermost enclosing function definition; one
    // without a plain name (a qualified member definition, an inline method) makes
    // its calls "<module>" ones.
    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        const KindMap& kinds = kinds_for(tree);
        CallSiteCollector calls(path, builtin_names());
        CallFilter filter(source);
        walk_inner_nodes(
            ts_tree_root_node(tree),
            [&](TSNode node, std::uint32_t depth) {
                if (!filter.may_hold_call(node)) return false;
                const std::uint16_t kind = kinds(node);
                if (kind == kFunctionDefinition) {
                    calls.enter_caller(depth, declarator_name(node, kinds, source));
                } else if (kind == kCallExpression) {
                    if (const auto name = called_name(node, kinds, source)) calls.add(node, *name);
                }
                return true;
            },
            [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
        return calls.take();
    }

    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        resolve_include(record, context, targets);
    }

    std::vector<std::string> unknown_grammar_names() const override { return grammar_kinds().missing_everywhere(); }
};

class CSupport final : public CFamilySupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_c(); }
    const StringSet& builtin_names() const override { return c_builtins(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        SymbolWalk walk(kinds_for(tree), source, path, kLanguage);
        walk.c_items(ts_tree_root_node(tree), std::nullopt);
        return walk.take();
    }

private:
    static constexpr std::string_view kLanguage = "C";
    static constexpr std::string_view kExtensions[] = {"c", "h"};
};

class CppSupport final : public CFamilySupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_cpp(); }
    const StringSet& builtin_names() const override { return cpp_builtins(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override {
        if (tree == nullptr) return {};
        SymbolWalk walk(kinds_for(tree), source, path, kLanguage);
        walk.cpp_items(ts_tree_root_node(tree));
        return walk.take();
    }

private:
    static constexpr std::string_view kLanguage = "C++";
    static constexpr std::string_view kExtensions[] = {"cpp", "cxx", "cc", "hpp", "hxx", "hh"};
};

}  // namespace

std::unique_ptr<LanguageSupport> make_c_support() { return std::make_unique<CSupport>(); }

std::unique_ptr<LanguageSupport> make_cpp_support() { return std::make_unique<CppSupport>(); }

}  // namespace vantrell
