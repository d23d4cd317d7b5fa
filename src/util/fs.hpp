#pragma once
// Whole-file reads and repository path joins.
//
// util/ knows nothing of the analysis: paths, text, hashing tables, memory,
// the ordered worker pool and the one place that lists and opens files
// (source_tree). Its pieces read only what they are handed, except
// source_tree and fs, which read the file system, and include nothing above.

#include <optional>
#include <string>
#include <string_view>

namespace vantrell {

// Reads a file whole. Absent on any failure (missing, unreadable, a directory).
std::optional<std::string> read_file(const std::string& path);

// Joins the repository root and a repository-relative path: one "/" is inserted
// when the root is not empty and does not end in "/"; a path that begins with
// "/" replaces the root.
std::string join_repo_path(std::string_view root, std::string_view relative);

// The extension of a path's file name: the text after the last "." of the last
// component. Empty when the name has no ".", or its only "." is the first character.
std::string_view extension_of(std::string_view path);

// Text after the last "/" (the whole path when there is none).
std::string_view file_name_of(std::string_view path);

// The last component of a path that may end in "/" ("" for the file-system root).
std::string_view last_component(std::string_view path);

// Text before the last "/", or "" when there is none.
std::string_view parent_dir(std::string_view path);

// Path normalisation used by import resolution and project references:
// "\" to "/", empty and "." components dropped (a leading "/" kept once), ".."
// removes the previous component or is dropped when there is none.
std::string normalize_path(std::string_view path);

}  // namespace vantrell
