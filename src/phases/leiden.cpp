#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "phases/community_parameters.hpp"
#include "phases/community_steps.hpp"

// The Leiden method: fast local moving of nodes, refinement of every community
// into well-connected sub-communities, and aggregation on the refined partition
// with the unrefined one as the aggregate's starting point. Refinement only ever
// merges a node into a sub-community it has a call to, so every community is
// connected. Everything runs in node order with ties to the first candidate
// seen, so the result depends on the graph alone.

namespace vantrell::community {

using namespace community_parameters;

namespace {

// The quality here is modularity at resolution gamma, scaled by 2m (`m2`, the
// sum of every entry): moving a lone node of degree k into a community of
// total degree K with link weight w gains w - gamma * k * K / m2.

// Weight from the visited node to each community it touches, valid where the
// stamp equals the current visit; one array keeps both in one cache line.
class LinkTally {
public:
    void reset(std::size_t n) {
        slots_.assign(n, Slot{});
        visit_ = 0;
    }
    void begin() {
        ++visit_;
        touched_.clear();
    }
    void add(std::uint32_t c, double w) {
        Slot& s = slots_[c];
        if (s.stamp != visit_) {
            s.stamp = visit_;
            s.weight = 0.0;
            touched_.push_back(c);
        }
        s.weight += w;
    }
    double of(std::uint32_t c) const { return slots_[c].stamp == visit_ ? slots_[c].weight : 0.0; }
    const std::vector<std::uint32_t>& touched() const { return touched_; }

private:
    struct Slot {
        double weight = 0.0;
        std::uint64_t stamp = 0;
    };
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> touched_;
    std::uint64_t visit_ = 0;
};

std::vector<double> degrees(GraphView g) {
    std::vector<double> out(g.size(), 0.0);
    for (std::size_t i = 0; i < g.size(); ++i) {
        double d = 0.0;
        for (const Neighbour& e : g.neighbours(i)) d += e.weight;
        out[i] = d;
    }
    return out;
}

// Renumbers the community ids of `community` by first appearance; returns the count.
std::uint32_t renumber(std::vector<std::uint32_t>& community) {
    std::uint32_t largest = 0;
    for (const auto c : community) largest = std::max(largest, c);
    std::vector<std::uint32_t> number(community.empty() ? 0 : std::size_t{largest} + 1, kUnset);
    std::uint32_t count = 0;
    for (auto& c : community) {
        if (number[c] == kUnset) number[c] = count++;
        c = number[c];
    }
    return count;
}

class Leiden {
public:
    Leiden(double gamma, const Checkpoint& checkpoint) : gamma_(gamma), checkpoint_(checkpoint) {}

    // Community of each node of `g`, numbered by first appearance.
    std::vector<std::uint32_t> run(GraphView base) {
        const std::size_t n0 = base.size();
        double sum = 0.0;
        for (const auto& e : base.entries) sum += e.weight;
        m2_ = sum;
        std::vector<std::uint32_t> partition(n0);
        std::iota(partition.begin(), partition.end(), 0u);
        // Zero total weight, or a resolution no gain can be measured at: nothing moves.
        if (!(m2_ > 0.0) || std::isnan(gamma_)) return partition;

        for (int iteration = 0; iteration < kLeidenIterations; ++iteration) {
            std::vector<std::uint32_t> next = one_run(base, partition);
            renumber(next);
            if (next == partition) break;
            partition = std::move(next);
        }
        return partition;
    }

    // Moves nodes of `g` between the communities of `community` (node ->
    // community, ids below the node count) while a move gains, never into a
    // community that would then exceed `limit` members.
    void move_within_limit(GraphView g, std::vector<std::uint32_t>& community, std::uint64_t limit) {
        double sum = 0.0;
        for (const auto& e : g.entries) sum += e.weight;
        m2_ = sum;
        if (!(m2_ > 0.0) || std::isnan(gamma_)) return;
        limit_ = limit;
        move_nodes(g, degrees(g), community);
        limit_ = std::numeric_limits<std::uint64_t>::max();
    }

private:
    // One run from `start`: levels of moving, refining and aggregating until
    // every community of a level is a single node.
    std::vector<std::uint32_t> one_run(GraphView base, const std::vector<std::uint32_t>& start) {
        const std::size_t n0 = base.size();
        std::vector<std::uint32_t> level_of(n0);  // base node -> node of the current level
        std::iota(level_of.begin(), level_of.end(), 0u);
        std::vector<std::uint32_t> community = start;
        FlatGraph owned;
        GraphView g = base;
        for (int level = 0; level < kLeidenLevels; ++level) {
            const std::vector<double> degree = degrees(g);
            move_nodes(g, degree, community);
            std::vector<std::uint32_t> counted = community;
            if (renumber(counted) == g.size()) break;
            std::vector<std::uint32_t> refined = refine(g, degree, community);
            const std::uint32_t pieces = renumber(refined);
            if (pieces == g.size()) break;  // nothing to aggregate
            FlatGraph next = aggregate(g, refined, pieces);
            std::vector<std::uint32_t> next_community(pieces);
            for (std::size_t v = 0; v < g.size(); ++v) next_community[refined[v]] = community[v];
            renumber(next_community);
            for (auto& node : level_of) node = refined[node];
            owned = std::move(next);
            g = owned.view();
            community = std::move(next_community);
        }
        std::vector<std::uint32_t> out(n0);
        for (std::size_t v = 0; v < n0; ++v) out[v] = community[level_of[v]];
        return out;
    }

    void check(std::uint64_t& visits) {
        if (checkpoint_ && ++visits % kVisitsPerCheck == 0) checkpoint_();
    }

    // Moves nodes, from a queue of all of them, to the neighbouring (or an
    // empty) community of best gain; a node that moves puts its neighbours
    // outside its new community back on the queue.
    void move_nodes(GraphView g, const std::vector<double>& degree, std::vector<std::uint32_t>& community) {
        const std::size_t n = g.size();
        std::vector<double> total(n, 0.0);
        std::vector<std::uint32_t> count(n, 0);
        for (std::size_t v = 0; v < n; ++v) {
            total[community[v]] += degree[v];
            ++count[community[v]];
        }
        std::vector<std::uint32_t> empty;  // smallest id last
        for (std::size_t c = n; c-- > 0;) {
            if (count[c] == 0) empty.push_back(static_cast<std::uint32_t>(c));
        }
        std::vector<std::uint32_t> ring(n);
        std::iota(ring.begin(), ring.end(), 0u);
        std::vector<char> queued(n, 1);
        std::size_t head = 0;
        std::size_t queued_count = n;
        tally_.reset(n);
        const std::uint64_t visit_limit = kLeidenVisitsPerNode * std::uint64_t{n};  // n < 2^32: no overflow
        for (std::uint64_t visits = 0; queued_count > 0 && visits < visit_limit;) {
            check(visits);
            const std::uint32_t v = ring[head];
            head = head + 1 == n ? 0 : head + 1;
            --queued_count;
            queued[v] = 0;

            tally_.begin();
            for (const Neighbour& e : g.neighbours(v)) {
                if (e.node != v) tally_.add(community[e.node], e.weight);
            }
            const std::uint32_t old = community[v];
            const double k = degree[v];
            total[old] -= k;
            --count[old];
            std::uint32_t best = old;
            double best_gain = tally_.of(old) - gamma_ * k * total[old] / m2_;
            for (const std::uint32_t c : tally_.touched()) {
                if (c == old || count[c] >= limit_) continue;
                const double gain = tally_.of(c) - gamma_ * k * total[c] / m2_;
                if (gain > best_gain) {
                    best = c;
                    best_gain = gain;
                }
            }
            // Alone, the node gains nothing; it leaves when its community costs it.
            // (When its community is left empty, staying is being alone.)
            if (best_gain < 0.0 && count[old] > 0) {
                best = empty.back();
                empty.pop_back();
            }
            if (count[old] == 0 && best != old) empty.push_back(old);
            community[v] = best;
            total[best] += k;
            ++count[best];
            if (best == old) continue;
            for (const Neighbour& e : g.neighbours(v)) {
                const std::uint32_t u = e.node;
                if (u == v || queued[u] || community[u] == best) continue;
                queued[u] = 1;
                ring[(head + queued_count) % n] = u;
                ++queued_count;
            }
        }
    }

    // Each community split into sub-communities: every node starts alone, and a
    // node still alone and well connected to the rest of its community joins the
    // well-connected sub-community of best gain it has a call to, if any gains.
    // Returns the sub-community of each node (as the id of a node in it).
    std::vector<std::uint32_t> refine(GraphView g, const std::vector<double>& degree,
                                      const std::vector<std::uint32_t>& community) {
        const std::size_t n = g.size();
        std::vector<std::uint32_t> refined(n);
        std::iota(refined.begin(), refined.end(), 0u);
        std::vector<double> inner(n, 0.0);     // sub-community -> its degree
        std::vector<double> boundary(n, 0.0);  // sub-community -> weight to the rest of its community
        std::vector<double> to_rest(n, 0.0);   // node -> weight to the rest of its community
        std::vector<std::uint32_t> size(n, 1);
        std::vector<double> community_total(n, 0.0);
        for (std::size_t v = 0; v < n; ++v) {
            community_total[community[v]] += degree[v];
            double w = 0.0;
            for (const Neighbour& e : g.neighbours(v)) {
                if (e.node != v && community[e.node] == community[v]) w += e.weight;
            }
            to_rest[v] = w;
            boundary[v] = w;
            inner[v] = degree[v];
        }
        tally_.reset(n);
        std::uint64_t visits = 0;
        for (std::size_t vi = 0; vi < n; ++vi) {
            check(visits);
            const auto v = static_cast<std::uint32_t>(vi);
            if (refined[v] != v || size[v] != 1) continue;
            const std::uint32_t c = community[v];
            const double k = degree[v];
            const double total = community_total[c];
            if (!(to_rest[v] >= gamma_ * k * (total - k) / m2_)) continue;
            tally_.begin();
            for (const Neighbour& e : g.neighbours(v)) {
                if (e.node != v && community[e.node] == c) tally_.add(refined[e.node], e.weight);
            }
            std::uint32_t best = v;
            double best_gain = 0.0;
            for (const std::uint32_t s : tally_.touched()) {
                if (!(boundary[s] >= gamma_ * inner[s] * (total - inner[s]) / m2_)) continue;
                const double gain = tally_.of(s) - gamma_ * k * inner[s] / m2_;
                if (gain > best_gain) {
                    best = s;
                    best_gain = gain;
                }
            }
            if (best == v) continue;
            refined[v] = best;
            inner[best] += k;
            boundary[best] += to_rest[v] - 2.0 * tally_.of(best);
            size[best] += size[v];
            size[v] = 0;
            inner[v] = 0.0;
        }
        return refined;
    }

    // The graph of the `pieces` sub-communities (numbered), weights summed, the
    // weight inside each kept as its self-loop so that degrees stay the sums of
    // their members'.
    static FlatGraph aggregate(GraphView g, const std::vector<std::uint32_t>& piece, std::uint32_t pieces) {
        const std::size_t n = g.size();
        std::vector<std::uint32_t> start(pieces + 1, 0);
        for (std::size_t v = 0; v < n; ++v) ++start[piece[v] + 1];
        for (std::uint32_t r = 0; r < pieces; ++r) start[r + 1] += start[r];
        std::vector<std::uint32_t> nodes(n);
        {
            std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
            for (std::size_t v = 0; v < n; ++v) nodes[fill[piece[v]]++] = static_cast<std::uint32_t>(v);
        }
        FlatGraph out;
        out.offsets.reserve(pieces + 1);
        std::vector<std::size_t> position(pieces, SIZE_MAX);
        for (std::uint32_t r = 0; r < pieces; ++r) {
            const std::size_t first = out.entries.size();
            for (std::uint32_t i = start[r]; i < start[r + 1]; ++i) {
                for (const Neighbour& e : g.neighbours(nodes[i])) {
                    const std::uint32_t target = piece[e.node];
                    if (position[target] == SIZE_MAX) {
                        position[target] = out.entries.size();
                        out.entries.push_back(Neighbour{target, e.weight});
                    } else {
                        out.entries[position[target]].weight += e.weight;
                    }
                }
            }
            for (std::size_t k = first; k < out.entries.size(); ++k) position[out.entries[k].node] = SIZE_MAX;
            out.offsets.push_back(out.entries.size());
        }
        return out;
    }

    double gamma_;
    const Checkpoint& checkpoint_;
    double m2_ = 0.0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();  // members a move may fill a community to
    LinkTally tally_;
};

// Groups of the nodes by community, each group cut into its connected parts
// (a safety net: refinement already keeps them connected), ordered by their
// smallest node, members ascending.
Groups connected_groups(GraphView g, const std::vector<std::uint32_t>& community) {
    const std::size_t n = g.size();
    std::vector<char> placed(n, 0);
    Groups out;
    for (std::size_t s = 0; s < n; ++s) {
        if (placed[s]) continue;
        std::vector<std::uint32_t> group{static_cast<std::uint32_t>(s)};
        placed[s] = 1;
        for (std::size_t i = 0; i < group.size(); ++i) {
            for (const Neighbour& e : g.neighbours(group[i])) {
                if (placed[e.node] || community[e.node] != community[s]) continue;
                placed[e.node] = 1;
                group.push_back(e.node);
            }
        }
        std::sort(group.begin(), group.end());
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace

Groups leiden_core(GraphView g, double gamma, const Checkpoint& checkpoint) {
    if (g.size() == 0) return {};
    return connected_groups(g, Leiden(gamma, checkpoint).run(g));
}

Groups connected_pieces(GraphView g, std::uint64_t limit) {
    const std::uint64_t cap = std::max<std::uint64_t>(limit, 1);
    const std::size_t n = g.size();
    std::vector<char> placed(n, 0);
    Groups out;
    for (std::size_t s = 0; s < n; ++s) {
        if (placed[s]) continue;
        std::vector<std::uint32_t> piece{static_cast<std::uint32_t>(s)};
        placed[s] = 1;
        for (std::size_t i = 0; i < piece.size() && piece.size() < cap; ++i) {
            for (const Neighbour& e : g.neighbours(piece[i])) {
                if (piece.size() >= cap) break;
                if (placed[e.node]) continue;
                placed[e.node] = 1;
                piece.push_back(e.node);
            }
        }
        std::sort(piece.begin(), piece.end());
        out.push_back(std::move(piece));
    }
    return out;
}

namespace {

std::size_t alone_in(const Groups& groups) {
    return static_cast<std::size_t>(
        std::count_if(groups.begin(), groups.end(), [](const auto& group) { return group.size() == 1; }));
}

}  // namespace

void divide_within_limit(const CommunityGraph& g, std::vector<std::uint32_t> group, double gamma,
                         std::uint64_t limit, Groups& out, const Checkpoint& checkpoint) {
    std::vector<std::uint32_t> local(g.size(), kUnset);
    // A work list stands in for recursion: parts are pushed in reverse so that
    // they come out in order.
    std::vector<std::vector<std::uint32_t>> pending;
    pending.push_back(std::move(group));
    while (!pending.empty()) {
        std::vector<std::uint32_t> members = std::move(pending.back());
        pending.pop_back();
        if (members.size() <= std::max<std::uint64_t>(limit, 1)) {
            out.push_back(std::move(members));
            continue;
        }
        const FlatGraph sub = induced_graph(g, members, local);
        Groups parts;
        if (gamma > 0.0) {
            double s = gamma;
            for (int k = 0; k <= kLeidenSplitDoublings && parts.size() < 2; ++k, s += s) {
                parts = leiden_core(sub.view(), s, checkpoint);
            }
        }
        // A division that leaves more members alone than connected pieces within
        // the limit would drops calls that could have been kept together: cut the
        // group into those pieces instead (they are within the limit as they come).
        Groups pieces = connected_pieces(sub.view(), limit);
        if (parts.size() < 2 || alone_in(parts) > alone_in(pieces)) {
            for (auto& piece : pieces) {
                for (auto& node : piece) node = members[node];
                out.push_back(std::move(piece));
            }
            continue;
        }
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            for (auto& node : *part) node = members[node];
            pending.push_back(std::move(*part));
        }
    }
}

Groups leiden_within_limit(const CommunityGraph& g, double resolution, std::uint64_t max_size,
                           const Checkpoint& checkpoint) {
    Groups top = leiden_core(flat_view(g), resolution, checkpoint);
    Groups out;
    out.reserve(top.size());
    bool divided = false;
    for (auto& group : top) {
        if (group.size() <= max_size) {
            out.push_back(std::move(group));
        } else {
            divide_within_limit(g, std::move(group), resolution, max_size, out, checkpoint);
            divided = true;
        }
    }
    if (!divided) return out;
    // Each division optimised its own part of the graph; moves across the pieces
    // of different divisions, within the limit, raise the whole graph's quality,
    // and a piece a move left in two parts is taken as the two.
    std::vector<std::uint32_t> community(g.size());
    for (std::size_t c = 0; c < out.size(); ++c) {
        for (const auto node : out[c]) community[node] = static_cast<std::uint32_t>(c);
    }
    Leiden(resolution, checkpoint).move_within_limit(flat_view(g), community, std::max<std::uint64_t>(max_size, 1));
    return connected_groups(flat_view(g), community);
}

}  // namespace vantrell::community
