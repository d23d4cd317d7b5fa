#include "phases/entry_scoring.hpp"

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
// at three. The call graph is split into strongly connected components: once
// every symbol of a component has been seen, the calls inside it can reach
// nothing new, and only the calls leaving it are looked at. A dense knot of
// functions calling each other then costs its edges once per start, not once
// per symbol of a level. `seen` holds one stamp per node, so no set is rebuilt
// per candidate.
class DepthProbe {
public:
    explicit DepthProbe(const KnowledgeGraph& graph)
        : seen_(graph.node_count(), 0), component_(graph.node_count(), kNoId) {
        build_adjacency(graph);
        build_components();
        component_seen_.assign(component_size_.size(), 0);
        component_stamp_.assign(component_size_.size(), 0);
    }

    int levels_below(NodeId start) {
        ++stamp_;
        frontier_.assign(1, start);
        mark(start);
        int levels = 0;
        while (true) {
            next_.clear();
            for (const NodeId x : frontier_) {
                const std::uint32_t c = component_[x];
                const bool component_done = seen_in(c) == component_size_[c];
                const std::uint32_t from = component_done ? exits_from_[x] : offsets_[x];
                for (std::uint32_t k = from; k < offsets_[x + 1]; ++k) {
                    const NodeId t = targets_[k];
                    if (seen_[t] == stamp_) continue;
                    mark(t);
                    next_.push_back(t);
                }
            }
            if (next_.empty()) break;
            if (++levels == 3) break;
            frontier_.swap(next_);
        }
        return levels;
    }

private:
    void mark(NodeId n) {
        seen_[n] = stamp_;
        const std::uint32_t c = component_[n];
        if (component_stamp_[c] != stamp_) {
            component_stamp_[c] = stamp_;
            component_seen_[c] = 0;
        }
        ++component_seen_[c];
    }
    std::uint32_t seen_in(std::uint32_t c) const { return component_stamp_[c] == stamp_ ? component_seen_[c] : 0; }

    // Call targets per node in one array (each parallel edge once per edge).
    void build_adjacency(const KnowledgeGraph& graph) {
        const std::size_t n = graph.node_count();
        offsets_.assign(n + 1, 0);
        for (NodeId x = 0; x < n; ++x) {
            std::uint32_t count = 0;
            graph.for_each_out(x, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) { count += e.kind() == EdgeKind::Calls; });
            offsets_[x + 1] = offsets_[x] + count;
        }
        targets_.resize(offsets_[n]);
        for (NodeId x = 0; x < n; ++x) {
            std::uint32_t k = offsets_[x];
            graph.for_each_out(x, [&](EdgeId, const KnowledgeGraph::EdgeSlot& e) {
                if (e.kind() == EdgeKind::Calls) targets_[k++] = e.target;
            });
        }
    }

    // Tarjan's algorithm with an explicit stack; then each node's targets are
    // reordered so that those in other components come last, from exits_from_.
    void build_components() {
        const std::size_t n = offsets_.size() - 1;
        std::vector<std::uint32_t> index(n, kNoId), low(n, 0);
        std::vector<NodeId> stack;
        std::vector<bool> on_stack(n, false);
        struct Frame {
            NodeId node;
            std::uint32_t edge;
        };
        std::vector<Frame> calls;
        std::uint32_t counter = 0;
        for (NodeId root = 0; root < n; ++root) {
            if (index[root] != kNoId) continue;
            calls.push_back(Frame{root, offsets_[root]});
            index[root] = low[root] = counter++;
            stack.push_back(root);
            on_stack[root] = true;
            while (!calls.empty()) {
                Frame& f = calls.back();
                const NodeId v = f.node;
                if (f.edge < offsets_[v + 1]) {
                    const NodeId w = targets_[f.edge++];
                    if (index[w] == kNoId) {
                        index[w] = low[w] = counter++;
                        stack.push_back(w);
                        on_stack[w] = true;
                        calls.push_back(Frame{w, offsets_[w]});
                    } else if (on_stack[w]) {
                        low[v] = std::min(low[v], index[w]);
                    }
                    continue;
                }
                if (low[v] == index[v]) {
                    const auto c = static_cast<std::uint32_t>(component_size_.size());
                    std::uint32_t size = 0;
                    NodeId w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        on_stack[w] = false;
                        component_[w] = c;
                        ++size;
                    } while (w != v);
                    component_size_.push_back(size);
                }
                calls.pop_back();
                if (!calls.empty()) {
                    const NodeId parent = calls.back().node;
                    low[parent] = std::min(low[parent], low[v]);
                }
            }
        }
        exits_from_.resize(n);
        for (NodeId x = 0; x < n; ++x) {
            const auto begin = targets_.begin() + offsets_[x];
            const auto end = targets_.begin() + offsets_[x + 1];
            const auto exits = std::stable_partition(begin, end, [&](NodeId t) { return component_[t] == component_[x]; });
            exits_from_[x] = static_cast<std::uint32_t>(exits - targets_.begin());
        }
    }

    std::vector<std::uint32_t> seen_;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> offsets_;
    std::vector<NodeId> targets_;
    std::vector<std::uint32_t> exits_from_;  // per node: where its calls into other components begin
    std::vector<std::uint32_t> component_;
    std::vector<std::uint32_t> component_size_;
    std::vector<std::uint32_t> component_seen_;   // symbols seen in this walk, per component...
    std::vector<std::uint32_t> component_stamp_;  // ...valid when its stamp is the walk's
    std::vector<NodeId> frontier_;
    std::vector<NodeId> next_;
};

// A test on texts that remembers its answer for the text it was last asked about.
class LastAnswer {
public:
    explicit LastAnswer(bool (*test)(std::string_view)) : test_(test) {}
    bool operator()(std::string_view text) {
        if (!asked_ || text != text_) {
            text_ = text;
            answer_ = test_(text);
            asked_ = true;
        }
        return answer_;
    }

private:
    bool (*test_)(std::string_view);
    std::string_view text_;
    bool answer_ = false;
    bool asked_ = false;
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
    // Symbols come in node order, so a file's methods, and a type's, follow one
    // another: the pattern tests on files and parents are answered once per run.
    LastAnswer test_path(is_test_path), utility_path(is_utility_path), entry_parent(matches_entry_point_pattern);
    for (const NodeId n : graph.nodes_of_kind(NodeKind::Symbol)) {
        const StoredSymbol* sym = graph.symbol(n);
        if (sym == nullptr || !is_function_like(sym->kind)) continue;
        if (is_excluded_entry_name(sym->name)) continue;
        // Calls are those of the node the symbol's id names, as in the call
        // views: a symbol's node is keyed by its id, and keys name one node.
        const std::size_t calls_out = count_calls_out(graph, n);
        if (calls_out == 0) continue;
        if (test_path(sym->file)) continue;
        const double fan = static_cast<double>(calls_out) / (static_cast<double>(count_calls_in(graph, n)) + 1.0);

        const double exported = sym->exported ? 2.0 : 1.0;
        double name = matches_entry_point_pattern(sym->name) ? 1.5 : 1.0;
        if (sym->parent && entry_parent(*sym->parent)) name = std::max(name, 1.3);
        const double path = utility_path(sym->file) ? 0.3 : 1.0;
        const double depth = 1.0 + 0.5 * depth_probe.levels_below(n);

        out.push_back(EntryCandidate{sym->id, fan * exported * name * path * depth});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const EntryCandidate& a, const EntryCandidate& b) { return a.score > b.score; });
    return out;
}

}  // namespace vantrell
