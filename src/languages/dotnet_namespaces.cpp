#include "languages/dotnet_namespaces.hpp"

namespace vantrell {

void ProjectNamespaceMap::insert(std::string_view root_namespace, std::string_view project_path) {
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

}  // namespace vantrell
