// Python: classes, functions and methods with underscore-based visibility, the
// module-level imports, and every call site outside a small set of builtins.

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
    kModule,
    kClassDefinition,
    kFunctionDefinition,
    kDecoratedDefinition,
    kBlock,
    kIdentifier,
    kCall,
    kAttribute,
    kImportStatement,
    kImportFromStatement,
    kDottedName,
    kRelativeImport,
};

// Order matches the Kind enumeration above (codes are 1-based positions).
const KindMap& kinds() {
    static const KindMap map(tree_sitter_python(),
                             {"module", "class_definition", "function_definition", "decorated_definition", "block",
                              "identifier", "call", "attribute", "import_statement", "import_from_statement",
                              "dotted_name", "relative_import"});
    return map;
}

const StringSet& python_builtins() {
    static const StringSet names{
        "print", "len", "range", "enumerate", "zip", "map", "filter", "sorted", "reversed", "list",
        "dict", "set", "tuple", "str", "int", "float", "bool", "bytes", "type", "isinstance",
        "issubclass", "getattr", "setattr", "hasattr", "delattr", "callable", "super", "property",
        "staticmethod", "classmethod", "open", "input", "format", "repr", "hash", "id", "abs", "min",
        "max", "sum", "round", "pow", "divmod", "all", "any", "iter", "next", "ord", "chr", "hex",
        "oct", "bin", "vars", "dir", "globals", "locals", "ValueError", "TypeError", "KeyError",
        "IndexError", "RuntimeError", "AttributeError", "Exception", "logging.getLogger", "logging.info",
        "logging.debug", "logging.warning", "logging.error", "logging.critical", "os.path.join",
        "os.path.exists", "os.path.dirname", "json.loads", "json.dumps",
    };
    return names;
}

constexpr std::string_view kLanguage = "Python";

// A definition's name is its first identifier child.
std::optional<std::string_view> definition_name(TSNode node, std::string_view source) {
    return first_child_text(node, source, kinds(), {kIdentifier});
}

class PythonSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return kExtensions; }
    std::string_view display_name() const override { return kLanguage; }
    const TSLanguage* grammar() const override { return tree_sitter_python(); }
    const StringSet& builtin_names() const override { return python_builtins(); }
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
    static constexpr std::string_view kExtensions[] = {"py"};
};

std::vector<SymbolRecord> PythonSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    SymbolCollector symbols(path, kLanguage);

    // A body's children are definitions in the scope of `parent`; a class's own
    // children matter only through its blocks, whose children form the class body.
    struct Frame {
        bool class_parts;
        std::optional<std::string_view> parent;
    };
    walk_scopes(ts_tree_root_node(tree), Frame{false, std::nullopt},
                [&](TSNode node, const Frame& frame) -> std::optional<Frame> {
                    const std::uint16_t kind = k(node);
                    if (frame.class_parts) {
                        if (kind != kBlock) return std::nullopt;
                        return Frame{false, frame.parent};
                    }
                    switch (kind) {
                        case kClassDefinition: {
                            const auto name = definition_name(node, source);
                            if (!name) return std::nullopt;
                            symbols.add(node, *name, SymbolKind::Class, Visibility::Public, !name->starts_with('_'),
                                        frame.parent);
                            return Frame{true, *name};
                        }
                        case kFunctionDefinition: {
                            const auto name = definition_name(node, source);
                            if (!name) return std::nullopt;
                            const SymbolKind sk = !frame.parent       ? SymbolKind::Function
                                                  : *name == "__init__" ? SymbolKind::Constructor
                                                                        : SymbolKind::Method;
                            const bool underscore = name->starts_with('_');
                            const Visibility vis =
                                underscore && !name->starts_with("__") ? Visibility::Private : Visibility::Public;
                            symbols.add(node, *name, sk, vis, !underscore, frame.parent);
                            // Nested functions are deliberately not definitions of the module.
                            return std::nullopt;
                        }
                        case kDecoratedDefinition:
                            if (!has_child_of(node, k, {kClassDefinition, kFunctionDefinition})) return std::nullopt;
                            return Frame{false, frame.parent};
                        default:
                            return std::nullopt;
                    }
                });
    return symbols.take();
}

std::vector<ImportRecord> PythonSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    ImportCollector imports(path);
    for_each_child(ts_tree_root_node(tree), [&](TSNode statement) {
        switch (k(statement)) {
            case kImportStatement:
                // Aliased imports (import numpy as np) are another child kind and stay out.
                for_each_child(statement, [&](TSNode part) {
                    if (k(part) != kDottedName) return;
                    if (const auto module = node_text(part, source)) {
                        imports.add(statement, text_or_empty(statement, source), *module);
                    }
                });
                break;
            case kImportFromStatement:
                if (const auto module = first_child_text(statement, source, k, {kDottedName, kRelativeImport})) {
                    imports.add(statement, text_or_empty(statement, source), *module);
                }
                break;
            default:
                break;
        }
    });
    return imports.take();
}

std::vector<CallSiteRecord> PythonSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    CallSiteCollector calls(path, python_builtins());
    CallFilter filter(source);
    walk_inner_nodes(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            if (!filter.may_hold_call(node)) return false;
            const std::uint16_t kind = k(node);
            if (kind == kFunctionDefinition) {
                if (const auto ident = first_child_of(node, k, {kIdentifier})) {
                    calls.enter_caller(depth, node_text(*ident, source));
                }
                return true;
            }
            if (kind != kCall || ts_node_child_count(node) == 0) return true;
            const TSNode called = ts_node_child(node, 0);
            const std::uint16_t called_kind = k(called);
            if (called_kind == kIdentifier) {
                if (const auto name = node_text(called, source)) calls.add(node, *name, std::nullopt);
            } else if (called_kind == kAttribute) {
                if (const auto name = dotted_callee(called, source, k, {kIdentifier})) calls.add(node, *name);
            }
            return true;
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
    return calls.take();
}

// Absolute modules from the repository root, relative ones from the importing
// file's package; a module may be a file or a package's __init__.py.
void PythonSupport::resolve_import(const ImportRecord& record, ImportContext& context,
                                   std::vector<std::string_view>& targets) const {
    const std::string_view module = record.module;
    if (!module.starts_with('.')) {
        const std::string base = replace_char(module, '.', '/');
        context.add_first_known({base + ".py", base + "/__init__.py"}, targets);
        return;
    }
    std::size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    std::string_view package = parent_dir(record.file);
    for (std::size_t up = 1; up < dots; ++up) package = parent_dir(package);
    const std::string_view rest = module.substr(dots);
    if (rest.empty()) {
        if (!package.empty()) context.add_first_known({std::string(package) + "/__init__.py"}, targets);
        return;
    }
    const std::string base = join_dir(package, replace_char(rest, '.', '/'));
    context.add_first_known({base + ".py", base + "/__init__.py"}, targets);
}

}  // namespace

std::unique_ptr<LanguageSupport> make_python_support() { return std::make_unique<PythonSupport>(); }

}  // namespace vantrell
