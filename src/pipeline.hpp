#pragma once
// Runs the six phases in their fixed order, with a progress call before each and
// a timing per phase, and builds the result document.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.hpp"
#include "output/document.hpp"
#include "phases/phases.hpp"
#include "phases/state.hpp"

namespace vantrell {

using ProgressCallback = std::function<void(std::string_view key, std::string_view message)>;

using PhaseFn = void (*)(const AnalysisConfig&, AnalysisState&);

struct PhaseRow {
    std::string_view key;      // the progress key and the document's timing name
    std::string_view message;  // what the progress call says
    PhaseFn run;
};

extern const std::array<PhaseRow, 6> phase_table;

class Pipeline {
public:
    // One analysis: fresh state, six phases, the document. A stop the caller
    // asks for through `options` ends it with AnalysisStopped; any other failure
    // is an exception too, and every phase leaves nothing behind when it unwinds.
    static ResultDocument run(const AnalysisConfig& config, const ProgressCallback& progress = {},
                              RunOptions options = {});
};

}  // namespace vantrell
