#pragma once
// Community detection over the call graph: the undirected weighted graph built
// from the call edges, modularity optimisation (Louvain, or Leiden) within the
// size limit, and the description (label, cohesion, language, id) of every
// community that is kept.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "graph/knowledge_graph.hpp"
#include "graph/records.hpp"
#include "run_control.hpp"
#include "util/strings.hpp"

namespace vantrell {

struct Neighbour {
    std::uint32_t node = 0;
    double weight = 0.0;
    bool operator==(const Neighbour&) const = default;
};

// Undirected weighted graph over the symbols that take part in calls. Node
// numbers follow the order in which ids first appear (caller before callee).
// Each node's neighbour list keeps the order in which its entries were created;
// parallel calls add into one entry and a self-call is one entry of weight 2w.
// The lists live in one flat array: node u owns entries [offsets[u], offsets[u+1]).
// Names are views of ids that must outlive the graph (the knowledge graph's
// keys, or the caller's strings).
struct CommunityGraph {
    std::vector<std::string_view> names;
    ViewMap<std::uint32_t> index;
    // The knowledge graph's node of each name, when the graph was read from one.
    std::vector<NodeId> nodes;
    std::vector<std::size_t> offsets{0};
    std::vector<Neighbour> entries;

    std::size_t size() const { return names.size(); }
    std::span<const Neighbour> neighbours(std::uint32_t node) const {
        return {entries.data() + offsets[node], entries.data() + offsets[node + 1]};
    }
};

// Ordered communities, each an ordered list of member symbol ids.
using Partition = std::vector<std::vector<std::string_view>>;

CommunityGraph build_community_graph(const std::vector<CallRow>& calls);
// Same graph, read straight from the knowledge graph's call edges in edge order
// (what list_calls would give, without copying every key).
CommunityGraph build_community_graph(const KnowledgeGraph& graph);

Partition louvain(const CommunityGraph& graph, double gamma, const Checkpoint& checkpoint = {});

// Communities of the Leiden method at resolution `gamma`, each connected, with
// no size limit; ordered by their first node, members in node order.
Partition leiden(const CommunityGraph& graph, double gamma, const Checkpoint& checkpoint = {});

// Splits an oversized community by runs on its internal calls at rising
// resolutions; a group that cannot be split is returned whole. (This is the
// split step alone: detect_communities mends where it fails.)
Partition split_oversized(const std::vector<std::string_view>& members, const CommunityGraph& graph,
                          std::uint64_t limit);

// The same split, mended where it fails: a group it cannot divide, or would turn
// into singletons although the group has internal calls (and `limit` is at least
// 2), is divided as the Leiden mode divides an oversized community, at
// `resolution`. Every part is within `limit`.
Partition split_within_limit(const std::vector<std::string_view>& members, const CommunityGraph& graph,
                             std::uint64_t limit, double resolution);

// Louvain: the optimisation at `resolution`, raised while the largest community
// exceeds `max_size`, then every community still above it split at rising
// resolutions; a group that split cannot divide, or would turn into singletons
// although it has internal calls, is divided as Leiden divides one.
// Leiden: the method at `resolution`, then the method again inside every
// community above `max_size` (at doubled resolutions while it does not divide
// it), and as a last resort connected pieces grown breadth-first within the limit;
// then moves of nodes between pieces, within the limit, where the whole graph gains.
// Either way no community exceeds `max_size`.
Partition detect_communities(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                             const Checkpoint& checkpoint = {});
Partition detect_communities(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                             CommunityAlgorithm algorithm, const Checkpoint& checkpoint = {});

// Modularity of `partition` at resolution `gamma` (ids the partition lacks count
// as communities of their own); 0 for a graph without weight.
double modularity(const CommunityGraph& graph, const Partition& partition, double gamma = 1.0);

// --- description of the kept communities ---

// Label derived from the members' parents, folders or names (before making labels unique).
// `files`, `names` and `parents` follow symbol node order; `member_count` is the
// community size.
std::string provisional_label(std::uint64_t member_count, std::span<const std::string_view> files,
                              std::span<const std::string_view> names,
                              std::span<const std::string_view> parents);

// Share of member pairs joined by a call, unrounded.
double community_cohesion(const std::vector<std::string_view>& members, const CommunityGraph& graph);

// Three decimals, halves away from zero.
double round_cohesion(double value);

// Describes every community of at least two members and records it in `graph`.
void record_communities(const Partition& partition, const CommunityGraph& community_graph,
                        KnowledgeGraph& graph);

}  // namespace vantrell
