/*
 * Tests score_entry_points, which picks the symbols of a KnowledgeGraph that look like entry
 * points and ranks them by score. Each test builds a small graph with the add and call helpers,
 * scores it and reads candidates back by id; a missing id means the symbol was left out. The
 * scores checked are products of several factors: an exported factor, a name or parent pattern
 * factor, a utility-path factor, a fan of outgoing edges over incoming edges plus one, and a
 * depth. The depth is 1.0 plus 0.5 for each breadth-first level reached, up to three levels. The
 * table tests hold the other factors at known values and vary one, and a randomized test compares
 * every score with a plain breadth-first walk.
 */
#include "phases/entry_scoring.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vantrell {
namespace {

// Describes one symbol for a test graph. The defaults give a non-exported function in a plain
// Python file with no parent, so a test names only the fields it varies.
struct SymbolSpec {
    std::string id;
    std::string kind = "Function";
    std::string file = "src/app.py";
    bool exported = false;
    std::optional<std::string> parent = std::nullopt;
    std::string name = "";  // defaults to the id
};

void add(KnowledgeGraph& g, const SymbolSpec& s) {
    g.add_symbol(StoredSymbol{s.id, s.name.empty() ? s.id : s.name, testing::kind_named(s.kind), s.file, Visibility::Public,
                              s.parent, "Python", 1, s.exported});
}

// Adds one import-resolved edge. Calling it twice for the same pair adds two edges, which the fan
// test counts one by one.
void call(KnowledgeGraph& g, const std::string& from, const std::string& to, double confidence = 0.9) {
    g.add_call(from, to, CallEdge{CallReason::ImportResolved, confidence, 1});
}

// Searches the scored list for an id by linear scan. nullopt means the symbol is not a candidate,
// which is how the exclusion tests read their result.
std::optional<double> score_of(const std::vector<EntryCandidate>& list, const std::string& id) {
    for (const auto& c : list) {
        if (c.id == id) return c.score;
    }
    return std::nullopt;
}

// One candidate `s` calling a single leaf: fan 1, depth 1.5, so the score is
// exported × name × path × 1.5.
std::optional<double> single_call_score(SymbolSpec s) {
    KnowledgeGraph g;
    const std::string id = s.id;
    add(g, s);
    // The leaf is in its own plain file and calls nothing, so it is never a candidate itself. It
    // gives s exactly one outgoing edge and no incoming edge.
    add(g, SymbolSpec{"leaf", "Function", "src/leaf.py"});
    call(g, id, "leaf");
    return score_of(score_entry_points(g), id);
}

// HandleOrder is exported (2.0) and its name matches a pattern (1.5). It has two outgoing calls
// and no incoming ones (fan 2), and it reaches validate and save at level 1 and write at level 2
// (depth 2.0). So 2 × 1.5 × 2 × 2.0 = 12. validate and write call nothing and drop out, leaving
// two candidates.
TEST(EntryScoring, WorkedExampleScoresTwelve) {
    KnowledgeGraph g;
    add(g, SymbolSpec{"api/orders.py:HandleOrder", "Method", "api/orders.py", true, std::nullopt, "HandleOrder"});
    add(g, SymbolSpec{"api/orders.py:validate", "Function", "api/orders.py", false, std::nullopt, "validate"});
    add(g, SymbolSpec{"api/orders.py:save", "Function", "api/orders.py", false, std::nullopt, "save"});
    add(g, SymbolSpec{"api/orders.py:write", "Function", "api/orders.py", false, std::nullopt, "write"});
    call(g, "api/orders.py:HandleOrder", "api/orders.py:validate");
    call(g, "api/orders.py:HandleOrder", "api/orders.py:save");
    call(g, "api/orders.py:save", "api/orders.py:write");
    const auto list = score_entry_points(g);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "api/orders.py:HandleOrder");
    EXPECT_DOUBLE_EQ(list[0].score, 12.0);
    // save: fan 1 / (1 + 1), depth 1.5.
    EXPECT_EQ(list[1].id, "api/orders.py:save");
    EXPECT_DOUBLE_EQ(list[1].score, 0.75);
}

// Each path is checked twice: directly through is_test_path, and through scoring. In scoring, a
// test path must leave the symbol out and every other path must keep it.
TEST(EntryScoring, TestPathsAreRecognised) {
    struct Case {
        const char* path;
        bool test;
    };
    const Case cases[] = {
        {"tests/test_api.py", true},  {"src/__tests__/x.ts", true}, {"spec/helpers/y.ts", true},
        {"Foo.Tests/Bar.cs", true},   {"order_test.go", true},      {"src/contest.py", true},
        {"src/latest.py", true},      {"src/respec.js", true},      {"src\\tests\\a.py", true},
        {"lib/TestHarness/run.cs", true}, {"app/OrderSpec.ts", true}, {"TEST/a.py", true},
        {"src/contest/x.py", false},  {"src/order_test_util.go", false}, {"src/api.py", false},
        {"testing/a.py", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_test_path(c.path), c.test) << c.path;

    for (const auto& c : cases) {
        EXPECT_EQ(single_call_score(SymbolSpec{"s", "Function", c.path}).has_value(), !c.test) << c.path;
    }
}

// In this table, names such as Task or HttpClient are excluded only as whole, case-sensitive
// words, so task and TaskRunner stay. The Class, Variable and Property kinds are excluded whatever
// the name, while Constructor and Function pass.
TEST(EntryScoring, ExcludedNamesAndKindsAreNeverCandidates) {
    struct Case {
        const char* name;
        const char* kind;
        bool candidate;
    };
    const Case cases[] = {
        {"Task", "Method", false},        {"HttpClient", "Method", false}, {"ILogger", "Function", false},
        {"CancellationToken", "Constructor", false}, {"TaskRunner", "Method", true},
        {"task", "Method", true},         {"Build", "Class", false},       {"Build", "Variable", false},
        {"Build", "Constructor", true},   {"Build", "Function", true},     {"Build", "Property", false},
    };
    for (const auto& c : cases) {
        const auto score = single_call_score(SymbolSpec{"s", c.kind, "src/a.py", true, std::nullopt, c.name});
        EXPECT_EQ(score.has_value(), c.candidate) << c.name << " " << c.kind;
    }
}

// main is exported and matches a name pattern, yet it calls nothing, so it is dropped. caller
// still qualifies with a single outgoing edge.
TEST(EntryScoring, SymbolThatCallsNothingIsNeverACandidate) {
    KnowledgeGraph g;
    add(g, SymbolSpec{"main", "Function", "src/main.py", true, std::nullopt, "Main"});
    add(g, SymbolSpec{"caller", "Function", "src/b.py"});
    call(g, "caller", "main");
    const auto list = score_entry_points(g);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "caller");
}

// Per the table, a lower-case "on" needs a capital letter after it. A handle prefix matches in any
// case. Controller matches as a suffix in any case but not as a prefix.
TEST(EntryScoring, EntryPointPatterns) {
    struct Case {
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"onClick", true},        {"Onclick", false},       {"ONCLICK", false},     {"on", false},
        {"onclick", false},       {"handleSave", true},     {"HANDLESAVE", true},   {"OrderController", true},
        {"ordercontroller", true}, {"ControllerBase", false}, {"main", true},       {"Domain", false},
        {"ConfigureServices", true}, {"MapOrderEndpoints", true}, {"processQueue", true},
        {"ClickListener", true},  {"UserRoute", true},      {"AuthMiddleware", true}, {"Startup", true},
        {"Save", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matches_entry_point_pattern(c.text), c.match) << c.text;
}

// A matching name gives 1.5 and takes precedence over the parent. A plain name under a matching
// parent gives 1.3, and neither gives 1.0. With fan 1 and depth 1.5, each expected score is factor
// × 1.5.
TEST(EntryScoring, NameAndParentFactors) {
    struct Case {
        const char* name;
        std::optional<std::string> parent;
        double factor;
    };
    const Case cases[] = {
        {"Save", std::string("OrderController"), 1.3},
        {"handleSave", std::string("OrderController"), 1.5},
        {"handleSave", std::nullopt, 1.5},
        {"Save", std::nullopt, 1.0},
        {"Save", std::string("Order"), 1.0},
        {"onClick", std::string("Button"), 1.5},
        {"Onclick", std::string("Button"), 1.0},
    };
    for (const auto& c : cases) {
        const auto score = single_call_score(SymbolSpec{"s", "Method", "src/a.py", false, c.parent, c.name});
        ASSERT_TRUE(score.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(*score, c.factor * 1.5) << c.name;
    }
}

TEST(EntryScoring, ExportedAndUtilityPathFactors) {
    struct Case {
        const char* path;
        bool exported;
        double factor;
    };
    const Case cases[] = {
        {"src/app.py", false, 1.0},          {"src/app.py", true, 2.0},
        {"src/CommonLib/a.ts", false, 0.3},  {"src/shared_state/b.py", false, 0.3},
        {"src/Utils.py", true, 0.6},         {"lib/helpers/x.go", false, 0.3},
        {"src/StringExtensions.cs", false, 0.3}, {"src/util.py", false, 1.0},
    };
    for (const auto& c : cases) {
        const auto score = single_call_score(SymbolSpec{"s", "Function", c.path, c.exported});
        ASSERT_TRUE(score.has_value()) << c.path;
        EXPECT_DOUBLE_EQ(*score, c.factor * 1.5) << c.path;
    }
}

TEST(EntryScoring, FanCountsEveryCallEdge) {
    KnowledgeGraph g;
    // All four symbols are non-exported, plainly named functions in src/app.py, so only fan and
    // depth affect the score of s.
    for (const char* id : {"s", "a", "b", "c"}) add(g, SymbolSpec{id});
    call(g, "s", "a");
    call(g, "s", "a");  // parallel edges count one by one
    call(g, "s", "s");  // a self-call is both an outgoing and an incoming edge
    call(g, "b", "s");
    call(g, "c", "b");
    // s: out 3, in 2 -> fan 1; depth: a (level 1), nothing new below -> 1.5.
    const auto score = score_of(score_entry_points(g), "s");
    ASSERT_TRUE(score.has_value());
    EXPECT_DOUBLE_EQ(*score, 1.5);
}

TEST(EntryScoring, DepthFactor) {
    struct Case {
        int chain;  // symbols below the candidate in a straight line
        bool self_call_only;
        double depth;
    };
    // For a straight chain below s, the depth grows by 0.5 per link up to three links: 1.5, 2.0,
    // 2.5. Six links still give 2.5.
    const Case cases[] = {{0, true, 1.0}, {1, false, 1.5}, {2, false, 2.0}, {3, false, 2.5}, {6, false, 2.5}};
    for (const auto& c : cases) {
        KnowledgeGraph g;
        add(g, SymbolSpec{"s"});
        std::string prev = "s";
        for (int i = 0; i < c.chain; ++i) {
            const std::string id = "n" + std::to_string(i);
            add(g, SymbolSpec{id});
            call(g, prev, id);
            prev = id;
        }
        // With no chain, the self-call is the only edge. It keeps s a candidate, but the only node
        // it reaches is s itself, so the depth stays 1.0.
        if (c.self_call_only) call(g, "s", "s");
        // A cycle back to the candidate adds no level.
        if (c.chain > 0) call(g, prev, "s");
        const auto score = score_of(score_entry_points(g), "s");
        ASSERT_TRUE(score.has_value()) << c.chain;
        // Either the self-call or the back edge from the end of the chain gives s exactly one
        // incoming edge. With one outgoing edge, the fan is 1 / 2 = 0.5.
        const double in = c.self_call_only || c.chain > 0 ? 1.0 : 0.0;
        EXPECT_DOUBLE_EQ(*score, 1.0 / (in + 1.0) * c.depth) << c.chain;
    }
}

TEST(EntryScoring, SortedHighestFirstWithTiesInNodeOrder) {
    KnowledgeGraph g;
    // Insertion order sets the node order that decides ties. low is added before t2, so low ending
    // up last shows that score, not order, placed it.
    for (const char* id : {"t1", "low", "t2", "high", "t3", "leaf"}) add(g, SymbolSpec{id});
    for (const char* id : {"t1", "t2", "t3", "low"}) call(g, id, "leaf");
    call(g, "high", "leaf");
    call(g, "high", "t1");
    // t1 also gains an outgoing edge: two out and one in from high, so its fan stays 1 and it
    // still ties at 1.5.
    call(g, "t1", "low");  // low gains an incoming edge and drops below the ties
    const auto list = score_entry_points(g);
    std::vector<std::string> ids;
    for (const auto& c : list) ids.emplace_back(c.id);
    // high: fan 2, depth 2.0 (t1, then low) = 4.0; t1, t2, t3 tie at 1.5 and keep
    // their node order; low (fan 0.5) sinks although its node comes before t2.
    EXPECT_EQ(ids, (std::vector<std::string>{"high", "t1", "t2", "t3", "low"}));
    EXPECT_DOUBLE_EQ(list[0].score, 4.0);
    EXPECT_DOUBLE_EQ(list[1].score, 1.5);
    EXPECT_DOUBLE_EQ(list[3].score, 1.5);
    EXPECT_DOUBLE_EQ(list[4].score, 0.75);
}

TEST(EntryScoring, EmptyGraphHasNoCandidates) {
    KnowledgeGraph g;
    EXPECT_TRUE(score_entry_points(g).empty());
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

// The depth walk as first described: plain breadth-first levels with a set.
double plain_depth(const KnowledgeGraph& g, const std::string& start) {
    // Pre-marking start as visited means a cycle back to it adds no level. The result is 1.0, 1.5,
    // 2.0 or 2.5.
    std::set<std::string> visited{start};
    std::vector<std::string> frontier{start};
    int levels = 0;
    while (true) {
        std::vector<std::string> next;
        for (const auto& x : frontier) {
            for (const auto& [target, edge] : g.calls_from(x)) {
                if (visited.insert(std::string(target)).second) next.emplace_back(target);
            }
        }
        // levels is raised only after a round found an unvisited node, so a round that finds
        // nothing new ends the walk without counting.
        if (next.empty() || ++levels == 3) break;
        frontier = std::move(next);
    }
    return 1.0 + 0.5 * levels;
}

// Random graphs with dense knots, chains and links between them: the depth
// that skips the calls inside finished components equals the plain walk's.
TEST(EntryScoring, DepthEqualsThePlainWalkOnKnotsAndChains) {
    // The fixed seed 7 makes the sixty rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        KnowledgeGraph g;
        const int n = 4 + static_cast<int>(random() % 30);
        // Every node is an exported function with a plain name in src/app.py. That fixes the
        // exported factor at 2.0 and the name and path factors at 1.0, leaving only fan and depth
        // to compare.
        for (int i = 0; i < n; ++i) add(g, {"f" + std::to_string(i), "Function", "src/app.py", true});
        // Among the first knot nodes, each ordered pair, self-pairs included, gets a call with
        // chance two in three. knot may be zero.
        const int knot = static_cast<int>(random() % n);
        for (int i = 0; i < knot; ++i) {
            for (int j = 0; j < knot; ++j) {
                if (random() % 3 != 0) call(g, "f" + std::to_string(i), "f" + std::to_string(j));
            }
        }
        // The extra edges join random pairs, so they can repeat existing edges or add self-calls.
        const int extra = static_cast<int>(random() % (2 * n));
        for (int e = 0; e < extra; ++e) {
            call(g, "f" + std::to_string(random() % n), "f" + std::to_string(random() % n));
        }
        for (const auto& c : score_entry_points(g)) {
            // The fan is taken from the graph's own edge lists as out / (in + 1), counting
            // parallel edges and self-calls one by one.
            const double fan = static_cast<double>(g.calls_from(c.id).size()) / (g.calls_to(c.id).size() + 1.0);
            EXPECT_DOUBLE_EQ(c.score, fan * 2.0 * plain_depth(g, std::string(c.id))) << "round " << round << " " << c.id;
        }
    }
}

}  // namespace
}  // namespace vantrell
