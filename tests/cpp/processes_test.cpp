/*
 * Tests for the processes phase, which follows call edges out of each function to collect flow
 * paths, drops paths whose nodes are a proper subset of another path's, ranks and selects the
 * rest, and records them as numbered process nodes. Small helpers build a KnowledgeGraph of
 * same-named Python functions joined by calls with chosen confidences. Each test then either runs
 * the whole phase through `run_phase` or calls one stage directly: tracing, pruning, ranking,
 * selection, confidence rounding or the size bounds. The FlowStop tests drive the stop checkpoint
 * and check that a stop leaves no processes recorded.
 */
#include "phases/processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "phases/state.hpp"
#include "run_control.hpp"
#include "phases/phases.hpp"

namespace vantrell {
namespace {

// Registers a public Python function whose id and name are both `id`, so tests can refer to nodes
// and read back their keys by one string.
void add(KnowledgeGraph& g, const std::string& id) {
    g.add_symbol(
        StoredSymbol{id, id, SymbolKind::Function, "src/app.py", Visibility::Public, std::nullopt, "Python", 1, false});
}

// Adds an import-resolved call with the given confidence. The 0.9 default is what the tests assume
// whenever they pass no confidence.
void call(KnowledgeGraph& g, const std::string& from, const std::string& to, double confidence = 0.9) {
    g.add_call(from, to, CallEdge{CallReason::ImportResolved, confidence, 1});
}

// Dereferences the lookup without checking it, so `id` must already have been added with `add`.
NodeId node(const KnowledgeGraph& g, const std::string& id) { return *g.find(id); }

// The returned views point at keys held by the graph, so the graph must outlive the result.
std::vector<std::string_view> keys(const KnowledgeGraph& g, const FlowPath& path) {
    std::vector<std::string_view> out;
    for (const NodeId n : path) out.emplace_back(g.node_key(n));
    return out;
}

std::vector<std::vector<std::string_view>> keys(const KnowledgeGraph& g, const std::vector<FlowPath>& paths) {
    std::vector<std::vector<std::string_view>> out;
    for (const auto& p : paths) out.push_back(keys(g, p));
    return out;
}

using Steps = std::vector<std::string_view>;

// Processes in recording order (process_0, process_1, ...).
std::vector<ProcessEntry> run_phase(AnalysisState& state, const AnalysisConfig& config = AnalysisConfig{}) {
    // Runs the phase, then sorts by the number after the 8-character "process_" prefix. Sorting
    // numerically puts process_10 after process_9, where a plain string sort would put it after
    // process_1.
    run_processes_phase(config, state);
    auto processes = state.graph.list_processes();
    std::sort(processes.begin(), processes.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
        return std::stoul(std::string(a.id.substr(8))) < std::stoul(std::string(b.id.substr(8)));
    });
    // Checks that ids run from process_0 with no gaps. The failure is only reported, and the
    // sorted list is still returned.
    for (std::size_t i = 0; i < processes.size(); ++i) EXPECT_EQ(processes[i].id, "process_" + std::to_string(i));
    return processes;
}

// Builds fresh call lists from the graph on every call, so calls added after an earlier trace are
// seen.
std::vector<FlowPath> trace(const KnowledgeGraph& g, const std::string& entry, const AnalysisConfig& config) {
    CallLists calls(g);
    return trace_entry_point(calls, node(g, entry), config);
}

TEST(FlowTracing, SingleCallGivesTwoStepProcess) {
    AnalysisState state;
    add(state.graph, "A");
    add(state.graph, "B");
    call(state.graph, "A", "B", 0.8);
    const auto processes = run_phase(state);
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].entry, "A");
    EXPECT_EQ(processes[0].terminal, "B");
    EXPECT_EQ(processes[0].steps, (Steps{"A", "B"}));
    // With no communities defined, a process is reported as intra_community.
    EXPECT_EQ(processes[0].process_type, "intra_community");
    // A one-call path has the edge's own confidence as its total.
    EXPECT_DOUBLE_EQ(processes[0].total_confidence, 0.8);
}

TEST(FlowTracing, BranchingFollowsBestConfidenceWithTiesInCallOrder) {
    KnowledgeGraph g;
    add(g, "E");
    // Only four branches are kept here, the default width given in the FlowBounds floor comment
    // below. They are taken by confidence: 0.9 (L1), then 0.7 (L5), then two of the three 0.5
    // ties. L0 is the oldest tie and is left out, and L4 at 0.3 never qualifies.
    const double confidence[] = {0.5, 0.9, 0.5, 0.5, 0.3, 0.7};
    for (int i = 0; i < 6; ++i) {
        add(g, "L" + std::to_string(i));
        call(g, "E", "L" + std::to_string(i), confidence[i]);
    }
    // Calls are listed newest first, so among the 0.5 ties L3 comes before L2.
    EXPECT_EQ(keys(g, trace(g, "E", AnalysisConfig{})),
              (std::vector<Steps>{{"E", "L1"}, {"E", "L5"}, {"E", "L3"}, {"E", "L2"}}));
}

TEST(FlowTracing, DepthStepsAndBranchingLimits) {
    KnowledgeGraph g;
    for (const char* id : {"A", "B", "C", "D", "X"}) add(g, id);
    call(g, "A", "X", 0.9);  // a leaf next to a longer chain
    call(g, "A", "B", 0.8);
    call(g, "B", "C");
    call(g, "C", "D");

    AnalysisConfig depth2;
    depth2.max_depth = 2;
    // With `max_depth` 2 a path is closed at two nodes even though B has further callees. X comes
    // first because 0.9 beats 0.8.
    EXPECT_EQ(keys(g, trace(g, "A", depth2)), (std::vector<Steps>{{"A", "X"}, {"A", "B"}}));

    AnalysisConfig min3;
    min3.min_steps = 3;
    // `min_steps` counts nodes: [A, X] has only two, so just the four-node chain is kept.
    EXPECT_EQ(keys(g, trace(g, "A", min3)), (std::vector<Steps>{{"A", "B", "C", "D"}}));

    AnalysisConfig depth1;
    depth1.max_depth = 1;
    depth1.min_steps = 1;
    // A depth of one node and a minimum of one node leave the entry alone as a path. With default
    // settings no single-node path appears, so the default minimum is above 1.
    EXPECT_EQ(keys(g, trace(g, "A", depth1)), (std::vector<Steps>{{"A"}}));
}

TEST(FlowTracing, AtMostThreeTimesBranchingPathsPerEntryPoint) {
    KnowledgeGraph g;
    // A full binary call tree four levels below the root: 16 leaves.
    add(g, "n1");
    // Node i calls nodes 2i and 2i+1, so n16..n31 are the leaves and every root-to-leaf path has 5
    // nodes.
    for (int i = 2; i < 32; ++i) {
        add(g, "n" + std::to_string(i));
        call(g, "n" + std::to_string(i / 2), "n" + std::to_string(i));
    }
    AnalysisConfig config;
    config.max_branching = 2;
    const auto paths = trace(g, "n1", config);
    // Paths per entry are capped at 3 × `max_branching`: 3 × 2 = 6, even though 16 leaf paths
    // exist.
    ASSERT_EQ(paths.size(), 6u);
    for (const auto& p : paths) EXPECT_EQ(p.size(), 5u);

    config.max_branching = 4;
    // 3 × 4 = 12 of the 16 leaf paths.
    EXPECT_EQ(trace(g, "n1", config).size(), 12u);
}

TEST(FlowTracing, ZeroBranchingCollectsNothing) {
    // The per-entry limit of 3 × 0 paths is reached before the first element.
    KnowledgeGraph g;
    add(g, "A");
    add(g, "B");
    call(g, "A", "B");
    AnalysisConfig config;
    config.max_branching = 0;
    EXPECT_TRUE(trace(g, "A", config).empty());
}

TEST(FlowTracing, CycleStopsAtAStepAlreadyOnThePath) {
    AnalysisState state;
    add(state.graph, "A");
    add(state.graph, "B");
    call(state.graph, "A", "B");
    call(state.graph, "B", "A");
    // From A the walk reaches B, finds A already on the path and closes [A, B].
    EXPECT_EQ(keys(state.graph, trace(state.graph, "A", AnalysisConfig{})), (std::vector<Steps>{{"A", "B"}}));
    // Both directions survive the containment filter: equal sets are not proper subsets.
    const auto processes = run_phase(state);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0].steps, (Steps{"A", "B"}));
    EXPECT_EQ(processes[1].steps, (Steps{"B", "A"}));
}

TEST(FlowTracing, ContainedPathsAreDropped) {
    AnalysisState state;
    auto& g = state.graph;
    for (const char* id : {"A", "B", "C"}) add(g, id);
    call(g, "A", "B");
    call(g, "A", "C");
    call(g, "B", "C");
    const auto processes = run_phase(state);
    // [A, C] and [B, C] are contained in [A, B, C].
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].steps, (Steps{"A", "B", "C"}));

    const NodeId a = node(g, "A"), b = node(g, "B"), c = node(g, "C");
    // Containment compares node sets and ignores order. {a,c}, {b,a} and {c} are proper subsets of
    // {a,b,c} and are dropped, while [c, a, b] has the same set and stays. Survivors keep their
    // input order.
    EXPECT_EQ(drop_contained_paths({{a, c}, {a, b, c}, {c, a, b}, {b, a}, {c}}),
              (std::vector<FlowPath>{{a, b, c}, {c, a, b}}));
    // Without the repeat-removal flag (see FlowRepeats), even an exact duplicate sequence
    // survives.
    EXPECT_EQ(drop_contained_paths({{a, b}, {b, a}, {a, b}}), (std::vector<FlowPath>{{a, b}, {b, a}, {a, b}}));
}

TEST(FlowTracing, ParallelEdgesGiveIdenticalProcesses) {
    AnalysisState state;
    add(state.graph, "A");
    add(state.graph, "B");
    call(state.graph, "A", "B", 0.6);
    call(state.graph, "A", "B", 0.8);
    const auto processes = run_phase(state);
    // Each of A's two call edges is followed separately. The two [A, B] paths have equal node
    // sets, so pruning keeps both.
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0].steps, (Steps{"A", "B"}));
    EXPECT_EQ(processes[1].steps, (Steps{"A", "B"}));
    // The newest matching call decides the confidence.
    EXPECT_DOUBLE_EQ(processes[0].total_confidence, 0.8);
    EXPECT_DOUBLE_EQ(processes[1].total_confidence, 0.8);
}

TEST(FlowTracing, PathConfidenceUsesFirstListedCallOrHalf) {
    KnowledgeGraph g;
    for (const char* id : {"A", "B", "C"}) add(g, id);
    call(g, "A", "B", 0.6);
    call(g, "A", "B", 0.9);
    CallLists calls(g);
    const NodeId a = node(g, "A"), b = node(g, "B"), c = node(g, "C");
    // Of the two A→B calls, the newest one (0.9) is used, not the 0.6 one.
    EXPECT_DOUBLE_EQ(calls.path_confidence({a, b}), 0.9);
    // B→C has no call, so that step counts as 0.5: 0.9 × 0.5 = 0.45.
    EXPECT_DOUBLE_EQ(calls.path_confidence({a, b, c}), 0.45);
    // A path with no steps multiplies nothing and stays at 1.0, and so does the empty path.
    EXPECT_DOUBLE_EQ(calls.path_confidence({a}), 1.0);
    EXPECT_DOUBLE_EQ(calls.path_confidence({}), 1.0);
}

TEST(FlowTracing, RankingPrefersMeanThenLength) {
    const FlowCandidate three{{1, 2, 3}, 0.25};
    const FlowCandidate two{{4, 5}, 0.5};
    const FlowCandidate better{{6, 7}, 0.6};
    const FlowCandidate single{{8}, 1.0};
    // The per-step means tie at 0.5 (√0.25 over two steps against 0.5 over one), so the longer
    // path ranks first.
    EXPECT_TRUE(ranks_before(three, two));
    EXPECT_FALSE(ranks_before(two, three));
    EXPECT_TRUE(ranks_before(better, three));
    EXPECT_TRUE(ranks_before(single, better));
    // `ranks_before` is strict: a candidate never ranks before itself.
    EXPECT_FALSE(ranks_before(two, two));

    AnalysisState state;
    auto& g = state.graph;
    for (const char* id : {"P", "Q", "X", "Y", "Z"}) add(g, id);
    call(g, "P", "Q", 0.5);
    call(g, "X", "Y", 0.5);
    call(g, "Y", "Z", 0.5);
    // [Y, Z], traced from Y, is a proper subset of [X, Y, Z] and is pruned, leaving two processes.
    const auto processes = run_phase(state);
    ASSERT_EQ(processes.size(), 2u);
    // The same tie-break applies inside the phase: the three-node path at 0.25 becomes process_0,
    // ahead of [P, Q] at 0.5.
    EXPECT_EQ(processes[0].steps, (Steps{"X", "Y", "Z"}));
    EXPECT_DOUBLE_EQ(processes[0].total_confidence, 0.25);
    EXPECT_EQ(processes[1].steps, (Steps{"P", "Q"}));
}

// Builds disjoint paths, first `long_count` of 3 nodes and then `short_count` of 2, with fresh
// node ids. Disjoint paths mean none contains another. Confidences cycle through 0.500..0.516 so
// that the rankings differ.
std::vector<FlowCandidate> synthetic(std::size_t long_count, std::size_t short_count) {
    std::vector<FlowCandidate> out;
    NodeId next = 0;
    for (std::size_t i = 0; i < long_count + short_count; ++i) {
        const std::size_t length = i < long_count ? 3 : 2;
        FlowPath p;
        for (std::size_t s = 0; s < length; ++s) p.push_back(next++);
        out.push_back(FlowCandidate{p, 0.5 + 0.001 * static_cast<double>(i % 17)});
    }
    return out;
}

TEST(FlowTracing, SelectionMixesLongAndShortPaths) {
    struct Case {
        std::uint64_t max_processes;
        std::size_t long_paths, short_paths;
        std::size_t kept_long, kept_short;
    };
    // Long paths are capped at max/2 rounded down and short ones fill what is left. For 75 that is
    // 37 long, then 75 − 37 = 38 short, or 72 short when only 3 long paths exist. Long paths never
    // take unused short places (37 + 10 stays 47). With max 1, 1/2 = 0 leaves no room for a long
    // path.
    const Case cases[] = {
        {75, 100, 10, 37, 10}, {75, 100, 100, 37, 38}, {75, 3, 100, 3, 72},
        {1, 5, 5, 0, 1},       {0, 5, 5, 0, 0},        {4, 0, 0, 0, 0},
        {std::numeric_limits<std::uint64_t>::max(), 4, 3, 4, 3},
    };
    for (const auto& c : cases) {
        const auto selected = select_flows(synthetic(c.long_paths, c.short_paths), c.max_processes);
        const auto long_kept = static_cast<std::size_t>(
            std::count_if(selected.begin(), selected.end(), [](const FlowCandidate& f) { return f.path.size() > 2; }));
        EXPECT_EQ(long_kept, c.kept_long) << c.max_processes << " " << c.long_paths << " " << c.short_paths;
        EXPECT_EQ(selected.size() - long_kept, c.kept_short)
            << c.max_processes << " " << c.long_paths << " " << c.short_paths;
        // The selection comes back in rank order.
        for (std::size_t i = 1; i < selected.size(); ++i) EXPECT_FALSE(ranks_before(selected[i], selected[i - 1]));
    }
}

TEST(FlowTracing, MaxProcessesZeroAndOne) {
    const auto build = [](AnalysisState& state) {
        auto& g = state.graph;
        for (const char* id : {"A", "B", "C", "P", "Q"}) add(g, id);
        call(g, "A", "B");
        call(g, "B", "C");
        call(g, "P", "Q", 0.4);
    };
    AnalysisConfig config;
    config.max_processes = 0;
    AnalysisState none;
    build(none);
    // With `max_processes` 0 the phase records nothing.
    EXPECT_TRUE(run_phase(none, config).empty());

    config.max_processes = 1;
    AnalysisState one;
    build(one);
    const auto processes = run_phase(one, config);
    // The better long path [A, B, C] has no place; the best short one is kept.
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].steps, (Steps{"P", "Q"}));
}

TEST(FlowTracing, CommunityTypes) {
    AnalysisState state;
    auto& g = state.graph;
    for (const char* id : {"A", "B", "C", "D", "E", "F", "G"}) add(g, id);
    call(g, "A", "B");
    call(g, "B", "C");
    call(g, "D", "E");
    call(g, "F", "G");
    // A, B, F and G share community_0 and C is alone in community_3. D and E belong to no
    // community and still count as intra_community.
    g.add_community(CommunityEntry{"community_0", "x", {"A", "B", "F", "G"}, "Python", 1.0});
    g.add_community(CommunityEntry{"community_3", "y", {"C"}, "Python", 1.0});
    const auto processes = run_phase(state);
    std::vector<std::pair<std::string, std::string>> types;
    for (const auto& p : processes) types.emplace_back(p.entry, p.process_type);
    std::sort(types.begin(), types.end());
    // Only A, D and F start processes. [B, C] is contained in [A, B, C], and C, E and G call
    // nothing. A's path crosses from community_0 into community_3.
    EXPECT_EQ(types, (std::vector<std::pair<std::string, std::string>>{
                         {"A", "cross_community"}, {"D", "intra_community"}, {"F", "intra_community"}}));
}

TEST(FlowTracing, TotalConfidenceIsRoundedToFourDecimals) {
    AnalysisState state;
    auto& g = state.graph;
    for (const char* id : {"A", "B", "C"}) add(g, id);
    call(g, "A", "B", 0.9);
    call(g, "B", "C", 0.85);
    const auto processes = run_phase(state);
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].steps, (Steps{"A", "B", "C"}));
    // 0.9 × 0.85 = 0.765 already fits in four decimals.
    EXPECT_DOUBLE_EQ(processes[0].total_confidence, 0.765);

    EXPECT_DOUBLE_EQ(round_confidence(0.123456), 0.1235);
    EXPECT_DOUBLE_EQ(round_confidence(0.123449), 0.1234);
    EXPECT_DOUBLE_EQ(round_confidence(0.5), 0.5);
    // 0.000049 rounds down to 0 at the fourth decimal.
    EXPECT_DOUBLE_EQ(round_confidence(0.000049), 0.0);
}

TEST(FlowTracing, ExtremeSettingsDoNotOverflow) {
    // 3 × (2⁶⁴−1) would wrap around, so the product clamps at the maximum instead.
    EXPECT_EQ(saturating_mul(3, std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_mul(2, std::uint64_t{1} << 63), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_mul(3, 4), 12u);
    EXPECT_EQ(saturating_mul(0, 7), 0u);

    AnalysisState state;
    auto& g = state.graph;
    for (const char* id : {"A", "B", "C", "D"}) add(g, id);
    call(g, "A", "B", 1.0);
    call(g, "B", "C", 1.0);
    call(g, "A", "D", 0.5);
    AnalysisConfig config;
    // Setting all three limits to the maximum makes the per-entry cap 3 × max_branching, which is
    // where `saturating_mul` keeps the phase from overflowing.
    config.max_processes = std::numeric_limits<std::uint64_t>::max();
    config.max_branching = std::numeric_limits<std::uint64_t>::max();
    config.max_depth = std::numeric_limits<std::uint64_t>::max();
    const auto processes = run_phase(state, config);
    ASSERT_EQ(processes.size(), 2u);
    // [A, B, C] has per-step confidence 1.0 against 0.5 for [A, D], so it ranks first.
    EXPECT_EQ(processes[0].steps, (Steps{"A", "B", "C"}));
    EXPECT_EQ(processes[1].steps, (Steps{"A", "D"}));
}

TEST(FlowTracing, NoCallsNoProcesses) {
    AnalysisState state;
    add(state.graph, "A");
    // A's only path is [A], one node, which is fewer than the default minimum.
    EXPECT_TRUE(run_phase(state).empty());
}

TEST(FlowTracing, StepEdgesCarryPositions) {
    AnalysisState state;
    auto& g = state.graph;
    for (const char* id : {"A", "B", "C"}) add(g, id);
    call(g, "A", "B");
    call(g, "B", "C");
    run_phase(state);
    const auto process = g.find("process_0");
    ASSERT_TRUE(process.has_value());
    std::vector<std::pair<std::uint64_t, std::string>> steps;
    // The steps are collected from the process node's outgoing HasStepEdge edges and sorted, so
    // the test does not depend on edge iteration order.
    g.for_each_out(*process, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) {
        if (const auto* s = std::get_if<HasStepEdge>(&e.payload)) steps.emplace_back(s->position, g.node_key(e.target));
    });
    std::sort(steps.begin(), steps.end());
    // Positions are zero-based and follow the path order.
    EXPECT_EQ(steps, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "A"}, {1, "B"}, {2, "C"}}));
}

// `files` groups of `size` functions that all call each other, as in a project
// of many small modules whose functions call their neighbours.
void fill_knots(KnowledgeGraph& g, int files, int size) {
    // Keys look like "m3.f7", so groups never share a node.
    auto id = [](int f, int i) { return "m" + std::to_string(f) + ".f" + std::to_string(i); };
    for (int f = 0; f < files; ++f) {
        for (int i = 0; i < size; ++i) add(g, id(f, i));
    }
    for (int f = 0; f < files; ++f) {
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                // Every ordered pair in a group gets one call, size × (size − 1) calls per group.
                // Confidences cycle through 0.5, 0.55, …, 0.7 by (i + j) mod 5.
                if (i != j) call(g, id(f, i), id(f, j), 0.5 + 0.05 * ((i + j) % 5));
            }
        }
    }
}

// Lifts branching, process count and depth to the maximum. `min_steps` keeps its default.
AnalysisConfig unbounded_settings() {
    AnalysisConfig config;
    config.max_branching = std::numeric_limits<std::uint64_t>::max();
    config.max_processes = std::numeric_limits<std::uint64_t>::max();
    config.max_depth = std::numeric_limits<std::uint64_t>::max();
    return config;
}

TEST(FlowBounds, FloorsAboveWhatDefaultSettingsReachAndGrowthWithTheGraph) {
    KnowledgeGraph small;
    add(small, "A");
    // Even a one-node graph gets bounds above what default settings can use.
    const FlowBounds floor = flow_bounds(small);
    // Branching 4 to depth 10 queues at most 4^0 + ... + 4^9 links; 150 entry points of 12 paths.
    EXPECT_GT(floor.search_links, 349525u);
    EXPECT_GT(floor.paths, 2u * 75u * 3u * 4u);
    KnowledgeGraph big;
    // 300 groups of 30 give 9000 nodes and 300 × 870 = 261000 calls.
    fill_knots(big, 300, 30);
    const FlowBounds grown = flow_bounds(big);
    EXPECT_GT(grown.search_links, floor.search_links);
    EXPECT_GT(grown.paths, floor.paths);
    // The path bound grows with the graph but stays within twice its size, here 2 × (9000 +
    // 261000) = 540000.
    EXPECT_LE(grown.paths, 2 * (big.node_count() + big.edge_count()));
}

TEST(FlowBounds, HugeSettingsOnKnotsOfMutualCallsStayBounded) {
    AnalysisState state;
    fill_knots(state.graph, 40, 8);
    const FlowBounds bounds = flow_bounds(state.graph);
    const auto processes = run_phase(state, unbounded_settings());
    // More processes than groups, so at least one group yields several.
    EXPECT_GT(processes.size(), 40u);
    EXPECT_LE(processes.size(), bounds.paths);
    // A path cannot revisit a node, so within an 8-node group it has at most 8 steps.
    for (const auto& p : processes) EXPECT_LE(p.steps.size(), 8u);
}

TEST(FlowBounds, SearchStopsQueueingAtItsLinkLimit) {
    KnowledgeGraph g;
    fill_knots(g, 1, 8);
    CallLists calls(g);
    AnalysisConfig config = unbounded_settings();
    // Unbounded, the search visits every simple path from the entry: 7! of full length.
    EXPECT_EQ(trace_entry_point(calls, node(g, "m0.f0"), config).size(), 5040u);
    FlowSearch search;
    search.link_limit = 100;
    // Capping queued links at 100 still returns some paths, and never more paths than links.
    const auto cut = trace_entry_point(calls, node(g, "m0.f0"), config, search);
    EXPECT_FALSE(cut.empty());
    EXPECT_LE(cut.size(), 100u);
    search = FlowSearch{};
    search.path_limit = 7;
    // `path_limit` cuts the result at exactly that count.
    EXPECT_EQ(trace_entry_point(calls, node(g, "m0.f0"), config, search).size(), 7u);
}

// The stop reaches the search and the pruning from inside their loops.
TEST(FlowStop, SearchAndPruningCallTheirCheckpoint) {
    KnowledgeGraph g;
    fill_knots(g, 1, 8);
    CallLists calls(g);
    FlowSearch search;
    int checks = 0;
    // Counts each call and throws on the first one, so a second call would show that the loop kept
    // going.
    search.checkpoint = [&checks] {
        ++checks;
        throw AnalysisStopped();
    };
    // The thrown AnalysisStopped passes through trace_entry_point unchanged.
    EXPECT_THROW(trace_entry_point(calls, node(g, "m0.f0"), unbounded_settings(), search), AnalysisStopped);
    EXPECT_EQ(checks, 1);

    const auto paths = trace_entry_point(calls, node(g, "m0.f0"), unbounded_settings());
    EXPECT_THROW(drop_contained_paths(paths, false, search.checkpoint), AnalysisStopped);
    EXPECT_EQ(checks, 2);
    // The second argument false leaves repeat removal off, and an empty checkpoint turns off the
    // stop checks. All 5040 paths have the same eight-node set, so none is a proper subset of
    // another and all are kept.
    EXPECT_EQ(drop_contained_paths(paths, false, {}).size(), paths.size());
}

TEST(FlowStop, PhaseHonoursAStopAskedForDuringTheSearch) {
    // The first answer lets the phase start; the next one, asked from inside the
    // first entry point's search, stops it.
    int asked = 0;
    RunOptions options;
    options.should_stop = [&asked] { return ++asked > 1; };
    // A zero interval makes every checkpoint ask `should_stop` instead of waiting for time to
    // pass.
    options.poll_interval = std::chrono::milliseconds(0);
    AnalysisState state(std::move(options));
    fill_knots(state.graph, 40, 8);
    EXPECT_THROW(run_processes_phase(unbounded_settings(), state), AnalysisStopped);
    EXPECT_EQ(asked, 2);
    // Stopping part-way leaves no processes recorded in the graph.
    EXPECT_TRUE(state.graph.list_processes().empty());
}

TEST(FlowRepeats, LeidenModeFollowsEachCalleeOnceAndKeepsDistinctFlows) {
    auto build = [](AnalysisState& state) {
        auto& g = state.graph;
        for (const char* id : {"F", "G", "H"}) add(g, id);
        // Four parallel F→G calls.
        for (int i = 0; i < 4; ++i) call(g, "F", "G", 0.9);
        call(g, "G", "H", 0.8);
    };
    AnalysisState plain;
    build(plain);
    const auto repeated = run_phase(plain);
    // Without Leiden each F→G edge is followed on its own, giving four identical [F, G, H]
    // processes. [G, H] is pruned as contained.
    ASSERT_EQ(repeated.size(), 4u);
    for (const auto& p : repeated) EXPECT_EQ(p.steps, (Steps{"F", "G", "H"}));

    AnalysisState distinct;
    build(distinct);
    AnalysisConfig config;
    config.community_algorithm = CommunityAlgorithm::Leiden;
    const auto kept = run_phase(distinct, config);
    // With Leiden one [F, G, H] process remains instead of four.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].steps, (Steps{"F", "G", "H"}));

    const NodeId a = node(plain.graph, "F"), b = node(plain.graph, "G"), c = node(plain.graph, "H");
    // With the flag true, exact repeats of a sequence are removed. The reversed [b, a] has a
    // different order and is kept.
    EXPECT_EQ(drop_contained_paths({{a, b}, {b, a}, {a, b}}, true), (std::vector<FlowPath>{{a, b}, {b, a}}));
    // Here the repeat is removed and [c, b] is dropped as a proper subset.
    EXPECT_EQ(drop_contained_paths({{a, b, c}, {c, b}, {a, b, c}}, true), (std::vector<FlowPath>{{a, b, c}}));
}

}  // namespace
}  // namespace vantrell
