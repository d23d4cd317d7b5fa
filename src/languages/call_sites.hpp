#pragma once
// What every call extractor does around its own node rules: track the innermost
// enclosing caller while a tree walk enters and leaves nodes, drop calls of
// builtins, and build the records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/mod.hpp"

namespace vantrell {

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

    // Records the call unless it is of a builtin.
    void add(std::string_view callee, std::optional<std::string_view> qualifier, std::uint64_t line) {
        if (is_builtin(callee, qualifier)) return;
        CallSiteRecord r;
        r.file = std::string(path_);
        r.caller = std::string(caller());
        r.callee = std::string(callee);
        if (qualifier) r.qualifier = std::string(*qualifier);
        r.line = line;
        records_.push_back(std::move(r));
    }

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
