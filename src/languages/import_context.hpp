#pragma once
// What a language's import rule may ask while it resolves one import record:
// which files the repository has, the tables the imports phase builds once
// (Go packages, Java files by name), and the .NET namespace lookup. Every path it
// hands out is a view of the graph's own copy, valid for the whole analysis.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "languages/dotnet_namespaces.hpp"
#include "graph/symbol_index.hpp"
#include "util/source_tree.hpp"
#include "util/strings.hpp"

namespace vantrell {

// Built once per imports phase from the File node paths (views into the graph).
struct ImportTables {
    ViewSet known_files;                                     // every File node path
    std::optional<std::string> go_module_path;               // from a go.mod module line
    ViewMap<std::vector<std::string_view>> go_package_files;    // directory -> .go files in it
    ViewMap<std::vector<std::string_view>> java_files_by_name;  // Foo.java -> paths
};

// Builds the tables from the file paths (File nodes, node order). go.mod files
// are read from the repository to find the module path.
ImportTables build_import_tables(const RepoFileReader& read, std::span<const std::string_view> file_paths);

// The module path declared by a go.mod text: the rest of the first line that,
// trimmed, begins with "module ".
std::optional<std::string> go_module_path_of(std::string_view go_mod_text);

class ImportContext {
public:
    // `file_paths` are the File node paths in node order. Everything referenced
    // must outlive the context.
    ImportContext(const ImportTables& tables, std::span<const std::string_view> file_paths,
                  const SymbolIndex& symbols, const NamespaceIndex& namespaces, const ProjectNamespaceMap& projects)
        : tables_(tables), file_paths_(file_paths), symbols_(symbols), namespaces_(namespaces), projects_(projects) {}

    // The repository's copy of `path` when the structure phase listed it.
    std::optional<std::string_view> known(std::string_view path) const {
        const auto it = tables_.known_files.find(path);
        if (it == tables_.known_files.end()) return std::nullopt;
        return *it;
    }
    // Appends the first known candidate, if any; true when one was known.
    bool add_first_known(std::initializer_list<std::string_view> candidates, std::vector<std::string_view>& targets) const {
        for (const auto candidate : candidates) {
            if (const auto path = known(candidate)) {
                targets.push_back(*path);
                return true;
            }
        }
        return false;
    }

    const std::optional<std::string>& go_module_path() const { return tables_.go_module_path; }
    // The .go files directly in a repository directory ("" for the root).
    std::span<const std::string_view> go_package_files(std::string_view dir) const {
        return lookup(tables_.go_package_files, dir);
    }
    // The .java files of a file name anywhere in the repository.
    std::span<const std::string_view> java_files_named(std::string_view file_name) const {
        return lookup(tables_.java_files_by_name, file_name);
    }

    // C# and VB.NET: a namespace's files, else the file of a symbol of that name,
    // else the first source file with symbols under the project that declares the
    // namespace's longest known prefix.
    void add_namespace_targets(std::string_view name, std::vector<std::string_view>& targets);

private:
    static std::span<const std::string_view> lookup(const ViewMap<std::vector<std::string_view>>& map,
                                                    std::string_view key) {
        const auto it = map.find(key);
        if (it == map.end()) return {};
        return it->second;
    }
    std::optional<std::string_view> first_source_file_under(std::string_view project_dir);

    const ImportTables& tables_;
    std::span<const std::string_view> file_paths_;
    const SymbolIndex& symbols_;
    const NamespaceIndex& namespaces_;
    const ProjectNamespaceMap& projects_;
    // Project directory -> its fallback file (or none), computed once per directory.
    StringMap<std::optional<std::string_view>> project_fallback_;
};

// dir + "/" + rest, or rest alone when dir is empty: how every rule joins a
// directory and a relative part.
std::string join_dir(std::string_view dir, std::string_view rest);

}  // namespace vantrell
