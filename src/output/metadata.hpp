#pragma once
// Run metadata: canonical path, repository name, time stamp, commit, durations.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "output/document.hpp"
#include "util/numbers.hpp"

namespace vantrell {

// The configured path made canonical, or unchanged when that fails; lossy UTF-8.
std::string canonical_repo_path(std::string_view repo_path);
// Last component of a path ("" for the file-system root); trailing "/" ignored.
std::string repo_name_of(std::string_view path);
// RFC 3339 in UTC with a 0/3/6/9-digit fraction and "+00:00".
std::string format_rfc3339(std::chrono::system_clock::time_point t);
// `git rev-parse HEAD` in `repo_path`: the first 12 characters of its trimmed
// output, or absent when git cannot run there, fails or has not finished
// within `timeout` (it is then killed).
inline constexpr std::chrono::milliseconds kGitTimeout{5000};
std::optional<std::string> commit_hash_of(std::string_view repo_path,
                                          std::chrono::milliseconds timeout = kGitTimeout);

// The metadata is gathered in two steps around the reading of the graph, so that
// the time stamp and git come after the lists: first the path and the name...
RunMetadata begin_metadata(const AnalysisConfig& config);
// ...then the time stamp, the version, the commit and the durations.
void finish_metadata(RunMetadata& metadata, const AnalysisConfig& config, const PhaseTimings& timings,
                     double total_ms);

RunMetadata gather_metadata(const AnalysisConfig& config, const PhaseTimings& timings, double total_ms);

}  // namespace vantrell
