#pragma once
// A language described as data, and the one walker that reads every such
// description. A table says which extensions and grammars a language has, the
// node kinds its rows name (listed once; rows refer to them by codes that the
// compiler checks against the list), which nodes declare what and where their
// members sit, which nodes own the calls below them, which kinds hold no call,
// the marks every call spans and the builtins. What only one language does
// (naming a callee in a way no row describes, reading imports, the import rule)
// is a function beside its table.
//
// Adding a language is a table and its particular functions; a fact every
// language should record is a column, read here once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "languages/collectors.hpp"
#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/strings.hpp"

namespace vantrell {

// A node kind of a language: its 1-based position in the language's kind list
// (0 for every kind the list does not name).
using KindCode = std::uint16_t;

// The code of `name` in a kind list; a name the list lacks does not compile.
// A language lists its kinds once and names them through a consteval K("...")
// over that list, in its rows and its particular functions alike.
template <std::size_t N>
consteval KindCode kind_code(const std::string_view (&names)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<KindCode>(i + 1);
    }
    throw "the node kind is not in the language's kind list";
}

// The 0-based position of `name` in a field list; likewise checked.
template <std::size_t N>
consteval std::size_t field_position(const std::string_view (&names)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return i;
    }
    throw "the field is not in the language's field list";
}

// What the rules of a language see of one file: the kind map and field ids of
// the tree's grammar, and the source.
struct TreeView {
    const KindMap& kinds;
    const FieldMap& fields;
    std::string_view source;

    KindCode kind(TSNode node) const { return kinds(node); }
    std::optional<std::string_view> text(TSNode node) const { return node_text(node, source); }
    // The child in the field at `position` of the language's field list.
    std::optional<TSNode> field_child(TSNode node, std::size_t position) const {
        const TSNode child = ts_node_child_by_field_id(node, fields[position]);
        if (ts_node_is_null(child)) return std::nullopt;
        return child;
    }
    std::optional<TSNode> first_child_in(TSNode node, const KindSet& set) const {
        return first_child_of(node, kinds, set);
    }
    bool has_child_in(TSNode node, const KindSet& set) const { return has_child_of(node, kinds, set); }
    std::optional<std::string_view> first_child_text_in(TSNode node, const KindSet& set) const {
        return first_child_text(node, source, kinds, set);
    }
};

// How a node's name is read, tried in this order: a name that never varies; a
// particular reader; the child in a field; the first (or last) child of some
// kinds. A rule with none of these names nothing.
struct NameRule {
    static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
    using Reader = std::optional<std::string_view> (*)(TSNode node, const TreeView& view);

    std::string_view fixed = {};
    Reader read = nullptr;
    std::size_t field = kNoField;
    KindSet first = {};
    bool last = false;  // the last child of the `first` kinds instead of the first
};

// The name `rule` reads of `node`: nullopt when the node has none, a nullopt
// inside when the name is not UTF-8.
std::optional<std::optional<std::string_view>> read_name(TSNode node, const NameRule& rule, const TreeView& view);

// The access a declaration gets and whether it is exported.
struct Access {
    Visibility visibility;
    bool exported;
};
// Where a declaration was found: its node, its name and whether a wrapper that
// exports what it holds (TypeScript's export statement) is around it.
struct DeclarationSite {
    TSNode node;
    std::string_view name;
    bool exporting;
};
using AccessReader = Access (*)(const DeclarationSite& site, const TreeView& view);

// Access readers every language may name in its rows.
Access public_access(const DeclarationSite&, const TreeView&);
Access namespace_access(const DeclarationSite&, const TreeView&);
// Public and exported inside an exporting wrapper, private and local elsewhere.
Access access_by_export(const DeclarationSite& site, const TreeView&);

// Access read from a declaration's own children, in the same pass that finds
// its name: the first child of the `from` kinds that names an access decides;
// without one, `otherwise`. A public declaration is exported.
struct ChildAccess {
    using Reader = std::optional<Visibility> (*)(TSNode child, const TreeView& view);
    KindSet from = {};
    Reader read = nullptr;
    Visibility otherwise = Visibility::Private;
};

// Where a declaration's members are declarations too.
enum class Members : std::uint8_t {
    None,       // its body is not searched
    InBodies,   // among the children of its children of the `bodies` kinds
    FirstBody,  // likewise, in the first such child only
    Own,        // among its own children
};

// A node kind that declares a symbol.
struct DeclarationRow {
    using KindReader = SymbolKind (*)(TSNode node, const TreeView& view);

    KindCode kind;
    SymbolKind symbol;
    NameRule name;
    // A reader of its own, or else the access its children give.
    AccessReader access = nullptr;
    ChildAccess child_access = {};
    Members members = Members::None;
    KindSet bodies = {};
    // Inside another declaration: the kind it takes instead, and the name that
    // makes it a constructor.
    std::optional<SymbolKind> as_member = std::nullopt;
    std::string_view constructor = {};
    // It declares only with a child of one of these kinds (when any are given).
    KindSet requires_child = {};
    // The symbol kind read from the node instead of `symbol`.
    KindReader symbol_of = nullptr;
};

// A node kind whose calls below it belong to a caller of its own.
struct CallerRow {
    KindCode kind;
    // A rule that names nothing makes the calls below "<module>" ones, as does
    // a name that is not UTF-8.
    NameRule name = {};
    // A node without a name leaves its calls to the caller around it.
    bool named_only = false;
};

// The callee of a call read from its first child, by that child's kind.
enum class CalleeShape : std::uint8_t {
    Plain,   // the child's text
    Dotted,  // dotted_callee over the `names` kinds
    Split,   // the text split at the last `separator`
};
struct CalleeForm {
    KindCode child;
    CalleeShape shape;
    KindSet names = {};
    std::string_view separator = {};
};

// What a particular callee reader may use besides the tree.
struct CallView {
    const TreeView& tree;
    const StringSet& builtins;
    std::string& scratch;
};

// A node kind that is a call.
struct CallSiteRow {
    using Reader = std::optional<CalleeName> (*)(TSNode call, const CallView& view);

    KindCode kind;
    std::span<const CalleeForm> forms = {};
    // Asked when no form matches the first child.
    Reader read = nullptr;
};

using GrammarFn = const TSLanguage* (*)();

// An extension of the language's files, the grammar that reads them and the
// language name their records carry (the language's own when empty). One the
// registry does not claim is still read with its grammar when asked.
struct ExtensionRow {
    std::string_view extension;
    GrammarFn grammar;
    std::string_view records_as = {};
    bool claimed = true;
};

using ImportReader = void (*)(TSNode root, const TreeView& view, ImportCollector& imports);
using ImportRule = void (*)(const ImportRecord& record, ImportContext& context,
                            std::vector<std::string_view>& targets);

class DeclarationWalk;
// A language whose declarations come out in an order of their own (C++: each
// scope's plain declarations before its classes and namespaces).
using DeclarationOrder = void (*)(TSNode root, DeclarationWalk& walk);
// Records a file's binding facts (collectors.hpp's BindingCollector) from its tree.
using BindingReader = void (*)(TSNode root, const TreeView& view, BindingCollector& facts);

struct LanguageTable {
    std::string_view name;
    // The first row's grammar is the language's grammar.
    std::span<const ExtensionRow> extensions;
    // Every grammar whose trees the rows read; they share the kind names of
    // `kinds` but number them differently.
    std::span<const GrammarFn> grammars;
    std::span<const std::string_view> kinds;
    std::span<const std::string_view> fields = {};

    std::span<const DeclarationRow> declarations = {};
    // Kinds whose children are looked at as if they stood in their place; those
    // of `exporting` also export what they declare.
    std::span<const KindCode> wrappers = {};
    std::span<const KindCode> exporting = {};
    DeclarationOrder order = nullptr;

    std::span<const CallerRow> callers = {};
    std::span<const CallSiteRow> calls = {};
    // Kinds below which no call can be: the calls walk passes them over.
    std::span<const KindCode> no_calls_below = {};
    // The marks of CallFilter; none: every node is looked into.
    std::span<const CallMark> call_marks = {};
    std::span<const std::string_view> builtins = {};
    std::string_view builtin_separator = ".";

    ImportReader imports = nullptr;
    ImportRule import_rule = nullptr;
    BindingReader bindings = nullptr;
    const BindingRules* binding_rules = nullptr;
};

class CompiledLanguage;

// The declarations of one file, read from a table's rows into a collector.
class DeclarationWalk {
public:
    DeclarationWalk(const CompiledLanguage& language, const TreeView& view, SymbolCollector& symbols)
        : language_(language), view_(view), symbols_(symbols) {}
    // The declarations among the children of `scope` (and of the wrappers and
    // bodies the rows open below it), with `parent` as their parent.
    void scope(TSNode scope, std::optional<std::string_view> parent);
    void add(TSNode node, std::string_view name, SymbolKind kind, Access access,
             std::optional<std::string_view> parent) {
        symbols_.add(node, name, kind, access.visibility, access.exported, parent);
    }
    const TreeView& view() const { return view_; }

private:
    // The name of a declaration whose access its children give, and that
    // access, from one pass over its children.
    std::optional<std::optional<std::string_view>> read_head(TSNode node, const DeclarationRow& row,
                                                             Access& access) const;

    const CompiledLanguage& language_;
    const TreeView& view_;
    SymbolCollector& symbols_;
};

// What a table needs at run time, built once, the first time a file of the
// language is read: kind maps and field ids per grammar, the builtin set and
// the roles of every kind code.
class CompiledLanguage {
public:
    explicit CompiledLanguage(const LanguageTable& table);
    CompiledLanguage(const CompiledLanguage&) = delete;
    CompiledLanguage& operator=(const CompiledLanguage&) = delete;

    const LanguageTable& table() const { return table_; }
    const StringSet& builtins() const { return builtins_; }
    std::vector<std::string> unknown_grammar_names() const;
    // What the rules see of a tree (a tree of no grammar of the table matches
    // no kind).
    TreeView view(const TSTree* tree, std::string_view source) const;

    enum class ScopeRole : std::uint8_t { None, Declaration, Wrapper, ExportingWrapper };
    ScopeRole scope_role(KindCode code) const { return scope_roles_[code]; }
    const DeclarationRow& declaration(KindCode code) const { return *declarations_[code]; }

    // One byte per kind code: the calls walk asks it of every node.
    enum class CallRole : std::uint8_t { None, Caller, Call, NoCalls };
    const CallRole* call_roles() const { return call_roles_.data(); }
    const CallerRow& caller(KindCode code) const { return *callers_[code]; }
    const CallSiteRow& call(KindCode code) const { return *calls_[code]; }

private:
    const LanguageTable& table_;
    std::vector<const TSLanguage*> grammars_;
    std::vector<KindMap> kind_maps_;
    std::vector<FieldMap> field_maps_;
    KindMap no_kinds_;
    FieldMap no_fields_;
    StringSet builtins_;
    std::vector<ScopeRole> scope_roles_;
    std::vector<const DeclarationRow*> declarations_;
    std::vector<CallRole> call_roles_;
    std::vector<const CallerRow*> callers_;
    std::vector<const CallSiteRow*> calls_;
};

// The language interface over a table. Its identity comes from the table
// itself; the compiled form is asked for when a file is read.
class TableLanguage final : public LanguageSupport {
public:
    using Compiled = const CompiledLanguage& (*)();
    TableLanguage(const LanguageTable& table, Compiled compiled);

    std::span<const std::string_view> file_extensions() const override { return claimed_; }
    std::string_view display_name() const override { return table_.name; }
    const TSLanguage* grammar() const override;
    const TSLanguage* grammar_for_extension(std::string_view extension) const override;
    std::string_view language_of_extension(std::string_view extension) const override;
    const StringSet& builtin_names() const override { return compiled_().builtins(); }
    std::vector<std::string> unknown_grammar_names() const override { return compiled_().unknown_grammar_names(); }

    std::vector<SymbolRecord> extract_symbols(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<ImportRecord> extract_imports(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    std::vector<CallSiteRecord> extract_calls(const TSTree* tree, std::string_view source,
                                              std::string_view path) const override;
    FileBindings extract_bindings(const TSTree* tree, std::string_view source, std::string_view path,
                                  std::vector<SymbolRecord>& symbols) const override;
    const BindingRules* binding_rules() const override { return table_.bindings ? table_.binding_rules : nullptr; }
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override;

private:
    // The language name the records of a file carry.
    std::string_view records_language(std::string_view path) const;

    const LanguageTable& table_;
    Compiled compiled_;
    std::vector<std::string_view> claimed_;
};

// The compiled form of a table, one for every instance of its language (so
// that they share one builtin set, as the registry's callers expect).
template <const LanguageTable& kTable>
const CompiledLanguage& compiled_language() {
    static const CompiledLanguage compiled(kTable);
    return compiled;
}

template <const LanguageTable& kTable>
std::unique_ptr<LanguageSupport> make_table_language() {
    return std::make_unique<TableLanguage>(kTable, compiled_language<kTable>);
}

}  // namespace vantrell
