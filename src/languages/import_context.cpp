/*
 * Builds the tables the imports phase shares and answers the C# and VB.NET namespace lookup for
 * import rules. build_import_tables makes three passes over the paths in their given order. The
 * first records every path, the second takes the module line of the first usable go.mod, and the
 * third groups .go files by directory (only once a module is known) and .java files by file name.
 * The namespace lookup falls back from the namespace index to the symbol index to a project's
 * first source file that has symbols, and caches that last search for each directory.
 */
#include "languages/import_context.hpp"

#include "util/fs.hpp"
#include "util/text.hpp"

namespace vantrell {

// Example: dir "a/b" and rest "c.go" give "a/b/c.go", while an empty dir gives "c.go", so files at
// the root get no leading slash.
std::string join_dir(std::string_view dir, std::string_view rest) {
    std::string out;
    out.reserve(dir.size() + 1 + rest.size());
    if (!dir.empty()) {
        out.append(dir);
        out.push_back('/');
    }
    out.append(rest);
    return out;
}

std::optional<std::string> go_module_path_of(std::string_view text) {
    std::size_t start = 0;
    // The bound includes text.size() so that a last line without a newline is still read; after a
    // trailing newline one empty line is scanned and start then passes the end.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        // Seven is the length of "module ", so the remaining text is trimmed and returned as the
        // module path.
        if (line.starts_with("module ")) return std::string(trim(line.substr(7)));
        start = end + 1;
    }
    return std::nullopt;
}

ImportTables build_import_tables(const RepoFileReader& read, std::span<const std::string_view> file_paths) {
    ImportTables tables;
    tables.known_files.reserve(file_paths.size());
    for (const auto path : file_paths) tables.known_files.insert(path);

    // Choices between several candidates (which go.mod names the module, the
    // order of a package's files, which same-named Java file comes first) follow
    // the file order, as everything else in a document does.
    for (const auto path : file_paths) {
        if (file_name_of(path) != "go.mod") continue;
        const auto text = read(path);
        // A go.mod that cannot be read, is not valid UTF-8 or has no module line is passed over,
        // so the next one in path order can still supply the module.
        if (!text || !is_valid_utf8(*text)) continue;
        if (auto module = go_module_path_of(*text)) {
            tables.go_module_path = std::move(module);
            break;
        }
    }
    for (const auto path : file_paths) {
        if (tables.go_module_path && path.ends_with(".go")) tables.go_package_files[parent_dir(path)].push_back(path);
        if (path.ends_with(".java")) tables.java_files_by_name[file_name_of(path)].push_back(path);
    }
    return tables;
}

void ImportContext::add_namespace_targets(std::string_view name, std::vector<std::string_view>& targets) {
    if (const auto it = namespaces_.files_by_namespace.find(name); it != namespaces_.files_by_namespace.end()) {
        targets.insert(targets.end(), it->second.begin(), it->second.end());
        return;
    }
    if (const auto& entries = symbols_.by_name(name); !entries.empty()) {
        targets.push_back(entries.front().file);
        return;
    }
    const auto project = projects_.lookup(name);
    if (!project) return;
    if (const auto file = first_source_file_under(parent_dir(*project))) targets.push_back(*file);
}

std::optional<std::string_view> ImportContext::first_source_file_under(std::string_view project_dir) {
    auto it = project_fallback_.find(project_dir);
    if (it == project_fallback_.end()) {
        std::optional<std::string_view> found;
        // Scans in path order for the first .cs or .vb file under the directory with at least one
        // symbol; a miss is cached as an empty optional, so each directory is searched only once.
        for (const auto path : file_paths_) {
            if (path.size() <= 2 || !(path.ends_with(".cs") || path.ends_with(".vb"))) continue;
            if (!path.starts_with(project_dir)) continue;
            const FileSymbolIds* symbols = symbols_.ids_by_file.find(path);
            if (symbols == nullptr || symbols->size() == 0) continue;
            found = path;
            break;
        }
        it = project_fallback_.emplace(std::string(project_dir), found).first;
    }
    return it->second;
}

}  // namespace vantrell
