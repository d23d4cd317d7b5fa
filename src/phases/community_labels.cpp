#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "phases/community_steps.hpp"
#include "util/numbers.hpp"

// Describing the communities that are kept (label, cohesion, language, id)
// and recording them in the graph.

namespace vantrell {
namespace {

using community::kUnset;
using community::local_numbers;
using community::MemberList;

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

namespace community {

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

}  // namespace community

void record_communities(const Partition& partition, const CommunityGraph& community_graph, KnowledgeGraph& graph) {
    std::vector<MemberList> communities;
    communities.reserve(partition.size());
    for (const auto& members : partition) {
        communities.push_back(MemberList{members, local_numbers(members, community_graph), {}});
    }
    community::record(communities, community_graph, graph);
}

}  // namespace vantrell
