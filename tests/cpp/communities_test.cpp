/*
 * Checks community detection over call graphs. Call rows are folded into an undirected weighted
 * graph, partitioned by Louvain or Leiden, and brought under a size limit by rerunning at doubled
 * resolutions and then splitting and mending oversized groups. Many tests pin a composite function
 * to the plain composition of its public steps; others fix behaviour on generated shapes such as a
 * dense random group, rings and lines of cliques, chains and stars. Labels, cohesion,
 * disambiguation and recording into the knowledge graph are checked on small hand-made cases, and
 * the phase is checked against recording the detected partition by id.
 */
#include "phases/communities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "phases/community_steps.hpp"
#include "phases/phases.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using Names = std::vector<std::string_view>;
using testing::keep;

// Built by appending: the operator+ form trips a false -Wrestrict in GCC 12 at -O3.
std::string numbered(std::string_view prefix, long long n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

CallRow call(const std::string& from, const std::string& to, double confidence = 0.9) {
    return CallRow{keep(from), keep(to), CallEdge{CallReason::ImportResolved, confidence, 1}};
}

// Copies the neighbour entries of the node with this id. index.at throws when the id is not in the
// graph.
std::vector<Neighbour> list_of(const CommunityGraph& g, const std::string& id) {
    const auto span = g.neighbours(g.index.at(id));
    return {span.begin(), span.end()};
}

// Every node exactly once, and every part within the limit unless it cannot be split.
void expect_sane_partition(const Partition& p, const CommunityGraph& g, std::uint64_t limit) {
    std::multiset<std::string_view> seen;
    for (const auto& part : p) {
        ASSERT_FALSE(part.empty());
        seen.insert(part.begin(), part.end());
        if (part.size() > limit) {
            EXPECT_EQ(split_oversized(part, g, limit), Partition{part});
        }
    }
    EXPECT_EQ(seen, std::multiset<std::string_view>(g.names.begin(), g.names.end()));
}

// Builds a Function symbol, in Python unless another language or none is given. Id, name and file
// are separate so tests can give several ids the same name.
StoredSymbol symbol(const std::string& id, const std::string& name, const std::string& file,
                    std::optional<std::string> parent = std::nullopt,
                    std::optional<std::string> language = std::string("Python")) {
    return StoredSymbol{keep(id),   keep(name), SymbolKind::Function, keep(file), Visibility::Public,
                        keep(std::move(parent)), keep(std::move(language)), 1, true};
}

// Finds a community by linear search on its id. A null result lets a test assert that the
// community was recorded.
const CommunityEntry* find_community(const std::vector<CommunityEntry>& all, const std::string& id) {
    for (const auto& c : all) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// --- building the graph ---

TEST(CommunityGraphBuild, NumbersNodesByFirstAppearanceCallerFirst) {
    // Nodes are numbered as they first appear, caller before callee: c is 0, a is 1, b is 2 and d
    // is 3.
    const auto g = build_community_graph({call("c", "a"), call("a", "b"), call("b", "d")});
    EXPECT_EQ(g.names, (Names{"c", "a", "b", "d"}));
    EXPECT_EQ(g.index.at("b"), 2u);
    // a's entries in creation order: c first, then b.
    EXPECT_EQ(list_of(g, "a"), (std::vector<Neighbour>{{0, 0.9}, {2, 0.9}}));
}

TEST(CommunityGraphBuild, ParallelCallsInBothDirectionsShareOneEntry) {
    // Direction is dropped and repeats are summed: 0.9 + 0.5 + 0.3 gives one entry of 1.7 on each
    // side.
    const auto g = build_community_graph({call("A", "B", 0.9), call("B", "A", 0.5), call("A", "B", 0.3)});
    const double expected = 0.9 + 0.5 + 0.3;
    EXPECT_EQ(list_of(g, "A"), (std::vector<Neighbour>{{1, expected}}));
    EXPECT_EQ(list_of(g, "B"), (std::vector<Neighbour>{{0, expected}}));
    EXPECT_DOUBLE_EQ(expected, 1.7);
}

TEST(CommunityGraphBuild, SelfCallIsOneEntryOfDoubleWeight) {
    // A's self-call of 0.5 becomes one entry to itself of 1.0. The A-B link keeps its single
    // weight of 0.25 on both sides.
    const auto g = build_community_graph({call("A", "A", 0.5), call("A", "B", 0.25)});
    EXPECT_EQ(list_of(g, "A"), (std::vector<Neighbour>{{0, 1.0}, {1, 0.25}}));
    EXPECT_EQ(list_of(g, "B"), (std::vector<Neighbour>{{0, 0.25}}));
}

TEST(CommunityGraphBuild, FromKnowledgeGraphMatchesListedCalls) {
    KnowledgeGraph kg;
    for (const char* id : {"x", "y", "z", "w"}) kg.add_symbol(symbol(id, id, "m.py"));
    kg.add_call("z", "x", CallEdge{CallReason::ImportResolved, 0.4, 1});
    kg.add_call("x", "y", CallEdge{CallReason::ImportResolved, 0.7, 2});
    kg.add_call("y", "x", CallEdge{CallReason::SameFile, 0.2, 3});
    kg.add_call("w", "w", CallEdge{CallReason::SameFile, 0.1, 4});
    // Built directly from the knowledge graph or from its listed calls, the two graphs agree in
    // node names, the flat offsets and entries arrays, and the id index.
    const auto direct = build_community_graph(kg);
    const auto listed = build_community_graph(kg.list_calls());
    EXPECT_EQ(direct.names, listed.names);
    EXPECT_EQ(direct.offsets, listed.offsets);
    EXPECT_EQ(direct.entries, listed.entries);
    EXPECT_EQ(direct.index, listed.index);
}

// --- the optimisation ---

TEST(Louvain, TwoJoinedSymbolsFormOneCommunity) {
    const auto g = build_community_graph({call("A", "B", 0.9)});
    // With one link of 0.9, joining the two raises modularity, so they end in one community.
    EXPECT_EQ(louvain(g, 1.0), (Partition{{"A", "B"}}));
}

TEST(Louvain, AllZeroConfidencesGiveSingletons) {
    const auto g = build_community_graph({call("A", "B", 0.0), call("B", "C", 0.0)});
    // Links of weight zero give no gain from joining, so each node stays alone.
    EXPECT_EQ(louvain(g, 1.0), (Partition{{"A"}, {"B"}, {"C"}}));
}

TEST(Louvain, SingleNodeAndEmptyGraph) {
    // A lone self-calling node is one community, and an empty graph gives no communities at all.
    EXPECT_EQ(louvain(build_community_graph({call("A", "A", 0.9)}), 1.0), (Partition{{"A"}}));
    EXPECT_TRUE(louvain(CommunityGraph{}, 1.0).empty());
}

TEST(Louvain, SelfCallsAloneMoveNothing) {
    // Each node links only to itself, so no move joins them.
    const auto g = build_community_graph({call("A", "A"), call("B", "B")});
    EXPECT_EQ(louvain(g, 1.0), (Partition{{"A"}, {"B"}}));
}

// X sees B's community before A's, with exactly equal gains: it must join the
// smaller-numbered one (A's). The member order of the merged top level shows it:
// joining B's side would give A, A2, B, B2, X.
TEST(Louvain, EqualGainGoesToSmallerCommunityNumber) {
    const auto g = build_community_graph(
        {call("A", "A2", 10.0), call("B", "B2", 10.0), call("X", "B", 1.0), call("X", "A", 1.0)});
    EXPECT_EQ(louvain(g, 1.0), (Partition{{"A", "A2", "X", "B", "B2"}}));
}

TEST(Louvain, NanResolutionMovesNothing) {
    const auto g = build_community_graph({call("A", "B"), call("B", "C")});
    // With a NaN resolution nothing moves, and every node stays its own community.
    EXPECT_EQ(louvain(g, std::numeric_limits<double>::quiet_NaN()), (Partition{{"A"}, {"B"}, {"C"}}));
}

// --- size control ---

TEST(SizeControl, LimitZeroEndsAtSingletons) {
    const auto g = build_community_graph({call("A", "B", 1.0), call("C", "D", 1.0)});
    // A limit of zero leaves every pair oversized, so detection ends with four singletons.
    EXPECT_EQ(detect_communities(g, 1.0, 0), (Partition{{"A"}, {"B"}, {"C"}, {"D"}}));
}

TEST(SizeControl, GroupWithoutInternalCallsIsKeptWhole) {
    // A and C only call B, which is not part of the group.
    const auto g = build_community_graph({call("A", "B"), call("C", "B")});
    // Splitting looks only at calls inside the group. A and C have none between them, so the group
    // is returned whole even at a limit of 1.
    EXPECT_EQ(split_oversized({"A", "C"}, g, 1), (Partition{{"A", "C"}}));
    EXPECT_EQ(split_oversized({"A", "C"}, g, 2), (Partition{{"A", "C"}}));
}

TEST(SizeControl, SplitRunsOnInternalCallsOnlyAndRecurses) {
    // a-b and c-d are joined inside the group; b and c meet only through x.
    const auto g = build_community_graph(
        {call("a", "b", 1.0), call("c", "d", 1.0), call("b", "x", 1.0), call("x", "c", 1.0)});
    EXPECT_EQ(split_oversized({"a", "b", "c", "d"}, g, 2), (Partition{{"a", "b"}, {"c", "d"}}));
    // Each pair is split again: at 2 neither member gains by joining the other.
    EXPECT_EQ(split_oversized({"a", "b", "c", "d"}, g, 1), (Partition{{"a"}, {"b"}, {"c"}, {"d"}}));
    // At a limit of 4 the group already fits and is returned as it is.
    EXPECT_EQ(split_oversized({"a", "b", "c", "d"}, g, 4), (Partition{{"a", "b", "c", "d"}}));
}

TEST(SizeControl, SplitOfAConnectedChain) {
    // Sub-graph a-b (1), b-c (0.1), c-d (1): at 2 the pairs form and the top level
    // then merges them (internal weight is not carried up), so the first run that
    // yields two or more communities is at 4, where nothing moves at all.
    const auto g = build_community_graph(
        {call("a", "b", 1.0), call("c", "d", 1.0), call("b", "c", 0.1), call("d", "zz", 5.0)});
    EXPECT_EQ(louvain(build_community_graph({call("a", "b", 1.0), call("c", "d", 1.0), call("b", "c", 0.1)}), 2.0),
              (Partition{{"a", "b", "c", "d"}}));
    // Splitting at a limit of 2 therefore gives singletons rather than the two pairs.
    EXPECT_EQ(split_oversized({"a", "b", "c", "d"}, g, 2), (Partition{{"a"}, {"b"}, {"c"}, {"d"}}));
}

TEST(SizeControl, SplitTreatsUnknownIdsAsIsolated) {
    const auto g = build_community_graph({call("a", "b", 1.0)});
    // ghost has no node in the graph, so it comes back alone, like a node without calls.
    EXPECT_EQ(split_oversized({"a", "b", "ghost"}, g, 1), (Partition{{"a"}, {"b"}, {"ghost"}}));
}

// A graph of clusters whose optimisation at 12 leaves one community above the
// limit: a resolution of 10 or more is never doubled, so that community goes
// straight to splitting.
TEST(SizeControl, HighResolutionGoesStraightToSplitting) {
    // Sixty pairs, and a 4-clique whose members are numbered between them, so that
    // the clique split in place and the clique left as singletons by a doubled
    // run come out in different orders.
    std::vector<CallRow> calls;
    for (int i = 0; i < 60; ++i) {
        calls.push_back(call(numbered("p", i), numbered("q", i), 1.0));
        if (i == 0) calls.push_back(call("a", "b", 1.0));
        if (i == 1) calls.push_back(call("c", "d", 1.0));
    }
    for (const auto& [x, y] : {std::pair{"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}}) calls.push_back(call(x, y, 1.0));
    const auto g = build_community_graph(calls);
    // Runs Louvain at gamma and splits each part at limit 3 with a split resolution of 12. The
    // result is what detection would give if it started at gamma without doubling.
    auto compose = [&](double gamma) {
        Partition out;
        for (const auto& part : louvain(g, gamma)) {
            for (auto& piece : split_within_limit(part, g, 3, 12.0)) out.push_back(std::move(piece));
        }
        return out;
    };
    // These are the preconditions for the final check: at 12 some community exceeds 3, and
    // starting at 24 would give a different answer. So equality with compose(12.0) shows that
    // detection did not double.
    const auto at12 = louvain(g, 12.0);
    const auto largest = std::max_element(at12.begin(), at12.end(), [](auto& x, auto& y) { return x.size() < y.size(); });
    ASSERT_GT(largest->size(), 3u);
    ASSERT_NE(compose(12.0), compose(24.0));
    EXPECT_EQ(detect_communities(g, 12.0, 3), compose(12.0));
    // The clique is where the split alone overshoots into singletons; the mend
    // keeps three of its members together instead of dropping all four.
    EXPECT_EQ(split_oversized({"a", "b", "c", "d"}, g, 3), (Partition{{"a"}, {"b"}, {"c"}, {"d"}}));
    EXPECT_EQ(split_within_limit({"a", "b", "c", "d"}, g, 3, 12.0), (Partition{{"a", "b", "c"}, {"d"}}));
}

// A dense 120-symbol group of four 30-symbol clusters with cross links.
std::vector<CallRow> dense_group() {
    // A linear congruential generator with a fixed seed, keeping 15 bits per draw, builds the same
    // graph on every run. Each unordered pair is tried once: 60 in 100 join within a cluster of 30
    // (equal i / 30), and 5 in 100 join across clusters.
    std::vector<CallRow> calls;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 120; ++i) {
        for (int j = i + 1; j < 120; ++j) {
            const bool same = i / 30 == j / 30;
            if (next() % 100 < (same ? 60u : 5u)) calls.push_back(call(numbered("s", i), numbered("s", j), 0.9));
        }
    }
    return calls;
}

TEST(SizeControl, DenseGroupIsBroughtUnderTheLimit) {
    const auto g = build_community_graph(dense_group());
    // All 120 symbols take part in some call, so every one of them is a node.
    ASSERT_EQ(g.size(), 120u);
    const auto parts = detect_communities(g, 1.0, 50);
    expect_sane_partition(parts, g, 50);
    for (const auto& part : parts) EXPECT_LE(part.size(), 50u);
    // 120 symbols in parts of at most 50 need at least three parts.
    EXPECT_GE(parts.size(), 3u);
}

// A memo of splits kept in memory, counting what it is asked and told.
struct CountingMemo {
    // An in-memory split memo. The recall lambda answers from kept and counts its hits; the store
    // lambda counts splits and keeps their groups, keyed by the material string.
    std::map<std::string, community::Groups> kept;
    int recalled = 0;
    int split = 0;
    // Both lambdas capture this, so a CountingMemo must stay where it was built and must not be
    // copied or moved.
    community::SplitMemo memo{
        [this](std::string_view material, std::size_t) -> std::optional<community::Groups> {
            const auto it = kept.find(std::string(material));
            if (it == kept.end()) return std::nullopt;
            ++recalled;
            return it->second;
        },
        [this](std::string_view material, const community::Groups& parts) {
            ++split;
            kept.emplace(std::string(material), parts);
        }};
};

// The dense group with every id renamed by `rename`.
CommunityGraph renamed_dense_group(const std::function<std::string(const std::string&)>& rename) {
    // Renames both ends of each dense-group call while keeping the call order and the 0.9 weight,
    // so node numbering follows the same rows.
    std::vector<CallRow> calls;
    for (const auto& row : dense_group()) calls.push_back(call(rename(std::string(row.from)), rename(std::string(row.to)), 0.9));
    return build_community_graph(calls);
}

// Turns each group of node numbers into ids of graph g, so groups made over different graphs can
// be compared.
std::vector<std::vector<std::string_view>> names_of(const community::Groups& groups, const CommunityGraph& g) {
    std::vector<std::vector<std::string_view>> out;
    for (const auto& group : groups) out.push_back(community::to_names(group, g));
    return out;
}

// Splits taken from the memo give the groups splitting gives, on the run that
// made them and on a graph whose ids were renamed in the same order (the
// material holds the order of the ids, not the ids); renamed in another order,
// what the memo gives still equals what splitting that graph gives.
TEST(SizeControl, RememberedSplitsGiveTheGroupsSplittingGives) {
    // No doubling at this resolution: the one group of 120 is split, and its parts again.
    constexpr double kResolution = 0.0;
    const auto g = build_community_graph(dense_group());
    const auto same_order = renamed_dense_group([](const std::string& id) { return "t" + id.substr(1); });
    const auto other_order = renamed_dense_group([](const std::string& id) {
        return numbered("u", 1000 - std::stoll(id.substr(1)));
    });
    for (const std::uint64_t limit : {50u, 20u, 5u}) {
        SCOPED_TRACE(limit);
        const auto plain = community::louvain_within_limit(g, kResolution, limit, {});
        CountingMemo memo;
        // A fresh memo only records: the result is unchanged, something was split, and nothing was
        // recalled.
        EXPECT_EQ(community::louvain_within_limit(g, kResolution, limit, {}, true, &memo.memo), plain);
        ASSERT_GT(memo.split, 0);
        EXPECT_EQ(memo.recalled, 0);
        const int splits = memo.split;
        // A second run over the same graph is answered from the memo: hits rise and no new split
        // is stored.
        EXPECT_EQ(community::louvain_within_limit(g, kResolution, limit, {}, true, &memo.memo), plain);
        EXPECT_GT(memo.recalled, 0);
        EXPECT_EQ(memo.split, splits);

        memo.recalled = 0;
        // same_order only swaps the s prefix for t, so node numbers line up and the stored splits
        // are recalled with no new ones.
        const auto renamed = community::louvain_within_limit(same_order, kResolution, limit, {}, true, &memo.memo);
        EXPECT_EQ(renamed, community::louvain_within_limit(same_order, kResolution, limit, {}));
        EXPECT_EQ(names_of(renamed, same_order).size(), names_of(plain, g).size());
        EXPECT_GT(memo.recalled, 0);
        EXPECT_EQ(memo.split, splits);

        // Whatever the memo already holds, a graph renamed in another order still gets the groups
        // its own splitting gives.
        EXPECT_EQ(community::louvain_within_limit(other_order, kResolution, limit, {}, true, &memo.memo),
                  community::louvain_within_limit(other_order, kResolution, limit, {}));
    }
}

// The size control is the plain composition of its steps: runs at doubled
// resolutions while the largest community is above the limit, then splitting.
// (Runs that doubling follows may stop early; their results are never used.)
TEST(SizeControl, DoublingThenSplittingComposesThePublicSteps) {
    const auto g = build_community_graph(dense_group());
    for (const std::uint64_t limit : {50u, 29u, 12u}) {
        SCOPED_TRACE(limit);
        double gamma = 1.0;
        Partition partition = louvain(g, gamma);
        auto largest = [&] {
            std::size_t n = 0;
            for (const auto& part : partition) n = std::max(n, part.size());
            return n;
        };
        // Doubling stops once gamma reaches 10 or the largest community fits. From 1 it can go to
        // 2, 4, 8 and 16, and no further, since 16 is not below 10.
        while (gamma < 10.0 && largest() > limit) {
            gamma += gamma;
            partition = louvain(g, gamma);
        }
        Partition expected;
        for (const auto& part : partition) {
            // Here the split at rising resolutions succeeds by itself, so the mend changes nothing.
            EXPECT_EQ(split_within_limit(part, g, limit, 1.0), split_oversized(part, g, limit));
            // Each part is then split within the limit at resolution 1.0, and the pieces are
            // appended in part order.
            for (auto& piece : split_within_limit(part, g, limit, 1.0)) expected.push_back(std::move(piece));
        }
        EXPECT_EQ(detect_communities(g, 1.0, limit), expected);
    }
}

TEST(SizeControl, NonPositiveAndNanResolutionsTerminate) {
    const auto g = build_community_graph(dense_group());
    for (const double resolution : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(resolution);
        // Zero, negative and NaN resolutions must still return, with a partition covering every
        // node exactly once.
        expect_sane_partition(detect_communities(g, resolution, 20), g, 20);
    }
}

TEST(SizeControl, ZeroResolutionSkipsDoubling) {
    // Doubling zero stays zero, so detection goes straight to split_oversized on each Louvain
    // part.
    const auto g = build_community_graph(dense_group());
    Partition expected;
    for (const auto& part : louvain(g, 0.0)) {
        for (auto& piece : split_oversized(part, g, 20)) expected.push_back(std::move(piece));
    }
    EXPECT_EQ(detect_communities(g, 0.0, 20), expected);
}

// --- shapes that once defeated the size control, in both modes ---

// `count` cliques of `size` functions calling each other, clique i joined to the
// next by one call (the last to the first, closing a ring when `ring`).
std::vector<CallRow> cliques(int count, int size, bool ring) {
    std::vector<CallRow> calls;
    auto id = [](int c, int i) { return numbered("c" + std::to_string(c) + "_f", i); };
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                if (i != j) calls.push_back(call(id(c, i), id(c, j), 0.9));
            }
        }
        if (c + 1 < count || (ring && count > 2)) calls.push_back(call(id(c, 0), id((c + 1) % count, 1), 0.9));
    }
    return calls;
}

// f0 calls f1, f1 calls f2, and so on, giving length nodes joined by length minus one links.
std::vector<CallRow> chain(int length) {
    std::vector<CallRow> calls;
    for (int i = 0; i + 1 < length; ++i) calls.push_back(call(numbered("f", i), numbered("f", i + 1), 0.9));
    return calls;
}

// hub calls each leaf once, so the leaves are joined only through hub.
std::vector<CallRow> star(int leaves) {
    std::vector<CallRow> calls;
    for (int i = 0; i < leaves; ++i) calls.push_back(call("hub", numbered("leaf", i), 0.9));
    return calls;
}

// Whether the members form one connected piece of the graph.
bool is_connected(const Names& members, const CommunityGraph& g) {
    std::set<std::uint32_t> inside;
    for (const auto m : members) inside.insert(g.index.at(m));
    std::set<std::uint32_t> reached{*inside.begin()};
    std::vector<std::uint32_t> work{*inside.begin()};
    while (!work.empty()) {
        const auto u = work.back();
        work.pop_back();
        for (const Neighbour& e : g.neighbours(u)) {
            if (inside.contains(e.node) && reached.insert(e.node).second) work.push_back(e.node);
        }
    }
    return reached.size() == inside.size();
}

std::size_t largest_part(const Partition& p) {
    std::size_t n = 0;
    for (const auto& part : p) n = std::max(n, part.size());
    return n;
}

// Counts the single-member parts.
std::size_t alone(const Partition& p) {
    return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [](const auto& part) { return part.size() == 1; }));
}

// Several oversized groups split on workers give what one thread gives, with
// and without a memo, and the workers' checkpoint is the one they call.
TEST(SizeControl, SplitsOnWorkersGiveTheOneThreadGroups) {
    // The dense group plus a chain, a star and a ring of cliques gives several oversized groups at
    // once.
    std::vector<CallRow> calls = dense_group();
    for (const auto& more : {chain(200), star(60), cliques(7, 8, true)}) {
        calls.insert(calls.end(), more.begin(), more.end());
    }
    const auto g = build_community_graph(calls);
    for (const double resolution : {0.0, 1.0}) {
        for (const std::uint64_t limit : {50u, 20u, 5u}) {
            SCOPED_TRACE(::testing::Message() << "resolution " << resolution << ", limit " << limit);
            const auto plain = community::louvain_within_limit(g, resolution, limit, {});
            for (const unsigned threads : {2u, 4u}) {
                std::atomic<int> worker_checks{0};
                // The checkpoint may run on worker threads, which is why the counter is atomic.
                const community::SplitWorkers workers{threads, [&worker_checks] { ++worker_checks; }};
                EXPECT_EQ(community::louvain_within_limit(g, resolution, limit, {}, true, nullptr, workers), plain);
                CountingMemo memo;
                EXPECT_EQ(community::louvain_within_limit(g, resolution, limit, {}, true, &memo.memo, workers), plain);
                // Only at resolution 0, where there is no doubling, does the test require the
                // checkpoint to have run.
                if (resolution == 0.0) {
                    EXPECT_GT(worker_checks.load(), 0);
                }
            }
        }
    }
}

struct ShapeCase {
    const char* what;
    std::vector<CallRow> calls;
    std::size_t left_alone;  // members no connected piece within the limit can hold
};

TEST(SizeLimit, EveryShapeComesBackWithinTheLimitInBothModes) {
    const std::vector<ShapeCase> cases = {
        {"three 8-cliques in a ring", cliques(3, 8, true), 0},
        {"seven 8-cliques in a ring", cliques(7, 8, true), 0},
        {"twelve 8-cliques in a line", cliques(12, 8, false), 0},
        {"chain of 60", chain(60), 0},
        {"chain of 200", chain(200), 0},
        {"chain of 1000", chain(1000), 0},
        {"star of 60 leaves", star(60), 11},
    };
    // For the star, 60 leaves plus the hub make 61 nodes. A connected piece of at most 50 must
    // hold the hub with at most 49 leaves, which leaves 11 leaves alone.
    for (const auto& c : cases) {
        const auto g = build_community_graph(c.calls);
        for (const auto algorithm : {CommunityAlgorithm::Louvain, CommunityAlgorithm::Leiden}) {
            SCOPED_TRACE(std::string(c.what) + (algorithm == CommunityAlgorithm::Leiden ? " / leiden" : " / louvain"));
            const auto parts = detect_communities(g, 1.0, 50, algorithm);
            expect_sane_partition(parts, g, 50);
            EXPECT_LE(largest_part(parts), 50u);
            EXPECT_EQ(alone(parts), c.left_alone);
            // Leiden also promises connected communities, so each part is walked.
            if (algorithm == CommunityAlgorithm::Leiden) {
                for (const auto& part : parts) EXPECT_TRUE(is_connected(part, g));
            }
        }
    }
}

TEST(SizeLimit, SplitThatCannotDivideIsMendedIntoConnectedPieces) {
    // A long chain merges back into one community at every resolution the split tries.
    const auto g = build_community_graph(chain(1000));
    const Names all(g.names.begin(), g.names.end());
    // Splitting alone hands back all 1000 members as one group.
    EXPECT_EQ(split_oversized(all, g, 50), (Partition{all}));
    // split_within_limit mends that into connected pieces of at most 50, with no member left
    // alone.
    const auto parts = split_within_limit(all, g, 50, 1.0);
    EXPECT_LE(largest_part(parts), 50u);
    EXPECT_EQ(alone(parts), 0u);
    for (const auto& part : parts) EXPECT_TRUE(is_connected(part, g));
}

TEST(SizeLimit, GroupsTheDoublingLostComeBackAfterTheKeptOnes) {
    // The ring of cliques is one community of 56 at resolution 1 and all singletons
    // at 16, where the separate pair still holds.
    auto calls = cliques(7, 8, true);
    calls.push_back(call("x", "y", 0.9));
    const auto g = build_community_graph(calls);
    const auto parts = detect_communities(g, 1.0, 50);
    // x and y come first as the group that was kept; the seven 8-member cliques, lost to
    // singletons by doubling, follow it.
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts.front(), (Names{"x", "y"}));
    for (std::size_t c = 1; c < parts.size(); ++c) EXPECT_EQ(parts[c].size(), 8u);
}

TEST(SizeLimit, LimitsBelowTwoGiveSingletonsInBothModes) {
    const auto g = build_community_graph(cliques(3, 8, true));
    for (const auto algorithm : {CommunityAlgorithm::Louvain, CommunityAlgorithm::Leiden}) {
        for (const std::uint64_t limit : {0u, 1u}) {
            // A limit of 0 or 1 leaves only singletons: one part per node, which is 24 here.
            const auto parts = detect_communities(g, 1.0, limit, algorithm);
            EXPECT_EQ(parts.size(), g.size());
            EXPECT_EQ(largest_part(parts), 1u);
        }
    }
}

// --- Leiden ---

TEST(Leiden, CliquesInARingAreTheCommunities) {
    for (const int count : {3, 7}) {
        SCOPED_TRACE(count);
        const auto g = build_community_graph(cliques(count, 8, true));
        const auto parts = leiden(g, 1.0);
        // There is one community per clique, in clique order, each holding exactly its eight
        // members.
        ASSERT_EQ(parts.size(), static_cast<std::size_t>(count));
        for (std::size_t c = 0; c < parts.size(); ++c) {
            ASSERT_EQ(parts[c].size(), 8u);
            for (const auto member : parts[c]) EXPECT_TRUE(member.starts_with("c" + std::to_string(c) + "_")) << member;
        }
        // Grouping by clique beats the single community of the whole ring.
        EXPECT_GT(modularity(g, parts), 0.5);
        EXPECT_GT(modularity(g, parts), modularity(g, louvain(g, 1.0)));
    }
}

TEST(Leiden, EveryCommunityConnectedAndModularityAtLeastLouvains) {
    struct Case {
        const char* what;
        std::vector<CallRow> calls;
    };
    const std::vector<Case> cases = {
        {"dense group", dense_group()},
        {"chain of 1000", chain(1000)},
        {"twelve cliques in a line", cliques(12, 8, false)},
        {"star", star(30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto g = build_community_graph(c.calls);
        const auto parts = leiden(g, 1.0);
        // SIZE_MAX turns off the size check, leaving only the check that each node appears once.
        expect_sane_partition(parts, g, SIZE_MAX);
        for (const auto& part : parts) EXPECT_TRUE(is_connected(part, g));
        // The 1e-12 allows for rounding when the two modularities are equal.
        EXPECT_GE(modularity(g, parts) + 1e-12, modularity(g, louvain(g, 1.0)));
        // Members in node order, communities by their first member.
        for (const auto& part : parts) {
            for (std::size_t i = 1; i < part.size(); ++i) EXPECT_LT(g.index.at(part[i - 1]), g.index.at(part[i]));
        }
        for (std::size_t p = 1; p < parts.size(); ++p) {
            EXPECT_LT(g.index.at(parts[p - 1].front()), g.index.at(parts[p].front()));
        }
    }
}

TEST(Leiden, WithinTheLimitItsModularityIsAtLeastLouvains) {
    struct Case {
        const char* what;
        std::vector<CallRow> calls;
        std::uint64_t limit;
    };
    const std::vector<Case> cases = {
        {"dense group", dense_group(), 29},
        {"chain of 1000", chain(1000), 20},
        {"seven cliques in a ring", cliques(7, 8, true), 20},
        {"twelve cliques in a line", cliques(12, 8, false), 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto g = build_community_graph(c.calls);
        const auto leiden_parts = detect_communities(g, 1.0, c.limit, CommunityAlgorithm::Leiden);
        const auto louvain_parts = detect_communities(g, 1.0, c.limit, CommunityAlgorithm::Louvain);
        EXPECT_LE(largest_part(leiden_parts), c.limit);
        // Size control applies to both algorithms, and Leiden must still score at least as well as
        // Louvain.
        EXPECT_GE(modularity(g, leiden_parts), modularity(g, louvain_parts));
    }
}

TEST(Leiden, DegenerateGraphsAndResolutions) {
    EXPECT_TRUE(leiden(CommunityGraph{}, 1.0).empty());
    EXPECT_EQ(leiden(build_community_graph({call("A", "A", 0.9)}), 1.0), (Partition{{"A"}}));
    EXPECT_EQ(leiden(build_community_graph({call("A", "B", 0.0), call("B", "C", 0.0)}), 1.0),
              (Partition{{"A"}, {"B"}, {"C"}}));
    const auto g = build_community_graph({call("A", "B"), call("B", "C")});
    EXPECT_EQ(leiden(g, std::numeric_limits<double>::quiet_NaN()), (Partition{{"A"}, {"B"}, {"C"}}));
    // At resolution 1.0 the path A-B-C becomes one community.
    EXPECT_EQ(leiden(g, 1.0), (Partition{{"A", "B", "C"}}));
    // Zero and negative resolutions favour merging: each connected part is one community.
    const auto two = build_community_graph({call("A", "B"), call("C", "D")});
    EXPECT_EQ(leiden(two, 0.0), (Partition{{"A", "B"}, {"C", "D"}}));
    EXPECT_EQ(leiden(two, -1.0), (Partition{{"A", "B"}, {"C", "D"}}));
    // A limit of 1 still wins over a negative resolution, giving four singletons.
    EXPECT_EQ(detect_communities(two, -1.0, 1, CommunityAlgorithm::Leiden), (Partition{{"A"}, {"B"}, {"C"}, {"D"}}));
}

TEST(Leiden, HigherResolutionGivesSmallerCommunities) {
    const auto g = build_community_graph(chain(200));
    // The chain breaks into more communities as resolution rises: more at 4.0 than at 1.0, and
    // more at 1.0 than at 0.25.
    EXPECT_GT(leiden(g, 4.0).size(), leiden(g, 1.0).size());
    EXPECT_GT(leiden(g, 1.0).size(), leiden(g, 0.25).size());
}

TEST(Modularity, HandComputed) {
    // Two separate calls: as two pairs, each holds half the weight and half the degree.
    const auto g = build_community_graph({call("A", "B", 1.0), call("C", "D", 1.0)});
    // The total weight is 2 and the degrees sum to 4. As two pairs, each pair holds 1/2 of the
    // weight against (2/4)^2 = 1/4 expected, so the score is 2 x 1/4 = 0.5. As one community it is
    // 1 - 1 = 0. At resolution 2 each pair gives 1/2 - 2 x 1/4 = 0.
    EXPECT_DOUBLE_EQ(modularity(g, {{"A", "B"}, {"C", "D"}}), 0.5);
    EXPECT_DOUBLE_EQ(modularity(g, {{"A", "B", "C", "D"}}), 0.0);
    EXPECT_DOUBLE_EQ(modularity(g, {}), -0.25);  // all alone: no weight inside, 4 x (1/4)^2 expected
    EXPECT_DOUBLE_EQ(modularity(g, {{"A", "B"}, {"C", "D"}}, 2.0), 0.0);
    // An empty graph with an empty partition scores exactly 0.
    EXPECT_EQ(modularity(CommunityGraph{}, {}), 0.0);
}

// --- labels ---

struct LabelCase {
    const char* what;
    std::uint64_t members;
    std::vector<std::string_view> files;
    std::vector<std::string_view> names;
    std::vector<std::string_view> parents;
    std::string expected;
};

TEST(ProvisionalLabel, Rules) {
    // The cases fix the label order. First comes a parent held by at least three tenths of the
    // members (3 of 10, or any parent for two members), giving its last dotted part. Next comes
    // the most frequent folder, ignoring root-level files and generic folders compared without
    // case. After that, a shared name prefix. Last, Community (n members). Ties go to whichever
    // was seen first.
    const std::vector<LabelCase> cases = {
        {"parent reaching three tenths", 10, {"a.py"}, {"f", "g"}, {"app.services.OrderService", "app.services.OrderService", "app.services.OrderService"}, "OrderService"},
        {"parent below three tenths falls to folders", 10, {"pkg/billing/a.py"}, {"f"}, {"x.Order", "x.Order"}, "billing"},
        {"two members: any parent decides", 2, {"src/billing/a.py"}, {"f", "g"}, {"Helper"}, "Helper"},
        {"parent ending in a dot", 2, {}, {"f", "g"}, {"pkg."}, ""},
        {"most frequent parent, first on ties", 2, {}, {}, {"a.Left", "b.Right", "b.Right", "a.Left"}, "Left"},
        {"folder of the files", 2, {"src/billing/invoice.py", "src/billing/tax.py"}, {"x", "y"}, {}, "billing"},
        {"generic folders dropped, falls to prefix", 2, {"src/lib/x.c", "src/lib/x.c"}, {"parse_header", "parse_body"}, {}, "parse"},
        {"generic names compared without case", 2, {"Src/SOURCE/Lib/x.c"}, {"ab", "abc"}, {}, "Community (2 members)"},
        {"most frequent folder, first on ties", 3, {"one/a.py", "two/b.py", "two/c.py", "one/d.py"}, {}, {}, "one"},
        {"root-level files give no folder", 3, {"a.py", "b.py", "c.py"}, {"parse_header", "parse_body", "parse_footer"}, {}, "parse"},
        {"prefix of two bytes is too short", 2, {"a.py"}, {"ab", "abc"}, {}, "Community (2 members)"},
        {"underscores trimmed to nothing", 2, {}, {"___a", "___b"}, {}, ""},
        {"prefix cut back to a whole character", 2, {}, {"xy\xc3\xa9" "1", "xy\xc3\xa8" "2"}, {}, "xy"},
        {"multi-byte prefix kept whole", 2, {}, {"\xe6\x97\xa5\xe6\x9c\xac" "a", "\xe6\x97\xa5\xe6\x9c\xac" "b"}, {}, "\xe6\x97\xa5\xe6\x9c\xac"},
        {"single name is its own prefix", 4, {}, {"handler"}, {}, "handler"},
        {"nothing to go on", 7, {}, {}, {}, "Community (7 members)"},
    };
    // The prefix must be longer than two bytes before it is trimmed of underscores and cut back to
    // a whole character. So a three-byte prefix cut back to two bytes is kept, and one trimmed to
    // nothing gives an empty label.
    for (const auto& c : cases) {
        EXPECT_EQ(provisional_label(c.members, c.files, c.names, c.parents), c.expected) << c.what;
    }
}

// --- cohesion ---

TEST(Cohesion, ChainOfThree) {
    const auto g = build_community_graph({call("A", "B"), call("B", "C")});
    // Two of the three possible pairs among three members are linked, giving 2/3, which rounds to
    // 0.667.
    const double c = community_cohesion({"A", "B", "C"}, g);
    EXPECT_DOUBLE_EQ(c, 2.0 / 3.0);
    EXPECT_EQ(round_cohesion(c), 0.667);
}

TEST(Cohesion, CycleOf33RoundsHalfAwayFromZero) {
    std::vector<CallRow> calls;
    Names members;
    for (int i = 0; i < 33; ++i) {
        members.push_back(keep(numbered("n", i)));
        calls.push_back(call(numbered("n", i), numbered("n", (i + 1) % 33)));
    }
    const auto g = build_community_graph(calls);
    // 33 links among 33 members, out of 33 x 32 / 2 = 528 possible pairs, is exactly 0.0625.
    // Rounding to three places goes half away from zero, giving 0.063.
    const double c = community_cohesion(members, g);
    EXPECT_EQ(c, 0.0625);
    EXPECT_EQ(round_cohesion(c), 0.063);
    EXPECT_EQ(round_cohesion(0.0625), 0.063);
    EXPECT_EQ(round_cohesion(0.0004999), 0.0);
}

TEST(Cohesion, SelfCallCountsOnceAndOutsideLinksNotAtAll) {
    const auto g = build_community_graph({call("A", "A"), call("A", "B"), call("B", "C")});
    // Entries inside {A, B}: A-A, A-B, B-A -> 3, halved to 1 pair of 1.
    EXPECT_EQ(community_cohesion({"A", "B"}, g), 1.0);
    // A and C share no link, and B, which links to both, is outside the group.
    EXPECT_EQ(community_cohesion({"A", "C"}, g), 0.0);
}

// --- recording ---

TEST(RecordCommunities, IdsSkipSingletonsAndMembersKeepPartitionOrder) {
    KnowledgeGraph kg;
    for (const char* id : {"a", "b", "c", "d", "e"}) kg.add_symbol(symbol(id, id, "m.py"));
    kg.add_call("a", "b", CallEdge{CallReason::ImportResolved, 0.9, 1});
    kg.add_call("d", "e", CallEdge{CallReason::ImportResolved, 0.9, 1});
    const auto g = build_community_graph(kg);
    // {c} is a singleton and gets no id, so {e, d} becomes community_1.
    record_communities({{"b", "a"}, {"c"}, {"e", "d"}}, g, kg);
    const auto all = kg.list_communities();
    ASSERT_EQ(all.size(), 2u);
    const auto* first = find_community(all, "community_0");
    const auto* second = find_community(all, "community_1");
    ASSERT_TRUE(first && second);
    // The graph lists members newest first: the reverse of the order given.
    EXPECT_EQ(first->members, (Names{"a", "b"}));
    EXPECT_EQ(second->members, (Names{"d", "e"}));
    // a and b are the one pair among two members, and they are linked, so cohesion is 1.0.
    EXPECT_EQ(first->cohesion, 1.0);
    EXPECT_EQ(first->primary_language, "Python");
}

TEST(RecordCommunities, PrimaryLanguageMostFrequentFirstOnTiesEmptyWhenNone) {
    KnowledgeGraph kg;
    kg.add_symbol(symbol("a", "a", "m", std::nullopt, std::string("Go")));
    kg.add_symbol(symbol("b", "b", "m", std::nullopt, std::string("Rust")));
    kg.add_symbol(symbol("c", "c", "m", std::nullopt, std::string("Rust")));
    kg.add_symbol(symbol("d", "d", "m", std::nullopt, std::nullopt));
    kg.add_symbol(symbol("e", "e", "m", std::nullopt, std::nullopt));
    kg.add_symbol(symbol("f", "f", "m", std::nullopt, std::string("C")));
    kg.add_symbol(symbol("g", "g", "m", std::nullopt, std::string("Java")));
    // An empty community graph is enough here, because only the symbols' languages are read. Rust
    // holds two of three members; d and e have no language. In the tie between C and Java, f, the
    // node added first, decides.
    record_communities({{"c", "a", "b"}, {"d", "e"}, {"g", "f"}}, CommunityGraph{}, kg);
    const auto all = kg.list_communities();
    EXPECT_EQ(find_community(all, "community_0")->primary_language, "Rust");
    EXPECT_EQ(find_community(all, "community_1")->primary_language, "");
    EXPECT_EQ(find_community(all, "community_2")->primary_language, "C");  // node order, not member order
}

struct DisambiguationCase {
    const char* what;
    // Per community: (id, name, file, parent) of its members.
    std::vector<std::vector<std::tuple<std::string, std::string, std::string, std::optional<std::string>>>> communities;
    // Holds the expected label for each community, in partition order.
    Names expected;
};

TEST(RecordCommunities, Disambiguation) {
    using P = std::optional<std::string>;
    // Colliding labels are told apart step by step, as the expected labels show: by a second
    // parent, by the folder above, by the longest member name after a colon, and finally by a
    // counter. A unique label that matches one already given out is disambiguated as well.
    const std::vector<DisambiguationCase> cases = {
        {"unique labels stand",
         {{{"1", "f", "pkg/billing/a.py", P{}}, {"2", "g", "pkg/billing/b.py", P{}}},
          {{"3", "f", "pkg/tax/a.py", P{}}, {"4", "g", "pkg/tax/b.py", P{}}}},
         {"billing", "tax"}},
        {"second parent",
         {{{"1", "f", "x/billing/a.py", P{"m.Alpha"}}, {"2", "g", "x/billing/a.py", P{"m.Alpha"}},
           {"3", "h", "x/billing/a.py", P{"m.Beta"}}, {"4", "i", "x/billing/a.py", P{}},
           {"5", "j", "x/billing/a.py", P{}}, {"6", "k", "x/billing/a.py", P{}},
           {"7", "l", "x/billing/a.py", P{}}, {"8", "m", "x/billing/a.py", P{}},
           {"9", "n", "x/billing/a.py", P{}}, {"10", "o", "x/billing/a.py", P{}}},
          {{"11", "f", "y/billing/a.py", P{}}, {"12", "g", "y/billing/a.py", P{}}}},
         {"billing/Beta", "billing/y"}},
        {"folder, then longest name",
         {{{"1", "charge", "acme/billing/a.py", P{}}, {"2", "refund_all", "acme/billing/a.py", P{}}},
          {{"3", "void", "acme/billing/b.py", P{}}, {"4", "settle", "acme/billing/b.py", P{}}}},
         {"billing/acme", "billing:settle"}},
        {"counter when nothing else is left",
         {{{"1", "billing", "src/billing/a.py", P{}}, {"2", "billing", "src/billing/a.py", P{}}},
          {{"3", "billing", "src/billing/b.py", P{}}, {"4", "billing", "src/billing/b.py", P{}}},
          {{"5", "billing", "src/billing/c.py", P{}}, {"6", "billing", "src/billing/c.py", P{}}}},
         {"billing #1", "billing #2", "billing #3"}},
        {"unique label already given out is disambiguated too",
         {{{"1", "charge", "acme/billing/a.py", P{}}, {"2", "refund", "acme/billing/a.py", P{}}},
          {{"3", "void", "acme/billing/b.py", P{}}, {"4", "settle", "acme/billing/b.py", P{}}},
          {{"5", "x", "pkg/a.py", P{"billing/acme"}}, {"6", "y", "pkg/a.py", P{}}}},
         {"billing/acme", "billing:settle", "billing/acme/pkg"}},
        {"equal-length names in node order",
         {{{"1", "aa", "", P{}}, {"2", "bb", "", P{}}},
          {{"4", "dd", "", P{}}, {"3", "cc", "", P{}}}},
         {"Community (2 members):aa", "Community (2 members):cc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KnowledgeGraph kg;
        Partition partition;
        // Symbols are added in id order so that node order can differ from member order.
        std::vector<StoredSymbol> all;
        for (const auto& community : c.communities) {
            partition.emplace_back();
            for (const auto& [id, name, file, parent] : community) {
                all.push_back(symbol(id, name, file, parent));
                partition.back().push_back(id);
            }
        }
        // Sorting by numeric id means that, in the last case, 3 is added before 4, so cc is the
        // first of the two equal-length names in node order.
        std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
            return std::stoi(std::string(x.id)) < std::stoi(std::string(y.id));
        });
        for (const auto& s : all) kg.add_symbol(s);
        record_communities(partition, CommunityGraph{}, kg);
        const auto listed = kg.list_communities();
        ASSERT_EQ(listed.size(), c.expected.size());
        for (std::size_t p = 0; p < c.expected.size(); ++p) {
            // Ids are community_ followed by the community's position among the recorded
            // communities.
            const auto* entry = find_community(listed, numbered("community_", p));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->label, c.expected[p]) << p;
        }
    }
}

// --- the phase ---

struct PhaseCase {
    const char* what;
    std::vector<CallRow> calls;
    std::size_t communities;
};

TEST(CommunitiesPhase, SmallGraphs) {
    // Symbols a, b and c always exist. Only a positive-weight link between two symbols makes a
    // community, so self-calls and zero weights leave none, and c alone never forms one.
    const std::vector<PhaseCase> cases = {
        {"no calls", {}, 0},
        {"self-calls only", {call("a", "a"), call("a", "a")}, 0},
        {"two self-calling symbols", {call("a", "a"), call("b", "b")}, 0},
        {"all confidences zero", {call("a", "b", 0.0), call("b", "c", 0.0)}, 0},
        {"two symbols joined", {call("a", "b", 0.9)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysisState state;
        for (const char* id : {"a", "b", "c"}) state.graph.add_symbol(symbol(id, id, "lib/m.py"));
        for (const auto& row : c.calls) state.graph.add_call(row.from, row.to, row.edge);
        AnalysisConfig config;
        run_communities_phase(config, state);
        EXPECT_EQ(state.graph.list_communities().size(), c.communities);
    }
}

// The phase describes its communities from graph nodes; recording the partition
// by ids must come to the same communities.
TEST(CommunitiesPhase, MatchesRecordingThePartitionById) {
    auto fill = [](KnowledgeGraph& kg) {
        for (int i = 0; i < 120; ++i) {
            // Files vary by cluster and position, names repeat every 11, and every third symbol
            // has a parent, giving the labels overlapping folders, names and parents to work from.
            // lonely has no calls.
            const std::string file = "pkg" + std::to_string(i / 30) + "/m" + std::to_string(i % 7) + ".py";
            kg.add_symbol(symbol(numbered("s", i), numbered("f", i % 11), file,
                                 i % 3 == 0 ? std::optional<std::string>(numbered("C", i % 5)) : std::nullopt));
        }
        kg.add_symbol(symbol("lonely", "lonely", "pkg9/x.py"));
        for (const auto& row : dense_group()) kg.add_call(row.from, row.to, row.edge);
    };
    AnalysisState state;
    fill(state.graph);
    AnalysisConfig config;
    run_communities_phase(config, state);

    KnowledgeGraph by_id;
    fill(by_id);
    const auto g = build_community_graph(by_id);
    // Runs the same detection the phase uses, with the default resolution and size limit, and
    // records the result by id.
    record_communities(detect_communities(g, config.resolution, config.max_community_size), g, by_id);

    const auto phase = state.graph.list_communities();
    ASSERT_GE(phase.size(), 3u);
    EXPECT_EQ(phase, by_id.list_communities());
}

TEST(CommunitiesPhase, LeidenModeRecordsWhatDetectionFinds) {
    auto fill = [](KnowledgeGraph& kg) {
        for (int c = 0; c < 7; ++c) {
            for (int i = 0; i < 8; ++i) {
                const std::string id = "c" + std::to_string(c) + "_f" + std::to_string(i);
                kg.add_symbol(symbol(id, numbered("f", i), numbered("pkg", c) + "/m.py"));
            }
        }
        for (const auto& row : cliques(7, 8, true)) kg.add_call(row.from, row.to, row.edge);
    };
    AnalysisState state;
    fill(state.graph);
    AnalysisConfig config;
    config.community_algorithm = CommunityAlgorithm::Leiden;
    run_communities_phase(config, state);

    KnowledgeGraph by_id;
    fill(by_id);
    const auto g = build_community_graph(by_id);
    // Detection by hand with resolution 1.0 and limit 50. The phase, given only the algorithm,
    // must record the same seven communities.
    record_communities(detect_communities(g, 1.0, 50, CommunityAlgorithm::Leiden), g, by_id);
    const auto phase = state.graph.list_communities();
    ASSERT_EQ(phase.size(), 7u);
    EXPECT_EQ(phase, by_id.list_communities());
}

TEST(CommunitiesPhase, RecordsDescribedCommunities) {
    AnalysisState state;
    auto& kg = state.graph;
    kg.add_symbol(symbol("src/billing/invoice.py:total", "total", "src/billing/invoice.py"));
    kg.add_symbol(symbol("src/billing/tax.py:rate", "rate", "src/billing/tax.py"));
    kg.add_symbol(symbol("src/billing/tax.py:round", "round", "src/billing/tax.py"));
    kg.add_call("src/billing/invoice.py:total", "src/billing/tax.py:rate", CallEdge{CallReason::ImportResolved, 0.9, 1});
    kg.add_call("src/billing/tax.py:rate", "src/billing/tax.py:round", CallEdge{CallReason::ImportResolved, 0.9, 2});
    AnalysisConfig config;
    run_communities_phase(config, state);
    const auto all = kg.list_communities();
    ASSERT_EQ(all.size(), 1u);
    // The three billing symbols form one chain. The label comes from their folder, cohesion is 2/3
    // rounded to 0.667, and all are Python.
    EXPECT_EQ(all[0].id, "community_0");
    EXPECT_EQ(all[0].label, "billing");
    EXPECT_EQ(all[0].cohesion, 0.667);
    EXPECT_EQ(all[0].primary_language, "Python");
    EXPECT_EQ(all[0].members.size(), 3u);
}

}  // namespace
}  // namespace vantrell
