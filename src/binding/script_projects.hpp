#pragma once
// How script files name each other besides relative paths, as the build sees
// it: a tsconfig.json's (or jsconfig.json's) `paths` and `baseUrl`, followed
// through `extends`, and the tree's own packages by the name in their
// package.json (what workspaces link), entered through `exports`, `types`,
// `module` or `main`. Both files are read as TypeScript reads them: comments
// allowed.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/source_tree.hpp"
#include "util/strings.hpp"

namespace vantrell {

// What one tsconfig.json says about module names; paths are the tree's,
// normalised.
struct ScriptConfig {
    std::string dir;                   // the folder holding the file
    std::vector<std::string> extends;  // as written
    std::optional<std::string> base_url;
    // `paths` patterns with their targets, in the file's order; empty when the
    // file sets none.
    std::vector<std::pair<std::string, std::vector<std::string>>> paths;
    bool has_paths = false;
};

// What one package.json says about its entry points.
struct ScriptPackage {
    std::string dir;
    std::string name;
    // Subpath ("." or "./x", possibly with one "*") to the target the
    // conditions prefer, as written in `exports`.
    std::vector<std::pair<std::string, std::string>> exports;
    std::vector<std::string> entries;  // `types`, `typings`, `module`, `main`, in that order
};

// Readers of the files' text; `path` is the file's own path in the tree.
// Anything they cannot read (not JSON, not UTF-8, the wrong shape) is left out.
ScriptConfig read_script_config(std::string_view text, std::string_view path);
ScriptPackage read_script_package(std::string_view text, std::string_view path);

class ScriptProjects {
public:
    // Reads every tsconfig.json, jsconfig.json and package.json among `file_paths`.
    ScriptProjects(std::span<const std::string_view> file_paths, const RepoFileReader& read);
    ~ScriptProjects();
    ScriptProjects(const ScriptProjects&) = delete;
    ScriptProjects& operator=(const ScriptProjects&) = delete;

    // The paths a non-relative specifier written in `importer` may stand for,
    // most likely first: each a file, or a stem to which the usual extensions
    // and index files are added.
    std::vector<std::string> candidates(std::string_view importer, std::string_view specifier);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrell
