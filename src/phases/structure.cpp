#include "phases/phases.hpp"

namespace vantrell {

std::optional<PipelineError> run_structure_phase(const AnalysisConfig& /*config*/, AnalysisState& /*state*/) {
    return std::nullopt;
}

}  // namespace vantrell
