// Go: top-level functions, methods, named types and constants, exported when
// their name begins with an upper-case letter; the paths of the import
// declarations; and every call site outside a small set of builtins, owned by
// the named function or method around it (closures are passed over).

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/import_context.hpp"
#include "languages/language_table.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

constexpr std::string_view kKinds[] = {
    "function_declaration", "method_declaration", "type_declaration", "type_spec", "struct_type", "interface_type",
    "const_declaration", "const_spec", "identifier", "field_identifier", "type_identifier", "import_declaration",
    "import_spec", "import_spec_list", "interpreted_string_literal", "interpreted_string_literal_content",
    "call_expression", "selector_expression", "raw_string_literal", "package_clause",
    // What binding reads besides.
    "parameter_list", "parameter_declaration", "variadic_parameter_declaration", "pointer_type", "qualified_type",
    "generic_type", "short_var_declaration", "var_spec", "expression_list", "composite_literal",
    "unary_expression", "field_declaration", "field_declaration_list", "method_elem", "type_elem", "range_clause",
    "package_identifier", "dot", "blank_identifier", "func_literal", "var_declaration",
};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

constexpr std::string_view kFields[] = {
    "name", "type", "receiver", "parameters", "result", "left", "right", "value", "function", "operand", "field",
    "package", "path", "body",
};
consteval std::size_t F(std::string_view name) { return field_position(kFields, name); }

// Go exports a name whose first character is upper-case by the Unicode
// Uppercase property, in any script. That property is the category Lu, which
// RE2's tables know, plus the few Other_Uppercase characters (Roman numerals,
// circled and squared Latin capitals), listed here; the grammar lets Roman
// numerals begin an identifier. ASCII names, nearly all of them, are decided
// without the tables.
bool is_exported(std::string_view name) {
    if (name.empty()) return false;
    const auto first = static_cast<unsigned char>(name.front());
    if (first < 0x80) return first >= 'A' && first <= 'Z';
    static const RE2 upper_initial(
        R"(^[\p{Lu}\x{2160}-\x{216F}\x{24B6}-\x{24CF}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}])");
    return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), upper_initial);
}

Access name_access(const DeclarationSite& site, const TreeView&) {
    const bool exported = is_exported(site.name);
    return {exported ? Visibility::Public : Visibility::Private, exported};
}

// A named type by what it names.
SymbolKind type_kind(TSNode spec, const TreeView& view) {
    if (view.has_child_in(spec, {K("struct_type")})) return SymbolKind::Struct;
    if (view.has_child_in(spec, {K("interface_type")})) return SymbolKind::Interface;
    return SymbolKind::TypeAlias;
}

// A function declaration's name is its first identifier; a method's is its
// first field identifier (the receiver sits inside a parameter list).
constexpr NameRule kFunctionName{.first = {K("identifier")}};
constexpr NameRule kMethodName{.first = {K("field_identifier")}};

constexpr DeclarationRow kDeclarations[] = {
    {.kind = K("function_declaration"), .symbol = SymbolKind::Function, .name = kFunctionName,
     .access = name_access},
    // The receiver's type is not recorded: methods have no parent.
    {.kind = K("method_declaration"), .symbol = SymbolKind::Method, .name = kMethodName, .access = name_access},
    {.kind = K("type_spec"), .symbol = SymbolKind::TypeAlias, .name = {.first = {K("type_identifier")}},
     .access = name_access, .symbol_of = type_kind},
    // const A, B = 1, 2 names only A.
    {.kind = K("const_spec"), .symbol = SymbolKind::Constant, .name = {.first = {K("identifier")}},
     .access = name_access},
};
// Aliases written with "=" are another node kind and declare nothing here.
constexpr KindCode kWrappers[] = {K("type_declaration"), K("const_declaration")};

// Closures are passed over: their calls belong to the function around them.
constexpr CallerRow kCallers[] = {
    {.kind = K("function_declaration"), .name = kFunctionName},
    {.kind = K("method_declaration"), .name = kMethodName},
};
// Function literals, parenthesised and indexed callees have no name.
constexpr CalleeForm kCalleeForms[] = {
    {.child = K("identifier"), .shape = CalleeShape::Plain},
    {.child = K("selector_expression"), .shape = CalleeShape::Dotted,
     .names = {K("identifier"), K("field_identifier")}},
};
constexpr CallSiteRow kCalls[] = {{.kind = K("call_expression"), .forms = kCalleeForms}};
constexpr KindCode kNoCalls[] = {K("interpreted_string_literal"), K("raw_string_literal"), K("import_declaration"),
                                 K("package_clause")};
constexpr CallMark kCallMarks[] = {{"("}};

constexpr std::string_view kBuiltins[] = {
    "fmt.Println", "fmt.Printf", "fmt.Sprintf", "fmt.Fprintf", "fmt.Errorf", "fmt.Print", "log.Println",
    "log.Printf", "log.Fatal", "log.Fatalf", "log.Panic", "log.Panicf", "len", "cap", "make", "new",
    "append", "copy", "delete", "close", "panic", "recover", "print", "println", "errors.New",
    "errors.Is", "errors.As", "errors.Unwrap", "context.Background", "context.TODO",
    "context.WithCancel", "context.WithTimeout", "context.WithValue", "strings.Contains",
    "strings.HasPrefix", "strings.HasSuffix", "strings.Join", "strings.Split", "strings.TrimSpace",
    "strconv.Itoa", "strconv.Atoi", "strconv.FormatInt", "sync.Mutex", "sync.WaitGroup", "time.Now",
    "time.Since", "time.Sleep",
};

// The path of an import spec or of a bare string literal: the content of its
// first interpreted string ("" has none, and names nothing).
std::optional<std::string_view> import_path(TSNode node, const TreeView& view) {
    std::optional<TSNode> literal = node;
    if (view.kind(node) != K("interpreted_string_literal")) {
        literal = view.first_child_in(node, {K("interpreted_string_literal")});
    }
    if (!literal) return std::nullopt;
    return view.first_child_text_in(*literal, {K("interpreted_string_literal_content")});
}

void read_imports(TSNode root, const TreeView& view, ImportCollector& imports) {
    // The statement is built from the path, so an alias, "_" or "." in front of
    // it is not part of it.
    std::string statement;
    const auto add = [&](TSNode node) {
        const auto module = import_path(node, view);
        if (!module) return;
        statement.assign("import \"").append(*module).push_back('"');
        imports.add(node, statement, *module);
    };
    for_each_child(root, [&](TSNode declaration) {
        if (view.kind(declaration) != K("import_declaration")) return;
        for_each_child(declaration, [&](TSNode part) {
            switch (view.kind(part)) {
                case K("import_spec"):
                case K("interpreted_string_literal"):
                    add(part);
                    break;
                case K("import_spec_list"):
                    for_each_child(part, [&](TSNode spec) {
                        if (view.kind(spec) == K("import_spec")) add(spec);
                    });
                    break;
                default:
                    break;
            }
        });
    });
}

// An import path inside the module names a package directory: every .go file
// directly in it is a target.
void resolve_import(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    const auto& root = context.go_module_path();
    if (!root) return;
    const std::string_view module = record.module;
    if (module.find('/') == std::string_view::npos || !module.starts_with(*root)) return;
    std::string_view package_dir = module.substr(root->size());
    if (package_dir.starts_with('/')) package_dir.remove_prefix(1);
    const auto files = context.go_package_files(package_dir);
    targets.insert(targets.end(), files.begin(), files.end());
}

// ---------------------------------------------------------------- binding facts

// The named type a type expression stands for: T, *T, pkg.T, T[K] (a slice,
// map, channel or function type names none).
std::optional<std::string_view> named_type(TSNode type, const TreeView& view) {
    TSNode at = type;
    for (int guard = 0; guard < 8; ++guard) {
        const KindCode kind = view.kind(at);
        if (kind == K("type_identifier") || kind == K("qualified_type")) return view.text(at);
        if (kind == K("pointer_type") && ts_node_named_child_count(at) > 0) {
            at = ts_node_named_child(at, 0);
        } else if (kind == K("generic_type")) {
            const auto inner = view.field_child(at, F("type"));
            if (!inner) return std::nullopt;
            at = *inner;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A chain of plain names joined by selectors ("a.b.c").
std::optional<std::string_view> selector_path(TSNode node, const TreeView& view) {
    TSNode at = node;
    while (view.kind(at) == K("selector_expression")) {
        const auto operand = view.field_child(at, F("operand"));
        if (!operand) return std::nullopt;
        at = *operand;
    }
    if (view.kind(at) != K("identifier")) return std::nullopt;
    const auto text = view.text(node);
    if (!text || text->find_first_of(" \t\r\n/") != std::string_view::npos) return std::nullopt;
    return text;
}

void read_parameter_list(TSNode list, std::uint32_t scope, const TreeView& view, BindingCollector& facts) {
    for_each_child(list, [&](TSNode declaration) {
        const KindCode kind = view.kind(declaration);
        if (kind != K("parameter_declaration") && kind != K("variadic_parameter_declaration")) return;
        const auto type = view.field_child(declaration, F("type"));
        const auto path = type && kind == K("parameter_declaration") ? named_type(*type, view) : std::nullopt;
        for_each_child(declaration, [&](TSNode part) {
            if (view.kind(part) != K("identifier")) return;
            const auto name = view.text(part);
            if (!name) return;
            facts.value(scope, *name, path, false);
        });
    });
}

// The type of what an expression yields, as a type path or a callee path.
struct ValueType {
    std::string_view path;
    bool from_call;
};
std::optional<ValueType> value_type(TSNode value, const TreeView& view) {
    TSNode at = value;
    const KindCode kind = view.kind(at);
    if (kind == K("unary_expression")) {
        const auto operand = view.field_child(at, F("operand"));
        if (!operand || view.kind(*operand) != K("composite_literal")) return std::nullopt;
        at = *operand;
    }
    if (view.kind(at) == K("composite_literal")) {
        const auto type = view.field_child(at, F("type"));
        const auto path = type ? named_type(*type, view) : std::nullopt;
        if (!path) return std::nullopt;
        return ValueType{*path, false};
    }
    if (kind == K("call_expression")) {
        const auto function = view.field_child(at, F("function"));
        const auto path = function ? selector_path(*function, view) : std::nullopt;
        if (!path) return std::nullopt;
        return ValueType{*path, true};
    }
    return std::nullopt;
}

// x := v, var x T = v: one name per value; several names from one call are
// plain locals (the first result's type is the only one a return type gives).
void read_definitions(std::optional<TSNode> names, std::optional<TSNode> type, std::optional<TSNode> values,
                      const TreeView& view, BindingCollector& facts) {
    if (!names) return;
    std::vector<TSNode> lefts;
    if (view.kind(*names) == K("expression_list")) {
        for_each_child(*names, [&](TSNode n) {
            if (ts_node_is_named(n)) lefts.push_back(n);
        });
    } else {
        lefts.push_back(*names);
    }
    std::vector<TSNode> rights;
    if (values) {
        for_each_child(*values, [&](TSNode n) {
            if (ts_node_is_named(n)) rights.push_back(n);
        });
    }
    const auto declared = type ? named_type(*type, view) : std::nullopt;
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        if (view.kind(lefts[i]) != K("identifier")) continue;
        const auto name = view.text(lefts[i]);
        if (!name) continue;
        std::optional<ValueType> vt;
        if (declared) {
            vt = ValueType{*declared, false};
        } else if (rights.size() == lefts.size()) {
            vt = value_type(rights[i], view);
        } else if (i == 0 && rights.size() == 1) {
            vt = value_type(rights[0], view);
        }
        facts.value(facts.scope(), *name, vt ? std::optional(vt->path) : std::nullopt, vt && vt->from_call);
    }
}

void read_var_spec(TSNode spec, const TreeView& view, BindingCollector& facts) {
    // var a, b T: every identifier child is a name.
    const auto type = view.field_child(spec, F("type"));
    const auto values = view.field_child(spec, F("value"));
    std::vector<TSNode> names;
    for_each_child(spec, [&](TSNode n) {
        if (view.kind(n) == K("identifier")) names.push_back(n);
    });
    for (const TSNode n : names) read_definitions(n, type, names.size() == 1 ? values : std::nullopt, view, facts);
}

void read_go_call(TSNode call, const TreeView& view, BindingCollector& facts) {
    const auto function = view.field_child(call, F("function"));
    if (!function) return;
    const KindCode kind = view.kind(*function);
    if (kind == K("identifier")) {
        if (const auto name = view.text(*function)) facts.call(ReceiverForm::None, {}, *name, call);
        return;
    }
    if (kind != K("selector_expression")) return;
    const auto operand = view.field_child(*function, F("operand"));
    const auto field = view.field_child(*function, F("field"));
    const auto callee = field ? view.text(*field) : std::nullopt;
    if (!operand || !callee) return;
    if (const auto path = selector_path(*operand, view)) {
        facts.call(ReceiverForm::Path, *path, *callee, call);
    } else if (view.kind(*operand) == K("call_expression")) {
        const auto inner = view.field_child(*operand, F("function"));
        const auto inner_path = inner ? selector_path(*inner, view) : std::nullopt;
        facts.call(inner_path ? ReceiverForm::Result : ReceiverForm::Opaque, inner_path.value_or(""), *callee, call);
    } else {
        facts.call(ReceiverForm::Opaque, {}, *callee, call);
    }
}

// The local name of an imported package: its alias, else the path's last
// element without a major-version suffix or a "go-" prefix.
std::string_view package_name(std::string_view path) {
    std::string_view last = file_name_of(path);
    if (last.size() > 1 && last.front() == 'v' && last.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        last = file_name_of(parent_dir(path));
    }
    if (const auto dot = last.find(".v"); dot != std::string_view::npos) last = last.substr(0, dot);
    if (last.starts_with("go-")) last.remove_prefix(3);
    if (last.ends_with("-go")) last.remove_suffix(3);
    return last;
}

void read_go_import(TSNode spec, const TreeView& view, BindingCollector& facts) {
    const auto path = import_path(spec, view);
    if (!path) return;
    const auto alias = view.field_child(spec, F("name"));
    if (alias && view.kind(*alias) == K("blank_identifier")) return;
    if (alias && view.kind(*alias) == K("dot")) {
        facts.import({}, *path, {}, spec, true);
        return;
    }
    const auto local = alias ? view.text(*alias) : std::optional<std::string_view>(package_name(*path));
    if (local) facts.import(*local, *path, {}, spec);
}

void read_type_spec(TSNode spec, std::uint32_t index, const TreeView& view, BindingCollector& facts) {
    const auto type = view.field_child(spec, F("type"));
    if (!type) return;
    if (view.kind(*type) == K("struct_type")) {
        const auto list = view.first_child_in(*type, {K("field_declaration_list")});
        if (!list) return;
        for_each_child(*list, [&](TSNode field) {
            if (view.kind(field) != K("field_declaration")) return;
            const auto field_type = view.field_child(field, F("type"));
            const auto path = field_type ? named_type(*field_type, view) : std::nullopt;
            bool named = false;
            for_each_child(field, [&](TSNode part) {
                if (view.kind(part) != K("field_identifier")) return;
                named = true;
                if (const auto name = view.text(part); name && path) facts.type(index, *name, *path, false);
            });
            // An embedded field: its methods and fields are promoted.
            if (!named && path) facts.base(index, *path);
        });
    } else if (view.kind(*type) == K("interface_type")) {
        for_each_child(*type, [&](TSNode element) {
            if (view.kind(element) == K("method_elem")) {
                if (const auto name = view.field_child(element, F("name"))) {
                    if (const auto text = view.text(*name)) facts.member(index, *text);
                }
            } else if (view.kind(element) == K("type_elem") && ts_node_named_child_count(element) == 1) {
                if (const auto path = named_type(ts_node_named_child(element, 0), view)) facts.base(index, *path);
            }
        });
    }
}

void read_function(TSNode node, std::uint32_t index, const TreeView& view, BindingCollector& facts) {
    if (const auto receiver = view.field_child(node, F("receiver"))) {
        // A method's receiver type is its parent, and the receiver a typed local.
        std::optional<std::string_view> type;
        for_each_child(*receiver, [&](TSNode declaration) {
            if (view.kind(declaration) != K("parameter_declaration")) return;
            const auto t = view.field_child(declaration, F("type"));
            if (t) type = named_type(*t, view);
        });
        if (type && type->find('.') == std::string_view::npos) facts.symbol(index).parent.emplace(*type);
        read_parameter_list(*receiver, index, view, facts);
    }
    if (const auto parameters = view.field_child(node, F("parameters"))) read_parameter_list(*parameters, index, view, facts);
    if (const auto result = view.field_child(node, F("result"))) {
        std::optional<std::string_view> type = named_type(*result, view);
        if (!type && view.kind(*result) == K("parameter_list")) {
            // (T, error): the first result.
            if (const auto first = view.first_child_in(*result, {K("parameter_declaration")})) {
                if (const auto t = view.field_child(*first, F("type"))) type = named_type(*t, view);
            }
        }
        if (type) facts.type(index, {}, *type, false);
    }
}

// Closures are not symbols: what they call belongs to the named function
// around them, and their parameters are its locals.
void read_bindings(TSNode root, const TreeView& view, BindingCollector& facts) {
    facts.walk(
        root,
        [&](TSNode node, std::uint32_t depth) {
            switch (view.kind(node)) {
                case K("function_declaration"):
                case K("method_declaration"):
                    if (const auto index = facts.symbol_at(node)) {
                        read_function(node, *index, view, facts);
                        facts.enter(depth, *index);
                    }
                    break;
                case K("type_spec"):
                    if (const auto index = facts.symbol_at(node)) read_type_spec(node, *index, view, facts);
                    return false;
                case K("func_literal"):
                    if (const auto parameters = view.field_child(node, F("parameters"))) {
                        read_parameter_list(*parameters, facts.scope(), view, facts);
                    }
                    break;
                case K("call_expression"):
                    read_go_call(node, view, facts);
                    break;
                case K("short_var_declaration"):
                    read_definitions(view.field_child(node, F("left")), std::nullopt, view.field_child(node, F("right")),
                                     view, facts);
                    break;
                case K("var_spec"):
                    read_var_spec(node, view, facts);
                    break;
                case K("range_clause"):
                    if (const auto left = view.field_child(node, F("left"))) {
                        read_definitions(*left, std::nullopt, std::nullopt, view, facts);
                    }
                    break;
                case K("import_spec"):
                    read_go_import(node, view, facts);
                    return false;
                default:
                    break;
            }
            return true;
        });
}

// Go's predeclared identifiers.
constexpr std::string_view kPredeclared[] = {
    "any", "bool", "byte", "comparable", "complex64", "complex128", "error", "float32", "float64", "int", "int8",
    "int16", "int32", "int64", "rune", "string", "uint", "uint8", "uint16", "uint32", "uint64", "uintptr",
    "append", "cap", "clear", "close", "complex", "copy", "delete", "imag", "len", "make", "max", "min", "new",
    "panic", "print", "println", "real", "recover", "true", "false", "iota", "nil",
};
constexpr BindingRules kBindingRules{.modules = ModuleSystem::GoPackages, .package_scope = true,
                                     .structural_interfaces = true, .predeclared = kPredeclared};

constexpr ExtensionRow kExtensions[] = {{"go", tree_sitter_go}};
constexpr GrammarFn kGrammars[] = {tree_sitter_go};

constexpr LanguageTable kGo{
    .name = "Go",
    .extensions = kExtensions,
    .grammars = kGrammars,
    .kinds = kKinds,
    .fields = kFields,
    .declarations = kDeclarations,
    .wrappers = kWrappers,
    .callers = kCallers,
    .calls = kCalls,
    .no_calls_below = kNoCalls,
    .call_marks = kCallMarks,
    .builtins = kBuiltins,
    .imports = read_imports,
    .import_rule = resolve_import,
    .bindings = read_bindings,
    .binding_rules = &kBindingRules,
};

}  // namespace

std::unique_ptr<LanguageSupport> make_go_support() { return make_table_language<kGo>(); }

}  // namespace vantrell
