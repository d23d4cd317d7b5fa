/*
 * Resolves each parsed file's import records into Imports edges between repository files. A reader
 * built over a DirectoryCursor returns the text of files the walk recorded as File nodes; it feeds
 * the .NET project loader and the import tables. Those tables, all file paths and the symbol and
 * namespace maps form one ImportContext shared by every file's resolution. Files are handled in
 * extraction order, with a checkpoint before each.
 */
#include "phases/imports.hpp"

#include "phases/dotnet_projects.hpp"
#include "phases/phases.hpp"

namespace vantrell {

void add_resolved_imports(KnowledgeGraph& graph, const LanguageSupport& language, ImportContext& context,
                          std::string_view importer, const std::vector<ImportRecord>& records) {
    std::vector<std::string_view> targets;
    for (const auto& record : records) {
        // The buffer is reused across records and cleared so one record's targets never carry into
        // the next.
        targets.clear();
        language.resolve_import(record, context, targets);
        for (const auto target : targets) {
            if (target != importer) graph.add_file_import(FileImport{importer, target, record.statement});
        }
    }
}

// Project files and go.mod are reached the way sources are: by the names the
// walk found, never by their text paths.
RepoFileReader repo_file_reader(const AnalysisConfig& config, AnalysisState& state, DirectoryCursor& cursor) {
    // Config, graph and cursor are captured by reference, so the reader must not outlive them.
    return [&config, &graph = state.graph, &cursor](std::string_view path) -> std::optional<std::string> {
        const auto node = graph.find("file:" + std::string(path));
        if (!node || graph.node_kind(*node) != NodeKind::File) return std::nullopt;
        SourceRead got = cursor.read(*node, config.max_file_size);
        if (got.status != ReadStatus::Text) return std::nullopt;
        return std::move(got.bytes);
    };
}

void run_imports_phase(const AnalysisConfig& config, AnalysisState& state) {
    KnowledgeGraph& graph = state.graph;
    DirectoryCursor cursor(state.sources);
    const RepoFileReader read = repo_file_reader(config, state, cursor);
    const ProjectNamespaceMap projects = load_dotnet_projects(read, graph);

    std::vector<std::string_view> file_paths;
    file_paths.reserve(graph.count(NodeKind::File));
    for (const NodeId node : graph.nodes_of_kind(NodeKind::File)) file_paths.push_back(graph.file(node)->path);

    const ImportTables tables = build_import_tables(read, file_paths);
    ImportContext context(tables, file_paths, state.symbols, state.namespaces, projects);
    for (ExtractedFile& file : state.extracted) {
        state.control.checkpoint();
        if (file.language) {
            add_resolved_imports(graph, *file.support, context, file.path, file.imports);
        }
        // Swapping with an empty vector releases the records' storage once they are resolved,
        // which clear() would keep.
        std::vector<ImportRecord>().swap(file.imports);
    }
}

}  // namespace vantrell
