#include "graph/scoring.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/strings.hpp"

namespace vantrell {
namespace {

// A fixed list of patterns compiled once into one alternation, so that a text is
// searched once rather than once per pattern. Each pattern keeps its own inline
// flags: a flag set inside a group lasts to the end of that group. RE2 objects
// are immutable after construction and safe to share between threads.
class PatternSet {
public:
    template <std::size_t N>
    explicit PatternSet(const std::array<std::string_view, N>& patterns) {
        std::string alternation;
        for (const auto pattern : patterns) {
            if (!alternation.empty()) alternation += '|';
            alternation.append("(?:").append(pattern).append(")");
        }
        compiled_ = std::make_unique<RE2>(alternation, RE2::Quiet);
    }
    bool any_search(std::string_view text) const {
        return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled_);
    }

private:
    std::unique_ptr<RE2> compiled_;
};

const PatternSet& entry_point_set() {
    static const PatternSet set(ENTRY_POINT_PATTERNS);
    return set;
}

const PatternSet& test_path_set() {
    static const PatternSet set(TEST_PATH_PATTERNS);
    return set;
}

const StringSet& excluded_names() {
    static const StringSet set = [] {
        StringSet names;
        for (const auto name : EXCLUDED_ENTRY_NAMES) names.emplace(name);
        return names;
    }();
    return set;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_function_like(SymbolKind kind) {
    return kind == SymbolKind::Method || kind == SymbolKind::Function || kind == SymbolKind::Constructor;
}

// Call edges in the node's outgoing list, each parallel edge counted.
std::size_t count_calls_out(const KnowledgeGraph& graph, NodeId id) {
    std::size_t n = 0;
    graph.for_each_out(id, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) { n += e.kind() == EdgeKind::Calls; });
    return n;
}

std::size_t count_calls_in(const KnowledgeGraph& graph, NodeId id) {
    std::size_t n = 0;
    graph.for_each_in(id, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) { n += e.kind() == EdgeKind::Calls; });
    return n;
}

// Breadth-first levels below `start` that still reach unseen symbols, capped
// at three. `seen` holds one stamp per node so no set is rebuilt per candidate.
class DepthProbe {
public:
    explicit DepthProbe(const KnowledgeGraph& graph) : graph_(graph), seen_(graph.node_count(), 0) {}

    int levels_below(NodeId start) {
        ++stamp_;
        seen_[start] = stamp_;
        frontier_.assign(1, start);
        int levels = 0;
        while (true) {
            next_.clear();
            for (const NodeId x : frontier_) {
                graph_.for_each_out(x, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) {
                    if (e.kind() != EdgeKind::Calls || seen_[e.target] == stamp_) return;
                    seen_[e.target] = stamp_;
                    next_.push_back(e.target);
                });
            }
            if (next_.empty()) break;
            if (++levels == 3) break;
            frontier_.swap(next_);
        }
        return levels;
    }

private:
    const KnowledgeGraph& graph_;
    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    std::vector<NodeId> frontier_;
    std::vector<NodeId> next_;
};

}  // namespace

bool matches_entry_point_pattern(std::string_view text) { return entry_point_set().any_search(text); }

bool is_test_path(std::string_view path) { return test_path_set().any_search(path); }

bool is_excluded_entry_name(std::string_view name) { return excluded_names().contains(name); }

bool is_utility_path(std::string_view path) {
    const std::string lower = ascii_lower(path);
    return std::any_of(UTILITY_PATH_WORDS.begin(), UTILITY_PATH_WORDS.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::vector<EntryCandidate> score_entry_points(const KnowledgeGraph& graph) {
    std::vector<EntryCandidate> out;
    DepthProbe depth_probe(graph);
    for (const NodeId n : graph.nodes_of_kind(NodeKind::Symbol)) {
        const StoredSymbol* sym = graph.symbol(n);
        if (sym == nullptr || !is_function_like(sym->kind)) continue;
        if (is_excluded_entry_name(sym->name)) continue;
        // Calls are looked up by the symbol's id, as the call views do.
        const std::optional<NodeId> node = graph.find(sym->id);
        if (!node) continue;
        const std::size_t calls_out = count_calls_out(graph, *node);
        if (calls_out == 0) continue;
        if (is_test_path(sym->file)) continue;
        const double fan = static_cast<double>(calls_out) / (static_cast<double>(count_calls_in(graph, *node)) + 1.0);

        const double exported = sym->exported ? 2.0 : 1.0;
        double name = matches_entry_point_pattern(sym->name) ? 1.5 : 1.0;
        if (sym->parent && matches_entry_point_pattern(*sym->parent)) name = std::max(name, 1.3);
        const double path = is_utility_path(sym->file) ? 0.3 : 1.0;
        const double depth = 1.0 + 0.5 * depth_probe.levels_below(*node);

        out.push_back(EntryCandidate{sym->id, fan * exported * name * path * depth});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const EntryCandidate& a, const EntryCandidate& b) { return a.score > b.score; });
    return out;
}

}  // namespace vantrell
