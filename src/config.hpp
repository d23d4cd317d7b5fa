#pragma once
// The settings of one analysis run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrell {

// How communities are found. Louvain: one optimisation, raised resolutions and
// splits until the size limit holds. Leiden: communities that are each connected,
// oversized ones divided by the same method run inside them; flows are then
// traced without repeated steps or repeated flows.
enum class CommunityAlgorithm { Louvain, Leiden };

struct AnalysisConfig {
    std::string repo_path;
    std::vector<std::string> exclude_patterns;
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
    bool verbose = false;                            // carried for callers; the engine never reads it
    bool quiet = false;                              // carried for callers; the engine never reads it
};

}  // namespace vantrell
