// The whole analysis on small random trees of files: names with dots, "\",
// invalid UTF-8 and namesakes, contents from the fuzzer. Every document must
// keep its invariants.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.hpp"
#include "phases/state.hpp"
#include "pipeline.hpp"

using namespace vantrell;

namespace {

// Names include a backslash, bytes that are not UTF-8, names that differ only in case ("app" and
// "App") or in one byte, and dot-led folders, so paths stress every place names are handled.
const char* const kDirectories[] = {"src", "lib", "a\\b", "caf\xe9", "caf\xe8", "Tests", ".hidden", "node_modules"};
const char* const kNames[] = {"main", "util", "index", "app", "App", "x\\y", "bad\xff", "bad\xfe", "Test_x", "Service"};
const char* const kExtensions[] = {"py", "ts", "tsx", "js", "jsx", "vb", "cs", "java", "go",
                                   "rs", "c", "h", "cpp", "csproj", "vbproj", "txt", "mod"};

// The process id in the folder name keeps fuzz processes running side by side from sharing a tree.
std::filesystem::path scratch_root() {
    // Memory-backed where there is such a place: every input writes a tree.
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return base / ("vantrell-pipeline-fuzz-" + std::to_string(::getpid()));
}

// Picks the item at a fuzzer-chosen index in 0..N-1; once the input runs out, the provider returns
// the range minimum, so item 0.
template <std::size_t N>
const char* pick(FuzzedDataProvider& input, const char* const (&items)[N]) {
    return items[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The root is computed once per process, but the tree is removed and made again for each
    // input, so no files from an earlier input remain; the error code keeps a missing root on the
    // first run from throwing.
    static const std::filesystem::path root = scratch_root();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root);

    FuzzedDataProvider input(data, size);
    // One to six files, each up to two folders deep; the same path may come up twice, and the
    // later write replaces the earlier content.
    const int files = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < files; ++i) {
        std::filesystem::path path = root;
        const int depth = input.ConsumeIntegralInRange(0, 2);
        for (int d = 0; d < depth; ++d) path /= pick(input, kDirectories);
        path /= std::string(pick(input, kNames)) + "." + pick(input, kExtensions);
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::string content = input.ConsumeRandomLengthString(2048);
        std::ofstream(path, std::ios::binary) << content;
    }

    AnalysisConfig config;
    config.repo_path = root.string();
    // Both limits come from the input, and the community size is kept at 1 or more.
    config.max_processes = input.ConsumeIntegralInRange<std::uint64_t>(0, 8);
    config.max_community_size = input.ConsumeIntegralInRange<std::uint64_t>(1, 8);
    AnalysisState state;
    // Runs every phase in table order on one shared state, then builds the document from the graph
    // moved out of that state.
    for (const auto& row : phase_table) row.run(config, state);
    const ResultDocument document = document_lists(std::make_shared<const KnowledgeGraph>(std::move(state.graph)));
    fuzz::check_document(document);
    return 0;
}
