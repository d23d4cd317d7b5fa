#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "phases/community_parameters.hpp"
#include "phases/community_steps.hpp"
#include "util/ordered_pool.hpp"

// The Louvain optimisation and the size control around it: doubled resolutions
// while the largest community is above the limit, then splits of what is still
// above it, mended where a split fails.

namespace vantrell::community {

using namespace community_parameters;

// Levels only ever merge communities, which is what makes `stop_above` sound.
Groups louvain_core(GraphView g0, double gamma, const Checkpoint& checkpoint, std::size_t stop_above) {
    const std::span<const std::size_t> offsets0 = g0.offsets;
    const std::span<const Neighbour> entries0 = g0.entries;
    const std::size_t n0 = offsets0.empty() ? 0 : offsets0.size() - 1;
    if (n0 == 0) return {};
    double sum = 0.0;
    for (const auto& e : entries0) sum += e.weight;  // flat order is node order, then list order
    if (sum * 0.5 == 0.0) return singletons(n0);
    if (n0 == 1) return {{0}};
    const double m2 = (sum * 0.5) * 2.0;

    // Members of each level node, flat: node i stands for members[member_start[i] ..).
    std::vector<std::uint32_t> members(n0);
    std::iota(members.begin(), members.end(), 0u);
    std::vector<std::size_t> member_start(n0 + 1);
    std::iota(member_start.begin(), member_start.end(), std::size_t{0});

    FlatGraph level;
    std::span<const std::size_t> offsets = offsets0;
    std::span<const Neighbour> entries = entries0;

    // Weight from the visited node to each neighbouring community, valid where the
    // stamp equals the current visit; one array keeps both in the same cache line.
    struct Link {
        double weight = 0.0;
        std::uint64_t stamp = 0;
    };
    std::vector<Link> link;
    std::uint64_t visit = 0;
    std::vector<double> degree, total;
    std::vector<std::uint32_t> community, touched, renumber, new_number, group_start, group_nodes;
    std::vector<std::size_t> position;
    bool oversized = false;

    for (;;) {
        const std::size_t n = offsets.size() - 1;
        degree.assign(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double d = 0.0;
            for (std::size_t k = offsets[i]; k < offsets[i + 1]; ++k) d += entries[k].weight;
            degree[i] = d;
        }
        community.resize(n);
        std::iota(community.begin(), community.end(), 0u);
        total = degree;
        link.assign(n, Link{});
        visit = 0;

        bool level_moved = false;
        for (int pass = 0; pass < kLouvainPasses; ++pass) {
            if (checkpoint) checkpoint();
            bool moved = false;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t old = community[i];
                ++visit;
                touched.clear();
                for (std::size_t k = offsets[i]; k < offsets[i + 1]; ++k) {
                    const Neighbour& e = entries[k];
                    if (e.node == i) continue;
                    const std::uint32_t x = community[e.node];
                    Link& l = link[x];
                    if (l.stamp != visit) {
                        l.stamp = visit;
                        l.weight = 0.0;
                        touched.push_back(x);
                    }
                    l.weight += e.weight;
                }
                const double k_i = degree[i];
                const double w_old = link[old].stamp == visit ? link[old].weight : 0.0;
                total[old] = total[old] - k_i;
                const double base = w_old - k_i * (gamma * total[old]) / m2;
                std::uint32_t best = old;
                double best_gain = 0.0;
                for (const std::uint32_t x : touched) {
                    const double gain = link[x].weight - k_i * (gamma * total[x]) / m2 - base;
                    if (gain > best_gain || (gain == best_gain && x < best)) {
                        best = x;
                        best_gain = gain;
                    }
                }
                const std::uint32_t chosen = best_gain > 0.0 ? best : old;
                community[i] = chosen;
                total[chosen] = total[chosen] + k_i;
                if (chosen != old) moved = true;
            }
            if (!moved) break;
            level_moved = true;
        }
        if (!level_moved) break;

        // Renumber communities by first appearance.
        new_number.assign(n, kUnset);
        renumber.resize(n);
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            auto& slot = new_number[community[i]];
            if (slot == kUnset) slot = count++;
            renumber[i] = slot;
        }

        // Old nodes grouped by new number, each group in old node order.
        group_start.assign(count + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++group_start[renumber[i] + 1];
        for (std::uint32_t r = 0; r < count; ++r) group_start[r + 1] += group_start[r];
        group_nodes.resize(n);
        {
            std::vector<std::uint32_t> fill(group_start.begin(), group_start.end() - 1);
            for (std::size_t i = 0; i < n; ++i) group_nodes[fill[renumber[i]]++] = static_cast<std::uint32_t>(i);
        }

        std::vector<std::uint32_t> next_members;
        next_members.reserve(members.size());
        std::vector<std::size_t> next_member_start{0};
        next_member_start.reserve(count + 1);
        FlatGraph next;
        next.offsets.reserve(count + 1);
        position.assign(count, SIZE_MAX);
        for (std::uint32_t r = 0; r < count; ++r) {
            const std::size_t first = next.entries.size();
            for (std::uint32_t g = group_start[r]; g < group_start[r + 1]; ++g) {
                const std::uint32_t i = group_nodes[g];
                next_members.insert(next_members.end(), members.begin() + static_cast<std::ptrdiff_t>(member_start[i]),
                                    members.begin() + static_cast<std::ptrdiff_t>(member_start[i + 1]));
                for (std::size_t k = offsets[i]; k < offsets[i + 1]; ++k) {
                    const std::uint32_t target = renumber[entries[k].node];
                    if (target == r) continue;  // weight inside a community is not carried up
                    if (position[target] == SIZE_MAX) {
                        position[target] = next.entries.size();
                        next.entries.push_back(Neighbour{target, entries[k].weight});
                    } else {
                        next.entries[position[target]].weight += entries[k].weight;
                    }
                }
            }
            for (std::size_t k = first; k < next.entries.size(); ++k) position[next.entries[k].node] = SIZE_MAX;
            next.offsets.push_back(next.entries.size());
            next_member_start.push_back(next_members.size());
            if (next_member_start[r + 1] - next_member_start[r] > stop_above) oversized = true;
        }
        members = std::move(next_members);
        member_start = std::move(next_member_start);
        level = std::move(next);
        offsets = level.offsets;
        entries = level.entries;
        if (count <= 1 || oversized) break;
    }

    Groups out(member_start.size() - 1);
    for (std::size_t i = 0; i + 1 < member_start.size(); ++i) {
        out[i].assign(members.begin() + static_cast<std::ptrdiff_t>(member_start[i]),
                      members.begin() + static_cast<std::ptrdiff_t>(member_start[i + 1]));
    }
    return out;
}

namespace {

class Splitter {
public:
    // With `mend_resolution`, a group this split fails on is divided as the Leiden
    // mode divides one, at that resolution, instead of being kept as it failed.
    Splitter(const CommunityGraph& g, std::uint64_t limit, std::optional<double> mend_resolution,
             const Checkpoint& checkpoint, const SplitMemo* memo = nullptr)
        : g_(g), limit_(limit), mend_(mend_resolution), checkpoint_(checkpoint), memo_(memo), local_(g.size(), kUnset) {}

    // Appends the parts of `group` to `out`, in order. The work list stands in for
    // recursion: parts are pushed in reverse so they come out in order, so the
    // parts of any group on it are the run of `out` that grows from when it is
    // taken until the list is back to the size it had then.
    void split(std::vector<std::uint32_t> group, Groups& out) {
        std::vector<std::vector<std::uint32_t>> pending;
        std::vector<Remembering> open;
        pending.push_back(std::move(group));
        while (!pending.empty()) {
            std::vector<std::uint32_t> members = std::move(pending.back());
            pending.pop_back();
            if (members.size() <= limit_) {
                out.push_back(std::move(members));
            } else if (!recalled(members, out, open, pending.size())) {
                split_once(std::move(members), out, pending);
            }
            while (!open.empty() && open.back().pending_below == pending.size()) {
                remember(open.back(), out);
                open.pop_back();
            }
        }
    }

private:
    // A group whose split the memo is to be told once its parts are all in `out`.
    struct Remembering {
        std::string material;
        std::vector<std::uint32_t> members;
        std::size_t first_part;
        std::size_t pending_below;
    };

    // Whether the memo knew the split of `members`, then appended to `out`; if not,
    // the group is opened to be remembered.
    bool recalled(const std::vector<std::uint32_t>& members, Groups& out, std::vector<Remembering>& open,
                  std::size_t pending_below) {
        if (memo_ == nullptr) return false;
        std::string material = split_material(members);
        if (auto parts = memo_->recall(material, members.size())) {
            for (auto& part : *parts) {
                for (auto& node : part) node = members[node];
                out.push_back(std::move(part));
            }
            return true;
        }
        open.push_back(Remembering{std::move(material), members, out.size(), pending_below});
        return false;
    }

    void remember(const Remembering& group, const Groups& out) {
        const auto& members = group.members;
        for (std::size_t p = 0; p < members.size(); ++p) local_[members[p]] = static_cast<std::uint32_t>(p);
        Groups parts(out.begin() + static_cast<std::ptrdiff_t>(group.first_part), out.end());
        for (auto& part : parts) {
            for (auto& node : part) node = local_[node];
        }
        for (const auto u : members) local_[u] = kUnset;
        memo_->keep(group.material, parts);
    }

    // Everything the split of `members` reads: the settings, the induced graph
    // (the mend divides over it) and each member's place in the order of the
    // ids (a split takes each internal pair from the side whose id sorts first).
    // The node numbers are not part of it, so a group whose nodes another run
    // numbered otherwise still finds its split.
    std::string split_material(const std::vector<std::uint32_t>& members) {
        std::string out;
        const auto word = [&out](std::uint64_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); };
        word(limit_);
        word(mend_ ? 1 : 0);
        word(std::bit_cast<std::uint64_t>(mend_.value_or(0.0)));
        word(members.size());
        const FlatGraph sub = induced_graph(g_, members, local_);
        for (const auto offset : sub.offsets) word(offset);
        for (const Neighbour& e : sub.entries) {
            word(e.node);
            word(std::bit_cast<std::uint64_t>(e.weight));
        }
        std::vector<std::uint32_t> by_id(members.size());
        std::iota(by_id.begin(), by_id.end(), 0u);
        std::sort(by_id.begin(), by_id.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return g_.names[members[a]] < g_.names[members[b]]; });
        out.append(reinterpret_cast<const char*>(by_id.data()), by_id.size() * sizeof(std::uint32_t));
        return out;
    }

    // One step of the split: `members` divided at the first rising resolution
    // that divides it (its parts pushed to `pending`), or kept as it failed.
    void split_once(std::vector<std::uint32_t> members, Groups& out, std::vector<std::vector<std::uint32_t>>& pending) {
        build_sub_graph(members);
        double sum = 0.0;
        for (const auto& e : sub_.entries) sum += e.weight;
        if (sum * 0.5 == 0.0) {
            keep_failed(std::move(members), out);
            return;
        }
        Groups parts;
        for (double gamma = kSplitFirstResolution; gamma <= kSplitLastResolution; gamma += gamma) {
            parts = louvain_core(sub_.view(), gamma, checkpoint_);
            if (parts.size() >= 2) break;
        }
        // Two ways to fail: no run divides the group (it stays above the limit),
        // or the first that does leaves every member alone although the group has
        // internal calls (a connected group is lost).
        if (parts.size() < 2 || (mend_ && limit_ >= 2 && parts.size() == members.size())) {
            keep_failed(std::move(members), out);
            return;
        }
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            for (auto& local : *part) local = members[local];
            pending.push_back(std::move(*part));
        }
    }

    void keep_failed(std::vector<std::uint32_t> members, Groups& out) {
        if (mend_) {
            divide_within_limit(g_, std::move(members), *mend_, limit_, out, checkpoint_);
        } else {
            out.push_back(std::move(members));
        }
    }

    // Sub-graph over `members` (node i = i-th member) with each internal pair
    // taken once, from the side whose id sorts first; self-calls left out.
    void build_sub_graph(const std::vector<std::uint32_t>& members) {
        const std::size_t n = members.size();
        for (std::size_t p = 0; p < n; ++p) local_[members[p]] = static_cast<std::uint32_t>(p);
        auto for_each_pair = [&](auto&& f) {
            for (std::size_t p = 0; p < n; ++p) {
                const std::uint32_t u = members[p];
                for (const Neighbour& e : g_.neighbours(u)) {
                    const std::uint32_t q = local_[e.node];
                    if (q == kUnset || !(g_.names[u] < g_.names[e.node])) continue;
                    f(static_cast<std::uint32_t>(p), q, e.weight);
                }
            }
        };
        sub_.offsets.assign(n + 1, 0);
        for_each_pair([&](std::uint32_t p, std::uint32_t q, double) {
            ++sub_.offsets[p + 1];
            ++sub_.offsets[q + 1];
        });
        for (std::size_t i = 0; i < n; ++i) sub_.offsets[i + 1] += sub_.offsets[i];
        sub_.entries.resize(sub_.offsets[n]);
        std::vector<std::size_t> cursor(sub_.offsets.begin(), sub_.offsets.end() - 1);
        for_each_pair([&](std::uint32_t p, std::uint32_t q, double w) {
            sub_.entries[cursor[p]++] = Neighbour{q, w};
            sub_.entries[cursor[q]++] = Neighbour{p, w};
        });
        for (const auto u : members) local_[u] = kUnset;
    }

    const CommunityGraph& g_;
    std::uint64_t limit_;
    std::optional<double> mend_;
    const Checkpoint& checkpoint_;
    const SplitMemo* memo_;
    std::vector<std::uint32_t> local_;  // graph node -> position in the group being split
    FlatGraph sub_;
};

// A community of the run at the configured resolution whose members a doubled
// resolution left every one alone was lost to the doubling, not divided: each
// such community is divided within the limit (as the Leiden mode divides one).
// Its pieces come after every other community, in the order of that run, so the
// communities the control did keep keep their places.
Groups restore_dropped(const CommunityGraph& g, const Groups& first, Groups out, double resolution,
                       std::uint64_t max_size, const Checkpoint& checkpoint) {
    std::vector<char> alone(g.size(), 0);  // node -> whether `out` leaves it alone
    for (const auto& piece : out) {
        if (piece.size() == 1) alone[piece.front()] = 1;
    }
    std::vector<char> lost(g.size(), 0);  // node -> whether its community in `first` was lost
    std::vector<std::size_t> lost_communities;
    for (std::size_t c = 0; c < first.size(); ++c) {
        const auto& group = first[c];
        if (group.size() < 2) continue;
        if (!std::all_of(group.begin(), group.end(), [&](std::uint32_t u) { return alone[u] != 0; })) continue;
        for (const auto u : group) lost[u] = 1;
        lost_communities.push_back(c);
    }
    if (lost_communities.empty()) return out;
    std::erase_if(out, [&](const std::vector<std::uint32_t>& piece) { return piece.size() == 1 && lost[piece.front()]; });
    for (const std::size_t c : lost_communities) divide_within_limit(g, first[c], resolution, max_size, out, checkpoint);
    return out;
}

}  // namespace

Groups louvain_within_limit(const CommunityGraph& g, double resolution, std::uint64_t max_size,
                            const Checkpoint& checkpoint, bool mend, const SplitMemo* memo,
                            const SplitWorkers& workers) {
    auto largest_of = [](const Groups& groups) {
        std::size_t largest = 0;
        for (const auto& group : groups) largest = std::max(largest, group.size());
        return largest;
    };
    // Doubling reaches 10 only from a positive resolution; zero, negative and NaN
    // values go straight to splitting instead of doubling forever.
    auto doubles_after = [](double gamma) { return gamma > 0.0 && gamma < kDoublingBelow; };
    // The resolution and its doublings: the run at each is taken in turn until
    // one is within the limit or doubling ends. A run reads nothing but the graph
    // and its resolution, so with more threads the next few run at once and any
    // past the one taken are dropped: the outcome is the one thread's.
    std::vector<double> ladder{resolution};
    while (doubles_after(ladder.back())) ladder.push_back(ladder.back() + ladder.back());
    const bool speculate = workers.threads > 1;
    const Checkpoint& run_checkpoint = speculate ? workers.checkpoint : checkpoint;
    Groups partition;
    Groups first;  // the run at the configured resolution, when doubling replaces it
    for (std::size_t next = 0;;) {
        const std::size_t count = std::min<std::size_t>(speculate ? workers.threads : 1, ladder.size() - next);
        std::vector<Groups> runs(count);
        ordered_parallel_for(
            count, workers.threads, [] { return 0; },
            [&](int&, std::size_t k) {
                // A run that doubling would follow is only asked whether it exceeds the limit.
                const double gamma = ladder[next + k];
                return louvain_core(flat_view(g), gamma, run_checkpoint, doubles_after(gamma) ? max_size : SIZE_MAX);
            },
            [&](std::size_t k, Groups&& groups) { runs[k] = std::move(groups); },
            [&] {
                if (checkpoint) checkpoint();
            });
        std::size_t taken = count;
        for (std::size_t k = 0; k < count; ++k) {
            if (!doubles_after(ladder[next + k]) || largest_of(runs[k]) <= max_size) {
                taken = k;
                break;
            }
        }
        if (next == 0 && taken != 0) first = std::move(runs[0]);
        if (taken < count) {
            partition = std::move(runs[taken]);
            break;
        }
        next += count;
    }

    std::vector<std::size_t> oversized;  // positions in `partition`
    for (std::size_t i = 0; i < partition.size(); ++i) {
        if (partition[i].size() > max_size) oversized.push_back(i);
    }
    std::vector<Groups> parts(oversized.size());
    const std::optional<double> mend_at = mend ? std::optional<double>(resolution) : std::nullopt;
    const bool on_workers = !runs_on_caller(oversized.size(), workers.threads);
    const Checkpoint& split_checkpoint = on_workers ? workers.checkpoint : checkpoint;
    ordered_parallel_for(
        oversized.size(), workers.threads, [&] { return Splitter(g, max_size, mend_at, split_checkpoint, memo); },
        [&](Splitter& splitter, std::size_t k) {
            Groups pieces;
            splitter.split(std::move(partition[oversized[k]]), pieces);
            return pieces;
        },
        [&](std::size_t k, Groups&& pieces) { parts[k] = std::move(pieces); },
        [&] {
            if (checkpoint) checkpoint();
        });
    Groups out;
    out.reserve(partition.size());
    for (std::size_t i = 0, k = 0; i < partition.size(); ++i) {
        if (k < oversized.size() && oversized[k] == i) {
            for (auto& piece : parts[k++]) out.push_back(std::move(piece));
        } else {
            out.push_back(std::move(partition[i]));
        }
    }
    if (mend && !first.empty()) out = restore_dropped(g, first, std::move(out), resolution, max_size, checkpoint);
    return out;
}

void split_at_rising_resolutions(const CommunityGraph& g, std::vector<std::uint32_t> group, std::uint64_t limit,
                                 std::optional<double> mend_resolution, Groups& out, const Checkpoint& checkpoint) {
    Splitter(g, limit, mend_resolution, checkpoint).split(std::move(group), out);
}

}  // namespace vantrell::community
