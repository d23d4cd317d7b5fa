// Java: type declarations, methods and constructors with their access modifiers,
// the file's import declarations, and method calls and object creations outside
// a small set of well-known JDK methods.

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
    "class_declaration", "interface_declaration", "enum_declaration", "record_declaration",
    "annotation_type_declaration", "method_declaration", "constructor_declaration", "class_body", "interface_body",
    "enum_body", "identifier", "type_identifier", "field_access", "method_invocation", "object_creation_expression",
    "new", "modifiers", "import_declaration", "scoped_identifier", "package_declaration", "marker_annotation",
    "annotation", "formal_parameters", "type_arguments", "type_parameters", "generic_type", "scoped_type_identifier",
    "array_type", "throws", "superclass", "super_interfaces", "extends_interfaces", "permits",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

// The first access keyword among the leaf children of a "modifiers" node
// (annotations have children and are passed over).
std::optional<Visibility> modifier_access(TSNode modifiers, std::string_view source) {
    std::optional<Visibility> found;
    for_each_child(modifiers, [&](TSNode word) {
        if (ts_node_child_count(word) != 0) return true;
        const auto text = node_text(word, source);
        if (!text) return true;
        const auto access = access_keyword(*text);
        if (!access || *access == Visibility::Internal) return true;
        found = access;
        return false;
    });
    return found;
}

std::optional<Visibility> modifiers_access(TSNode modifiers, const TreeView& view) {
    return modifier_access(modifiers, view.source);
}
// Package-private unless the modifiers say otherwise.
constexpr ChildAccess kDeclaredAccess{
    .from = {K("modifiers")}, .read = modifiers_access, .otherwise = Visibility::Internal};

// A declaration's name is its first identifier child.
constexpr NameRule kDeclarationName{.first = {K("identifier")}};

constexpr DeclarationRow declaration(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .child_access = kDeclaredAccess};
}
constexpr DeclarationRow type_with_members(KindCode kind, SymbolKind symbol) {
    return {.kind = kind, .symbol = symbol, .name = kDeclarationName, .child_access = kDeclaredAccess,
            .members = Members::InBodies, .bodies = {K("class_body"), K("interface_body"), K("enum_body")}};
}
// Local, anonymous and record-body classes and the members after an enum's
// constants are not declarations of the file.
constexpr DeclarationRow kDeclarations[] = {
    type_with_members(K("class_declaration"), SymbolKind::Class),
    type_with_members(K("interface_declaration"), SymbolKind::Interface),
    type_with_members(K("enum_declaration"), SymbolKind::Enum),
    declaration(K("record_declaration"), SymbolKind::Record),
    declaration(K("annotation_type_declaration"), SymbolKind::Annotation),
    declaration(K("method_declaration"), SymbolKind::Method),
    declaration(K("constructor_declaration"), SymbolKind::Constructor),
};

constexpr CallerRow kCallers[] = {
    {.kind = K("method_declaration"), .name = kDeclarationName},
    {.kind = K("constructor_declaration"), .name = kDeclarationName},
};

// The name is the last plain name or field access among the children, the
// qualifier the one before (a call result, "this" or "super" qualifies
// nothing). Calls nested in the receiver come after this one.
std::optional<CalleeName> invoked_name(TSNode invocation, const CallView& view) {
    std::optional<std::string_view> name;
    std::optional<std::string_view> qualifier;
    for_each_child(invocation, [&](TSNode child) {
        const KindCode kind = view.tree.kind(child);
        if (kind != K("identifier") && kind != K("field_access")) return;
        if (const auto text = view.tree.text(child)) {
            qualifier = name;
            name = text;
        }
    });
    if (!name) return std::nullopt;
    return CalleeName{*name, qualifier};
}

// The class a creation names: the first plain name after "new", so that the
// outer instance of outer.new Inner() is not taken for it. Generic and
// package-qualified types have none.
std::optional<CalleeName> created_class(TSNode creation, const CallView& view) {
    bool after_new = false;
    std::optional<TSNode> type;
    for_each_child(creation, [&](TSNode c) {
        const KindCode kind = view.tree.kind(c);
        if (kind == K("new")) {
            after_new = true;
        } else if (after_new && (kind == K("identifier") || kind == K("type_identifier"))) {
            type = c;
            return false;
        }
        return true;
    });
    if (!type) return std::nullopt;
    const auto text = view.tree.text(*type);
    if (!text) return std::nullopt;
    return CalleeName{*text, std::nullopt};
}

constexpr CallSiteRow kCalls[] = {
    {.kind = K("method_invocation"), .read = invoked_name},
    {.kind = K("object_creation_expression"), .read = created_class},
};
// Nodes that hold no call in code that compiles: package and import names,
// modifiers with their annotations (whose arguments are constant expressions),
// parameter lists and types.
constexpr KindCode kNoCalls[] = {
    K("modifiers"),          K("import_declaration"), K("scoped_identifier"), K("package_declaration"),
    K("marker_annotation"),  K("annotation"),         K("formal_parameters"), K("type_arguments"),
    K("type_parameters"),    K("generic_type"),       K("scoped_type_identifier"), K("array_type"),
    K("throws"),             K("superclass"),         K("super_interfaces"),  K("extends_interfaces"),
    K("permits"),
};
// Every invocation and creation has its argument list.
constexpr CallMark kCallMarks[] = {{"("}};

constexpr std::string_view kBuiltins[] = {
    "System.out.println", "System.out.print", "System.err.println", "System.out.printf", "System.exit",
    "System.currentTimeMillis", "System.nanoTime", "System.arraycopy", "System.getenv", "System.getProperty",
    "String.valueOf", "String.format", "String.join", "Integer.parseInt", "Integer.valueOf",
    "Integer.toString", "Long.parseLong", "Double.parseDouble", "Boolean.parseBoolean", "Math.max",
    "Math.min", "Math.abs", "Math.sqrt", "Math.round", "Arrays.asList", "Arrays.sort", "Arrays.copyOf",
    "Collections.sort", "Collections.unmodifiableList", "Collections.emptyList", "Collections.singletonList",
    "Objects.requireNonNull", "Objects.equals", "Objects.hash", "Optional.of", "Optional.ofNullable",
    "Optional.empty", "Thread.sleep", "Thread.currentThread", "Logger.getLogger", "toString", "equals",
    "hashCode", "getClass", "println", "printf",
};

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    for_each_child(root, [&](TSNode declaration) {
        if (view.kind(declaration) != K("import_declaration")) return;
        // The last scoped name is the imported one: a wildcard's ".*" follows it,
        // and a single-name import has none and names no package.
        std::optional<TSNode> scoped;
        for_each_child(declaration, [&](TSNode c) {
            if (view.kind(c) == K("scoped_identifier")) scoped = c;
        });
        if (!scoped) return;
        if (const auto module = view.text(*scoped)) {
            imports.add(declaration, statement_text(declaration, view.source), *module);
        }
    });
}

void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const std::string by_package = replace_char(record.module, '.', '/') + ".java";
    if (const auto path = context.known(by_package); path && *path != record.file) {
        targets.push_back(*path);
        return;
    }
    // The package path need not match the directory layout: fall back to the
    // class name, which Java ties to the file name.
    std::string_view module = record.module;
    if (module.ends_with('.')) module.remove_suffix(1);
    const auto dot = module.find_last_of('.');
    const std::string_view class_name = dot == std::string_view::npos ? module : module.substr(dot + 1);
    for (const auto path : context.java_files_named(std::string(class_name) + ".java")) {
        if (path != record.file) {
            targets.push_back(path);
            return;
        }
    }
}

constexpr ExtensionRow kExtensions[] = {{"java", tree_sitter_java}};
constexpr GrammarFn kGrammars[] = {tree_sitter_java};

constexpr LanguageTable kJava{
    .name = "Java",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .declarations = kDeclarations,
    .callers = kCallers,
    .calls = kCalls,
    .no_calls_below = kNoCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_java_support() { return make_table_language<kJava>(); }

}  // namespace vantrell
