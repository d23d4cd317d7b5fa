#pragma once
// Which .NET project declares which root namespace: what the C# and VB.NET
// import rules ask when a namespace has no file of its own. The imports phase
// fills it from the project files.

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vantrell
