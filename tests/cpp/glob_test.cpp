// Glob patterns for exclusions: names and paths, sets, and the folder runs of "**".

#include <gtest/gtest.h>

#include <string>

#include "util/glob.hpp"

namespace vantrell {
namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool path_mode;
    bool matches;
};

TEST(Glob, Cases) {
    const Case cases[] = {
        {"*_test.go", "main_test.go", false, true},
        {"*_test.go", "main.go", false, false},
        {"*", "", false, true},
        {"?", "", false, false},
        {"a?c", "abc", false, true},
        {"a?c", "ac", false, false},
        {"*.[ch]", "x.c", false, true},
        {"*.[ch]", "x.o", false, false},
        {"[a-c]x", "bx", false, true},
        {"[!a-c]x", "bx", false, false},
        {"[^a-c]x", "dx", false, true},
        {"[]]", "]", false, true},
        {"[[]odd].go", "[odd].go", false, true},
        {"[unclosed", "[unclosed", false, true},
        {"**", "a/b", false, true},
        // A name pattern's star crosses nothing but the name it is given.
        {"*", "a/b", false, true},
        // Paths: one star stays in a folder, two span folders.
        {"src/*.py", "src/a.py", true, true},
        {"src/*.py", "src/sub/a.py", true, false},
        {"src/**", "src/sub/a.py", true, true},
        {"src/**", "src/", true, true},
        {"vendor/**", "vendorx/a", true, false},
        {"**/gen/*", "a/b/gen/x.go", true, true},
        {"**/gen/*", "gen/x.go", true, true},
        {"a/**/b", "a/b", true, true},
        {"a/**/b", "a/x/y/b", true, true},
        {"a/**/b", "a/xb", true, false},
        {"a/?", "a//", true, false},
        {"a/[/]", "a//", true, false},
        {"docs/*.md", "docs/a.md", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text, c.path_mode), c.matches)
            << c.pattern << " ~ " << c.text << (c.path_mode ? " (path)" : " (name)");
    }
}

TEST(Glob, PatternsAreToldFromNames) {
    EXPECT_TRUE(is_glob_pattern("*.go"));
    EXPECT_TRUE(is_glob_pattern("a?"));
    EXPECT_TRUE(is_glob_pattern("[x]"));
    EXPECT_FALSE(is_glob_pattern("vendor"));
    EXPECT_FALSE(is_glob_pattern("a/b"));
}

// Stars against a long text that never matches: the answer comes in time
// bounded by the two lengths, where backtracking would take exponential time.
TEST(Glob, ManyStarsStayPolynomial) {
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "*a";
    pattern += "b";
    EXPECT_FALSE(glob_match(pattern, std::string(5000, 'a'), false));
    const std::string path_pattern = "**/" + pattern;
    std::string path(2000, 'a');
    path.push_back('/');
    path.append(2000, 'a');
    EXPECT_FALSE(glob_match(path_pattern, path, true));
}

}  // namespace
}  // namespace vantrell
