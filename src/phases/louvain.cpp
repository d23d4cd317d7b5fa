#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "phases/community_parameters.hpp"
#include "phases/community_steps.hpp"
#include "util/byte_codec.hpp"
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

// What one step of the split does with a group above the limit: the groups
// it settles (the parts the memo knew, or a failure kept or mended), or the
// parts still to look at, in order.
struct SplitStep {
    std::vector<std::uint32_t> members;  // the group, handed back
    Groups settled;
    Groups parts;
    std::string material;  // with a memo that did not know the group: what to remember its split by
};

class Splitter {
public:
    // With `mend_resolution`, a group this split fails on is divided as the Leiden
    // mode divides one, at that resolution, instead of being kept as it failed.
    Splitter(const CommunityGraph& g, std::uint64_t limit, std::optional<double> mend_resolution,
             const Checkpoint& checkpoint, const SplitMemo* memo = nullptr)
        : g_(g), limit_(limit), mend_(mend_resolution), checkpoint_(checkpoint), memo_(memo), local_(g.size(), kUnset) {}

    // One step on a group above the limit: the memo's parts when it knows the
    // group, else the group divided at the first rising resolution that divides
    // it, or kept as it failed.
    SplitStep step(std::vector<std::uint32_t> members) {
        SplitStep out;
        if (memo_ != nullptr) {
            std::string material = split_material(members);
            if (auto parts = memo_->recall(material, members.size())) {
                for (auto& part : *parts) {
                    for (auto& node : part) node = members[node];
                    out.settled.push_back(std::move(part));
                }
                out.members = std::move(members);
                return out;
            }
            out.material = std::move(material);
        }
        split_once(members, out);
        out.members = std::move(members);
        return out;
    }

    // Tells the memo the split of `members`: `parts`, in graph nodes.
    void remember(const std::string& material, const std::vector<std::uint32_t>& members, Groups parts) {
        for (std::size_t p = 0; p < members.size(); ++p) local_[members[p]] = static_cast<std::uint32_t>(p);
        for (auto& part : parts) {
            for (auto& node : part) node = local_[node];
        }
        for (const auto u : members) local_[u] = kUnset;
        memo_->keep(material, parts);
    }

private:
    // Everything the split of `members` reads: the settings, the induced graph
    // (the mend divides over it) and each member's place in the order of the
    // ids (a split takes each internal pair from the side whose id sorts first).
    // The node numbers are not part of it, so a group whose nodes another run
    // numbered otherwise still finds its split.
    std::string split_material(const std::vector<std::uint32_t>& members) {
        std::string out;
        const auto word = [&out](std::uint64_t value) { append_word(out, value); };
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

    // `members` divided at the first rising resolution that divides it (its
    // parts in `out.parts`), or kept as it failed (in `out.settled`).
    void split_once(const std::vector<std::uint32_t>& members, SplitStep& out) {
        build_sub_graph(members);
        double sum = 0.0;
        for (const auto& e : sub_.entries) sum += e.weight;
        if (sum * 0.5 == 0.0) {
            keep_failed(members, out.settled);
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
            keep_failed(members, out.settled);
            return;
        }
        for (auto& part : parts) {
            for (auto& local : part) local = members[local];
        }
        out.parts = std::move(parts);
    }

    void keep_failed(const std::vector<std::uint32_t>& members, Groups& out) {
        if (mend_) {
            divide_within_limit(g_, members, *mend_, limit_, out, checkpoint_);
        } else {
            out.push_back(members);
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

// Every group above the limit split until each part is within it (or kept or
// mended where a split fails), the groups in order with each one's parts in its
// place. The splits form a tree, grown a level at a time: the steps of one level
// read nothing another writes, so they run on the workers, and the tree's leaves
// in order are what splitting each group depth first gives.
Groups split_groups(const CommunityGraph& g, Groups groups, std::uint64_t limit,
                    std::optional<double> mend_resolution, const Checkpoint& checkpoint, const SplitMemo* memo,
                    const SplitWorkers& workers) {
    struct Node {
        std::vector<std::uint32_t> members;
        std::vector<std::size_t> children;  // none: a settled group
        std::string material;               // to remember the split by, when the memo did not know it
    };
    std::vector<Node> nodes;
    std::vector<std::size_t> pending;  // nodes above the limit, in order
    nodes.reserve(groups.size());
    for (auto& group : groups) {
        if (group.size() > limit) pending.push_back(nodes.size());
        nodes.push_back(Node{std::move(group), {}, {}});
    }
    const std::size_t roots = nodes.size();
    while (!pending.empty()) {
        // Only the caller's own thread may call the caller's checkpoint.
        const Checkpoint& step_checkpoint =
            runs_on_caller(pending.size(), workers.threads) ? checkpoint : workers.checkpoint;
        std::vector<std::vector<std::uint32_t>> inputs;
        inputs.reserve(pending.size());
        for (const std::size_t n : pending) inputs.push_back(std::move(nodes[n].members));
        std::vector<SplitStep> steps(pending.size());
        ordered_parallel_for(
            pending.size(), workers.threads,
            [&] { return Splitter(g, limit, mend_resolution, step_checkpoint, memo); },
            [&](Splitter& splitter, std::size_t k) { return splitter.step(std::move(inputs[k])); },
            [&](std::size_t k, SplitStep&& step) { steps[k] = std::move(step); },
            [&] {
                if (checkpoint) checkpoint();
            });
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            SplitStep& step = steps[k];
            const std::size_t n = pending[k];
            nodes[n].members = std::move(step.members);
            nodes[n].material = std::move(step.material);
            std::vector<std::size_t> children;
            for (auto& group : step.settled) {
                children.push_back(nodes.size());
                nodes.push_back(Node{std::move(group), {}, {}});
            }
            for (auto& part : step.parts) {
                if (part.size() > limit) next.push_back(nodes.size());
                children.push_back(nodes.size());
                nodes.push_back(Node{std::move(part), {}, {}});
            }
            // Indexed again: the pushes may have moved `nodes`.
            nodes[n].children = std::move(children);
        }
        pending = std::move(next);
    }

    // Calls `visit` with the members of each leaf under `root`, in order.
    std::vector<std::size_t> stack;
    const auto leaves = [&](std::size_t root, auto&& visit) {
        stack.assign(1, root);
        while (!stack.empty()) {
            const std::size_t n = stack.back();
            stack.pop_back();
            if (nodes[n].children.empty()) {
                visit(nodes[n].members);
            } else {
                stack.insert(stack.end(), nodes[n].children.rbegin(), nodes[n].children.rend());
            }
        }
    };
    if (memo != nullptr) {
        Splitter splitter(g, limit, mend_resolution, checkpoint, memo);
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].material.empty()) continue;
            Groups parts;
            leaves(n, [&](const std::vector<std::uint32_t>& members) { parts.push_back(members); });
            splitter.remember(nodes[n].material, nodes[n].members, std::move(parts));
        }
    }
    Groups out;
    for (std::size_t r = 0; r < roots; ++r) {
        leaves(r, [&](std::vector<std::uint32_t>& members) { out.push_back(std::move(members)); });
    }
    return out;
}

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
    Groups partition;
    Groups first;  // the run at the configured resolution, when doubling replaces it
    for (std::size_t next = 0;;) {
        const std::size_t count = std::min<std::size_t>(speculate ? workers.threads : 1, ladder.size() - next);
        std::vector<Groups> runs(count);
        // Only the caller's own thread may call the caller's checkpoint.
        const Checkpoint& run_checkpoint = runs_on_caller(count, workers.threads) ? checkpoint : workers.checkpoint;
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

    const std::optional<double> mend_at = mend ? std::optional<double>(resolution) : std::nullopt;
    Groups out = split_groups(g, std::move(partition), max_size, mend_at, checkpoint, memo, workers);
    if (mend && !first.empty()) out = restore_dropped(g, first, std::move(out), resolution, max_size, checkpoint);
    return out;
}

void split_at_rising_resolutions(const CommunityGraph& g, std::vector<std::uint32_t> group, std::uint64_t limit,
                                 std::optional<double> mend_resolution, Groups& out, const Checkpoint& checkpoint) {
    Groups groups;
    groups.push_back(std::move(group));
    for (auto& part : split_groups(g, std::move(groups), limit, mend_resolution, checkpoint, nullptr, {})) {
        out.push_back(std::move(part));
    }
}

}  // namespace vantrell::community
