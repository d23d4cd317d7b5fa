#pragma once
// The include folders a compilation database (compile_commands.json) gives
// the C and C++ files of a tree. The database names files and folders as the
// machine that wrote it saw them; they are mapped to the tree's own paths by
// the longest tail a database file shares with a file of the tree.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell {

struct CompileCommand {
    std::string file;                       // a path of the tree
    std::vector<std::string> include_dirs;  // paths of the tree, in the order the command gives them
    bool operator==(const CompileCommand&) const = default;
};

// Reads a database's text (JSON: an array of objects with "directory",
// "file" and "arguments" or "command"); `tree_files` are the tree's file
// paths. Entries it cannot read, or whose file is not in the tree, are
// passed over; folders outside the tree are dropped.
std::vector<CompileCommand> read_compile_commands(std::string_view text, std::span<const std::string_view> tree_files);

// The words of a shell command line: split at unquoted white space, with
// single quotes, double quotes and backslashes as a POSIX shell reads them.
std::vector<std::string> split_command(std::string_view command);

}  // namespace vantrell
