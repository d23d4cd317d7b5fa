// Times the communities phase on a large synthetic call graph: 200,000 symbols in
// groups of 30 that mostly call each other, plus random calls across groups.
//
//   synthetic_communities [symbols] [calls] [louvain|leiden] [max_community_size] [out_dir]
//
// With `out_dir`, also writes the graph (nodes.tsv: index and id; edges.tsv:
// caller, callee, confidence) and the communities found (communities.tsv: the
// member indexes of one community per line) for bench/communities_bench.py.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <random>
#include <string>
#include <vector>

#include "config.hpp"
#include "phases/state.hpp"
#include "phases/phases.hpp"

namespace {

// Consecutive groups of 30 indexes share one module and class, and 200 groups share one package.
// For example, i = 6031 is in group 201 and gets "pkg1/mod201.py:Service201.fn6031".
std::string symbol_id(std::uint64_t i) {
    const std::uint64_t group = i / 30;
    std::string id = "pkg";
    id += std::to_string(group / 200);
    id += "/mod";
    id += std::to_string(group);
    id += ".py:Service";
    id += std::to_string(group);
    id += ".fn";
    id += std::to_string(i);
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults are 200,000 symbols and 1,000,000 calls. A non-numeric argument parses as 0.
    const std::uint64_t symbols = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
    const std::uint64_t calls = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    // At least two symbols are needed, so that a call can have a distinct callee. Otherwise the
    // program exits with 1.
    if (symbols < 2) return 1;
    vantrell::AnalysisConfig config;
    // "louvain" leaves the config's default algorithm as it is. Any name other than louvain or
    // leiden exits with 1.
    if (argc > 3) {
        const std::string_view algorithm = argv[3];
        if (algorithm == "leiden") {
            config.community_algorithm = vantrell::CommunityAlgorithm::Leiden;
        } else if (algorithm != "louvain") {
            return 1;
        }
    }
    if (argc > 4) config.max_community_size = std::strtoull(argv[4], nullptr, 10);
    const std::string out_dir = argc > 5 ? argv[5] : "";
    std::ofstream edges;
    // nodes.tsv is written and closed inside this block. edges stays open so the call loop can
    // append each edge.
    if (!out_dir.empty()) {
        std::ofstream nodes(out_dir + "/nodes.tsv");
        for (std::uint64_t i = 0; i < symbols; ++i) nodes << i << '\t' << symbol_id(i) << '\n';
        edges.open(out_dir + "/edges.tsv");
    }

    vantrell::AnalysisState state;
    std::vector<std::string> ids;
    ids.reserve(symbols);
    // Each symbol is a public Python method whose file and parent match the module and class in
    // its id, so symbol data and ids agree.
    for (std::uint64_t i = 0; i < symbols; ++i) {
        const std::uint64_t group = i / 30;
        ids.push_back(symbol_id(i));
        const std::string name = "fn" + std::to_string(i);
        const std::string file = "pkg" + std::to_string(group / 200) + "/mod" + std::to_string(group) + ".py";
        const std::string parent = "Service" + std::to_string(group);
        vantrell::StoredSymbol s;
        s.id = ids.back();
        s.name = name;
        s.kind = vantrell::SymbolKind::Method;
        s.file = file;
        s.visibility = vantrell::Visibility::Public;
        s.parent = parent;
        s.language = "Python";
        // Lines stay between 1 and 1000.
        s.line = i % 1000 + 1;
        state.graph.add_symbol(s);
    }

    // A fixed seed, so the same counts always build the same graph and timings can be compared
    // between runs.
    std::mt19937_64 random(20240601);
    for (std::uint64_t c = 0; c < calls; ++c) {
        const std::uint64_t caller = random() % symbols;
        std::uint64_t callee;
        // Nine calls in ten stay inside the caller's group. For example, caller 6031 has base
        // 6030, so its callee is one of 6030 to 6059. min pulls a callee back into range when the
        // last group is partial.
        if (random() % 10 < 9) {
            const std::uint64_t base = caller - caller % 30;
            callee = std::min(symbols - 1, base + random() % 30);
        } else {
            callee = random() % symbols;
        }
        // The confidence is one of 0.5, 0.6, 0.7, 0.8 or 0.9.
        const double confidence = 0.5 + static_cast<double>(random() % 5) * 0.1;
        state.graph.add_call(ids[caller], ids[callee], vantrell::CallEdge{vantrell::CallReason::ImportResolved, confidence, 1});
        if (edges.is_open()) edges << caller << '\t' << callee << '\t' << confidence << '\n';
    }
    // The timing covers only the communities phase, not the building of the graph.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    vantrell::run_communities_phase(config, state);
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("symbols %llu, calls %llu: communities phase %.3f s (%.3f s CPU), %zu communities\n",
                static_cast<unsigned long long>(symbols), static_cast<unsigned long long>(calls), elapsed.count(),
                cpu, state.graph.count(vantrell::NodeKind::Community));
    if (!out_dir.empty()) {
        // Maps each id back to its index. The string_view keys point into ids, which outlives the
        // map.
        std::unordered_map<std::string_view, std::uint64_t> index;
        for (std::uint64_t i = 0; i < symbols; ++i) index.emplace(ids[i], i);
        std::ofstream out(out_dir + "/communities.tsv");
        for (const auto& community : state.graph.list_communities()) {
            for (std::size_t m = 0; m < community.members.size(); ++m) {
                // Members are separated by tabs. index.at throws if a member is not one of the
                // generated ids.
                out << (m ? "\t" : "") << index.at(community.members[m]);
            }
            out << '\n';
        }
    }
    return 0;
}
