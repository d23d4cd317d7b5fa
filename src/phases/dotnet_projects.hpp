#pragma once
// Reading C# and VB.NET project files, for the imports phase. They are scanned
// as text for a few literal tag and attribute spellings, not parsed as XML: the
// scanner never fails, and malformed content only makes the affected value
// absent. XML comments are taken out first (as XML reads them: a value with a
// comment inside it is the text around the comment), and an element that
// closes itself has no body.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "languages/dotnet_namespaces.hpp"
#include "util/source_tree.hpp"

namespace vantrell {

struct ProjectFile {
    // RootNamespace element, else the project file's stem.
    std::string root_namespace;
    // Include values of the ProjectReference elements, "\" turned into "/".
    std::vector<std::string> project_references;
    // (package, version) of the PackageReference elements, in file order.
    std::vector<std::pair<std::string, std::string>> package_references;
};

// Trimmed text between the first "<name>" and the first "</name>" after it;
// absent when either tag is missing or the trimmed text is empty.
std::optional<std::string_view> project_element_text(std::string_view text, std::string_view name);

// Value of name="..." (else name='...') inside a start tag. Matched as plain
// text, without a word boundary. Present and empty for two quotes in a row.
std::optional<std::string_view> project_attribute_value(std::string_view start_tag, std::string_view name);

// File name without its last extension; empty when the path has no file name.
std::string project_file_stem(std::string_view path);

// The text without its XML comments; an unclosed comment runs to the end.
std::string without_xml_comments(std::string_view text);

// Reads the project from its text without comments.
ProjectFile read_project_file(std::string_view text, std::string_view path);

// Whether a repository path names a project file (case-sensitive suffix).
bool is_project_file_path(std::string_view path);

// A project reference joined to the referencing project's directory and normalised.
std::string resolve_project_reference(std::string_view project_path, std::string_view reference);

// Reads every project file among the graph's File nodes (node order), adds its
// project and package references to the graph and returns the namespace map.
// Unreadable or non-UTF-8 project files are skipped.
ProjectNamespaceMap load_dotnet_projects(const RepoFileReader& read, KnowledgeGraph& graph);

}  // namespace vantrell
