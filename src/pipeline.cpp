#include "pipeline.hpp"

#include <chrono>
#include <memory>

#include "util/memory.hpp"

namespace vantrell {

const std::array<PhaseRow, 6> phase_table = {{
    {"structure", "Mapping file tree", run_structure_phase},
    {"parsing", "Parsing source files", run_parsing_phase},
    {"imports", "Resolving imports", run_imports_phase},
    {"calls", "Building call graph", run_calls_phase},
    {"communities", "Detecting communities", run_communities_phase},
    {"processes", "Tracing execution flows", run_processes_phase},
}};

namespace {
double seconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}
}  // namespace

ResultDocument Pipeline::run(const AnalysisConfig& config, const ProgressCallback& progress, RunOptions options) {
    PhaseTimings timings;
    double total_ms = 0.0;
    auto state = std::make_unique<AnalysisState>(std::move(options));
    const auto total_start = std::chrono::steady_clock::now();
    for (const auto& row : phase_table) {
        if (progress) progress(row.key, row.message);
        // A stop asked for during the progress call (Ctrl-C in the callable)
        // is honoured before the phase starts.
        state->control.checkpoint(true);
        const auto phase_start = std::chrono::steady_clock::now();
        row.run(config, *state);
        timings.emplace_back(std::string(row.key), seconds_since(phase_start));
    }
    total_ms = seconds_since(total_start) * 1000.0;
    // The document's lists view the graph's texts, so the graph moves into it.
    auto graph = std::make_shared<const KnowledgeGraph>(std::move(state->graph));
    RunNotes notes = std::move(state->notes);
    state.reset();
    // The result is built on top of what the phases leave: give back the pages
    // of their freed records first.
    release_free_memory();
    ResultDocument document = build_document(config, std::move(graph), timings, total_ms);
    document.notes = std::move(notes);
    return document;
}

}  // namespace vantrell
