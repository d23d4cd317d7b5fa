// tsconfig.json and package.json readers, and the resolver over them, on
// arbitrary text: they never fail, and what they give is UTF-8 and normal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/script_projects.hpp"
#include "fuzz_support.hpp"
#include "util/fs.hpp"

using namespace vantrell;

// Feeds one fuzz input to the tsconfig and package.json readers and to the resolver built over
// them, requiring every string they return to be UTF-8 and every path to equal its normalized
// form. The same bytes act as the config, the package and each file the resolver reads, so a
// config can extend itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ScriptConfig config = read_script_config(text, "app/tsconfig.json");
    if (config.base_url) {
        fuzz::check_text(*config.base_url, "baseUrl is UTF-8");
        fuzz::check(normalize_path(*config.base_url) == *config.base_url, "baseUrl is normal", *config.base_url);
    }
    for (const auto& [pattern, targets] : config.paths) {
        fuzz::check_text(pattern, "paths pattern is UTF-8");
        // Any kept pattern with an empty target list counts as a failure.
        fuzz::check(!targets.empty(), "a pattern has targets", pattern);
    }
    const ScriptPackage package = read_script_package(text, "lib/package.json");
    fuzz::check_text(package.name, "package name is UTF-8");
    // The same text as every settings file of a small tree, extending itself.
    const std::vector<std::string_view> paths = {"tsconfig.json", "app/tsconfig.json", "lib/package.json"};
    // Answers every path, even ones outside the list, with the same text.
    const RepoFileReader read = [&](std::string_view) { return std::optional<std::string>(text); };
    ScriptProjects projects(paths, read);
    // Scoped, bare, nested and wildcard specifiers each take a different route through resolution.
    for (const std::string_view specifier : {"@a/b", "x", "x/y/z", "@app/*"}) {
        for (const auto& candidate : projects.candidates("app/src/main.ts", specifier)) {
            fuzz::check_text(candidate, "candidate is UTF-8");
            fuzz::check(normalize_path(candidate) == candidate, "candidate is normal", candidate);
        }
    }
    // An empty name is skipped; otherwise the package's own name is resolved so it can match the
    // package.json entry.
    if (!package.name.empty()) {
        for (const auto& candidate : projects.candidates("app/src/main.ts", package.name)) {
            fuzz::check(normalize_path(candidate) == candidate, "candidate is normal", candidate);
        }
    }
    return 0;
}
