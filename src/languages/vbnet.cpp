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

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

constexpr std::string_view kKinds[] = {
    "type_declaration", "namespace_block", "class_block", "module_block", "structure_block", "interface_block",
    "enum_block", "method_declaration", "constructor_declaration", "property_declaration", "delegate_declaration",
    "modifier", "identifier", "imports_statement", "invocation", "member_access",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }
constexpr std::string_view kFields[] = {"name", "modifiers", "namespace", "target"};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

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
Access declared_access(const DeclarationSite& site, const TreeView& view) {
    std::optional<Visibility> found;
    if (const auto list = view.field_child(site.node, F("modifiers"))) {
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
constexpr NameRule kConstructorName{.fixed = "New"};

constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .access = declared_access};
}
// A container's members are children of its own node.
constexpr DeclarationRow container(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .access = declared_access,
            .members = Members::Own};
}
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
    if (kind == K("member_access")) {
        if (auto name = dotted_callee(*target, tree.source, tree.kinds, {K("identifier")})) return name;
    }
    // Any other target (a call result, an indexed or parenthesised expression):
    // its text split at the last dot.
    const auto text = tree.text(*target);
    if (!text || text->empty()) return std::nullopt;
    const auto dot = text->rfind('.');
    if (dot == std::string_view::npos) return CalleeName{*text, std::nullopt};
    return CalleeName{text->substr(dot + 1), text->substr(0, dot)};
}

constexpr CallSiteRow kCalls[] = {{.kind = K("invocation"), .read = invoked_name}};

constexpr std::string_view kBuiltins[] = {
        "Console.WriteLine", "Console.Write", "Console.ReadLine", "Console.ReadKey", "Debug.WriteLine",
        "Debug.Write", "Debug.Assert", "MessageBox.Show", "String.IsNullOrEmpty", "String.IsNullOrWhiteSpace",
        "String.Format", "String.Join", "String.Concat", "Math.Max", "Math.Min", "Math.Abs", "Convert.ToInt32",
        "Convert.ToString", "Convert.ToBoolean", "CStr", "CInt", "CLng", "CDbl", "CBool", "CType", "DirectCast",
        "TryCast", "Task.Run", "Task.WhenAll", "Task.WhenAny", "Task.Delay", "Task.FromResult",
        "Task.CompletedTask", "ValueTask.FromResult", "ValueTask.CompletedTask", "ArgumentNullException.ThrowIfNull",
};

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
}

void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    context.add_namespace_targets(record.module, targets);
}

constexpr ExtensionRow kExtensions[] = {{"vb", tree_sitter_vbnet}};
constexpr GrammarFn kGrammars[] = {tree_sitter_vbnet};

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
};

}  // namespace

std::unique_ptr<LanguageSupport> make_vbnet_support() { return make_table_language<kVbNet>(); }

}  // namespace vantrell
