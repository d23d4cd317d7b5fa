#pragma once
// The settings of one analysis run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrell {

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
    bool verbose = false;                            // carried for callers; the engine never reads it
    bool quiet = false;                              // carried for callers; the engine never reads it
};

}  // namespace vantrell
