// Parse speed of single files with the grammar the engine chooses for them,
// for comparing grammars (VB.NET against C#) on inputs of the same size.
//
// usage: grammar_speed REPEAT FILE...
//   prints one JSON object per file: bytes, best seconds of REPEAT parses,
//   MB per second, and whether the tree holds error nodes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/fs.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPEAT FILE...\n", argv[0]);
        return 2;
    }
    const int repeat = std::max(1, std::atoi(argv[1]));
    const vantrell::LanguageRegistry registry;
    vantrell::SourceParser parser;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        const auto ext = vantrell::extension_of(path);
        const auto* language = registry.for_extension(ext);
        const auto source = vantrell::read_file(path);
        if (language == nullptr || !source) {
            std::fprintf(stderr, "%s: no language or unreadable\n", path.c_str());
            status = 1;
            continue;
        }
        double best = 1e300;
        bool errors = false;
        for (int r = 0; r < repeat; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const auto tree = parser.parse(language->grammar_for_extension(ext), *source);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!tree) {
                status = 1;
                break;
            }
            errors = ts_node_has_error(ts_tree_root_node(tree.get()));
        }
        std::printf("{\"file\": \"%s\", \"language\": \"%.*s\", \"bytes\": %zu, \"seconds\": %.6f, "
                    "\"mb_per_s\": %.2f, \"errors\": %s}\n",
                    path.c_str(), static_cast<int>(language->display_name().size()), language->display_name().data(),
                    source->size(), best, static_cast<double>(source->size()) / 1e6 / best, errors ? "true" : "false");
    }
    return status;
}
