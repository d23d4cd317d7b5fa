#pragma once
// Entry-point scoring: which function-like symbols are good places to start
// tracing execution flows, best first.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"

namespace vantrell {

struct EntryCandidate {
    std::string_view id;  // the graph's copy
    double score = 0.0;
    bool operator==(const EntryCandidate&) const = default;
};

// Handler-like names, tested against a symbol's name and its parent. Only the
// on[A-Z] pattern is case-sensitive.
inline constexpr std::array<std::string_view, 13> ENTRY_POINT_PATTERNS = {
    R"re((?i).*Controller$)re", R"re((?i).*Handler$)re",    R"re((?i).*Endpoint$)re",
    R"re((?i).*Middleware$)re", R"re((?i)^Main$)re",        R"re((?i)^Startup$)re",
    R"re((?i)^Configure.*$)re", R"re((?i)^Map.*Endpoints$)re", R"re((?i).*Route$)re",
    R"re((?i).*Listener$)re",   R"re((?i)^handle.*$)re",    R"re(^on[A-Z].*$)re",
    R"re((?i)^process.*$)re",
};

// Test code, recognised by its file path; either separator counts.
inline constexpr std::array<std::string_view, 6> TEST_PATH_PATTERNS = {
    R"re((?i)(?:^|[/\\])tests?[/\\])re",
    R"re((?i)(?:^|[/\\])specs?[/\\])re",
    R"re((?i)(?:^|[/\\])__tests__[/\\])re",
    R"re((?i)(?:^|[/\\])TestHarness[/\\])re",
    R"re((?i)(?:Tests?|Specs?|_test|_spec)\.)re",
    R"re((?i)\.Tests?[/\\])re",
};

// Framework type names that extractors sometimes report as methods.
inline constexpr std::array<std::string_view, 8> EXCLUDED_ENTRY_NAMES = {
    "Task",     "ValueTask",         "ILogger",    "IConfiguration", "IServiceCollection",
    "IServiceProvider", "CancellationToken", "HttpClient",
};

// Substrings of a lower-cased file path that mark utility code.
inline constexpr std::array<std::string_view, 6> UTILITY_PATH_WORDS = {
    "utils", "helpers", "extensions", "common", "shared", "utilities",
};

// Unanchored searches over the compiled pattern tables (compiled once per process).
bool matches_entry_point_pattern(std::string_view text);
bool is_test_path(std::string_view path);
bool is_excluded_entry_name(std::string_view name);
bool is_utility_path(std::string_view path);

// Every Method, Function or Constructor outside test code that calls something,
// scored; highest score first, ties in symbol node order.
std::vector<EntryCandidate> score_entry_points(const KnowledgeGraph& graph);

}  // namespace vantrell
