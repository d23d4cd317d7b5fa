#pragma once
// The six phase functions, in pipeline order.

#include <optional>
#include <string>

#include "config.hpp"
#include "graph/state.hpp"

namespace vantrell {

// The failure a phase may end a run with; its text reaches Python as a RuntimeError.
struct PipelineError {
    std::string message;
};

std::optional<PipelineError> run_structure_phase(const AnalysisConfig& config, AnalysisState& state);
std::optional<PipelineError> run_parsing_phase(const AnalysisConfig& config, AnalysisState& state);
std::optional<PipelineError> run_imports_phase(const AnalysisConfig& config, AnalysisState& state);
std::optional<PipelineError> run_calls_phase(const AnalysisConfig& config, AnalysisState& state);
std::optional<PipelineError> run_communities_phase(const AnalysisConfig& config, AnalysisState& state);
std::optional<PipelineError> run_processes_phase(const AnalysisConfig& config, AnalysisState& state);

}  // namespace vantrell
