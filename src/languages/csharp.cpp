// C#: namespaces, types and members with their access modifiers, the file's
// using directives, and method invocations and object creations outside a set of
// well-known framework and LINQ methods. Using directives resolve through
// namespaces.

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
#include "util/strings.hpp"

namespace vantrell {
namespace {

enum Kind : std::uint16_t {
    kOther = 0,
    kCompilationUnit,
    kNamespaceDeclaration,
    kFileScopedNamespaceDeclaration,
    kDeclarationList,
    kClassDeclaration,
    kStructDeclaration,
    kRecordDeclaration,
    kInterfaceDeclaration,
    kEnumDeclaration,
    kDelegateDeclaration,
    kMethodDeclaration,
    kConstructorDeclaration,
    kPropertyDeclaration,
    kModifier,
    kIdentifier,
    kQualifiedName,
    kUsingDirective,
    kInvocationExpression,
    kMemberAccessExpression,
    kObjectCreationExpression,
    kLocalFunctionStatement,
    kEventDeclaration,
    kIndexerDeclaration,
    kOperatorDeclaration,
};

// Order matches the Kind enumeration above (codes are 1-based positions).
const KindMap& kinds() {
    static const KindMap map(
        tree_sitter_c_sharp(),
        {"compilation_unit", "namespace_declaration", "file_scoped_namespace_declaration", "declaration_list",
         "class_declaration", "struct_declaration", "record_declaration", "interface_declaration", "enum_declaration",
         "delegate_declaration", "method_declaration", "constructor_declaration", "property_declaration", "modifier",
         "identifier", "qualified_name", "using_directive", "invocation_expression", "member_access_expression",
         "object_creation_expression", "local_function_statement", "event_declaration", "indexer_declaration",
         "operator_declaration"});
    return map;
}

enum Field : std::size_t { kNameField, kExpressionField };

const FieldMap& fields() {
    static const FieldMap map(tree_sitter_c_sharp(), {"name", "expression"});
    return map;
}

const StringSet& csharp_builtins() {
    static const StringSet names{
        "Task", "ValueTask", "Console.WriteLine", "Console.ReadLine", "Console.Write", "Console.ReadKey",
        "Console.Clear", "String.Format", "String.IsNullOrEmpty", "String.IsNullOrWhiteSpace", "String.Join",
        "String.Concat", "String.Compare", "string.Format", "string.IsNullOrEmpty", "string.IsNullOrWhiteSpace",
        "string.Join", "string.Concat", "string.Compare", "Convert.ToInt32", "Convert.ToString", "Convert.ToDecimal",
        "Convert.ToDouble", "Convert.ToBoolean", "Convert.ToDateTime", "Math.Abs", "Math.Max", "Math.Min",
        "Math.Round", "Math.Floor", "Math.Ceiling", "Math.Pow", "Math.Sqrt", "ToString", "Equals", "GetHashCode",
        "GetType", "ReferenceEquals", "MemberwiseClone", "Finalize", "Debug.WriteLine", "Debug.Write",
        "Debug.Assert", "Debug.Print", "Trace.WriteLine", "Trace.TraceInformation", "GC.Collect",
        "GC.SuppressFinalize", "Task.Run", "Task.WhenAll", "Task.WhenAny", "Task.Delay", "Task.FromResult",
        "Task.CompletedTask", "ValueTask.FromResult", "ValueTask.CompletedTask", "int.Parse", "int.TryParse",
        "Guid.NewGuid", "Guid.Parse", "Guid.TryParse", "nameof", "typeof", "sizeof", "default",
        "ArgumentNullException.ThrowIfNull", "Select", "Where", "FirstOrDefault", "First", "Last", "LastOrDefault",
        "SingleOrDefault", "Single", "Any", "All", "Count", "Sum", "Average", "Min", "Max", "OrderBy",
        "OrderByDescending", "GroupBy", "ToList", "ToArray", "ToDictionary", "AsEnumerable", "AsQueryable", "Skip",
        "Take", "Distinct", "Union", "Intersect", "Except", "Aggregate", "Zip", "SelectMany", "Contains", "Dispose",
        "Close",
    };
    return names;
}

constexpr std::string_view kLanguage = "C#";

// The kind a declaration node gives, and whether its declaration list holds
// members that are declarations of the file too.
struct Declaration {
    SymbolKind kind;
    bool has_members;
};
std::optional<Declaration> declaration_of(std::uint16_t kind) {
    switch (kind) {
        case kNamespaceDeclaration:
        case kFileScopedNamespaceDeclaration: return Declaration{SymbolKind::Namespace, true};
        case kClassDeclaration: return Declaration{SymbolKind::Class, true};
        case kStructDeclaration: return Declaration{SymbolKind::Struct, true};
        case kRecordDeclaration: return Declaration{SymbolKind::Record, true};
        case kInterfaceDeclaration: return Declaration{SymbolKind::Interface, true};
        case kEnumDeclaration: return Declaration{SymbolKind::Enum, false};
        case kDelegateDeclaration: return Declaration{SymbolKind::Delegate, false};
        case kMethodDeclaration: return Declaration{SymbolKind::Method, false};
        case kConstructorDeclaration: return Declaration{SymbolKind::Constructor, false};
        case kPropertyDeclaration: return Declaration{SymbolKind::Property, false};
        default: return std::nullopt;
    }
}

// The node that names a declaration: its "name" field, else its first
// identifier child.
std::optional<TSNode> name_node(TSNode declaration) {
    const TSNode named = ts_node_child_by_field_id(declaration, fields()[kNameField]);
    if (!ts_node_is_null(named)) return named;
    return first_child_of(declaration, kinds(), {kIdentifier});
}

// The first access keyword among the declaration's modifiers (so protected
// internal is protected); members without one are private.
Visibility declared_visibility(TSNode declaration, std::string_view source) {
    const KindMap& k = kinds();
    std::optional<Visibility> found;
    for_each_child(declaration, [&](TSNode modifier) {
        if (k(modifier) != kModifier) return true;
        if (const auto text = node_text(modifier, source)) found = access_keyword(*text);
        return !found.has_value();
    });
    return found.value_or(Visibility::Private);
}

class CSharpSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_c_sharp(); }
    const StringSet& builtin_names() const override { return csharp_builtins(); }
    std::vector<std::string> unknown_grammar_names() const override {
        std::vector<std::string> out = kinds().missing();
        out.insert(out.end(), fields().missing().begin(), fields().missing().end());
        return out;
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
    static constexpr std::string_view kExtensions[] = {"cs"};
};

std::vector<SymbolRecord> CSharpSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    SymbolCollector symbols(path, kLanguage);

    // The file and declaration lists hold declarations in the scope of `parent`;
    // a namespace's or type's own children matter only through its first
    // declaration list.
    struct Frame {
        bool type_parts;
        bool list_seen;
        std::optional<std::string_view> parent;
    };
    walk_scopes(ts_tree_root_node(tree), Frame{false, false, std::nullopt},
                [&](TSNode node, Frame& frame) -> std::optional<Frame> {
                    const std::uint16_t kind = k(node);
                    if (frame.type_parts) {
                        if (kind != kDeclarationList || frame.list_seen) return std::nullopt;
                        frame.list_seen = true;
                        return Frame{false, false, frame.parent};
                    }
                    const auto declaration = declaration_of(kind);
                    if (!declaration) return std::nullopt;
                    const auto name_at = name_node(node);
                    if (!name_at) return std::nullopt;
                    const auto name = node_text(*name_at, source);
                    if (!name) return std::nullopt;
                    const bool is_namespace = declaration->kind == SymbolKind::Namespace;
                    const Visibility visibility =
                        is_namespace ? Visibility::Unknown : declared_visibility(node, source);
                    symbols.add(node, *name, declaration->kind, visibility,
                                is_namespace || visibility == Visibility::Public, frame.parent);
                    if (!declaration->has_members) return std::nullopt;
                    return Frame{true, false, *name};
                });
    return symbols.take();
}

std::vector<ImportRecord> CSharpSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    ImportCollector imports(path);
    // The module is the directive's first name: the namespace, the static
    // class, or for an alias the alias itself.
    const auto read_directive = [&](TSNode directive) {
        if (k(directive) != kUsingDirective) return;
        const auto module = first_child_text(directive, source, k, {kIdentifier, kQualifiedName});
        if (!module || !node_text(directive, source)) return;
        imports.add(directive, statement_text(directive, source), *module);
    };
    for_each_child(ts_tree_root_node(tree), [&](TSNode item) {
        const std::uint16_t kind = k(item);
        if (kind == kNamespaceDeclaration || kind == kFileScopedNamespaceDeclaration) {
            for_each_child(item, [&](TSNode list) {
                if (k(list) == kDeclarationList) for_each_child(list, read_directive);
            });
        } else {
            read_directive(item);
        }
    });
    return imports.take();
}

// The called name of an invocation: a plain name; the last part of a qualified
// name; or the member of a member access, qualified by its receiver when that
// is a plain name. A generic method, a conditional access or a call result
// names nothing, nor does a name that is not UTF-8.
std::optional<CalleeName> invoked_name(TSNode invocation, std::string_view source) {
    if (ts_node_child_count(invocation) == 0) return std::nullopt;
    const KindMap& k = kinds();
    const TSNode function = ts_node_child(invocation, 0);
    switch (k(function)) {
        case kIdentifier: {
            const auto text = node_text(function, source);
            if (!text) return std::nullopt;
            return CalleeName{*text, std::nullopt};
        }
        case kQualifiedName: {
            const auto text = node_text(function, source);
            if (!text) return std::nullopt;
            const auto dot = text->find_last_of('.');
            if (dot == std::string_view::npos) return CalleeName{*text, std::nullopt};
            return CalleeName{text->substr(dot + 1), text->substr(0, dot)};
        }
        case kMemberAccessExpression: {
            const TSNode member = ts_node_child_by_field_id(function, fields()[kNameField]);
            if (ts_node_is_null(member) || k(member) != kIdentifier) return std::nullopt;
            const auto callee = node_text(member, source);
            if (!callee) return std::nullopt;
            const TSNode receiver = ts_node_child_by_field_id(function, fields()[kExpressionField]);
            if (ts_node_is_null(receiver) || k(receiver) != kIdentifier) return CalleeName{*callee, std::nullopt};
            const auto qualifier = node_text(receiver, source);
            if (!qualifier) return std::nullopt;
            return CalleeName{*callee, *qualifier};
        }
        default:
            return std::nullopt;
    }
}

std::vector<CallSiteRecord> CSharpSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    CallSiteCollector calls(path, csharp_builtins());
    walk_tree(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            switch (k(node)) {
                case kMethodDeclaration:
                case kConstructorDeclaration:
                case kLocalFunctionStatement:
                    // One without any name leaves the calls to the scope around it.
                    if (const auto name_at = name_node(node)) calls.enter_caller(depth, node_text(*name_at, source));
                    break;
                case kPropertyDeclaration:
                case kIndexerDeclaration:
                case kEventDeclaration:
                case kOperatorDeclaration:
                    // Accessor and operator bodies belong to no method.
                    calls.enter_caller(depth, std::nullopt);
                    break;
                case kInvocationExpression:
                    if (const auto name = invoked_name(node, source)) calls.add(node, *name);
                    break;
                case kObjectCreationExpression:
                    // Generic and predefined types name no class here.
                    if (const auto type = first_child_text(node, source, k, {kIdentifier, kQualifiedName})) {
                        calls.add(node, *type, std::nullopt);
                    }
                    break;
                default:
                    break;
            }
            return true;
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
    return calls.take();
}

}  // namespace

std::unique_ptr<LanguageSupport> make_csharp_support() { return std::make_unique<CSharpSupport>(); }

}  // namespace vantrell
