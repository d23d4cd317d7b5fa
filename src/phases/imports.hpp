#pragma once
// Import resolution: turns one ImportRecord of a file into the repository files
// it names. Resolution is textual and only ever lands on files the structure
// phase listed; everything outside the tree stays unresolved.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dotnet/assembly.hpp"
#include "graph/state.hpp"
#include "languages/mod.hpp"
#include "util/strings.hpp"

namespace vantrell {

// Tables built once per phase run.
struct ImportTables {
    StringSet known_files;                                  // every File node path
    std::optional<std::string> go_module_path;              // from a go.mod module line
    StringMap<std::vector<std::string>> go_package_files;   // directory -> .go files in it
    StringMap<std::vector<std::string>> java_files_by_name; // Foo.java -> paths
};

// Builds the tables from the file paths (File nodes, node order). go.mod files
// are read from the repository to find the module path.
ImportTables build_import_tables(std::string_view repo_path, const std::vector<std::string>& file_paths);

// The module path declared by a go.mod text: the rest of the first line that,
// trimmed, begins with "module ".
std::optional<std::string> go_module_path_of(std::string_view go_mod_text);

class ImportResolver {
public:
    // `file_paths` are the File node paths in node order; all references must
    // outlive the resolver.
    ImportResolver(const ImportTables& tables, const std::vector<std::string>& file_paths, const SymbolIndex& symbols,
                   const NamespaceIndex& namespaces, const ProjectNamespaceMap& projects);

    // Target paths for one import of `importer`, a file whose stored language is
    // `language`. The importer itself may be among them; the caller drops it.
    std::vector<std::string> resolve(std::string_view language, std::string_view importer, const ImportRecord& record);
    std::vector<std::string> resolve(std::string_view language, const ImportRecord& record) {
        return resolve(language, record.file, record);
    }

private:
    std::vector<std::string> resolve_c_family(const ImportRecord& record, std::string_view dir) const;
    std::vector<std::string> resolve_go(const ImportRecord& record) const;
    std::vector<std::string> resolve_java(const ImportRecord& record, std::string_view importer) const;
    std::vector<std::string> resolve_rust(const ImportRecord& record, std::string_view dir) const;
    std::vector<std::string> resolve_python(const ImportRecord& record, std::string_view dir) const;
    std::vector<std::string> resolve_typescript(const ImportRecord& record, std::string_view dir) const;
    std::vector<std::string> resolve_dotnet(const ImportRecord& record);
    const std::string* first_source_file_under(std::string_view project_dir);

    // The first known candidate, as a one-element list; empty when none is known.
    std::vector<std::string> first_known(std::vector<std::string> candidates) const;

    const ImportTables& tables_;
    const std::vector<std::string>& file_paths_;
    const SymbolIndex& symbols_;
    const NamespaceIndex& namespaces_;
    const ProjectNamespaceMap& projects_;
    // Project directory -> index into file_paths_ of its fallback file (or none),
    // computed once per distinct directory.
    StringMap<std::optional<std::size_t>> project_fallback_;
};

// Resolves each record of one importing file and adds an Imports edge per target,
// except to the importer itself. Two statements naming the same file give two edges.
void add_resolved_imports(KnowledgeGraph& graph, ImportResolver& resolver, std::string_view language,
                          std::string_view importer, const std::vector<ImportRecord>& records);

}  // namespace vantrell
