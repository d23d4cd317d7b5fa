#pragma once
// The result document: everything an analysis returns, in the order it is written.
//
// output/ reads the finished graph and the run's settings (and, for the
// metadata, the clock and `git rev-parse`) and writes nothing back: it turns
// them into the document, whose layout (document_layout.hpp) every writer
// follows.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"
#include "graph/knowledge_graph.hpp"
#include "run_notes.hpp"

namespace vantrell {

// The build passes the version from its one place (the project's CMake line).
#ifndef VANTRELL_ENGINE_VERSION
#error "VANTRELL_ENGINE_VERSION is set by the build"
#endif
inline constexpr const char* kEngineVersion = VANTRELL_ENGINE_VERSION;
inline constexpr const char* kDocumentVersion = "1.0";

// phase key -> seconds, in the order the phases ran
using PhaseTimings = std::vector<std::pair<std::string, double>>;

struct RunMetadata {
    std::string repo_name;
    std::string repo_path;
    std::string analysed_at;
    std::string vantrell_version;
    std::optional<std::string> commit_hash;
    double analysis_duration_ms = 0.0;
    PhaseTimings phase_timings;
};

struct DocumentStats {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t symbols = 0;
    std::uint64_t calls = 0;
    std::uint64_t imports = 0;
    std::uint64_t communities = 0;
    std::uint64_t processes = 0;
    std::vector<std::pair<std::string, std::uint64_t>> languages;  // display name -> file count
};

// The lists view texts of the graph they were read from; `graph` keeps it alive
// for as long as the document lives (a document assembled by hand needs none).
struct ResultDocument {
    std::shared_ptr<const KnowledgeGraph> graph;
    std::string version = kDocumentVersion;
    RunMetadata metadata;
    DocumentStats stats;
    std::vector<FileEntry> files;
    std::vector<FolderEntry> folders;
    std::vector<StoredSymbol> symbols;
    std::vector<FileImport> file_imports;
    std::vector<ProjectRef> project_references;
    std::vector<PackageRef> package_references;
    std::vector<CallRow> calls;
    // Only where calls are bound as the language binds them.
    std::optional<std::vector<UnresolvedCall>> unresolved_calls;
    std::vector<CommunityEntry> communities;
    std::vector<ProcessEntry> processes;
    RunNotes notes;  // beside the document, never written into it
    // A document read back from the cache: the bytes its lists view.
    std::shared_ptr<const std::string> kept_bytes;
};

// The members of a map that is written with its keys in ascending byte order
// ("phase_timings", "languages").
template <class V>
std::vector<const std::pair<std::string, V>*> in_key_order(const std::vector<std::pair<std::string, V>>& members) {
    std::vector<const std::pair<std::string, V>*> sorted;
    sorted.reserve(members.size());
    for (const auto& m : members) sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return sorted;
}

// Reads every list out of the graph and gathers the run metadata; the document
// keeps the graph.
ResultDocument build_document(const AnalysisConfig& config, std::shared_ptr<const KnowledgeGraph> graph,
                              const PhaseTimings& timings, double total_ms);
// The lists and counts alone, without the run metadata (which runs git).
ResultDocument document_lists(std::shared_ptr<const KnowledgeGraph> graph);

}  // namespace vantrell
