// VB.NET, parsed with our own grammar (grammars/vbnet): namespaces, types and
// members with their access modifiers, the file's Imports statements (resolved
// through namespaces like C# using directives), and invocations outside a small
// set of framework calls.
//
// VB.NET ignores case, but modifiers and builtin names are compared as written:
// `public class Foo` stays private, console.writeline is not a builtin.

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
#include "util/strings.hpp"

namespace vantrell {
namespace {

enum Kind : std::uint16_t {
    kOther = 0,
    kSourceFile,
    kTypeDeclaration,
    kNamespaceBlock,
    kClassBlock,
    kModuleBlock,
    kStructureBlock,
    kInterfaceBlock,
    kEnumBlock,
    kMethodDeclaration,
    kConstructorDeclaration,
    kPropertyDeclaration,
    kDelegateDeclaration,
    kModifier,
    kIdentifier,
    kImportsStatement,
    kInvocation,
    kMemberAccess,
};

// Order matches the Kind enumeration above (codes are 1-based positions).
const KindMap& kinds() {
    static const KindMap map(tree_sitter_vbnet(),
                             {"source_file", "type_declaration", "namespace_block", "class_block", "module_block",
                              "structure_block", "interface_block", "enum_block", "method_declaration",
                              "constructor_declaration", "property_declaration", "delegate_declaration", "modifier",
                              "identifier", "imports_statement", "invocation", "member_access"});
    return map;
}

// Positions in fields() below.
enum Field : std::size_t { kNameField, kModifiersField, kNamespaceField, kTargetField };

const FieldMap& fields() {
    static const FieldMap map(tree_sitter_vbnet(), {"name", "modifiers", "namespace", "target"});
    return map;
}

const StringSet& vbnet_builtins() {
    static const StringSet names{
        "Console.WriteLine", "Console.Write", "Console.ReadLine", "Console.ReadKey", "Debug.WriteLine",
        "Debug.Write", "Debug.Assert", "MessageBox.Show", "String.IsNullOrEmpty", "String.IsNullOrWhiteSpace",
        "String.Format", "String.Join", "String.Concat", "Math.Max", "Math.Min", "Math.Abs", "Convert.ToInt32",
        "Convert.ToString", "Convert.ToBoolean", "CStr", "CInt", "CLng", "CDbl", "CBool", "CType", "DirectCast",
        "TryCast", "Task.Run", "Task.WhenAll", "Task.WhenAny", "Task.Delay", "Task.FromResult",
        "Task.CompletedTask", "ValueTask.FromResult", "ValueTask.CompletedTask", "ArgumentNullException.ThrowIfNull",
    };
    return names;
}

constexpr std::string_view kLanguage = "VB.NET";
constexpr std::string_view kConstructorName = "New";

struct Declaration {
    SymbolKind kind;
    bool container;  // its members are children of its own node
};

std::optional<Declaration> declaration_of(std::uint16_t kind) {
    switch (kind) {
        case kNamespaceBlock: return Declaration{SymbolKind::Namespace, true};
        case kClassBlock: return Declaration{SymbolKind::Class, true};
        case kModuleBlock: return Declaration{SymbolKind::Module, true};
        case kStructureBlock: return Declaration{SymbolKind::Struct, true};
        case kInterfaceBlock: return Declaration{SymbolKind::Interface, true};
        case kEnumBlock: return Declaration{SymbolKind::Enum, false};
        case kMethodDeclaration: return Declaration{SymbolKind::Method, false};
        case kConstructorDeclaration: return Declaration{SymbolKind::Constructor, false};
        case kPropertyDeclaration: return Declaration{SymbolKind::Property, false};
        case kDelegateDeclaration: return Declaration{SymbolKind::Delegate, false};
        default: return std::nullopt;
    }
}

std::optional<TSNode> field_child(TSNode node, Field field) {
    const TSNode child = ts_node_child_by_field_id(node, fields()[field]);
    if (ts_node_is_null(child)) return std::nullopt;
    return child;
}

// A constructor is always New; other declarations carry their name in the
// "name" field or, failing that, as their first identifier.
std::optional<std::string_view> declaration_name(TSNode node, std::uint16_t kind, std::string_view source) {
    if (kind == kConstructorDeclaration) return kConstructorName;
    if (const auto name = field_child(node, kNameField)) return node_text(*name, source);
    return first_child_text(node, source, kinds(), {kIdentifier});
}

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
    std::optional<Visibility> found;
    for_each_child(node, [&](TSNode child) {
        if (take(child)) found = access_word(child, source);
        return !found.has_value();
    });
    return found;
}

// The modifier list decides; modifier tokens standing directly in the
// declaration are the fallback. Without an access word a member is private.
Visibility declared_visibility(TSNode node, std::string_view source) {
    if (const auto list = field_child(node, kModifiersField)) {
        if (const auto v = first_access_word(*list, source, [](TSNode) { return true; })) return *v;
    }
    const KindMap& k = kinds();
    return first_access_word(node, source, [&](TSNode c) { return k(c) == kModifier; }).value_or(Visibility::Private);
}

// Callee and qualifier of an invocation's target; nullopt when it names nothing.
std::optional<CalleeName> called_name(TSNode target, std::string_view source) {
    const KindMap& k = kinds();
    const std::uint16_t kind = k(target);
    if (kind == kIdentifier) {
        const auto text = node_text(target, source);
        if (!text) return std::nullopt;
        return CalleeName{*text, std::nullopt};
    }
    if (kind == kMemberAccess) {
        if (auto name = dotted_callee(target, source, k, {kIdentifier})) return name;
    }
    // Any other target (a call result, an indexed or parenthesised expression):
    // its text split at the last dot.
    const auto text = node_text(target, source);
    if (!text || text->empty()) return std::nullopt;
    const auto dot = text->rfind('.');
    if (dot == std::string_view::npos) return CalleeName{*text, std::nullopt};
    return CalleeName{text->substr(dot + 1), text->substr(0, dot)};
}

class VbNetSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_vbnet(); }
    const StringSet& builtin_names() const override { return vbnet_builtins(); }
    std::vector<std::string> unknown_grammar_names() const override {
        std::vector<std::string> names = kinds().missing();
        names.insert(names.end(), fields().missing().begin(), fields().missing().end());
        return names;
    }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        context.add_namespace_targets(record.module, targets);
    }

private:
    static constexpr std::string_view kExtensions[] = {"vb"};
};

std::vector<SymbolRecord> VbNetSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                        std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    SymbolCollector symbols(path, kLanguage);

    // The parent of the declarations among the children of each node being
    // visited: the root, type wrappers and container blocks.
    std::vector<std::optional<std::string_view>> parents;
    walk_tree(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            if (depth == 0) {
                parents.emplace_back();
                return true;
            }
            const std::optional<std::string_view> parent = parents.back();
            const std::uint16_t kind = k(node);
            if (kind == kTypeDeclaration) {
                parents.push_back(parent);
                return true;
            }
            const auto declaration = declaration_of(kind);
            if (!declaration) return false;
            const auto name = declaration_name(node, kind, source);
            if (!name) return false;
            const bool is_namespace = kind == kNamespaceBlock;
            const Visibility visibility = is_namespace ? Visibility::Unknown : declared_visibility(node, source);
            symbols.add(node, *name, declaration->kind, visibility, is_namespace || visibility == Visibility::Public,
                        parent);
            if (!declaration->container) return false;
            parents.emplace_back(*name);
            return true;
        },
        [&](TSNode, std::uint32_t depth) {
            if (parents.size() > depth) parents.pop_back();
        });
    return symbols.take();
}

std::vector<ImportRecord> VbNetSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                        std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    ImportCollector imports(path);
    for_each_child(ts_tree_root_node(tree), [&](TSNode statement) {
        if (k(statement) != kImportsStatement) return;
        const std::string_view text = trim(text_or_empty(statement, source));
        std::optional<std::string_view> module;
        if (const auto name = field_child(statement, kNamespaceField)) {
            module = node_text(*name, source);
        } else {
            // A statement the grammar could not split (an XML namespace, say).
            std::string_view rest = text;
            for (const std::string_view keyword : {"Imports ", "imports "}) {
                if (rest.starts_with(keyword)) {
                    rest.remove_prefix(keyword.size());
                    break;
                }
            }
            rest = trim(rest);
            if (!rest.empty()) module = rest;
        }
        if (module) imports.add(statement, text, *module);
    });
    return imports.take();
}

std::vector<CallSiteRecord> VbNetSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                        std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    CallSiteCollector calls(path, vbnet_builtins());
    walk_tree(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            const std::uint16_t kind = k(node);
            switch (kind) {
                case kMethodDeclaration:
                case kConstructorDeclaration:
                    calls.enter_caller(depth, declaration_name(node, kind, source));
                    break;
                case kPropertyDeclaration:
                    // Accessors are not callers of their own.
                    calls.enter_caller(depth, std::nullopt);
                    break;
                case kInvocation: {
                    auto target = field_child(node, kTargetField);
                    if (!target && ts_node_child_count(node) > 0) target = ts_node_child(node, 0);
                    if (!target) break;
                    if (const auto name = called_name(*target, source)) calls.add(node, *name);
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

}  // namespace

std::unique_ptr<LanguageSupport> make_vbnet_support() { return std::make_unique<VbNetSupport>(); }

}  // namespace vantrell
