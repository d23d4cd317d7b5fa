/*
 * Reads .NET project files as plain text and records what they declare. load_dotnet_projects takes
 * the project paths from the graph's File nodes, reads each text, and read_project_file strips XML
 * comments before scanning. From the stripped text it takes RootNamespace, ProjectReference
 * Include values and PackageReference package and version pairs, using the element, attribute and
 * start-tag helpers. Each project reference is joined to the referencing project's directory
 * before it is added to the graph, and each root namespace goes into the returned map under its
 * project path.
 */
#include "phases/dotnet_projects.hpp"

#include "util/fs.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell {

namespace {

constexpr std::string_view kProjectReferenceOpen = "<ProjectReference";
constexpr std::string_view kPackageReferenceOpen = "<PackageReference";
constexpr std::string_view kPackageReferenceClose = "</PackageReference>";

// Finds the first name=quote spelling and takes the text up to the next same quote: with name
// Include and '"', the tag <X Include="a.csproj" /> gives a.csproj. A missing closing quote gives
// absent rather than running to the tag's end.
std::optional<std::string_view> quoted_value(std::string_view tag, std::string_view name, char quote) {
    std::string needle(name);
    needle.push_back('=');
    needle.push_back(quote);
    const auto at = tag.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const auto begin = at + needle.size();
    const auto end = tag.find(quote, begin);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(begin, end - begin);
}

// Calls f(occurrence, start_tag) for every "<Element" occurrence that has a
// closing ">". Each search resumes right after the previous occurrence's name.
template <class F>
void for_each_start_tag(std::string_view text, std::string_view open, F&& f) {
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find(open, from);
        if (at == std::string_view::npos) return;
        // The search resumes after the matched name, not after '>', so the next find starts inside
        // the current tag.
        from = at + open.size();
        const auto gt = text.find('>', at);
        // With no '>' after this occurrence there is none after any later one either, so each
        // later occurrence is skipped the same way until find fails.
        if (gt == std::string_view::npos) continue;
        f(at, text.substr(at, gt + 1 - at));
    }
}

}  // namespace

std::optional<std::string_view> project_element_text(std::string_view text, std::string_view name) {
    std::string open;
    open.reserve(name.size() + 2);
    open.append("<").append(name).append(">");
    std::string close;
    close.reserve(name.size() + 3);
    close.append("</").append(name).append(">");
    // Only the first opening tag counts, and the close is searched only after it.
    const auto start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto begin = start + open.size();
    const auto end = text.find(close, begin);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = trim(text.substr(begin, end - begin));
    // Absent for whitespace-only text, so read_project_file falls back to the file stem instead of
    // keeping an empty namespace.
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string_view> project_attribute_value(std::string_view start_tag, std::string_view name) {
    // Double quotes are tried first; a single-quoted value is used only when no double-quoted one
    // exists.
    if (auto v = quoted_value(start_tag, name, '"')) return v;
    return quoted_value(start_tag, name, '\'');
}

std::string project_file_stem(std::string_view path) {
    const std::string_view name = file_name_of(path);
    if (name.empty() || name == "." || name == "..") return {};
    // Only the last dot is cut: App.Core.csproj gives App.Core.
    const auto dot = name.find_last_of('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string without_xml_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const auto open = text.find("<!--", from);
        if (open == std::string_view::npos) break;
        out.append(text.substr(from, open - from));
        // The search starts after "<!--", so in "<!-->" the opener's own dashes cannot close it.
        const auto close = text.find("-->", open + 4);
        // An unclosed comment drops everything from its "<!--" onward.
        if (close == std::string_view::npos) return out;
        from = close + 3;
    }
    out.append(text.substr(from));
    return out;
}

ProjectFile read_project_file(std::string_view original, std::string_view path) {
    const std::string uncommented = without_xml_comments(original);
    const std::string_view text = uncommented;
    ProjectFile project;
    if (const auto ns = project_element_text(text, "RootNamespace")) {
        project.root_namespace = std::string(*ns);
    } else {
        project.root_namespace = project_file_stem(path);
    }

    for_each_start_tag(text, kProjectReferenceOpen, [&](std::size_t, std::string_view tag) {
        if (const auto include = project_attribute_value(tag, "Include")) {
            // Backslashes become '/' because resolve_project_reference splits the project path on
            // '/' and joins with '/'.
            project.project_references.push_back(replace_char(*include, '\\', '/'));
        }
    });

    for_each_start_tag(text, kPackageReferenceOpen, [&](std::size_t at, std::string_view tag) {
        const auto package = project_attribute_value(tag, "Include");
        // A PackageReference without an Include value, or with an empty one, is not recorded at
        // all.
        if (!package || package->empty()) return;
        std::string version;
        if (const auto attr = project_attribute_value(tag, "Version"); attr && !attr->empty()) {
            version = std::string(*attr);
        } else if (!tag.ends_with("/>")) {
            // A self-closing element has no body: a later element's nested
            // Version is not its own.
            const auto close = text.find(kPackageReferenceClose, at);
            // Only a close tag after the start tag bounds the body, so the nested Version search
            // cannot look before the element.
            const auto body_begin = at + tag.size();
            if (close != std::string_view::npos && close > body_begin) {
                if (const auto nested = project_element_text(text.substr(body_begin, close - body_begin), "Version")) {
                    version = std::string(*nested);
                }
            }
        }
        // The version stays empty when neither the attribute nor a nested element supplied one.
        project.package_references.emplace_back(std::string(*package), std::move(version));
    });
    return project;
}

bool is_project_file_path(std::string_view path) {
    return path.ends_with(".csproj") || path.ends_with(".vbproj");
}

std::string resolve_project_reference(std::string_view project_path, std::string_view reference) {
    // An absolute reference ignores the project's directory.
    if (reference.starts_with('/')) return normalize_path(reference);
    const auto slash = project_path.find_last_of('/');
    // A project path without '/' has no directory, so the reference is used as written.
    if (slash == std::string_view::npos) return normalize_path(reference);
    // For src/App/App.csproj and ../Lib/Lib.csproj this builds src/App/../Lib/Lib.csproj and then
    // normalises it.
    std::string joined(project_path.substr(0, slash));
    joined.push_back('/');
    joined.append(reference);
    return normalize_path(joined);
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
        // A skipped file adds no namespace entry and no references.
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
