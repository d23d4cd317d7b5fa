/*
 * Builds the map from each project's root namespace to its project file. For every readable
 * project file among the graph's File nodes, it also records the project and package references as
 * graph edges. lookup then finds the project a namespace falls under by trying ever shorter dotted
 * prefixes.
 */
#include "dotnet/assembly.hpp"

#include <vector>

#include "dotnet/project.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vantrell {

void ProjectNamespaceMap::insert(std::string_view root_namespace, std::string_view project_path) {
    // The key is searched first, so an existing key is overwritten in place without building a key
    // string; a later project with the same namespace wins.
    const auto it = project_by_namespace_.find(root_namespace);
    if (it != project_by_namespace_.end()) {
        it->second = std::string(project_path);
    } else {
        project_by_namespace_.emplace(std::string(root_namespace), std::string(project_path));
    }
}

std::optional<std::string_view> ProjectNamespaceMap::lookup(std::string_view name) const {
    if (project_by_namespace_.empty()) return std::nullopt;
    if (const auto it = project_by_namespace_.find(name); it != project_by_namespace_.end()) return it->second;
    // Every candidate key ends right before a "." of the name; trying them from
    // the last "." backwards finds the longest one without scanning the keys.
    for (std::size_t end = name.size(); end > 0;) {
        const auto dot = name.rfind('.', end - 1);
        if (dot == std::string_view::npos) break;
        if (const auto it = project_by_namespace_.find(name.substr(0, dot)); it != project_by_namespace_.end()) {
            return it->second;
        }
        end = dot;
    }
    return std::nullopt;
}

ProjectNamespaceMap load_dotnet_projects(const RepoFileReader& read, KnowledgeGraph& graph) {
    // Snapshot first: adding references adds nodes to the graph.
    std::vector<std::string_view> project_paths;
    for (const NodeId id : graph.nodes_of_kind(NodeKind::File)) {
        const FileEntry* file = graph.file(id);
        if (is_project_file_path(file->path)) project_paths.push_back(file->path);
    }

    ProjectNamespaceMap namespaces;
    for (const auto path : project_paths) {
        const auto text = read(path);
        // A project file that cannot be read or is not UTF-8 adds no namespace and no references.
        if (!text || !is_valid_utf8(*text)) continue;
        const ProjectFile project = read_project_file(*text, path);
        namespaces.insert(project.root_namespace, path);
        for (const auto& reference : project.project_references) {
            graph.add_project_reference(ProjectRef{path, resolve_project_reference(path, reference), "ProjectReference"});
        }
        for (const auto& [package, version] : project.package_references) {
            graph.add_package_reference(PackageRef{path, package, version});
        }
    }
    return namespaces;
}

}  // namespace vantrell
