#include "phases/communities.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <optional>
#include <utility>

#include "cache/extraction_cache.hpp"
#include "phases/community_steps.hpp"
#include "phases/phases.hpp"
#include "util/byte_codec.hpp"

// The communities phase as its steps: the call graph in undirected form, the
// communities found on it within the size limit by the configured method, and
// the description and recording of each. The steps live beside this file:
// community_graph.cpp, louvain.cpp, leiden.cpp, community_labels.cpp; their
// parameters in community_parameters.hpp.

namespace vantrell {

using community::Groups;
using community::to_partition;

namespace {

Groups find_groups(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                   CommunityAlgorithm algorithm, const Checkpoint& checkpoint,
                   const community::SplitMemo* memo = nullptr, const community::SplitWorkers& workers = {}) {
    switch (algorithm) {
        case CommunityAlgorithm::Leiden:
            return community::leiden_within_limit(graph, resolution, max_size, checkpoint);
        case CommunityAlgorithm::Louvain:
            break;
    }
    return community::louvain_within_limit(graph, resolution, max_size, checkpoint, true, memo, workers);
}

// The groups hold community-graph nodes, each with its knowledge-graph node at hand.
std::vector<community::MemberList> member_lists(const Groups& groups, const CommunityGraph& graph) {
    std::vector<community::MemberList> out;
    out.reserve(groups.size());
    for (const auto& group : groups) {
        community::MemberList list{community::to_names(group, graph), group, {}};
        list.nodes.reserve(group.size());
        for (const auto local : group) list.nodes.emplace_back(graph.nodes[local]);
        out.push_back(std::move(list));
    }
    return out;
}

}  // namespace

Partition louvain(const CommunityGraph& graph, double gamma, const Checkpoint& checkpoint) {
    return to_partition(community::louvain_core(community::flat_view(graph), gamma, checkpoint), graph);
}

Partition leiden(const CommunityGraph& graph, double gamma, const Checkpoint& checkpoint) {
    return to_partition(community::leiden_core(community::flat_view(graph), gamma, checkpoint), graph);
}

namespace {

Partition split_members(const std::vector<std::string_view>& members, const CommunityGraph& graph,
                        std::uint64_t limit, std::optional<double> mend_resolution) {
    if (members.size() <= limit) return {members};
    auto run = [&](const CommunityGraph& g) {
        std::vector<std::uint32_t> nodes;
        nodes.reserve(members.size());
        for (const auto& member : members) nodes.push_back(g.index.find(member)->second);
        Groups out;
        community::split_at_rising_resolutions(g, std::move(nodes), limit, mend_resolution, out, {});
        return to_partition(out, g);
    };
    const bool all_known = std::all_of(members.begin(), members.end(),
                                       [&](std::string_view m) { return graph.index.contains(m); });
    if (all_known) return run(graph);
    // Ids without calls: treat them as isolated nodes of a widened copy.
    CommunityGraph widened = graph;
    for (const auto& member : members) {
        if (!widened.index.contains(member)) {
            community::intern(widened, member);
            widened.offsets.push_back(widened.entries.size());
        }
    }
    return run(widened);
}

}  // namespace

Partition split_oversized(const std::vector<std::string_view>& members, const CommunityGraph& graph, std::uint64_t limit) {
    return split_members(members, graph, limit, std::nullopt);
}

Partition split_within_limit(const std::vector<std::string_view>& members, const CommunityGraph& graph,
                             std::uint64_t limit, double resolution) {
    return split_members(members, graph, limit, resolution);
}

Partition detect_communities(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                             const Checkpoint& checkpoint) {
    return detect_communities(graph, resolution, max_size, CommunityAlgorithm::Louvain, checkpoint);
}

Partition detect_communities(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                             CommunityAlgorithm algorithm, const Checkpoint& checkpoint) {
    return to_partition(find_groups(graph, resolution, max_size, algorithm, checkpoint), graph);
}

double modularity(const CommunityGraph& graph, const Partition& partition, double gamma) {
    const std::size_t n = graph.size();
    std::vector<std::uint32_t> community(n, community::kUnset);
    std::uint32_t next = 0;
    for (const auto& members : partition) {
        for (const auto id : members) {
            if (const auto it = graph.index.find(id); it != graph.index.end()) community[it->second] = next;
        }
        ++next;
    }
    for (auto& c : community) {
        if (c == community::kUnset) c = next++;
    }
    std::vector<double> total(next, 0.0);
    double inside = 0.0;
    double m2 = 0.0;
    for (std::size_t u = 0; u < n; ++u) {
        for (const Neighbour& e : graph.neighbours(static_cast<std::uint32_t>(u))) {
            m2 += e.weight;
            total[community[u]] += e.weight;
            if (community[e.node] == community[u]) inside += e.weight;
        }
    }
    if (!(m2 > 0.0)) return 0.0;
    double expected = 0.0;
    for (const double k : total) expected += k * k;
    return inside / m2 - gamma * expected / (m2 * m2);
}

namespace {

// --- the groups kept in the extraction cache ---
// The groups are a function of the call graph and the settings alone, so a run
// whose call graph is the last one's, edge for edge, takes the groups found
// then instead of searching again; anything else searches as without a cache.

// Everything find_groups reads: names, edges, weights and settings.
std::string groups_material(const CommunityGraph& graph, const AnalysisConfig& config) {
    std::string out;
    out.reserve(graph.entries.size() * 12 + graph.size() * 40);
    append_word(out, std::bit_cast<std::uint64_t>(config.resolution));
    append_word(out, config.max_community_size);
    append_word(out, static_cast<std::uint64_t>(config.community_algorithm));
    append_word(out, graph.size());
    for (const auto name : graph.names) append_text(out, name);
    for (const auto offset : graph.offsets) append_word(out, offset);
    for (const auto& entry : graph.entries) {
        append_word(out, entry.node);
        append_word(out, std::bit_cast<std::uint64_t>(entry.weight));
    }
    return out;
}

// A checksum, the number of groups, then each group's size and members.
std::string encode_groups(const Groups& groups) {
    std::string payload;
    append_word(payload, groups.size());
    for (const auto& group : groups) {
        append_word(payload, group.size());
        payload.append(reinterpret_cast<const char*>(group.data()), group.size() * sizeof(std::uint32_t));
    }
    std::string out;
    append_word(out, digest_of(payload).low);
    out += payload;
    return out;
}

// Absent unless the bytes are what encode_groups made of groups over exactly
// `nodes` nodes, each in one group (with `whole`, every node in one).
std::optional<Groups> decode_groups(std::string_view bytes, std::size_t nodes, bool whole = false) {
    std::size_t pos = 0;
    const auto read = [&](std::uint64_t& value) {
        if (bytes.size() - pos < sizeof value) return false;
        std::memcpy(&value, bytes.data() + pos, sizeof value);
        pos += sizeof value;
        return true;
    };
    std::uint64_t sum = 0, count = 0;
    if (!read(sum) || digest_of(bytes.substr(pos)).low != sum || !read(count) || count > nodes) return std::nullopt;
    std::vector<bool> seen(nodes, false);
    std::size_t members = 0;
    Groups groups(count);
    for (auto& group : groups) {
        std::uint64_t size = 0;
        if (!read(size) || size > nodes - members || (bytes.size() - pos) / sizeof(std::uint32_t) < size) {
            return std::nullopt;
        }
        group.resize(size);
        std::memcpy(group.data(), bytes.data() + pos, size * sizeof(std::uint32_t));
        pos += size * sizeof(std::uint32_t);
        members += size;
        for (const auto node : group) {
            if (node >= nodes || seen[node]) return std::nullopt;
            seen[node] = true;
        }
    }
    if (pos != bytes.size() || (whole && members != nodes)) return std::nullopt;
    return groups;
}

// The splits of oversized groups, kept beside the groups: after an edit the
// search runs again, but most groups it finds are the last run's, and their
// splits (the larger part of the search on real call graphs) are taken as they were.
community::SplitMemo split_memo(ExtractionCache& cache) {
    return community::SplitMemo{
        [&cache](std::string_view material, std::size_t members) -> std::optional<Groups> {
            const auto bytes = cache.lookup_result(cache.key_of_result("community split", material));
            if (!bytes) return std::nullopt;
            return decode_groups(*bytes, members, true);
        },
        [&cache](std::string_view material, const Groups& parts) {
            cache.store_result(cache.key_of_result("community split", material), encode_groups(parts));
        }};
}

}  // namespace

void run_communities_phase(const AnalysisConfig& config, AnalysisState& state) {
    const Checkpoint checkpoint = [&state] { state.control.checkpoint(); };
    const CommunityGraph graph = build_community_graph(state.graph);
    if (graph.size() < 2) return;
    std::optional<Digest> key;
    std::optional<Groups> groups;
    if (state.cache) {
        key = state.cache->key_of_result("communities", groups_material(graph, config));
        if (const auto bytes = state.cache->lookup_result(*key)) groups = decode_groups(*bytes, graph.size());
    }
    if (!groups) {
        const auto memo = state.cache ? std::optional<community::SplitMemo>(split_memo(*state.cache)) : std::nullopt;
        RunControl& control = state.control;
        const community::SplitWorkers workers{control.threads(), [&control] {
                                                  if (control.stopping()) throw AnalysisStopped();
                                              }};
        groups = find_groups(graph, config.resolution, config.max_community_size, config.community_algorithm,
                             checkpoint, memo ? &*memo : nullptr, workers);
        if (key) {
            state.cache->store_result(*key, encode_groups(*groups));
            state.cache->commit(state.notes.cache_problems);
        }
    }
    community::record(member_lists(*groups, graph), graph, state.graph);
}

}  // namespace vantrell
