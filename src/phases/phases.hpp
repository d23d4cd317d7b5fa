#pragma once
// The six phase functions, in pipeline order.

#include "config.hpp"
#include "phases/state.hpp"

namespace vantrell {

void run_structure_phase(const AnalysisConfig& config, AnalysisState& state);
void run_parsing_phase(const AnalysisConfig& config, AnalysisState& state);
void run_imports_phase(const AnalysisConfig& config, AnalysisState& state);
void run_calls_phase(const AnalysisConfig& config, AnalysisState& state);
void run_communities_phase(const AnalysisConfig& config, AnalysisState& state);
void run_processes_phase(const AnalysisConfig& config, AnalysisState& state);

}  // namespace vantrell
