#pragma once
// Flow tracing: call paths followed breadth-first from the best entry points,
// filtered, ranked and recorded as processes. The pieces are exposed so that
// each limit can be checked on its own.

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "config.hpp"
#include "graph/knowledge_graph.hpp"
#include "run_control.hpp"

namespace vantrell {

// Symbol nodes in flow order; the first is the entry point.
using FlowPath = std::vector<NodeId>;

struct FlowCandidate {
    FlowPath path;
    double confidence = 1.0;  // product of the per-call confidences
};

// a * b clamped to the largest value instead of wrapping, so that extreme
// settings cannot turn a limit into a small number.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);

// The outgoing calls of each node, read from the graph once per phase and kept
// both in edge-list order and ordered by confidence (best first, stable).
class CallLists {
public:
    struct Callee {
        NodeId target;
        double confidence;
    };
    explicit CallLists(const KnowledgeGraph& graph);

    const std::vector<Callee>& in_edge_order(NodeId node);
    const std::vector<Callee>& by_confidence(NodeId node);

    // Product over consecutive steps of the first matching call's confidence,
    // 0.5 for a pair with no call; 1.0 for paths shorter than two steps.
    double path_confidence(const FlowPath& path);

private:
    struct Lists {
        std::vector<Callee> ordered;
        std::vector<Callee> ranked;
        bool ranked_ready = false;
    };
    Lists& lists(NodeId node);

    const KnowledgeGraph& graph_;
    std::vector<std::uint32_t> slot_;  // node -> index into lists_, or kNoId
    std::deque<Lists> lists_;  // references stay valid while more nodes are read
};

// What the phase holds whatever its settings: the search from one entry point
// queues at most `search_links` partial paths, and the phase collects at most
// `paths` paths over all entry points. Both grow with the graph (its nodes plus
// its edges) and never fall below what the default settings can reach, so they
// only cut searches that larger settings make grow exponentially.
struct FlowBounds {
    std::uint64_t search_links;
    std::uint64_t paths;
};
FlowBounds flow_bounds(const KnowledgeGraph& graph);

// How one entry point's search runs beyond the settings.
struct FlowSearch {
    std::uint64_t link_limit = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t path_limit = std::numeric_limits<std::uint64_t>::max();
    // Follow each callee once per step, whatever number of calls lead to it.
    bool distinct_callees = false;
    Checkpoint checkpoint;  // called now and then while the search runs
};

// Paths collected from one entry point, in collection order.
std::vector<FlowPath> trace_entry_point(CallLists& calls, NodeId entry, const AnalysisConfig& config,
                                        const FlowSearch& search = {});

// Longest first (stable); drops every path whose set of steps is a proper
// subset of an already accepted path's set and, with `drop_repeats`, every path
// equal to an already accepted one.
std::vector<FlowPath> drop_contained_paths(std::vector<FlowPath> paths, bool drop_repeats = false,
                                           const Checkpoint& checkpoint = {});

// Greater geometric mean of the per-call confidences first, then more steps.
bool ranks_before(const FlowCandidate& a, const FlowCandidate& b);

// Ranked mix of at most max_processes / 2 long paths (more than two steps),
// short ones filling the remaining places, ranked again.
std::vector<FlowCandidate> select_flows(std::vector<FlowCandidate> candidates, std::uint64_t max_processes);

// Four decimals, halves rounded away from zero.
double round_confidence(double confidence);

}  // namespace vantrell
