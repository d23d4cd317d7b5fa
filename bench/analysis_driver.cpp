// Runs one whole analysis of a directory without Python, for instruction counts
// under a profiler. Writes the repository-relative paths of the files that have
// a language to LISTFILE, so that the parse-only baseline can read the same set.
//
// usage: analysis_driver ROOT LISTFILE

#include <cstdio>
#include <fstream>
#include <variant>

#include "pipeline.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROOT LISTFILE\n", argv[0]);
        return 2;
    }
    vantrell::AnalysisConfig config;
    config.repo_path = argv[1];
    const vantrell::ResultDocument result = vantrell::Pipeline::run(config);
    const auto* document = &result;
    std::ofstream list(argv[2]);
    for (const auto& file : document->files) {
        if (file.language) list << file.path << '\n';
    }
    std::printf("files %zu symbols %zu calls %zu\n", document->files.size(), document->symbols.size(),
                document->calls.size());
    return 0;
}
