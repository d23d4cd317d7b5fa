// Parse-only baseline: reads and parses each listed file once with the grammar
// the engine would choose, and nothing else. The benchmark compares a whole
// analysis against this figure.
//
// usage: parse_baseline ROOT LISTFILE [REPEAT] [plain|engine]
//   LISTFILE holds one repository-relative path per line.
//   plain (the default): each file read whole and handed to ts_parser_parse_string
//     by a parser with tree-sitter's own allocator, as anyone would parse it;
//   engine: the engine's own parse path (SourceParser: its allocator, its time
//     budget and input read in chunks with a stop check at each), so that the
//     cost of making a parse stoppable shows beside the plain figure.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/fs.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROOT LISTFILE [REPEAT] [plain|engine]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const std::string mode = argc > 4 ? argv[4] : "plain";
    if (mode != "plain" && mode != "engine") {
        std::fprintf(stderr, "unknown mode %s (plain or engine)\n", mode.c_str());
        return 2;
    }
    std::vector<std::string> paths;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) paths.push_back(line);
    }
    const vantrell::LanguageRegistry registry;
    // Made only for its own mode: the engine's parser installs its allocator.
    std::optional<vantrell::SourceParser> engine_parser;
    TSParser* plain_parser = nullptr;
    if (mode == "engine") {
        engine_parser.emplace();
    } else {
        plain_parser = ts_parser_new();
    }
    // The engine asks whether to go on as it reads; the answer is always yes here.
    const std::function<bool()> keep_going = [] { return true; };
    const auto parse = [&](const TSLanguage* grammar, const std::string& source) -> vantrell::TreePtr {
        if (engine_parser) return engine_parser->parse(grammar, source, keep_going);
        if (!ts_parser_set_language(plain_parser, grammar)) return nullptr;
        return vantrell::TreePtr(
            ts_parser_parse_string(plain_parser, nullptr, source.data(), static_cast<std::uint32_t>(source.size())));
    };
    double best = 1e300, best_cpu = 1e300;
    std::size_t bytes = 0, parsed = 0, nodes = 0;
    for (int r = 0; r < repeat; ++r) {
        bytes = parsed = nodes = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        for (const auto& path : paths) {
            const auto ext = vantrell::extension_of(path);
            const auto* language = registry.for_extension(ext);
            if (language == nullptr) continue;
            const auto source = vantrell::read_file(vantrell::join_repo_path(root, path));
            if (!source) continue;
            const auto tree = parse(language->grammar_for_extension(ext), *source);
            if (!tree) continue;
            bytes += source->size();
            ++parsed;
            nodes += ts_node_child_count(ts_tree_root_node(tree.get()));
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, secs);
        best_cpu = std::min(best_cpu, static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    }
    if (plain_parser != nullptr) ts_parser_delete(plain_parser);
    std::printf("{\"files\": %zu, \"bytes\": %zu, \"seconds\": %.6f, \"cpu_seconds\": %.6f, \"top_level_nodes\": %zu}\n",
                parsed, bytes, best, best_cpu, nodes);
    return 0;
}
