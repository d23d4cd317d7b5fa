#pragma once
// How every extractor builds its records: a collector per record kind fills the
// fields that never vary within a file (path, language, provisional ids, lines),
// so a language's code says only which nodes become which records.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/strings.hpp"

namespace vantrell {

// The access an access-modifier keyword gives: "public", "private", "protected"
// or "internal" in any ASCII case; nullopt for every other word.
inline std::optional<Visibility> access_keyword(std::string_view word) {
    static constexpr std::pair<std::string_view, Visibility> kWords[] = {
        {"public", Visibility::Public},
        {"private", Visibility::Private},
        {"protected", Visibility::Protected},
        {"internal", Visibility::Internal},
    };
    for (const auto& [text, visibility] : kWords) {
        if (equals_ascii_nocase(word, text)) return visibility;
    }
    return std::nullopt;
}

// A definition's record, with the provisional id of position `index`.
inline SymbolRecord make_symbol_record(TSNode node, std::size_t index, std::string_view name, SymbolKind kind,
                                       Visibility visibility, bool exported, std::optional<std::string_view> parent,
                                       std::string_view path, std::string_view language) {
    SymbolRecord r;
    r.id = pending_id(index);
    r.name.assign(name);
    r.kind = kind;
    r.file = path;
    r.line = node_line(node);
    r.end_line = static_cast<std::uint64_t>(ts_node_end_point(node).row) + 1;
    r.start_byte = ts_node_start_byte(node);
    r.visibility = visibility;
    r.exported = exported;
    if (parent) r.parent.emplace(*parent);
    r.language = language;
    return r;
}

class SymbolCollector {
public:
    // `language` is written into every record (a constant name: it is kept as a view).
    SymbolCollector(std::string_view path, std::string_view language) : path_(path), language_(language) {}

    // A name the parser only supplied as missing (error recovery gives it no
    // bytes) names nothing: no record.
    void add(TSNode node, std::string_view name, SymbolKind kind, Visibility visibility, bool exported,
             std::optional<std::string_view> parent = std::nullopt) {
        if (name.empty()) return;
        records_.push_back(
            make_symbol_record(node, records_.size(), name, kind, visibility, exported, parent, path_, language_));
    }

    std::vector<SymbolRecord> take() { return std::move(records_); }

private:
    std::string_view path_;
    std::string_view language_;
    std::vector<SymbolRecord> records_;
};

class ImportCollector {
public:
    explicit ImportCollector(std::string_view path) : path_(path) {}

    // `statement` is the text the language makes of the statement node (its line
    // is the record's line).
    void add(TSNode statement_node, std::string_view statement, std::string_view module) {
        add(node_line(statement_node), statement, module);
    }
    void add(std::uint64_t line, std::string_view statement, std::string_view module) {
        ImportRecord& r = records_.emplace_back();
        r.file = path_;
        r.statement.assign(statement);
        r.module.assign(module);
        r.line = line;
    }

    std::vector<ImportRecord> take() { return std::move(records_); }

private:
    std::string_view path_;
    std::vector<ImportRecord> records_;
};

// Tracks the innermost enclosing caller while a tree walk enters and leaves
// nodes, drops calls of builtins, and builds the records.
class CallSiteCollector {
public:
    // `separator` joins qualifier and callee for the builtin test ("." or "::").
    CallSiteCollector(std::string_view path, const StringSet& builtins, std::string_view separator = ".")
        : path_(path), builtins_(builtins), separator_(separator) {}

    // A node at `depth` decides the caller of every call below it. A name that
    // did not decode still shadows the outer callers: those calls belong to "<module>".
    void enter_caller(std::uint32_t depth, std::optional<std::string_view> name) {
        scopes_.push_back(Scope{depth, name.value_or(kModuleCaller)});
    }
    // Call from the walk's leave callback for every node.
    void leave(std::uint32_t depth) {
        if (!scopes_.empty() && scopes_.back().depth == depth) scopes_.pop_back();
    }
    std::string_view caller() const { return scopes_.empty() ? kModuleCaller : scopes_.back().name; }

    bool is_builtin(std::string_view callee, std::optional<std::string_view> qualifier) {
        if (builtins_.contains(callee)) return true;
        if (!qualifier) return false;
        joined_.assign(*qualifier).append(separator_).append(callee);
        return builtins_.contains(std::string_view(joined_));
    }

    // Records the call unless it is of a builtin, or its callee is a name the
    // parser only supplied as missing (`new` followed by an operator, `a.<>()`).
    void add(TSNode call, std::string_view callee, std::optional<std::string_view> qualifier) {
        if (callee.empty() || is_builtin(callee, qualifier)) return;
        CallSiteRecord& r = records_.emplace_back();
        r.file = path_;
        r.caller.assign(caller());
        r.callee.assign(callee);
        if (qualifier) r.qualifier.emplace(*qualifier);
        r.line = node_line(call);
    }
    void add(TSNode call, const CalleeName& name) { add(call, name.callee, name.qualifier); }

    std::vector<CallSiteRecord> take() { return std::move(records_); }

private:
    struct Scope {
        std::uint32_t depth;
        std::string_view name;
    };
    std::string_view path_;
    const StringSet& builtins_;
    std::string_view separator_;
    std::vector<Scope> scopes_;
    std::string joined_;
    std::vector<CallSiteRecord> records_;
};

// Builds a file's binding facts while a walk enters and leaves nodes: it knows
// which nodes declared the file's symbols, so every fact names its scope by the
// symbol it is written in, never by a name looked up again.
class BindingCollector {
public:
    BindingCollector(std::vector<SymbolRecord>& symbols, std::string_view path, std::string_view language)
        : symbols_(symbols), path_(path), language_(language) {
        by_start_.reserve(symbols.size());
        for (std::uint32_t i = 0; i < symbols.size(); ++i) by_start_.emplace_back(symbols[i].start_byte, i);
        std::stable_sort(by_start_.begin(), by_start_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The symbol `node` declares, if it declares one.
    std::optional<std::uint32_t> symbol_at(TSNode node) const {
        const std::uint32_t start = ts_node_start_byte(node);
        auto it = std::lower_bound(by_start_.begin(), by_start_.end(), start,
                                   [](const auto& entry, std::uint32_t value) { return entry.first < value; });
        // Several symbols may start at one byte (a declarator and what it
        // declares): the node that spans the record's lines is the one.
        for (; it != by_start_.end() && it->first == start; ++it) {
            const SymbolRecord& r = symbols_[it->second];
            if (r.end_line == static_cast<std::uint64_t>(ts_node_end_point(node).row) + 1) return it->second;
        }
        return std::nullopt;
    }
    SymbolRecord& symbol(std::uint32_t index) { return symbols_[index]; }
    const SymbolRecord& symbol_view(std::uint32_t index) const { return symbols_[index]; }
    // Whether a symbol `name` with this parent is among the file's symbols.
    bool has_member(std::string_view parent, std::string_view name) {
        if (!members_indexed_) {
            for (const auto& s : symbols_) {
                if (s.parent) members_.insert(member_key(*s.parent, s.name));
            }
            members_indexed_ = true;
        }
        return members_.contains(member_key(parent, name));
    }
    // A definition binding needs that the language's declarations leave out
    // (a module-level variable, an interface's member): appended to the
    // file's symbols, and its position returned.
    std::optional<std::uint32_t> add_symbol(TSNode node, std::string_view name, SymbolKind kind, Visibility visibility,
                                            bool exported, std::optional<std::string_view> parent) {
        if (name.empty()) return std::nullopt;
        const auto index = static_cast<std::uint32_t>(symbols_.size());
        symbols_.push_back(
            make_symbol_record(node, index, name, kind, visibility, exported, parent, path_, language_));
        if (members_indexed_ && parent) members_.insert(member_key(*parent, name));
        return index;
    }

    // Walks the inner nodes below `root`: enter(node, depth) as walk_inner_nodes
    // has it, with each scope an entered node opened closed again after it.
    template <class Enter>
    void walk(TSNode root, Enter&& enter) {
        walk_inner_nodes(root, std::forward<Enter>(enter), [this](TSNode, std::uint32_t depth) { leave(depth); });
    }

    // A node at `depth` opens the scope of symbol `index` for everything below it.
    void enter(std::uint32_t depth, std::uint32_t index) { scopes_.push_back(Scope{depth, index}); }
    // Call from the walk's leave callback for every node.
    void leave(std::uint32_t depth) {
        if (!scopes_.empty() && scopes_.back().depth == depth) scopes_.pop_back();
    }
    // The innermost symbol around the walk, or the module.
    std::uint32_t scope() const { return scopes_.empty() ? kModuleScope : scopes_.back().symbol; }
    // The innermost class-like symbol around the walk (the one a method's
    // `self` or `this` is an instance of), or kModuleScope.
    std::uint32_t class_scope() const {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            if (is_class_like(symbols_[it->symbol].kind)) return it->symbol;
        }
        return kModuleScope;
    }
    static bool is_class_like(SymbolKind kind) {
        return kind == SymbolKind::Class || kind == SymbolKind::Struct || kind == SymbolKind::Interface ||
               kind == SymbolKind::Record || kind == SymbolKind::Enum;
    }

    void call(ReceiverForm form, std::string_view receiver, std::string_view callee, TSNode node,
              std::uint32_t arguments = kUncounted, std::string_view argument_types = {}) {
        if (callee.empty()) return;
        facts_.calls.push_back(CallFact{scope(), form, std::string(receiver), std::string(callee), node_line(node),
                                        arguments, std::string(argument_types)});
    }
    void arity(std::uint32_t symbol, std::uint32_t parameters, bool variadic, std::string_view parameter_types = {}) {
        facts_.arities.push_back(ArityFact{symbol, parameters, variadic, std::string(parameter_types)});
    }
    void package(std::string_view name) { facts_.package.assign(name); }
    void import(std::string_view local, std::string_view module, std::string_view name, TSNode node,
                bool wildcard = false, bool exported = false) {
        facts_.imports.push_back(ImportFact{scope(), std::string(local), std::string(module), std::string(name),
                                            node_line(node), wildcard, exported});
    }
    void type(std::uint32_t scope, std::string_view name, std::string_view type, bool from_call, bool alias = false) {
        if (type.empty()) return;
        facts_.types.push_back(TypeFact{scope, std::string(name), std::string(type), from_call, alias});
    }
    void export_name(std::string_view name) {
        facts_.lists_exports = true;
        facts_.exports.emplace_back(name);
    }
    void base(std::uint32_t symbol, std::string_view base) {
        if (!base.empty()) facts_.bases.push_back(BaseFact{symbol, std::string(base)});
    }
    // `name` in `scope` holds a value of `type` when it is known, else a value
    // nothing tells.
    void value(std::uint32_t scope, std::string_view name, std::optional<std::string_view> type, bool from_call) {
        if (type) {
            this->type(scope, name, *type, from_call);
        } else {
            local(scope, name);
        }
    }
    void local(std::uint32_t scope, std::string_view name) {
        if (!name.empty() && scope != kModuleScope) facts_.locals.push_back(LocalFact{scope, std::string(name)});
    }
    void callback(ReceiverForm form, std::string_view receiver, std::string_view callee, std::uint32_t argument,
                  std::uint32_t parameter, std::string_view name) {
        if (callee.empty() || name.empty()) return;
        facts_.callbacks.push_back(CallbackFact{scope(), form, std::string(receiver), std::string(callee), argument,
                                                parameter, std::string(name)});
    }
    void signature(std::uint32_t symbol, std::uint32_t argument, std::uint32_t parameter, std::string_view type) {
        if (!type.empty()) facts_.signatures.push_back(SignatureFact{symbol, argument, parameter, std::string(type)});
    }
    void member(std::uint32_t owner, std::string_view name) {
        if (!name.empty()) facts_.members.push_back(MemberFact{owner, std::string(name)});
    }
    void linkage(std::uint32_t symbol, bool defined, bool internal) {
        facts_.linkage.push_back(LinkageFact{symbol, defined, internal});
    }

    FileBindings take() {
        facts_.present = true;
        return std::move(facts_);
    }

private:
    struct Scope {
        std::uint32_t depth;
        std::uint32_t symbol;
    };
    std::vector<SymbolRecord>& symbols_;
    std::string_view path_;
    std::string_view language_;
    static std::string member_key(std::string_view parent, std::string_view name) {
        std::string key(parent);
        key.push_back('\0');
        key.append(name);
        return key;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_start_;
    StringSet members_;
    bool members_indexed_ = false;
    std::vector<Scope> scopes_;
    FileBindings facts_;
};

}  // namespace vantrell
