#pragma once
// The project model of a .NET repository as the imports phase needs it: which
// project declares which root namespace, and the project and package references
// recorded in the graph.

#include <optional>
#include <string>
#include <string_view>

#include "graph/knowledge_graph.hpp"
#include "util/source_tree.hpp"
#include "util/strings.hpp"

namespace vantrell {

// Root namespace -> repository-relative path of the project file that declares it.
class ProjectNamespaceMap {
public:
    // A later project with the same root namespace replaces the earlier one.
    void insert(std::string_view root_namespace, std::string_view project_path);
    // The project of an exact key, else of the longest key K such that the
    // namespace begins with K followed by "."; absent when none matches.
    std::optional<std::string_view> lookup(std::string_view name) const;
    bool empty() const { return project_by_namespace_.empty(); }
    std::size_t size() const { return project_by_namespace_.size(); }

private:
    StringMap<std::string> project_by_namespace_;
};

// Reads every project file among the graph's File nodes (node order), adds its
// project and package references to the graph and returns the namespace map.
// Unreadable or non-UTF-8 project files are skipped.
ProjectNamespaceMap load_dotnet_projects(const RepoFileReader& read, KnowledgeGraph& graph);

}  // namespace vantrell
