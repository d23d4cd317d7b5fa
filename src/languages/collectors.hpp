#pragma once
// How every extractor builds its records: a collector per record kind fills the
// fields that never vary within a file (path, language, provisional ids, lines),
// so a language's code says only which nodes become which records.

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

class SymbolCollector {
public:
    // `language` is written into every record (a constant name: it is kept as a view).
    SymbolCollector(std::string_view path, std::string_view language) : path_(path), language_(language) {}

    // A name the parser only supplied as missing (error recovery gives it no
    // bytes) names nothing: no record.
    void add(TSNode node, std::string_view name, SymbolKind kind, Visibility visibility, bool exported,
             std::optional<std::string_view> parent = std::nullopt) {
        if (name.empty()) return;
        SymbolRecord& r = records_.emplace_back();
        r.id = pending_id(records_.size() - 1);
        r.name.assign(name);
        r.kind = kind;
        r.file = path_;
        r.line = node_line(node);
        r.visibility = visibility;
        r.exported = exported;
        if (parent) r.parent.emplace(*parent);
        r.language = language_;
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

}  // namespace vantrell
