#pragma once
// The steps of community detection, shared by the files that implement them:
// both optimisations work on graphs in flat form and return communities as
// lists of that graph's node numbers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "phases/communities.hpp"

namespace vantrell::community {

inline constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

// Node lists of an optimisation, as positions in the graph it was run on.
using Groups = std::vector<std::vector<std::uint32_t>>;

// A weighted undirected graph in flat form: node u's entries are
// entries[offsets[u] .. offsets[u + 1]); every edge is listed from both ends,
// a self-loop once with twice its weight.
struct GraphView {
    std::span<const std::size_t> offsets;
    std::span<const Neighbour> entries;

    std::size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    std::span<const Neighbour> neighbours(std::size_t node) const {
        return entries.subspan(offsets[node], offsets[node + 1] - offsets[node]);
    }
};

struct FlatGraph {
    std::vector<std::size_t> offsets{0};
    std::vector<Neighbour> entries;

    GraphView view() const { return GraphView{offsets, entries}; }
};

inline GraphView flat_view(const CommunityGraph& g) { return GraphView{g.offsets, g.entries}; }

Groups singletons(std::size_t n);

// The node of `id`, numbered next when the graph lacks it (its entry
// offsets are then the caller's to add).
std::uint32_t intern(CommunityGraph& g, std::string_view id);

// The graph over `members` (node i = i-th member) with every entry between two
// members, self-loops included, in list order. `local` is scratch of the
// graph's size, all kUnset, and is left so.
FlatGraph induced_graph(const CommunityGraph& g, const std::vector<std::uint32_t>& members,
                        std::vector<std::uint32_t>& local);

// --- Louvain (the optimisation, and its size control with the mend) ---

// A level that ends with a community above `stop_above` members foretells a
// result with one as large: a caller that would discard such a result can have
// the run stop there, with that level's communities.
Groups louvain_core(GraphView g, double gamma, const Checkpoint& checkpoint, std::size_t stop_above = SIZE_MAX);

// The Louvain optimisation at `resolution`, raised while the largest community
// exceeds `max_size`, then every community still above it split at rising
// resolutions. Where that split fails (it cannot divide a group, or turns a
// group with internal calls into singletons) the group is divided as the Leiden
// mode divides one instead; `mend` false keeps the failure as it is.
//
// A group's split reads nothing but the graph inside the group: its induced
// graph and the order of its members' ids. `memo`, when given, is asked for the
// split of a group with that material before splitting it, and told each split
// it had to make, so that an edit that leaves most groups as they were splits
// only the others again.
struct SplitMemo {
    // The parts of a group of `members` members, as positions in the group; absent when unknown.
    std::function<std::optional<Groups>(std::string_view material, std::size_t members)> recall;
    std::function<void(std::string_view material, const Groups& parts)> keep;
};
// Threads for the splits, which read the graph and nothing another split
// writes: each oversized group is split on a worker and its parts take the
// group's place, so the result is the one thread's. A worker may only call
// `checkpoint`, not the caller's (which may reach the host's interpreter).
struct SplitWorkers {
    unsigned threads = 1;
    Checkpoint checkpoint;
};
Groups louvain_within_limit(const CommunityGraph& g, double resolution, std::uint64_t max_size,
                            const Checkpoint& checkpoint, bool mend = true, const SplitMemo* memo = nullptr,
                            const SplitWorkers& workers = {});

// The split at rising resolutions alone, appended to `out`.
void split_at_rising_resolutions(const CommunityGraph& g, std::vector<std::uint32_t> group, std::uint64_t limit,
                                 std::optional<double> mend_resolution, Groups& out, const Checkpoint& checkpoint);

// --- Leiden ---

// Communities of `g`, each connected; ordered by their smallest node, members ascending.
Groups leiden_core(GraphView g, double gamma, const Checkpoint& checkpoint);

// Appends the pieces of `group` to `out`, in order: the group itself when within
// `limit`, else what the method finds inside it (at `gamma`, then doubled until
// it divides the group), each piece divided again while above the limit. A
// group the method cannot divide, or whose division leaves more members alone
// than these would, is cut into connected pieces of at most `limit` members
// grown breadth-first.
void divide_within_limit(const CommunityGraph& g, std::vector<std::uint32_t> group, double gamma,
                         std::uint64_t limit, Groups& out, const Checkpoint& checkpoint);

// The method on the whole graph, every community above `max_size` divided as
// above, then (when any was) nodes moved between the pieces while the whole
// graph gains and no piece exceeds the limit; each piece connected.
Groups leiden_within_limit(const CommunityGraph& g, double resolution, std::uint64_t max_size,
                           const Checkpoint& checkpoint);

// Connected pieces of at most `limit` (at least 1) members: from each node not
// yet placed, in node order, a breadth-first walk over the unplaced nodes.
Groups connected_pieces(GraphView g, std::uint64_t limit);

// --- description and recording ---

// A community to describe: its member ids in order, the community-graph node of
// each (kUnset for an id the graph lacks) and, when known, the knowledge-graph
// node each id names.
struct MemberList {
    std::vector<std::string_view> ids;
    std::vector<std::uint32_t> local;
    std::vector<std::optional<NodeId>> nodes;  // empty: looked up by id when recorded
};

// The graph node of each id, kUnset for the ids the graph lacks.
std::vector<std::uint32_t> local_numbers(const std::vector<std::string_view>& ids, const CommunityGraph& g);

std::vector<std::string_view> to_names(const std::vector<std::uint32_t>& nodes, const CommunityGraph& g);
Partition to_partition(const Groups& groups, const CommunityGraph& g);

// Describes every community of at least two members and records it in `graph`.
void record(const std::vector<MemberList>& communities, const CommunityGraph& community_graph, KnowledgeGraph& graph);

}  // namespace vantrell::community
