// Java: type declarations, methods and constructors with their access modifiers,
// the file's import declarations, and method calls and object creations outside
// a small set of well-known JDK methods.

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
    kProgram,
    kClassDeclaration,
    kInterfaceDeclaration,
    kEnumDeclaration,
    kRecordDeclaration,
    kAnnotationTypeDeclaration,
    kMethodDeclaration,
    kConstructorDeclaration,
    kClassBody,
    kInterfaceBody,
    kEnumBody,
    kIdentifier,
    kTypeIdentifier,
    kFieldAccess,
    kMethodInvocation,
    kObjectCreationExpression,
    kNew,
    // Parts that hold no call in code that compiles: package and import names,
    // modifiers with their annotations (whose arguments are constant
    // expressions), parameter lists and types. Contiguous, so that one range
    // test tells them.
    kModifiers,
    kImportDeclaration,
    kScopedIdentifier,
    kPackageDeclaration,
    kMarkerAnnotation,
    kAnnotation,
    kFormalParameters,
    kTypeArguments,
    kTypeParameters,
    kGenericType,
    kScopedTypeIdentifier,
    kArrayType,
    kThrows,
    kSuperclass,
    kSuperInterfaces,
    kExtendsInterfaces,
    kPermits,
};
constexpr bool holds_no_call(std::uint16_t kind) { return kind >= kModifiers && kind <= kPermits; }

// Order matches the Kind enumeration above (codes are 1-based positions).
const KindMap& kinds() {
    static const KindMap map(tree_sitter_java(),
                             {"program", "class_declaration", "interface_declaration", "enum_declaration",
                              "record_declaration", "annotation_type_declaration", "method_declaration",
                              "constructor_declaration", "class_body", "interface_body", "enum_body", "identifier",
                              "type_identifier", "field_access", "method_invocation", "object_creation_expression",
                              "new", "modifiers", "import_declaration", "scoped_identifier",
                              "package_declaration", "marker_annotation", "annotation", "formal_parameters",
                              "type_arguments", "type_parameters", "generic_type", "scoped_type_identifier",
                              "array_type", "throws", "superclass", "super_interfaces", "extends_interfaces",
                              "permits"});
    return map;
}

const StringSet& java_builtins() {
    static const StringSet names{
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
    return names;
}

constexpr std::string_view kLanguage = "Java";

// The kind a declaration node gives, and whether its body holds members that
// are declarations of the file too.
struct Declaration {
    SymbolKind kind;
    bool has_members;
};
std::optional<Declaration> declaration_of(std::uint16_t kind) {
    switch (kind) {
        case kClassDeclaration: return Declaration{SymbolKind::Class, true};
        case kInterfaceDeclaration: return Declaration{SymbolKind::Interface, true};
        case kEnumDeclaration: return Declaration{SymbolKind::Enum, true};
        case kRecordDeclaration: return Declaration{SymbolKind::Record, false};
        case kAnnotationTypeDeclaration: return Declaration{SymbolKind::Annotation, false};
        case kMethodDeclaration: return Declaration{SymbolKind::Method, false};
        case kConstructorDeclaration: return Declaration{SymbolKind::Constructor, false};
        default: return std::nullopt;
    }
}

// A declaration's name is its first identifier child.
std::optional<std::string_view> declaration_name(TSNode node, std::string_view source) {
    return first_child_text(node, source, kinds(), {kIdentifier});
}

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

// What a symbol takes from its declaration's children, in one pass: the name
// (nullopt when missing or not UTF-8) and the access, package-private unless
// its modifiers say otherwise.
struct DeclarationHead {
    std::optional<std::string_view> name;
    Visibility visibility = Visibility::Internal;
};
DeclarationHead declaration_head(TSNode declaration, std::string_view source) {
    const KindMap& k = kinds();
    DeclarationHead head;
    bool named = false;
    bool accessed = false;
    for_each_child(declaration, [&](TSNode child) {
        const std::uint16_t kind = k(child);
        if (kind == kIdentifier && !named) {
            named = true;
            head.name = node_text(child, source);
        } else if (kind == kModifiers && !accessed) {
            if (const auto access = modifier_access(child, source)) {
                head.visibility = *access;
                accessed = true;
            }
        }
        return !(named && accessed);
    });
    return head;
}

class JavaSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_java(); }
    const StringSet& builtin_names() const override { return java_builtins(); }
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
    static constexpr std::string_view kExtensions[] = {"java"};
};

std::vector<SymbolRecord> JavaSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                       std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    SymbolCollector symbols(path, kLanguage);

    // The file and type bodies hold declarations in the scope of `parent`; a type
    // declaration's own children matter only through its bodies.
    struct Frame {
        bool type_parts;
        std::optional<std::string_view> parent;
    };
    walk_scopes(ts_tree_root_node(tree), Frame{false, std::nullopt},
                [&](TSNode node, const Frame& frame) -> std::optional<Frame> {
                    const std::uint16_t kind = k(node);
                    if (frame.type_parts) {
                        if (!kind_in(kind, {kClassBody, kInterfaceBody, kEnumBody})) return std::nullopt;
                        return Frame{false, frame.parent};
                    }
                    const auto declaration = declaration_of(kind);
                    if (!declaration) return std::nullopt;
                    const DeclarationHead head = declaration_head(node, source);
                    if (!head.name) return std::nullopt;
                    symbols.add(node, *head.name, declaration->kind, head.visibility,
                                head.visibility == Visibility::Public, frame.parent);
                    // Local, anonymous and record-body classes and the members after
                    // an enum's constants are not declarations of the file.
                    if (!declaration->has_members) return std::nullopt;
                    return Frame{true, *head.name};
                });
    return symbols.take();
}

std::vector<ImportRecord> JavaSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                       std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    ImportCollector imports(path);
    for_each_child(ts_tree_root_node(tree), [&](TSNode declaration) {
        if (k(declaration) != kImportDeclaration) return;
        // The last scoped name is the imported one: a wildcard's ".*" follows it,
        // and a single-name import has none and names no package.
        std::optional<TSNode> scoped;
        for_each_child(declaration, [&](TSNode c) {
            if (k(c) == kScopedIdentifier) scoped = c;
        });
        if (!scoped) return;
        if (const auto module = node_text(*scoped, source)) {
            imports.add(declaration, statement_text(declaration, source), *module);
        }
    });
    return imports.take();
}

// The class a creation names: the first plain name after "new", so that the
// outer instance of outer.new Inner() is not taken for it. Generic and
// package-qualified types have none.
std::optional<std::string_view> created_class(TSNode creation, std::string_view source) {
    const KindMap& k = kinds();
    bool after_new = false;
    std::optional<TSNode> type;
    for_each_child(creation, [&](TSNode c) {
        const std::uint16_t kind = k(c);
        if (kind == kNew) {
            after_new = true;
        } else if (after_new && (kind == kIdentifier || kind == kTypeIdentifier)) {
            type = c;
            return false;
        }
        return true;
    });
    if (!type) return std::nullopt;
    return node_text(*type, source);
}

std::vector<CallSiteRecord> JavaSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                       std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    CallSiteCollector calls(path, java_builtins());
    CallFilter filter(source);
    walk_inner_nodes(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            const std::uint16_t kind = k(node);
            switch (kind) {
                case kMethodDeclaration:
                case kConstructorDeclaration:
                    calls.enter_caller(depth, declaration_name(node, source));
                    break;
                case kMethodInvocation: {
                    // The name is the last plain name or field access among the
                    // children, the qualifier the one before (a call result, "this"
                    // or "super" qualifies nothing). Calls nested in the receiver
                    // come after this one.
                    std::optional<std::string_view> name;
                    std::optional<std::string_view> qualifier;
                    for_each_child(node, [&](TSNode child) {
                        const std::uint16_t child_kind = k(child);
                        if (child_kind != kIdentifier && child_kind != kFieldAccess) return;
                        if (const auto text = node_text(child, source)) {
                            qualifier = name;
                            name = text;
                        }
                    });
                    if (name) calls.add(node, *name, qualifier);
                    break;
                }
                case kObjectCreationExpression:
                    if (const auto type = created_class(node, source)) calls.add(node, *type, std::nullopt);
                    break;
                default:
                    if (holds_no_call(kind)) return false;
                    break;
            }
            // Every invocation and creation has its argument list.
            return filter.may_hold_call(node);
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
    return calls.take();
}

void JavaSupport::resolve_import(const ImportRecord& record, ImportContext& context,
                                 std::vector<std::string_view>& targets) const {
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

}  // namespace

std::unique_ptr<LanguageSupport> make_java_support() { return std::make_unique<JavaSupport>(); }

}  // namespace vantrell
