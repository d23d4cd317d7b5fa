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

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

constexpr std::string_view kKinds[] = {
    "namespace_declaration", "file_scoped_namespace_declaration", "declaration_list", "class_declaration",
    "struct_declaration", "record_declaration", "interface_declaration", "enum_declaration", "delegate_declaration",
    "method_declaration", "constructor_declaration", "property_declaration", "modifier", "identifier",
    "qualified_name", "using_directive", "invocation_expression", "member_access_expression",
    "object_creation_expression", "local_function_statement", "event_declaration", "indexer_declaration",
    "operator_declaration",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }
constexpr std::string_view kFields[] = {"name", "expression"};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

std::optional<Visibility> modifier_access(TSNode modifier, const TreeView& view) {
    const auto text = view.text(modifier);
    if (!text) return std::nullopt;
    return access_keyword(*text);
}
// The first access keyword among the declaration's modifiers (so protected
// internal is protected); members without one are private.
constexpr ChildAccess kDeclaredAccess{.from = {K("modifier")}, .read = modifier_access};

// The node that names a declaration: its "name" field, else its first
// identifier child.
constexpr NameRule kDeclarationName{.field = F("name"), .first = {K("identifier")}};

constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .child_access = kDeclaredAccess};
}
// A namespace's or type's own children matter only through its first
// declaration list.
constexpr DeclarationRow with_members(DeclarationRow row) {
    row.members = Members::FirstBody;
    row.bodies = {K("declaration_list")};
    return row;
}
constexpr DeclarationRow namespace_declaration(KindCode kind) {
    return with_members({.kind = kind, .symbol = SymbolKind::Namespace, .name = kDeclarationName,
                         .access = namespace_access});
}
constexpr DeclarationRow kDeclarations[] = {
    namespace_declaration(K("namespace_declaration")),
    namespace_declaration(K("file_scoped_namespace_declaration")),
    with_members(declaration(K("class_declaration"), SymbolKind::Class)),
    with_members(declaration(K("struct_declaration"), SymbolKind::Struct)),
    with_members(declaration(K("record_declaration"), SymbolKind::Record)),
    with_members(declaration(K("interface_declaration"), SymbolKind::Interface)),
    declaration(K("enum_declaration"), SymbolKind::Enum),
    declaration(K("delegate_declaration"), SymbolKind::Delegate),
    declaration(K("method_declaration"), SymbolKind::Method),
    declaration(K("constructor_declaration"), SymbolKind::Constructor),
    declaration(K("property_declaration"), SymbolKind::Property),
};

// One without any name leaves the calls to the scope around it. Accessor and
// operator bodies belong to no method.
constexpr CallerRow kCallers[] = {
    {.kind = K("method_declaration"), .name = kDeclarationName, .named_only = true},
    {.kind = K("constructor_declaration"), .name = kDeclarationName, .named_only = true},
    {.kind = K("local_function_statement"), .name = kDeclarationName, .named_only = true},
    {.kind = K("property_declaration")},
    {.kind = K("indexer_declaration")},
    {.kind = K("event_declaration")},
    {.kind = K("operator_declaration")},
};

// The member of a member access, qualified by its receiver when that is a
// plain name.
std::optional<CalleeName> member_name(TSNode invocation, const CallView& view) {
    if (ts_node_child_count(invocation) == 0) return std::nullopt;
    const TreeView& tree = view.tree;
    const TSNode function = ts_node_child(invocation, 0);
    if (tree.kind(function) != K("member_access_expression")) return std::nullopt;
    const auto member = tree.field_child(function, F("name"));
    if (!member || tree.kind(*member) != K("identifier")) return std::nullopt;
    const auto callee = tree.text(*member);
    if (!callee) return std::nullopt;
    const auto receiver = tree.field_child(function, F("expression"));
    if (!receiver || tree.kind(*receiver) != K("identifier")) return CalleeName{*callee, std::nullopt};
    const auto qualifier = tree.text(*receiver);
    if (!qualifier) return std::nullopt;
    return CalleeName{*callee, *qualifier};
}

// Generic and predefined types name no class here.
std::optional<CalleeName> created_type(TSNode creation, const CallView& view) {
    const auto type = view.tree.first_child_text_in(creation, {K("identifier"), K("qualified_name")});
    if (!type) return std::nullopt;
    return CalleeName{*type, std::nullopt};
}

// The called name of an invocation: a plain name; the last part of a qualified
// name; or the member of a member access. A generic method, a conditional
// access or a call result names nothing, nor does a name that is not UTF-8.
constexpr CalleeForm kInvokedForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("qualified_name"), .shape = CalleeShape::Split, .separator = "."},
};
constexpr CallSiteRow kCalls[] = {
    {.kind = K("invocation_expression"), .forms = kInvokedForms, .read = member_name},
    {.kind = K("object_creation_expression"), .read = created_type},
};

constexpr std::string_view kBuiltins[] = {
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

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    // The module is the directive's first name: the namespace, the static
    // class, or for an alias the alias itself.
    const auto read_directive = [&](TSNode directive) {
        if (view.kind(directive) != K("using_directive")) return;
        const auto module = view.first_child_text_in(directive, {K("identifier"), K("qualified_name")});
        if (!module || !view.text(directive)) return;
        imports.add(directive, statement_text(directive, view.source), *module);
    };
    for_each_child(root, [&](TSNode item) {
        const KindCode kind = view.kind(item);
        if (kind == K("namespace_declaration") || kind == K("file_scoped_namespace_declaration")) {
            for_each_child(item, [&](TSNode list) {
                if (view.kind(list) == K("declaration_list")) for_each_child(list, read_directive);
            });
        } else {
            read_directive(item);
        }
    });
}

void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    context.add_namespace_targets(record.module, targets);
}

constexpr ExtensionRow kExtensions[] = {{"cs", tree_sitter_c_sharp}};
constexpr GrammarFn kGrammars[] = {tree_sitter_c_sharp};

constexpr LanguageTable kCSharp{
    .name = "C#",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .callers = kCallers,
    .calls = kCalls,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_csharp_support() { return make_table_language<kCSharp>(); }

}  // namespace vantrell
