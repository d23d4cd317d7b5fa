#include "phases/communities.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "phases/phases.hpp"
#include "util/numbers.hpp"

namespace vantrell {
namespace {

constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

// Node lists of the optimisation, as positions in the graph it was run on.
using Groups = std::vector<std::vector<std::uint32_t>>;

// ---------------------------------------------------------------------------
// Building the graph

struct RawEdge {
    std::uint32_t u;
    std::uint32_t v;
    double weight;
};

std::uint32_t intern(CommunityGraph& g, std::string_view id) {
    if (const auto it = g.index.find(id); it != g.index.end()) return it->second;
    const auto node = static_cast<std::uint32_t>(g.names.size());
    g.names.emplace_back(id);
    g.index.emplace(g.names.back(), node);
    return node;
}

// Turns the edge sequence into neighbour lists. Every edge touches u's list and
// then v's; bucketing the half-edges by owner in that global order and merging
// repeats through a position table gives each list its creation order and adds
// repeated weights in edge order, without a per-node map.
void assemble(CommunityGraph& g, const std::vector<RawEdge>& edges) {
    const std::size_t n = g.names.size();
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
                g.entries[position[item.node]].weight += item.weight;
            }
        }
        for (std::size_t k = first; k < g.entries.size(); ++k) position[g.entries[k].node] = SIZE_MAX;
        g.offsets[u + 1] = g.entries.size();
    }
}

// ---------------------------------------------------------------------------
// Modularity optimisation

struct LevelGraph {
    std::vector<std::size_t> offsets;
    std::vector<Neighbour> entries;
};

Groups singletons(std::size_t n) {
    Groups out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = {static_cast<std::uint32_t>(i)};
    return out;
}

// Runs the optimisation on a graph in flat form and returns its communities as
// lists of that graph's node numbers. Levels only ever merge communities, so a
// level that ends with a community above `stop_above` members foretells a result
// with one as large: a caller that would discard such a result can have the run
// stop there, with that level's communities.
Groups louvain_core(std::span<const std::size_t> offsets0, std::span<const Neighbour> entries0, double gamma,
                    const Checkpoint& checkpoint, std::size_t stop_above = SIZE_MAX) {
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

    LevelGraph level;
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
        for (int pass = 0; pass < 100; ++pass) {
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
        LevelGraph next;
        next.offsets.reserve(count + 1);
        next.offsets.push_back(0);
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

Groups louvain_core(const CommunityGraph& g, double gamma, const Checkpoint& checkpoint,
                    std::size_t stop_above = SIZE_MAX) {
    return louvain_core(g.offsets, g.entries, gamma, checkpoint, stop_above);
}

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

// ---------------------------------------------------------------------------
// Splitting oversized communities

class Splitter {
public:
    Splitter(const CommunityGraph& g, std::uint64_t limit, const Checkpoint& checkpoint)
        : g_(g), limit_(limit), checkpoint_(checkpoint), local_(g.size(), kUnset) {}

    // Appends the parts of `group` to `out`, in order. The work list stands in for
    // recursion: parts are pushed in reverse so they come out in order.
    void split(std::vector<std::uint32_t> group, Groups& out) {
        std::vector<std::vector<std::uint32_t>> pending;
        pending.push_back(std::move(group));
        while (!pending.empty()) {
            std::vector<std::uint32_t> members = std::move(pending.back());
            pending.pop_back();
            if (members.size() <= limit_) {
                out.push_back(std::move(members));
                continue;
            }
            build_sub_graph(members);
            double sum = 0.0;
            for (const auto& e : sub_.entries) sum += e.weight;
            if (sum * 0.5 == 0.0) {
                out.push_back(std::move(members));
                continue;
            }
            Groups parts;
            for (double gamma = 2.0; gamma <= 256.0; gamma += gamma) {
                parts = louvain_core(sub_.offsets, sub_.entries, gamma, checkpoint_);
                if (parts.size() >= 2) break;
            }
            if (parts.size() < 2) {
                out.push_back(std::move(members));
                continue;
            }
            for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
                for (auto& local : *part) local = members[local];
                pending.push_back(std::move(*part));
            }
        }
    }

private:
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
    const Checkpoint& checkpoint_;
    std::vector<std::uint32_t> local_;  // graph node -> position in the group being split
    LevelGraph sub_;
};

Groups detect_groups(const CommunityGraph& g, double resolution, std::uint64_t max_size,
                     const Checkpoint& checkpoint) {
    auto largest_of = [](const Groups& groups) {
        std::size_t largest = 0;
        for (const auto& group : groups) largest = std::max(largest, group.size());
        return largest;
    };
    // Doubling reaches 10 only from a positive resolution; zero, negative and NaN
    // values go straight to splitting instead of doubling forever.
    auto doubles_after = [](double gamma) { return gamma > 0.0 && gamma < 10.0; };
    // A run that doubling would follow is only asked whether it exceeds the limit.
    auto run = [&](double gamma) {
        return louvain_core(g, gamma, checkpoint, doubles_after(gamma) ? max_size : SIZE_MAX);
    };
    double gamma = resolution;
    Groups partition = run(gamma);
    std::size_t largest = largest_of(partition);
    while (doubles_after(gamma) && largest > max_size) {
        gamma = gamma + gamma;
        partition = run(gamma);
        largest = largest_of(partition);
    }

    Groups out;
    out.reserve(partition.size());
    Splitter splitter(g, max_size, checkpoint);
    for (auto& group : partition) {
        if (group.size() <= max_size) {
            out.push_back(std::move(group));
        } else {
            splitter.split(std::move(group), out);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Labels

// Counts of text values in first-appearance order.
class Tally {
public:
    void add(std::string_view value) {
        const auto [it, inserted] = where_.try_emplace(value, items_.size());
        if (inserted) {
            items_.emplace_back(value, 1);
        } else {
            ++items_[it->second].second;
        }
    }
    bool empty() const { return items_.empty(); }
    const std::vector<std::pair<std::string_view, std::size_t>>& items() const { return items_; }
    // Highest count; among equals, the value seen first.
    const std::pair<std::string_view, std::size_t>& most_frequent() const {
        std::size_t best = 0;
        for (std::size_t i = 1; i < items_.size(); ++i) {
            if (items_[i].second > items_[best].second) best = i;
        }
        return items_[best];
    }

private:
    std::vector<std::pair<std::string_view, std::size_t>> items_;
    std::unordered_map<std::string_view, std::size_t> where_;
};

std::string_view after_last_dot(std::string_view s) {
    const auto dot = s.rfind('.');
    return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// The generic names are plain ASCII, and no other code point lower-cases to a
// plain ASCII letter of them (the Kelvin sign gives "k", dotted capital I gives
// "i" plus a combining dot), so ASCII case folding decides exactly as full
// Unicode lower-casing would.
bool is_generic_folder(std::string_view component) {
    static constexpr std::string_view kGeneric[] = {"src", "lib", "app", "source", "sourcecode"};
    for (const auto name : kGeneric) {
        if (equals_ascii_nocase(component, name)) return true;
    }
    return false;
}

// The most frequent folder of the files that have one, or nullopt.
std::optional<std::string_view> most_frequent_folder(std::span<const std::string_view> files) {
    Tally folders;
    for (const auto file : files) {
        const auto slash = file.rfind('/');
        if (slash != std::string_view::npos) folders.add(file.substr(0, slash));
    }
    if (folders.empty()) return std::nullopt;
    return folders.most_frequent().first;
}

// Last component of `folder` that is neither generic nor equal to `except`.
std::optional<std::string_view> last_specific_component(std::string_view folder,
                                                        std::optional<std::string_view> except) {
    std::optional<std::string_view> last;
    std::size_t begin = 0;
    for (;;) {
        const auto slash = folder.find('/', begin);
        const auto component = folder.substr(begin, slash == std::string_view::npos ? slash : slash - begin);
        if (!is_generic_folder(component) && (!except || component != *except)) last = component;
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    return last;
}

// Cuts a byte prefix of valid text back to its last whole character.
std::string_view whole_characters(std::string_view prefix) {
    std::size_t lead = prefix.size();
    while (lead > 0 && (static_cast<unsigned char>(prefix[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return prefix;
    const auto byte = static_cast<unsigned char>(prefix[lead - 1]);
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return prefix.size() - (lead - 1) < length ? prefix.substr(0, lead - 1) : prefix;
}

struct SymbolView {
    std::vector<std::string_view> files;
    std::vector<std::string_view> names;
    std::vector<std::string_view> parents;
    std::vector<std::string_view> languages;
};

SymbolView view_of(const KnowledgeGraph& graph, const std::vector<NodeId>& nodes) {
    SymbolView view;
    for (const NodeId node : nodes) {
        const StoredSymbol& s = *graph.symbol(node);
        view.files.push_back(s.file);
        view.names.push_back(s.name);
        if (s.parent) view.parents.push_back(*s.parent);
        if (s.language) view.languages.push_back(*s.language);
    }
    return view;
}

std::string disambiguated_label(const std::string& label, const SymbolView& view, const StringSet& used,
                                StringMap<std::uint64_t>& next_counter) {
    auto unused = [&](const std::string& candidate) { return !used.contains(candidate); };

    Tally parents;
    for (const auto parent : view.parents) parents.add(parent);
    if (parents.items().size() >= 2) {
        auto ranked = parents.items();
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string candidate = label + "/" + std::string(after_last_dot(ranked[1].first));
        if (unused(candidate)) return candidate;
    }

    if (const auto folder = most_frequent_folder(view.files)) {
        if (const auto component = last_specific_component(*folder, std::string_view(label))) {
            std::string candidate = label + "/" + std::string(*component);
            if (unused(candidate)) return candidate;
        }
    }

    std::vector<std::string_view> names = view.names;
    std::stable_sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    for (const auto name : names) {
        if (name == label) continue;
        std::string candidate = label + ":" + std::string(name);
        if (unused(candidate)) return candidate;
    }

    // Every counter below the remembered one was already taken, and taken labels stay taken.
    auto [it, inserted] = next_counter.try_emplace(label, 1);
    for (std::uint64_t k = it->second;; ++k) {
        std::string candidate = label + " #" + std::to_string(k);
        if (unused(candidate)) {
            it->second = k + 1;
            return candidate;
        }
    }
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

// Share of member pairs joined by an entry of the graph: `local` are the members'
// graph nodes (kUnset for ids it lacks), `count` the member count.
double cohesion_of(const std::vector<std::uint32_t>& local, std::uint64_t count, const CommunityGraph& g,
                   std::vector<char>& mark) {
    for (const auto u : local) {
        if (u != kUnset) mark[u] = 1;
    }
    std::uint64_t links = 0;
    for (const auto u : local) {
        if (u == kUnset) continue;
        for (const Neighbour& e : g.neighbours(u)) links += mark[e.node] ? 1 : 0;
    }
    for (const auto u : local) {
        if (u != kUnset) mark[u] = 0;
    }
    const std::uint64_t pairs = count * (count - 1) / 2;
    if (pairs == 0) return 0.0;
    return static_cast<double>(links / 2) / static_cast<double>(pairs);
}

}  // namespace

// ---------------------------------------------------------------------------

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
        if (!call) continue;
        const std::uint32_t u = number(slot.source);
        const std::uint32_t v = number(slot.target);
        edges.push_back(RawEdge{u, v, call->confidence});
    }
    assemble(g, edges);
    return g;
}

Partition louvain(const CommunityGraph& graph, double gamma, const Checkpoint& checkpoint) {
    return to_partition(louvain_core(graph, gamma, checkpoint), graph);
}

Partition split_oversized(const std::vector<std::string_view>& members, const CommunityGraph& graph, std::uint64_t limit) {
    if (members.size() <= limit) return {members};
    auto run = [&](const CommunityGraph& g) {
        std::vector<std::uint32_t> nodes;
        nodes.reserve(members.size());
        for (const auto& member : members) nodes.push_back(g.index.find(member)->second);
        Groups out;
        Splitter(g, limit, {}).split(std::move(nodes), out);
        return to_partition(out, g);
    };
    const bool all_known = std::all_of(members.begin(), members.end(),
                                       [&](std::string_view m) { return graph.index.contains(m); });
    if (all_known) return run(graph);
    // Ids without calls: treat them as isolated nodes of a widened copy.
    CommunityGraph widened = graph;
    for (const auto& member : members) {
        if (!widened.index.contains(member)) {
            intern(widened, member);
            widened.offsets.push_back(widened.entries.size());
        }
    }
    return run(widened);
}

Partition detect_communities(const CommunityGraph& graph, double resolution, std::uint64_t max_size,
                             const Checkpoint& checkpoint) {
    return to_partition(detect_groups(graph, resolution, max_size, checkpoint), graph);
}

std::string provisional_label(std::uint64_t member_count, std::span<const std::string_view> files,
                              std::span<const std::string_view> names, std::span<const std::string_view> parents) {
    if (!parents.empty()) {
        Tally tally;
        for (const auto parent : parents) tally.add(parent);
        const auto& [parent, count] = tally.most_frequent();
        if (count >= 3 * member_count / 10) return std::string(after_last_dot(parent));
    }

    if (const auto folder = most_frequent_folder(files)) {
        if (const auto component = last_specific_component(*folder, std::nullopt)) return std::string(*component);
    }

    if (!names.empty()) {
        std::string_view prefix = names.front();
        for (const auto name : names.subspan(1)) {
            const auto limit = std::min(prefix.size(), name.size());
            std::size_t same = 0;
            while (same < limit && prefix[same] == name[same]) ++same;
            prefix = prefix.substr(0, same);
        }
        // The three-byte minimum applies to the raw byte prefix; a character split
        // at its end is cut off afterwards so that the label stays valid text.
        if (prefix.size() >= 3) {
            prefix = whole_characters(prefix);
            while (!prefix.empty() && prefix.back() == '_') prefix.remove_suffix(1);
            return std::string(prefix);
        }
    }

    return "Community (" + std::to_string(member_count) + " members)";
}

double community_cohesion(const std::vector<std::string_view>& members, const CommunityGraph& graph) {
    std::vector<char> mark(graph.size(), 0);
    return cohesion_of(local_numbers(members, graph), members.size(), graph, mark);
}

double round_cohesion(double value) { return round_half_away(value, 3); }

namespace {

// A community to describe: its member ids in order, the community-graph node of
// each (kUnset for an id the graph lacks) and, when known, the knowledge-graph
// node each id names.
struct MemberList {
    std::vector<std::string_view> ids;
    std::vector<std::uint32_t> local;
    std::vector<std::optional<NodeId>> nodes;  // empty: looked up by id when recorded
};

void record(const std::vector<MemberList>& communities, const CommunityGraph& community_graph, KnowledgeGraph& graph) {
    struct Record {
        const MemberList* members;
        std::vector<NodeId> symbols;
        std::string label;
        double cohesion;
        std::string language;
    };
    std::vector<Record> records;
    StringMap<std::uint64_t> label_counts;
    std::vector<char> mark(community_graph.size(), 0);

    for (const auto& members : communities) {
        if (members.ids.size() < 2) continue;
        Record record{&members, {}, {}, 0.0, {}};
        // A symbol's node is keyed by its id, and a key names one node: the
        // symbols of the community are the members' nodes that are symbols,
        // in node order.
        for (std::size_t m = 0; m < members.ids.size(); ++m) {
            const auto node = members.nodes.empty() ? graph.find(members.ids[m]) : members.nodes[m];
            if (node && graph.symbol(*node) != nullptr) record.symbols.push_back(*node);
        }
        std::sort(record.symbols.begin(), record.symbols.end());
        const SymbolView view = view_of(graph, record.symbols);
        record.label = provisional_label(members.ids.size(), view.files, view.names, view.parents);
        record.cohesion = cohesion_of(members.local, members.ids.size(), community_graph, mark);
        if (!view.languages.empty()) {
            Tally languages;
            for (const auto language : view.languages) languages.add(language);
            record.language = std::string(languages.most_frequent().first);
        }
        ++label_counts[record.label];
        records.push_back(std::move(record));
    }

    StringSet used;
    StringMap<std::uint64_t> next_counter;
    for (std::size_t p = 0; p < records.size(); ++p) {
        Record& record = records[p];
        std::string label;
        if (label_counts.find(record.label)->second < 2 && !used.contains(record.label)) {
            label = record.label;
        } else {
            label = disambiguated_label(record.label, view_of(graph, record.symbols), used, next_counter);
        }
        used.insert(label);
        const MemberList& members = *record.members;
        const std::string id = "community_" + std::to_string(p);
        const CommunityEntry entry{id, label, members.ids, record.language, round_cohesion(record.cohesion)};
        if (members.nodes.empty()) {
            graph.add_community(entry);
        } else {
            graph.add_community(entry, members.nodes);
        }
    }
}

}  // namespace

void record_communities(const Partition& partition, const CommunityGraph& community_graph, KnowledgeGraph& graph) {
    std::vector<MemberList> communities;
    communities.reserve(partition.size());
    for (const auto& members : partition) {
        communities.push_back(MemberList{members, local_numbers(members, community_graph), {}});
    }
    record(communities, community_graph, graph);
}

void run_communities_phase(const AnalysisConfig& config, AnalysisState& state) {
    const CommunityGraph community_graph = build_community_graph(state.graph);
    if (community_graph.size() < 2) return;
    const Groups groups = detect_groups(community_graph, config.resolution, config.max_community_size,
                                        [&state] { state.control.checkpoint(); });
    // The groups hold community-graph nodes, each with its knowledge-graph node at hand.
    std::vector<MemberList> communities;
    communities.reserve(groups.size());
    for (const auto& group : groups) {
        MemberList list{to_names(group, community_graph), group, {}};
        list.nodes.reserve(group.size());
        for (const auto local : group) list.nodes.emplace_back(community_graph.nodes[local]);
        communities.push_back(std::move(list));
    }
    record(communities, community_graph, state.graph);
}

}  // namespace vantrell
