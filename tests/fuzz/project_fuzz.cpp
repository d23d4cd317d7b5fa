// The .NET project-file reader on arbitrary text: it never fails, and what it
// finds is taken from the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "phases/dotnet_projects.hpp"
#include "fuzz_support.hpp"
#include "util/fs.hpp"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    // Values are read from the text as XML reads it, without its comments.
    const std::string uncommented = without_xml_comments(raw);
    const std::string_view text(uncommented);
    const std::string path = "src/App/App.csproj";
    const ProjectFile project = read_project_file(raw, path);
    fuzz::check(!project.root_namespace.empty(), "a namespace, at least the stem");
    for (const auto& reference : project.project_references) {
        fuzz::check(reference.find('\\') == std::string::npos, "references use /", reference);
        const std::string resolved = resolve_project_reference(path, reference);
        fuzz::check(normalize_path(resolved) == resolved, "a resolved reference is normal", resolved);
    }
    for (const auto& [package, version] : project.package_references) {
        fuzz::check(text.find(package) != std::string_view::npos, "package name from the text", package);
        fuzz::check(text.find(version) != std::string_view::npos, "package version from the text", version);
    }
    if (const auto name = project_element_text(text, "RootNamespace")) {
        fuzz::check(project.root_namespace == *name, "RootNamespace wins", *name);
    }
    return 0;
}
