/*
 * Tests two functions. One reads a compile-commands JSON database against a fixed list of tree
 * paths and returns the include folders for each entry whose file is in that list, made relative
 * to the tree's root. The other splits a command string into words as a shell would. Input that is
 * not a JSON array, or is broken JSON, gives an empty list rather than an error.
 */
#include "languages/compile_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vantrell {
namespace {

// Relative paths that make up the tree. An entry's file must match one of these to be reported.
const std::vector<std::string_view> kTree = {"src/main.c", "src/util/io.c", "include/app.h", "third/zlib/zlib.h",
                                             "main.c"};

struct Case {
    const char* name;
    const char* json;
    std::vector<CompileCommand> want;
};

TEST(CompileCommands, IncludeFoldersOfEachFileInTheTree) {
    // In the first case, -isystem /usr/include lies outside /home/me/app and is dropped. In the
    // third case, -I/w is above the root /w/app and is dropped too, while /w/other/x.c gives no
    // entry at all.
    const Case cases[] = {
        {"arguments, joined and apart, relative to the entry's directory",
         R"([{"directory": "/home/me/app/build", "file": "/home/me/app/src/main.c",
              "arguments": ["cc", "-I../include", "-I", "/home/me/app/third/zlib", "-isystem", "/usr/include",
                            "-c", "../src/main.c"]}])",
         {{"src/main.c", {"include", "third/zlib"}}}},
        {"a command line with quotes and escapes",
         R"([{"directory": "/w/app", "file": "src/util/io.c",
              "command": "cc -DNAME=\"x y\" -iquote 'include' -I\"third/zlib\" -c src/util/io.c"}])",
         {{"src/util/io.c", {"include", "third/zlib"}}}},
        {"the root found once serves every entry; files outside the tree are passed over",
         R"([{"directory": "/w/app", "file": "/w/app/src/main.c", "arguments": ["cc"]},
             {"directory": "/w/app", "file": "/w/other/x.c", "arguments": ["cc", "-I/w/app/include"]},
             {"directory": "/w/app", "file": "/w/app/main.c", "arguments": ["cc", "-I/w/app/include", "-I/w"]}])",
         {{"src/main.c", {}}, {"main.c", {"include"}}}},
        {"not a database", R"({"file": "src/main.c"})", {}},
        {"broken JSON", R"([{"directory": "/w", "file": )", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_compile_commands(c.json, kTree), c.want) << c.name;
    }
}

TEST(CompileCommands, CommandLinesSplitAsAShellReadsThem) {
    // Runs of blanks and tabs separate words, quotes and backslashes group and escape, and ''
    // stays an empty word.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"cc  -c\tx.c", {"cc", "-c", "x.c"}},
        {R"(cc "-DA=\"b c\"" 'd e' f\ g)", {"cc", R"(-DA="b c")", "d e", "f g"}},
        {"cc ''", {"cc", ""}},
        {"", {}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(split_command(line), words) << line;
}

}  // namespace
}  // namespace vantrell
