// A compilation database's reader on arbitrary bytes: every entry it gives
// is a file of the tree, with include folders that are normalised paths of
// the tree; the command-line splitter never gives more words than bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "languages/compile_commands.hpp"
#include "util/fs.hpp"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string_view> tree = {"src/main.c", "include/a.h", "a.c"};
    for (const auto& command : read_compile_commands(text, tree)) {
        fuzz::check(std::find(tree.begin(), tree.end(), command.file) != tree.end(), "an entry is a tree file",
                    command.file);
        for (const auto& dir : command.include_dirs) {
            fuzz::check(!dir.starts_with('/') && normalize_path(dir) == dir, "an include folder is a tree path", dir);
        }
    }
    fuzz::check(split_command(text).size() <= size, "no more words than bytes");
    return 0;
}
