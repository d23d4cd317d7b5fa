/*
 * Finds execution flows by scoring entry points, keeping the best 2 × max_processes of them, and
 * running a breadth-first search over call edges from each one. The search reads calls through
 * CallLists, which loads each node's outgoing calls once on first request and caches a
 * confidence-ranked copy. The collected paths lose those whose steps lie inside a longer kept
 * path, get a confidence as the product of their call confidences, are ranked by mean confidence
 * per call, and are split between long and short paths. Each selected path becomes a process,
 * marked by whether its steps span more than one community. FlowBounds caps the per-entry queue
 * and the total path count, and checkpoint calls let a run stop during long searches.
 */
#include "phases/processes.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "phases/entry_scoring.hpp"
#include "phases/phases.hpp"
#include "util/numbers.hpp"

namespace vantrell {
namespace {

// Marks the entry point's link as the end of every prev chain.
constexpr std::size_t kNoLink = std::numeric_limits<std::size_t>::max();

// Confidences order best first; a NaN sorts last so that the comparisons stay
// a strict weak ordering whatever the call edges carry.
double orderable(double x) { return std::isnan(x) ? -std::numeric_limits<double>::infinity() : x; }

// Sort key of a candidate: the mean confidence per call, then path length to break ties.
struct RankKey {
    double mean;
    std::size_t length;
};

// A path of n steps makes n − 1 calls, so the mean is the (n−1)th root of the product: confidence
// 0.25 over 3 steps gives 0.5. A path of one step or none makes no calls and gets mean 1.0 with
// length 0.
RankKey rank_key(const FlowCandidate& c) {
    const std::size_t n = c.path.size();
    if (n <= 1) return RankKey{1.0, 0};
    return RankKey{orderable(std::pow(c.confidence, 1.0 / static_cast<double>(n - 1))), n};
}

// Higher mean first, then the longer path; equal keys order neither way, so the stable sorts keep
// input order for them.
bool key_before(const RankKey& a, const RankKey& b) {
    if (a.mean != b.mean) return a.mean > b.mean;
    return a.length > b.length;
}

// One queued path, sharing its prefix with the path it extends.
struct Link {
    NodeId node;
    std::size_t prev;    // index of the previous step's link, kNoLink for the entry point
    std::size_t length;  // steps up to and including this one
};

// Walks the prev chain from link `at` back to the entry, so the cost grows with the path's length;
// the search uses it to refuse nodes already on the current path, which stops cycles.
bool on_path(const std::vector<Link>& links, std::size_t at, NodeId node) {
    for (std::size_t i = at; i != kNoLink; i = links[i].prev) {
        if (links[i].node == node) return true;
    }
    return false;
}

// Each link knows only its predecessor, so the path is filled from the back while following prev
// links; length sizes the vector exactly.
FlowPath materialize(const std::vector<Link>& links, std::size_t at) {
    FlowPath path(links[at].length);
    std::size_t pos = path.size();
    for (std::size_t i = at; i != kNoLink; i = links[i].prev) path[--pos] = links[i].node;
    return path;
}

// Order-sensitive hash of an id sequence, used both for sorted step sets and for raw paths.
struct IdsHash {
    std::size_t operator()(const std::vector<NodeId>& ids) const noexcept {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (const NodeId id : ids) h = (h ^ id) * 0x100000001B3ull;
        return static_cast<std::size_t>(h);
    }
};

// A small fingerprint of a set of ids: a path can only be a subset of another
// when its fingerprint bits are all present in the other's.
std::uint64_t fingerprint(const std::vector<NodeId>& ids) {
    std::uint64_t bits = 0;
    // Bit collisions only let more pairs pass this filter and never reject a true subset, so
    // std::includes remains the deciding test.
    for (const NodeId id : ids) bits |= std::uint64_t{1} << ((id * 0x9E3779B1u) >> 26);
    return bits;
}

}  // namespace

// The a != 0 guard avoids dividing by zero; b above max / a means the product would overflow, as
// in saturating_mul(2, max).
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// slot_ starts at kNoId for every node so lists() can tell which nodes are still unread; lists_
// grows only on demand.
CallLists::CallLists(const KnowledgeGraph& graph) : graph_(graph), slot_(graph.node_count(), kNoId) {}

// On the first request for a node this appends its Lists and copies the target and confidence of
// each CallEdge among its out edges, in edge-list order, ignoring other edge kinds; later requests
// return the cached entry.
CallLists::Lists& CallLists::lists(NodeId node) {
    if (slot_[node] == kNoId) {
        slot_[node] = static_cast<std::uint32_t>(lists_.size());
        Lists& l = lists_.emplace_back();
        graph_.for_each_out(node, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) {
            if (const auto* call = std::get_if<CallEdge>(&e.payload)) l.ordered.push_back(Callee{e.target, call->confidence});
        });
    }
    return lists_[slot_[node]];
}

const std::vector<CallLists::Callee>& CallLists::in_edge_order(NodeId node) { return lists(node).ordered; }

// ranked is built on the first call as a stable sort of ordered, so equal confidences keep
// edge-list order and NaN goes last.
const std::vector<CallLists::Callee>& CallLists::by_confidence(NodeId node) {
    Lists& l = lists(node);
    if (!l.ranked_ready) {
        l.ranked = l.ordered;
        std::stable_sort(l.ranked.begin(), l.ranked.end(), [](const Callee& a, const Callee& b) {
            return orderable(a.confidence) > orderable(b.confidence);
        });
        l.ranked_ready = true;
    }
    return l.ranked;
}

// Each consecutive pair is looked up in the caller's edge-order list and the first call to that
// target counts; for [a, b, c] with a→b at 0.8 and no b→c call, the result is 0.8 × 0.5 = 0.4.
double CallLists::path_confidence(const FlowPath& path) {
    double confidence = 1.0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto& out = in_edge_order(path[i - 1]);
        const auto hit = std::find_if(out.begin(), out.end(), [&](const Callee& c) { return c.target == path[i]; });
        confidence *= hit == out.end() ? 0.5 : hit->confidence;
    }
    return confidence;
}

namespace {

// The bounds' floors lie above what the default settings can reach: a search of
// branching 4 and depth 10 queues at most 4^0 + ... + 4^9 = 349,525 links, and
// 2 x 75 entry points of 3 x 4 paths collect at most 1,800 paths.
constexpr std::uint64_t kSearchLinksFloor = std::uint64_t{1} << 20;
// Above the floors, each node or edge adds four links to the search bound and one path to the
// total bound.
constexpr std::uint64_t kSearchLinksPerUnit = 4;
constexpr std::uint64_t kPathsFloor = std::uint64_t{1} << 16;
constexpr std::uint64_t kPathsPerUnit = 1;
// How many search steps, or pruned paths, between two checkpoint calls.
constexpr std::size_t kLinksPerCheck = 4096;
constexpr std::size_t kPathsPerCheck = 256;

}  // namespace

// With 500,000 nodes and 1,000,000 edges the bounds are 6,000,000 links and 1,500,000 paths; small
// graphs get the floors of 1,048,576 and 65,536.
FlowBounds flow_bounds(const KnowledgeGraph& graph) {
    const std::uint64_t units = std::uint64_t{graph.node_count()} + std::uint64_t{graph.edge_count()};
    return FlowBounds{std::max(kSearchLinksFloor, saturating_mul(kSearchLinksPerUnit, units)),
                      std::max(kPathsFloor, saturating_mul(kPathsPerUnit, units))};
}

// Each dequeued link either queues up to max_branching callees, best confidence first, or ends as
// a leaf (no calls, depth reached, branching zero, or nothing queued) and is collected if it has
// at least min_steps steps.
std::vector<FlowPath> trace_entry_point(CallLists& calls, NodeId entry, const AnalysisConfig& config,
                                        const FlowSearch& search) {
    // Collection stops at 3 × max_branching paths, or at the search's path_limit when that is
    // smaller.
    const std::uint64_t max_collected = std::min(saturating_mul(3, config.max_branching), search.path_limit);
    std::vector<FlowPath> collected;
    // Links are appended in queue order, so the unprocessed tail of `links` is the queue.
    std::vector<Link> links{Link{entry, kNoLink, 1}};
    std::vector<NodeId> seen_targets;
    for (std::size_t head = 0; head < links.size(); ++head) {
        if (collected.size() >= max_collected) break;
        // Runs the checkpoint once every kLinksPerCheck dequeued links, first at head 4095.
        if (search.checkpoint && head % kLinksPerCheck == kLinksPerCheck - 1) search.checkpoint();
        // Taken by value because push_back below can reallocate links and leave a reference
        // dangling.
        const Link current = links[head];
        const auto collect = [&] {
            if (current.length >= config.min_steps) collected.push_back(materialize(links, head));
        };
        if (calls.in_edge_order(current.node).empty() || current.length >= config.max_depth ||
            config.max_branching == 0) {
            collect();
            continue;
        }
        const auto& ranked = calls.by_confidence(current.node);
        bool extended = false;
        seen_targets.clear();
        std::uint64_t examined = 0;
        // examined counts callees considered, including those refused for being on the path, so a
        // cycle uses up a branching place; duplicates skipped under distinct_callees do not.
        for (std::size_t i = 0; i < ranked.size() && examined < config.max_branching; ++i) {
            const NodeId target = ranked[i].target;
            if (search.distinct_callees) {
                // Lists are short beside the search itself; a linear look is enough.
                if (std::find(seen_targets.begin(), seen_targets.end(), target) != seen_targets.end()) continue;
                seen_targets.push_back(target);
            }
            ++examined;
            if (on_path(links, head, target)) continue;
            // The queue is full: what was reached so far stands, nothing new is queued.
            if (links.size() >= search.link_limit) break;
            links.push_back(Link{target, head, current.length + 1});
            extended = true;
        }
        // Reached when every examined callee was on the path or the queue was full, so this link
        // ends its path.
        if (!extended) collect();
    }
    return collected;
}

// After the longest-first sort, each path's sorted, unique set of steps is judged once, against
// the accepted sets found through holding.
std::vector<FlowPath> drop_contained_paths(std::vector<FlowPath> paths, bool drop_repeats,
                                           const Checkpoint& checkpoint) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const FlowPath& a, const FlowPath& b) { return a.size() > b.size(); });
    struct AcceptedSet {
        std::vector<NodeId> ids;  // sorted, unique
        std::uint64_t bits;
    };
    std::vector<AcceptedSet> accepted_sets;
    // The accepted sets holding each node: a set containing a path's steps holds
    // every one of them, so only the shortest of these lists needs a look.
    NodeId largest = 0;
    for (const auto& path : paths) {
        for (const NodeId id : path) largest = std::max(largest, id);
    }
    // holding is indexed by node id, so it is sized by the largest id in any path; empty input
    // leaves it empty.
    std::vector<std::vector<std::uint32_t>> holding(paths.empty() ? 0 : std::size_t{largest} + 1);
    // Paths come longest first, so a set accepted after another of the same steps
    // is no longer and cannot contain it: the first path of each set of steps
    // decides for all that follow.
    std::unordered_map<std::vector<NodeId>, bool, IdsHash> kept_by_set;
    std::unordered_set<FlowPath, IdsHash> kept_paths;
    std::vector<FlowPath> accepted;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        if (checkpoint && p % kPathsPerCheck == kPathsPerCheck - 1) checkpoint();
        FlowPath& path = paths[p];
        std::vector<NodeId> ids = path;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        // try_emplace adds a false verdict only for a new set; verdict points at the set's entry
        // either way.
        const auto [verdict, first_of_set] = kept_by_set.try_emplace(ids, false);
        if (first_of_set) {
            const std::uint64_t bits = fingerprint(ids);
            // Any accepted superset holds every id of this set, so the shortest holding list is
            // enough to scan; an id that no accepted set holds gives an empty list and the set is
            // kept.
            const std::vector<std::uint32_t>* shortlist = nullptr;
            for (const NodeId id : ids) {
                if (shortlist == nullptr || holding[id].size() < shortlist->size()) shortlist = &holding[id];
            }
            const bool contained =
                shortlist != nullptr && std::any_of(shortlist->begin(), shortlist->end(), [&](std::uint32_t a) {
                    const AcceptedSet& k = accepted_sets[a];
                    // The size test keeps an equal set from counting as a superset, and the
                    // fingerprint test rejects most sets before std::includes walks both sorted
                    // ranges.
                    return ids.size() < k.ids.size() && (bits & ~k.bits) == 0 &&
                           std::includes(k.ids.begin(), k.ids.end(), ids.begin(), ids.end());
                });
            verdict->second = !contained;
            if (!contained) {
                const auto number = static_cast<std::uint32_t>(accepted_sets.size());
                for (const NodeId id : ids) holding[id].push_back(number);
                accepted_sets.push_back(AcceptedSet{std::move(ids), bits});
            }
        }
        if (!verdict->second) continue;
        // A path equal step for step to a kept one is dropped, while the same steps in another
        // order survive.
        if (drop_repeats && !kept_paths.insert(path).second) continue;
        accepted.push_back(std::move(path));
    }
    return accepted;
}

bool ranks_before(const FlowCandidate& a, const FlowCandidate& b) { return key_before(rank_key(a), rank_key(b)); }

// Up to max_processes / 2 places go to paths of more than two steps in rank order, and the rest go
// to paths of at most two steps, so unused long places pass to short ones: with max 5 and one long
// path, 1 long and 4 short are taken.
std::vector<FlowCandidate> select_flows(std::vector<FlowCandidate> candidates, std::uint64_t max_processes) {
    // Keys computed once: pow is not free and a sort compares each element many times.
    std::vector<std::pair<RankKey, std::size_t>> order;
    order.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) order.emplace_back(rank_key(candidates[i]), i);
    const auto by_key = [](const auto& a, const auto& b) { return key_before(a.first, b.first); };
    std::stable_sort(order.begin(), order.end(), by_key);

    const std::uint64_t long_places = max_processes / 2;
    std::vector<std::pair<RankKey, std::size_t>> selected;
    std::uint64_t long_taken = 0;
    for (const auto& o : order) {
        if (long_taken == long_places) break;
        if (candidates[o.second].path.size() > 2) {
            selected.push_back(o);
            ++long_taken;
        }
    }
    const std::uint64_t short_places = max_processes - long_taken;
    std::uint64_t short_taken = 0;
    for (const auto& o : order) {
        if (short_taken == short_places) break;
        if (candidates[o.second].path.size() <= 2) {
            selected.push_back(o);
            ++short_taken;
        }
    }
    // The two groups were taken one after the other, so sorting again restores a single rank
    // order.
    std::stable_sort(selected.begin(), selected.end(), by_key);

    std::vector<FlowCandidate> out;
    out.reserve(selected.size());
    // Each index appears once in selected, so moving each candidate out of candidates is done only
    // once.
    for (const auto& s : selected) out.push_back(std::move(candidates[s.second]));
    return out;
}

double round_confidence(double confidence) { return round_half_away(confidence, 4); }

void run_processes_phase(const AnalysisConfig& config, AnalysisState& state) {
    KnowledgeGraph& graph = state.graph;

    std::vector<EntryCandidate> entries = score_entry_points(graph);
    // Traces twice as many entry points as processes are wanted; the saturating product keeps a
    // huge setting from wrapping.
    const std::uint64_t traced = saturating_mul(2, config.max_processes);
    if (entries.size() > traced) entries.resize(static_cast<std::size_t>(traced));

    // The Leiden setting turns on both distinct callees in the search and the dropping of repeated
    // paths.
    const bool distinct = config.community_algorithm == CommunityAlgorithm::Leiden;
    const FlowBounds bounds = flow_bounds(graph);
    const Checkpoint checkpoint = [&state] { state.control.checkpoint(); };
    CallLists calls(graph);
    std::vector<FlowPath> paths;
    for (const auto& entry : entries) {
        state.control.checkpoint();
        if (paths.size() >= bounds.paths) break;
        const auto node = graph.find(entry.id);
        if (!node) continue;
        // Each search may collect only what remains of the total bound, so the paths over all
        // entry points never exceed bounds.paths.
        const FlowSearch search{bounds.search_links, bounds.paths - paths.size(), distinct, checkpoint};
        auto from_entry = trace_entry_point(calls, *node, config, search);
        std::move(from_entry.begin(), from_entry.end(), std::back_inserter(paths));
    }

    std::vector<FlowCandidate> candidates;
    for (auto& path : drop_contained_paths(std::move(paths), distinct, checkpoint)) {
        const double confidence = calls.path_confidence(path);
        candidates.push_back(FlowCandidate{std::move(path), confidence});
    }
    const std::vector<FlowCandidate> selected = select_flows(std::move(candidates), config.max_processes);

    // Symbol node -> its community node.
    std::vector<NodeId> community_of(graph.node_count(), kNoId);
    for (const NodeId community : graph.nodes_of_kind(NodeKind::Community)) {
        graph.for_each_in(community, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) {
            // A symbol with MemberOf edges to several communities keeps the last one visited.
            if (e.kind() == EdgeKind::MemberOf) community_of[e.source] = community;
        });
    }

    for (std::size_t p = 0; p < selected.size(); ++p) {
        const FlowPath& path = selected[p].path;
        NodeId first_community = kNoId;
        bool crosses = false;
        ProcessEntry process;
        process.steps.reserve(path.size());
        for (const NodeId step : path) {
            process.steps.emplace_back(graph.node_key(step));
            // Steps outside the table or with no community do not take part in the crossing test;
            // a path with no community steps counts as intra_community.
            const NodeId c = step < community_of.size() ? community_of[step] : kNoId;
            if (c == kNoId) continue;
            if (first_community == kNoId) {
                first_community = c;
            } else if (c != first_community) {
                crosses = true;
            }
        }
        // Processes are numbered in rank order, process_0 being the best ranked.
        const std::string id = "process_" + std::to_string(p);
        process.id = id;
        process.entry = process.steps.front();
        process.terminal = process.steps.back();
        process.process_type = crosses ? "cross_community" : "intra_community";
        process.total_confidence = round_confidence(selected[p].confidence);
        graph.add_process(process);
    }
}

}  // namespace vantrell
