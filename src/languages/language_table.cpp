/*
 * Turns a LanguageTable into lookup data and uses that data to read symbols, calls, imports and
 * bindings from a file's tree. CompiledLanguage is built once per table. It holds a kind map and
 * field map for each grammar, and one role slot per kind code, so the walkers can find a node's
 * row with a single index. DeclarationWalk and walk_calls read those rows while walking the tree.
 * They pass what they find to the collectors from collectors.hpp. TableLanguage puts the whole
 * thing behind LanguageSupport, and asks for the compiled form only when a file is read.
 */
#include "languages/language_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantrell {

// Public and exported, whatever the declaration site.
Access public_access(const DeclarationSite&, const TreeView&) { return {Visibility::Public, true}; }

// Exported, but with no visibility of its own.
Access namespace_access(const DeclarationSite&, const TreeView&) { return {Visibility::Unknown, true}; }

// `exporting` comes from the walk's frame, so it is true only below an exporting wrapper.
Access access_by_export(const DeclarationSite& site, const TreeView&) {
    return site.exporting ? Access{Visibility::Public, true} : Access{Visibility::Private, false};
}

// Only a reference to the table is stored, so the table must outlive this object; the constructor
// throws std::logic_error on a table that gives one kind two roles.
CompiledLanguage::CompiledLanguage(const LanguageTable& table)
    : table_(table),
      no_kinds_(nullptr, std::span<const std::string_view>{}),
      // A tree of no grammar of the table reads field ids of 0, which no child has.
      no_fields_(nullptr, table.fields) {
    // Each grammar function is called once, here, and its kind and field maps are stored at the
    // same index as the grammar, which is how view() pairs them later.
    for (const GrammarFn grammar_of : table.grammars) {
        grammars_.push_back(grammar_of());
        kind_maps_.emplace_back(grammars_.back(), table.kinds);
        field_maps_.emplace_back(grammars_.back(), table.fields);
    }
    for (const auto name : table.builtins) builtins_.emplace(name);

    // The rows are constant: a kind with two roles is a mistake in a table,
    // found the first time the language reads a file.
    const std::size_t codes = table.kinds.size() + 1;
    scope_roles_.assign(codes, ScopeRole::None);
    declarations_.assign(codes, nullptr);
    call_roles_.assign(codes, CallRole::None);
    callers_.assign(codes, nullptr);
    calls_.assign(codes, nullptr);
    // Rejects code 0 (a kind the list does not name), codes past the list and a second claim; so a
    // kind listed as both a declaration and a wrapper fails at the later loop.
    const auto claim_scope = [&](KindCode code, ScopeRole role) {
        if (code == 0 || code >= codes || scope_roles_[code] != ScopeRole::None) {
            throw std::logic_error("a node kind with two declaration roles in the table of " + std::string(table.name));
        }
        scope_roles_[code] = role;
    };
    for (const auto& row : table.declarations) {
        claim_scope(row.kind, ScopeRole::Declaration);
        declarations_[row.kind] = &row;
    }
    for (const KindCode code : table.wrappers) claim_scope(code, ScopeRole::Wrapper);
    for (const KindCode code : table.exporting) claim_scope(code, ScopeRole::ExportingWrapper);
    // Call roles live apart from scope roles, so one kind may be both a declaration and a caller.
    const auto claim_call = [&](KindCode code, CallRole role) {
        if (code == 0 || code >= codes || call_roles_[code] != CallRole::None) {
            throw std::logic_error("a node kind with two call roles in the table of " + std::string(table.name));
        }
        call_roles_[code] = role;
    };
    for (const auto& row : table.callers) {
        claim_call(row.kind, CallRole::Caller);
        callers_[row.kind] = &row;
    }
    for (const auto& row : table.calls) {
        claim_call(row.kind, CallRole::Call);
        calls_[row.kind] = &row;
    }
    for (const KindCode code : table.no_calls_below) claim_call(code, CallRole::NoCalls);
}

// Returns the kind names first and then the field names.
std::vector<std::string> CompiledLanguage::unknown_grammar_names() const {
    // A name only some grammars of the table have is there by design.
    const auto everywhere = [&](const auto& maps) {
        std::vector<std::string> out;
        if (maps.empty()) return out;
        for (const auto& name : maps.front().missing()) {
            const bool all = std::all_of(maps.begin() + 1, maps.end(), [&](const auto& map) {
                return std::find(map.missing().begin(), map.missing().end(), name) != map.missing().end();
            });
            if (all) out.push_back(name);
        }
        return out;
    };
    std::vector<std::string> out = everywhere(kind_maps_);
    const std::vector<std::string> fields = everywhere(field_maps_);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

// Grammars are matched by pointer equality with the tree's language, in table order, so the first
// matching grammar's maps are used.
TreeView CompiledLanguage::view(const TSTree* tree, std::string_view source) const {
    const TSLanguage* language = ts_tree_language(tree);
    for (std::size_t i = 0; i < grammars_.size(); ++i) {
        if (grammars_[i] == language) return TreeView{kind_maps_[i], field_maps_[i], source};
    }
    // Returns the empty maps, whose kinds are all None roles, so every walk finds nothing in such
    // a tree.
    return TreeView{no_kinds_, no_fields_, source};
}

// ---------------------------------------------------------------- declarations

std::optional<std::optional<std::string_view>> read_name(TSNode node, const NameRule& rule, const TreeView& view) {
    using Name = std::optional<std::optional<std::string_view>>;
    // Once one source of a name applies, the later ones are not tried, except that a field with no
    // child falls through to the `first` kinds.
    if (!rule.fixed.empty()) return Name(std::in_place, rule.fixed);
    if (rule.read) return Name(std::in_place, rule.read(node, view));
    if (rule.field != NameRule::kNoField) {
        if (const auto child = view.field_child(node, rule.field)) return Name(std::in_place, view.text(*child));
    }
    // A rule with no kinds to search names nothing, so the outer optional is empty.
    if (rule.first.empty()) return std::nullopt;
    std::optional<TSNode> found;
    // Goes over every child and keeps overwriting `found`, so the last matching child wins.
    if (rule.last) {
        for_each_child(node, [&](TSNode child) {
            if (rule.first.contains(view.kind(child))) found = child;
        });
    } else {
        found = view.first_child_in(node, rule.first);
    }
    if (!found) return std::nullopt;
    return Name(std::in_place, view.text(*found));
}

// Differs from read_name in that it finds the name and the access in one pass over the children.
std::optional<std::optional<std::string_view>> DeclarationWalk::read_head(TSNode node, const DeclarationRow& row,
                                                                           Access& access) const {
    using Name = std::optional<std::optional<std::string_view>>;
    const NameRule& rule = row.name;
    const ChildAccess& from = row.child_access;
    Name name;
    bool name_from_children = false;
    // These rules are read by read_name; the access pass below still runs if the row has `from`
    // kinds.
    if (!rule.fixed.empty() || rule.read || rule.last) {
        name = read_name(node, rule, view_);
    } else if (const auto child = rule.field == NameRule::kNoField ? std::nullopt : view_.field_child(node, rule.field)) {
        name.emplace(view_.text(*child));
    } else {
        // A missing field child falls back to the `first` kinds, as in read_name.
        name_from_children = !rule.first.empty();
    }
    std::optional<Visibility> visibility;
    bool access_open = !from.from.empty();
    if (name_from_children || access_open) {
        for_each_child(node, [&](TSNode child) {
            const KindCode kind = view_.kind(child);
            if (name_from_children && rule.first.contains(kind)) {
                name.emplace(view_.text(child));
                name_from_children = false;
            }
            if (access_open && from.from.contains(kind)) {
                visibility = from.read(child, view_);
                access_open = !visibility.has_value();
            }
            // Reports false once both the name and the access are settled, so the pass needs
            // nothing more.
            return name_from_children || access_open;
        });
    }
    const Visibility decided = visibility.value_or(from.otherwise);
    // Exported exactly when the decided visibility is Public; with no deciding child, `otherwise`
    // applies (Private unless the row says so).
    access = Access{decided, decided == Visibility::Public};
    return name;
}

// Each node is handed to the callback with its parent's frame; a returned frame is the one its
// children are looked at with, and nullopt leaves them out.
void DeclarationWalk::scope(TSNode scope, std::optional<std::string_view> parent) {
    using Role = CompiledLanguage::ScopeRole;
    // A frame either looks at declarations (`body_of` null) or, for an open
    // declaration whose members sit in bodies, at its children for those bodies.
    struct Frame {
        const DeclarationRow* body_of;
        std::optional<std::string_view> parent;
        bool exporting;
        bool body_seen;
    };
    walk_scopes(scope, Frame{nullptr, parent, false, false}, [&](TSNode node, Frame& frame) -> std::optional<Frame> {
        const KindCode kind = view_.kind(node);
        if (frame.body_of != nullptr) {
            const DeclarationRow& open = *frame.body_of;
            // body_seen is set on the declaration's own frame, which is passed by reference, so
            // with FirstBody only the first body child opens and later ones are skipped.
            if (!open.bodies.contains(kind) || frame.body_seen) return std::nullopt;
            if (open.members == Members::FirstBody) frame.body_seen = true;
            return Frame{nullptr, frame.parent, false, false};
        }
        switch (language_.scope_role(kind)) {
            case Role::None:
                return std::nullopt;
            case Role::Wrapper:
                // A plain wrapper passes on the export state around it, so a wrapper inside an
                // exporting wrapper still exports.
                return Frame{nullptr, frame.parent, frame.exporting, false};
            case Role::ExportingWrapper:
                return Frame{nullptr, frame.parent, true, false};
            case Role::Declaration:
                break;
        }
        const DeclarationRow& row = language_.declaration(kind);
        Access access{Visibility::Unknown, false};
        // A row with its own access reader gets only its name here; its access comes after the
        // name and required-child checks.
        const auto named = row.access ? read_name(node, row.name, view_) : read_head(node, row, access);
        // No name, or a name that is not UTF-8, yields no symbol, and the node's members are not
        // searched.
        if (!named || !*named) return std::nullopt;
        const std::string_view declared = **named;
        if (!row.requires_child.empty() && !view_.has_child_in(node, row.requires_child)) return std::nullopt;
        // Overwrites the Unknown access set above, which is what rows with a reader would
        // otherwise keep.
        if (row.access) access = row.access(DeclarationSite{node, declared, frame.exporting}, view_);
        SymbolKind symbol = row.symbol_of ? row.symbol_of(node, view_) : row.symbol;
        if (frame.parent) {
            if (row.as_member) symbol = *row.as_member;
            // Checked after as_member, so a member named like the row's constructor becomes a
            // Constructor even when as_member is set.
            if (!row.constructor.empty() && declared == row.constructor) symbol = SymbolKind::Constructor;
        }
        add(node, declared, symbol, access, frame.parent);
        switch (row.members) {
            case Members::None:
                return std::nullopt;
            case Members::InBodies:
            case Members::FirstBody:
                // Members get this declaration's name as parent and start unexported, whatever
                // wrapper surrounds the declaration.
                return Frame{&row, declared, false, false};
            case Members::Own:
                return Frame{nullptr, declared, false, false};
        }
        return std::nullopt;
    });
}

// ---------------------------------------------------------------- calls

namespace {

// Inlined: the calls walk's hot path for most languages.
[[gnu::always_inline]] inline std::optional<CalleeName> callee_by_form(TSNode call, std::span<const CalleeForm> forms, const TreeView& view,
                                         bool& matched) {
    // Reset first, so the caller can tell "no form fits" from "a form fit but gave no callee".
    matched = false;
    // Only the first child is looked at. Forms are tried in order, and the first whose kind
    // matches the child decides.
    if (forms.empty() || ts_node_child_count(call) == 0) return std::nullopt;
    const TSNode first = ts_node_child(call, 0);
    const KindCode kind = view.kind(first);
    for (const auto& form : forms) {
        if (form.child != kind) continue;
        matched = true;
        if (form.shape == CalleeShape::Dotted) return dotted_callee(first, view.source, view.kinds, form.names);
        const auto text = view.text(first);
        // Text that is not UTF-8 gives no callee, and `matched` stays true, so the row's reader is
        // not asked.
        if (!text) return std::nullopt;
        if (form.shape == CalleeShape::Plain) return CalleeName{*text, std::nullopt};
        const auto split = text->rfind(form.separator);
        if (split == std::string_view::npos) return CalleeName{*text, std::nullopt};
        // With separator "::" and text "a::b::c", rfind gives 4, so the name is "c" and the
        // qualifier "a::b".
        return CalleeName{text->substr(split + form.separator.size()), text->substr(0, split)};
    }
    return std::nullopt;
}

// One walk over the inner nodes; `kFiltered` when the table has call marks.
template <bool kFiltered>
void walk_calls(const CompiledLanguage& language, TSNode root, const TreeView& view, CallSiteCollector& calls,
                const CallView& call_view) {
    using Role = CompiledLanguage::CallRole;
    // The filter exists only in the filtered instantiation, which is built for tables that have
    // call marks.
    std::optional<CallFilter> filter;
    if constexpr (kFiltered) filter.emplace(view.source, language.table().call_marks);
    // A raw pointer into call_roles_, indexed by each node's kind code; codes never exceed the
    // kind list's size, which is the array's last slot.
    const Role* const roles = language.call_roles();
    walk_inner_nodes(
        root,
        [&](TSNode node, std::uint32_t depth) {
            if constexpr (kFiltered) {
                // A subtree the filter rules out is not entered at all.
                if (!filter->may_hold_call(node)) return false;
            }
            const KindCode kind = view.kind(node);
            switch (roles[kind]) {
                case Role::None:
                    return true;
                case Role::NoCalls:
                    return false;
                case Role::Caller: {
                    const CallerRow& caller = language.caller(kind);
                    const auto name = read_name(node, caller.name, view);
                    // A name that is not UTF-8 arrives here as an inner nullopt and still opens a
                    // caller.
                    if (name) {
                        calls.enter_caller(depth, *name);
                    } else if (!caller.named_only) {
                        calls.enter_caller(depth, std::nullopt);
                    }
                    return true;
                }
                case Role::Call: {
                    const CallSiteRow& call = language.call(kind);
                    bool matched = false;
                    auto callee = callee_by_form(node, call.forms, view, matched);
                    // Asked only when no form's child kind matched; a matched form that yields
                    // nothing is final.
                    if (!matched && call.read) callee = call.read(node, call_view);
                    if (callee) calls.add(node, *callee);
                    return true;
                }
            }
            return true;
        },
        [&](TSNode, std::uint32_t depth) { calls.leave(depth); });
}

}  // namespace

// ---------------------------------------------------------------- the interface

TableLanguage::TableLanguage(const LanguageTable& table, Compiled compiled) : table_(table), compiled_(compiled) {
    // Only claimed extensions are advertised by file_extensions(); unclaimed ones are still
    // honoured by grammar_for_extension.
    for (const auto& row : table.extensions) {
        if (row.claimed) claimed_.push_back(row.extension);
    }
}

const TSLanguage* TableLanguage::grammar() const {
    // The first extension row's grammar, or nullptr for a table with no extensions.
    return table_.extensions.empty() ? nullptr : table_.extensions.front().grammar();
}

const TSLanguage* TableLanguage::grammar_for_extension(std::string_view extension) const {
    for (const auto& row : table_.extensions) {
        if (row.extension == extension) return row.grammar();
    }
    // An extension no row lists is read with the language's main grammar.
    return grammar();
}

std::string_view TableLanguage::language_of_extension(std::string_view extension) const {
    for (const auto& row : table_.extensions) {
        if (row.extension == extension) return row.records_as.empty() ? table_.name : row.records_as;
    }
    return table_.name;
}

// Whatever follows the path's last dot is its extension here, a hidden name's
// included (".js" is written in JavaScript): no extension holds a dot.
std::string_view TableLanguage::records_language(std::string_view path) const {
    // For "src/app.test.js" the last dot gives "js"; a path without a dot carries the table's
    // name.
    const auto dot = path.rfind('.');
    return dot == std::string_view::npos ? table_.name : language_of_extension(path.substr(dot + 1));
}

std::vector<SymbolRecord> TableLanguage::extract_symbols(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    // A null tree yields no records; the same holds in the other extract_ methods.
    if (tree == nullptr) return {};
    const CompiledLanguage& language = compiled_();
    const TreeView view = language.view(tree, source);
    SymbolCollector symbols(path, records_language(path));
    DeclarationWalk walk(language, view, symbols);
    const TSNode root = ts_tree_root_node(tree);
    // The order function receives the walk and calls scope() itself, in whatever order its
    // language needs.
    if (table_.order) {
        table_.order(root, walk);
    } else {
        walk.scope(root, std::nullopt);
    }
    return symbols.take();
}

std::vector<ImportRecord> TableLanguage::extract_imports(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr || table_.imports == nullptr) return {};
    const TreeView view = compiled_().view(tree, source);
    ImportCollector imports(path);
    table_.imports(ts_tree_root_node(tree), view, imports);
    return imports.take();
}

std::vector<CallSiteRecord> TableLanguage::extract_calls(const TSTree* tree, std::string_view source,
                                                         std::string_view path) const {
    if (tree == nullptr) return {};
    const CompiledLanguage& language = compiled_();
    const TreeView view = language.view(tree, source);
    CallSiteCollector calls(path, language.builtins(), table_.builtin_separator);
    // One scratch string serves every callee reader for the whole file; the CallView refers to it,
    // so it must outlive the walk, which it does as a local.
    std::string scratch;
    const CallView call_view{view, language.builtins(), scratch};
    // The filtered or unfiltered walk is chosen once per file, so a table without marks pays no
    // per-node filter check.
    if (table_.call_marks.empty()) {
        walk_calls<false>(language, ts_tree_root_node(tree), view, calls, call_view);
    } else {
        walk_calls<true>(language, ts_tree_root_node(tree), view, calls, call_view);
    }
    return calls.take();
}

FileBindings TableLanguage::extract_bindings(const TSTree* tree, std::string_view source, std::string_view path,
                                             std::vector<SymbolRecord>& symbols) const {
    // Without a bindings reader the file has no binding facts; the symbol records are handed to
    // the collector by reference.
    if (tree == nullptr || table_.bindings == nullptr) return {};
    const TreeView view = compiled_().view(tree, source);
    BindingCollector facts(symbols, path, records_language(path));
    table_.bindings(ts_tree_root_node(tree), view, facts);
    return facts.take();
}

void TableLanguage::resolve_import(const ImportRecord& record, ImportContext& context,
                                   std::vector<std::string_view>& targets) const {
    // Without an import rule, `targets` is left as the caller passed it.
    if (table_.import_rule) table_.import_rule(record, context, targets);
}

}  // namespace vantrell
