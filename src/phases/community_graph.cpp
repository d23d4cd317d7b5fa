/*
 * Builds the undirected weighted graph the community searches run on, from call rows or straight
 * from the knowledge graph's call edges, and maps between its node numbers and ids. Both builders
 * number ids on first appearance, record one RawEdge per call weighted by its confidence, and hand
 * the list to assemble, which lays the neighbour lists out in one flat array. The helpers after it
 * intern ids, make singleton groups, cut out the subgraph of a member set and turn groups back
 * into names.
 */
#include "phases/communities.hpp"

#include <cstddef>
#include <vector>

#include "phases/community_steps.hpp"

// Building the undirected graph the optimisations run on, and moving between
// its node numbers and the ids they stand for.

namespace vantrell {
namespace {

using community::intern;
using community::kUnset;

// A self-call has u == v, so both of its half-edges land in u's list and merge into one entry of
// weight 2w.
struct RawEdge {
    std::uint32_t u;
    std::uint32_t v;
    double weight;
};

// Turns the edge sequence into neighbour lists. Every edge touches u's list and
// then v's; bucketing the half-edges by owner in that global order and merging
// repeats through a position table gives each list its creation order and adds
// repeated weights in edge order, without a per-node map.
void assemble(CommunityGraph& g, const std::vector<RawEdge>& edges) {
    const std::size_t n = g.names.size();
    // Counting sort: start[i+1] first counts node i's half-edges; after the prefix sums node u
    // owns half[start[u], start[u+1]). Edges (0,1),(1,2) with n=3 give counts {0,1,2,1} and starts
    // {0,1,3,4}.
    std::vector<std::size_t> start(n + 1, 0);
    for (const auto& e : edges) {
        ++start[e.u + 1];
        ++start[e.v + 1];
    }
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    std::vector<Neighbour> half(start[n]);
    std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
    for (const auto& e : edges) {
        half[cursor[e.u]++] = Neighbour{e.v, e.weight};
        half[cursor[e.v]++] = Neighbour{e.u, e.weight};
    }

    // Index of each neighbour's entry within the current node's list, or SIZE_MAX when it has none
    // yet.
    std::vector<std::size_t> position(n, SIZE_MAX);
    g.offsets.assign(n + 1, 0);
    g.entries.clear();
    g.entries.reserve(half.size());
    for (std::size_t u = 0; u < n; ++u) {
        const std::size_t first = g.entries.size();
        for (std::size_t h = start[u]; h < start[u + 1]; ++h) {
            const Neighbour& item = half[h];
            if (position[item.node] == SIZE_MAX) {
                position[item.node] = g.entries.size();
                g.entries.push_back(item);
            } else {
                // A repeated call between the same pair adds its weight to the entry made by the
                // first, so the entry keeps the first call's position.
                g.entries[position[item.node]].weight += item.weight;
            }
        }
        // Only the slots just set are reset, which leaves the table clear for the next node
        // without wiping all n slots.
        for (std::size_t k = first; k < g.entries.size(); ++k) position[g.entries[k].node] = SIZE_MAX;
        g.offsets[u + 1] = g.entries.size();
    }
}

}  // namespace

CommunityGraph build_community_graph(const std::vector<CallRow>& calls) {
    CommunityGraph g;
    std::vector<RawEdge> edges;
    edges.reserve(calls.size());
    for (const auto& call : calls) {
        const std::uint32_t u = intern(g, call.from);
        const std::uint32_t v = intern(g, call.to);
        edges.push_back(RawEdge{u, v, call.edge.confidence});
    }
    assemble(g, edges);
    return g;
}

CommunityGraph build_community_graph(const KnowledgeGraph& graph) {
    CommunityGraph g;
    // A knowledge-graph node gets a community number only when it first appears in a call edge;
    // nodes without calls stay out of the graph.
    std::vector<std::uint32_t> by_node(graph.node_count(), kUnset);
    auto number = [&](NodeId node) {
        auto& slot = by_node[node];
        if (slot == kUnset) {
            slot = static_cast<std::uint32_t>(g.names.size());
            g.names.emplace_back(graph.node_key(node));
            g.nodes.push_back(node);
            g.index.emplace(g.names.back(), slot);
        }
        return slot;
    };
    std::vector<RawEdge> edges;
    for (EdgeId e = 0; e < graph.edge_count(); ++e) {
        const auto& slot = graph.edge(e);
        const auto* call = std::get_if<CallEdge>(&slot.payload);
        // Edges of any other kind carry no call and are skipped.
        if (!call) continue;
        const std::uint32_t u = number(slot.source);
        const std::uint32_t v = number(slot.target);
        edges.push_back(RawEdge{u, v, call->confidence});
    }
    assemble(g, edges);
    return g;
}

namespace community {

// Known ids keep their number. A new node gets no offset here, so a caller adding one after
// assembly must push an offset before asking for its neighbours.
std::uint32_t intern(CommunityGraph& g, std::string_view id) {
    if (const auto it = g.index.find(id); it != g.index.end()) return it->second;
    const auto node = static_cast<std::uint32_t>(g.names.size());
    g.names.emplace_back(id);
    g.index.emplace(g.names.back(), node);
    return node;
}

Groups singletons(std::size_t n) {
    Groups out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {static_cast<std::uint32_t>(i)};
    return out;
}

// `local` must hold kUnset for every node on entry; it is restored to that on return. Entries to
// nodes outside `members` are dropped and the rest renumbered by position in `members`.
FlatGraph induced_graph(const CommunityGraph& g, const std::vector<std::uint32_t>& members,
                        std::vector<std::uint32_t>& local) {
    const std::size_t n = members.size();
    for (std::size_t p = 0; p < n; ++p) local[members[p]] = static_cast<std::uint32_t>(p);
    FlatGraph sub;
    sub.offsets.reserve(n + 1);
    for (std::size_t p = 0; p < n; ++p) {
        for (const Neighbour& e : g.neighbours(members[p])) {
            const std::uint32_t q = local[e.node];
            if (q != kUnset) sub.entries.push_back(Neighbour{q, e.weight});
        }
        sub.offsets.push_back(sub.entries.size());
    }
    for (const auto u : members) local[u] = kUnset;
    return sub;
}

// Names are views into g.names' targets, so they live as long as the ids the graph was built over.
std::vector<std::string_view> to_names(const std::vector<std::uint32_t>& nodes, const CommunityGraph& g) {
    std::vector<std::string_view> out;
    out.reserve(nodes.size());
    for (const auto node : nodes) out.push_back(g.names[node]);
    return out;
}

Partition to_partition(const Groups& groups, const CommunityGraph& g) {
    Partition out;
    out.reserve(groups.size());
    for (const auto& group : groups) out.push_back(to_names(group, g));
    return out;
}

// The graph node of each id, kUnset for the ids the graph lacks.
std::vector<std::uint32_t> local_numbers(const std::vector<std::string_view>& ids, const CommunityGraph& g) {
    std::vector<std::uint32_t> out;
    out.reserve(ids.size());
    for (const auto id : ids) {
        const auto it = g.index.find(id);
        out.push_back(it == g.index.end() ? kUnset : it->second);
    }
    return out;
}

}  // namespace community
}  // namespace vantrell
