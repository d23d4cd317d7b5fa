#pragma once
// Community detection over the call graph: the undirected weighted graph built
// from the call edges, modularity optimisation with size control, and the
// description (label, cohesion, language, id) of every community that is kept.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "graph/records.hpp"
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

// Called between optimisation passes; it may throw to abandon the work.
using Checkpoint = std::function<void()>;

Partition louvain(const CommunityGraph& graph, double gamma, const Checkpoint& checkpoint = {});

// Splits an oversized community by runs on its internal calls at rising
// resolutions; a group that cannot be split is returned whole.
Partition split_oversized(const std::vector<std::string_view>& members, const CommunityGraph& graph,
                          std::uint64_t limit);

// The optimisation at `resolution`, raised while the largest community exceeds
// `max_size`, then every community still above it split.
Partition detect_communities(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                             const Checkpoint& checkpoint = {});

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
