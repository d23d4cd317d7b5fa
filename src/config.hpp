#pragma once
// The settings of one analysis run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/strings.hpp"

namespace vantrell {

// How communities are found. Louvain: one optimisation, raised resolutions and
// splits until the size limit holds. Leiden: communities that are each connected,
// oversized ones divided by the same method run inside them; flows are then
// traced without repeated steps or repeated flows.
enum class CommunityAlgorithm { Louvain, Leiden };

struct AnalysisConfig {
    std::string repo_path;
    std::vector<std::string> exclude_patterns;  // exact names
    std::vector<std::string> exclude_globs;     // glob patterns (util/glob.hpp): of names, or with a "/" of paths
    std::optional<std::string> output_path;         // carried for callers; the engine never reads it
    std::optional<std::vector<std::string>> languages;
    double resolution = 1.0;
    std::uint64_t max_processes = 75;
    std::uint64_t max_depth = 10;
    std::uint64_t max_branching = 4;
    std::uint64_t min_steps = 2;
    std::uint64_t max_file_size = 1000000;
    std::uint64_t max_community_size = 50;
    CommunityAlgorithm community_algorithm = CommunityAlgorithm::Louvain;
    // Calls bound as the language binds them (scopes, imports, receiver types)
    // rather than matched by name; off, the document is the name-matched one.
    bool precise = false;
    // Where each file's extraction result is kept between runs (cache/extraction_cache.hpp);
    // none: every file is parsed. The document is the same either way.
    std::optional<std::string> cache_dir;
    // The cache's entries are held under this many bytes, the least recently used dropped.
    std::uint64_t cache_max_bytes = 512ull * 1024 * 1024;
    bool verbose = false;                            // carried for callers; the engine never reads it
    bool quiet = false;                              // carried for callers; the engine never reads it

    // Whether files of the language with this display name are analysed: every
    // language without a list, else those it names in any ASCII case (an empty
    // list admits none). Every phase that filters by language asks this.
    bool admits_language(std::string_view display_name) const {
        if (!languages) return true;
        for (const auto& wanted : *languages) {
            if (equals_ascii_nocase(display_name, wanted)) return true;
        }
        return false;
    }
};

}  // namespace vantrell
