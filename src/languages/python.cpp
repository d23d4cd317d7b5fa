// Python: classes, functions and methods with underscore-based visibility, the
// module-level imports, and every call site outside a small set of builtins.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/call_sites.hpp"
#include "languages/mod.hpp"
#include "languages/tree_util.hpp"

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

std::optional<TSNode> child_of_kind(TSNode node, Kind kind) {
    const KindMap& k = kinds();
    return first_child(node, [&](TSNode c) { return k(c) == kind; });
}

// A definition's name is its first identifier child; nullopt when there is none
// or its text is not UTF-8.
std::optional<std::string_view> definition_name(TSNode node, std::string_view source) {
    const auto ident = child_of_kind(node, kIdentifier);
    if (!ident) return std::nullopt;
    return node_text(*ident, source);
}

class PythonSupport final : public LanguageSupport {
public:
    std::span<const std::string_view> file_extensions() const override { return extensions_; }
    std::string_view display_name() const override { return "Python"; }
    const TSLanguage* grammar() const override { return tree_sitter_python(); }
    const StringSet& builtin_names() const override { return python_builtins(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;

private:
    static constexpr std::string_view extensions_[] = {"py"};
};

std::vector<SymbolRecord> PythonSupport::extract_symbols(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    std::vector<SymbolRecord> out;
    if (tree == nullptr) return out;
    const KindMap& k = kinds();

    // One frame per node whose children are being visited. A body's children are
    // definitions in the scope of `parent`; a class's own children matter only
    // through its blocks, whose children form the class body.
    struct Frame {
        bool class_parts;
        std::optional<std::string> parent;
    };
    std::vector<Frame> frames;

    auto add = [&](TSNode node, std::string_view name, SymbolKind kind, Visibility visibility, bool exported,
                   const std::optional<std::string>& parent) {
        SymbolRecord r;
        r.id = pending_id(out.size());
        r.name = std::string(name);
        r.kind = kind;
        r.file = std::string(path);
        r.line = node_line(node);
        r.visibility = visibility;
        r.exported = exported;
        r.parent = parent;
        r.language = std::string("Python");
        out.push_back(std::move(r));
    };

    walk_tree(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            if (depth == 0) {
                frames.push_back(Frame{false, std::nullopt});
                return true;
            }
            const Frame& frame = frames.back();
            const std::uint16_t kind = k(node);
            if (frame.class_parts) {
                if (kind != kBlock) return false;
                frames.push_back(Frame{false, frame.parent});
                return true;
            }
            switch (kind) {
                case kClassDefinition: {
                    const auto name = definition_name(node, source);
                    if (!name) return false;
                    add(node, *name, SymbolKind::Class, Visibility::Public, !name->starts_with('_'), frame.parent);
                    frames.push_back(Frame{true, std::string(*name)});
                    return true;
                }
                case kFunctionDefinition: {
                    const auto name = definition_name(node, source);
                    if (!name) return false;
                    const SymbolKind sk = !frame.parent       ? SymbolKind::Function
                                          : *name == "__init__" ? SymbolKind::Constructor
                                                                : SymbolKind::Method;
                    const bool underscore = name->starts_with('_');
                    const Visibility vis =
                        underscore && !name->starts_with("__") ? Visibility::Private : Visibility::Public;
                    add(node, *name, sk, vis, !underscore, frame.parent);
                    // Nested functions are deliberately not definitions of the module.
                    return false;
                }
                case kDecoratedDefinition: {
                    const bool wraps_definition = first_child(node, [&](TSNode c) {
                                                      const auto ck = k(c);
                                                      return ck == kClassDefinition || ck == kFunctionDefinition;
                                                  }).has_value();
                    if (!wraps_definition) return false;
                    frames.push_back(Frame{false, frame.parent});
                    return true;
                }
                default:
                    return false;
            }
        },
        [&](TSNode, std::uint32_t depth) {
            if (frames.size() > depth) frames.pop_back();
        });
    return out;
}

std::vector<ImportRecord> PythonSupport::extract_imports(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    std::vector<ImportRecord> out;
    if (tree == nullptr) return out;
    const KindMap& k = kinds();

    auto add = [&](TSNode statement, std::string_view module) {
        ImportRecord r;
        r.file = std::string(path);
        r.statement = std::string(node_text(statement, source).value_or(std::string_view{}));
        r.module = std::string(module);
        r.line = node_line(statement);
        out.push_back(std::move(r));
    };

    for_each_child(ts_tree_root_node(tree), [&](TSNode child) {
        switch (k(child)) {
            case kImportStatement:
                for_each_child(child, [&](TSNode part) {
                    if (k(part) != kDottedName) return;
                    if (const auto module = node_text(part, source)) add(child, *module);
                });
                break;
            case kImportFromStatement: {
                const auto from = first_child(child, [&](TSNode c) {
                    const auto ck = k(c);
                    return ck == kDottedName || ck == kRelativeImport;
                });
                if (!from) break;
                if (const auto module = node_text(*from, source)) add(child, *module);
                break;
            }
            default:
                break;
        }
    });
    return out;
}

std::vector<CallSiteRecord> PythonSupport::extract_calls(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const KindMap& k = kinds();
    CallSiteCollector calls(path, python_builtins());
    std::vector<std::string_view> idents;

    walk_tree(
        ts_tree_root_node(tree),
        [&](TSNode node, std::uint32_t depth) {
            const std::uint16_t kind = k(node);
            if (kind == kFunctionDefinition) {
                if (const auto ident = child_of_kind(node, kIdentifier)) {
                    calls.enter_caller(depth, node_text(*ident, source));
                }
                return true;
            }
            if (kind != kCall) return true;

            const auto callee_expr = first_child(node, [](TSNode) { return true; });
            if (!callee_expr) return true;
            std::string_view callee;
            std::optional<std::string_view> qualifier;
            const std::uint16_t fkind = k(*callee_expr);
            if (fkind == kIdentifier) {
                const auto text = node_text(*callee_expr, source);
                if (!text) return true;
                callee = *text;
            } else if (fkind == kAttribute) {
                idents.clear();
                for_each_child(*callee_expr, [&](TSNode c) {
                    if (k(c) != kIdentifier) return;
                    if (const auto text = node_text(c, source)) idents.push_back(*text);
                });
                if (idents.empty()) return true;
                callee = idents.back();
                if (idents.size() >= 2) qualifier = idents[idents.size() - 2];
            } else {
                return true;
            }

            calls.add(callee, qualifier, node_line(node));
            return true;
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
    return calls.take();
}

}  // namespace

std::unique_ptr<LanguageSupport> make_python_support() { return std::make_unique<PythonSupport>(); }

}  // namespace vantrell
