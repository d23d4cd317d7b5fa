#pragma once
// Runs the six phases in their fixed order, with a progress call before each and
// a timing per phase, and builds the result document.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config.hpp"
#include "graph/state.hpp"
#include "output/document.hpp"
#include "phases/phases.hpp"

namespace vantrell {

using ProgressCallback = std::function<void(std::string_view key, std::string_view message)>;

using PhaseFn = std::optional<PipelineError> (*)(const AnalysisConfig&, AnalysisState&);

struct PhaseRow {
    std::string_view key;
    PhaseFn run;
};

extern const std::array<PhaseRow, 6> phase_table;

// The progress message of a phase key ("" for an unknown key).
std::string_view phase_message(std::string_view key);
extern const std::array<std::pair<std::string_view, std::string_view>, 6> phase_messages;

class Pipeline {
public:
    // One analysis: fresh state, six phases, the document. A phase error ends the
    // run; a stop the caller asks for through `options` ends it with AnalysisStopped.
    static std::variant<ResultDocument, PipelineError> run(const AnalysisConfig& config,
                                                           const ProgressCallback& progress = {},
                                                           RunOptions options = {});
};

}  // namespace vantrell
