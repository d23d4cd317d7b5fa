#include "pipeline.hpp"

#include <chrono>
#include <memory>

#include "util/memory.hpp"

namespace vantrell {

const std::array<PhaseRow, 6> phase_table = {{
    {"structure", run_structure_phase},
    {"parsing", run_parsing_phase},
    {"imports", run_imports_phase},
    {"calls", run_calls_phase},
    {"communities", run_communities_phase},
    {"processes", run_processes_phase},
}};

const std::array<std::pair<std::string_view, std::string_view>, 6> phase_messages = {{
    {"structure", "Mapping file tree"},
    {"parsing", "Parsing source files"},
    {"imports", "Resolving imports"},
    {"calls", "Building call graph"},
    {"communities", "Detecting communities"},
    {"processes", "Tracing execution flows"},
}};

std::string_view phase_message(std::string_view key) {
    for (const auto& [k, message] : phase_messages) {
        if (k == key) return message;
    }
    return {};
}

namespace {
double seconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}
}  // namespace

std::variant<ResultDocument, PipelineError> Pipeline::run(const AnalysisConfig& config,
                                                          const ProgressCallback& progress, RunOptions options) {
    PhaseTimings timings;
    double total_ms = 0.0;
    auto state = std::make_unique<AnalysisState>(std::move(options));
    const auto total_start = std::chrono::steady_clock::now();
    for (const auto& row : phase_table) {
        if (progress) progress(row.key, phase_message(row.key));
        // A stop asked for during the progress call (Ctrl-C in the callable)
        // is honoured before the phase starts.
        state->control.checkpoint(true);
        const auto phase_start = std::chrono::steady_clock::now();
        if (auto error = row.run(config, *state)) return std::move(*error);
        timings.emplace_back(std::string(row.key), seconds_since(phase_start));
    }
    total_ms = seconds_since(total_start) * 1000.0;
    // The document's lists view the graph's texts, so the graph moves into it.
    auto graph = std::make_shared<const KnowledgeGraph>(std::move(state->graph));
    state.reset();
    // The result is built on top of what the phases leave: give back the pages
    // of their freed records first.
    release_free_memory();
    return build_document(config, std::move(graph), timings, total_ms);
}

}  // namespace vantrell
