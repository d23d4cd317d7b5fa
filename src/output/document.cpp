/*
 * Turns a finished knowledge graph into a result document. build_document starts the run metadata,
 * lets document_lists copy every list and count out of the graph, then finishes the metadata with
 * the phase timings and total time and attaches it. document_lists takes shared ownership of the
 * graph, so the texts its lists view stay alive for as long as the document does.
 */
#include "output/document.hpp"

#include <map>

#include "output/metadata.hpp"

namespace vantrell {

ResultDocument build_document(const AnalysisConfig& config, std::shared_ptr<const KnowledgeGraph> graph,
                              const PhaseTimings& timings, double total_ms) {
    RunMetadata metadata = begin_metadata(config);
    // Runs between starting and finishing the metadata; the graph pointer moves in here, and the
    // document is the one that keeps it.
    ResultDocument doc = document_lists(std::move(graph));
    finish_metadata(metadata, config, timings, total_ms);
    doc.metadata = std::move(metadata);
    return doc;
}

ResultDocument document_lists(std::shared_ptr<const KnowledgeGraph> graph_ptr) {
    // This reference stays valid after graph_ptr is moved, because doc.graph then holds the same
    // graph.
    const KnowledgeGraph& graph = *graph_ptr;
    ResultDocument doc;
    doc.graph = std::move(graph_ptr);
    doc.version = kDocumentVersion;

    doc.files = graph.files();
    doc.folders = graph.folders();
    doc.symbols = graph.symbols();
    doc.file_imports = graph.list_file_imports();
    doc.project_references = graph.list_project_references();
    doc.package_references = graph.list_package_references();
    doc.calls = graph.list_calls();
    // Left empty unless the graph kept unresolved calls, so the layout writes no unresolved_calls
    // key at all.
    if (graph.unresolved_calls_kept()) doc.unresolved_calls = graph.unresolved_calls();
    doc.communities = graph.list_communities();
    doc.processes = graph.list_processes();

    doc.stats.files = graph.count(NodeKind::File);
    doc.stats.folders = graph.count(NodeKind::Folder);
    doc.stats.symbols = graph.count(NodeKind::Symbol);
    // Calls, imports, communities and processes are counted from the lists just copied, while
    // files, folders and symbols come from the graph's node counts.
    doc.stats.calls = doc.calls.size();
    doc.stats.imports = doc.file_imports.size();
    doc.stats.communities = doc.communities.size();
    doc.stats.processes = doc.processes.size();
    std::map<std::string_view, std::uint64_t> languages;  // byte order of the display names
    // Files without a language are not counted, so for the languages "Python", "C++", "Python" and
    // one unknown, the result is [("C++",1),("Python",2)].
    for (const FileEntry& file : doc.files) {
        if (file.language) ++languages[*file.language];
    }
    // The names are copied into owned strings, so stats never view the file entries.
    for (const auto& [name, count] : languages) doc.stats.languages.emplace_back(std::string(name), count);
    return doc;
}

}  // namespace vantrell
