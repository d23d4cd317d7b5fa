#include "output/document.hpp"

#include <algorithm>
#include <map>

#include "output/metadata.hpp"

namespace vantrell {

namespace {

// Communities and processes come out of the key index in no particular order;
// listing them in creation order keeps two runs over the same tree identical.
template <class Entry>
void sort_by_creation(std::vector<Entry>& entries, const KnowledgeGraph& graph) {
    std::vector<std::pair<NodeId, std::size_t>> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        order.emplace_back(graph.find(entries[i].id).value_or(kNoId), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto& [node, index] : order) sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

}  // namespace

ResultDocument build_document(const AnalysisConfig& config, const KnowledgeGraph& graph, const PhaseTimings& timings,
                              double total_ms) {
    ResultDocument doc;
    doc.version = kDocumentVersion;
    doc.metadata = begin_metadata(config);

    doc.files = graph.files();
    doc.folders = graph.folders();
    doc.symbols = graph.symbols();
    doc.file_imports = graph.list_file_imports();
    doc.project_references = graph.list_project_references();
    doc.package_references = graph.list_package_references();
    doc.calls = graph.list_calls();
    doc.communities = graph.list_communities();
    doc.processes = graph.list_processes();
    sort_by_creation(doc.communities, graph);
    sort_by_creation(doc.processes, graph);

    finish_metadata(doc.metadata, config, timings, total_ms);

    doc.stats.files = graph.count(NodeKind::File);
    doc.stats.folders = graph.count(NodeKind::Folder);
    doc.stats.symbols = graph.count(NodeKind::Symbol);
    doc.stats.calls = doc.calls.size();
    doc.stats.imports = doc.file_imports.size();
    doc.stats.communities = doc.communities.size();
    doc.stats.processes = doc.processes.size();
    std::map<std::string, std::uint64_t> languages;  // byte order of the display names
    for (const FileEntry& file : doc.files) {
        if (file.language) ++languages[*file.language];
    }
    doc.stats.languages.assign(languages.begin(), languages.end());
    return doc;
}

}  // namespace vantrell
