// The VB.NET grammar on hostile input: every input must come back as a tree
// that covers it, without the parser stalling or anyone recursing over depth.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::repeated;

// Wraps a statement body in a module and a Sub so the grammar sees it where a statement may stand;
// the body sits on its own lines between "Sub Main()" and "End Sub", and the text always ends with
// a newline.
std::string in_method(std::string_view body) {
    return "Module M\nSub Main()\n" + std::string(body) + "\nEnd Sub\nEnd Module\n";
}

// What one parse gave; when parse_snippet returns no tree, parsed stays false and the other fields
// keep their defaults.
struct Outcome {
    bool parsed = false;
    bool covers_input = false;
    bool has_error = false;
    std::uint64_t nodes = 0;
};

Outcome parse_vbnet(const std::string& source) {
    Outcome out;
    const TreePtr tree = testing::parse_snippet(tree_sitter_vbnet(), source);
    if (!tree) return out;
    out.parsed = true;
    const TSNode root = ts_tree_root_node(tree.get());
    // The root must start at byte 0 and may end one byte short of the source's end, which leaves
    // room for the trailing newline that in_method adds; for a 40-byte source the root must end at
    // byte 39 or later.
    out.covers_input = ts_node_start_byte(root) == 0 && ts_node_end_byte(root) >= source.size() - 1;
    out.has_error = ts_node_has_error(root);
    // Counts every node the walk hands to the callback; the callback returns true for each one.
    walk_tree(root, [&](TSNode, std::uint32_t) {
        ++out.nodes;
        return true;
    });
    return out;
}

// Checks that the registry gives the "vb" extension a language whose grammar is this grammar, and
// that the grammar reports language version 14.
TEST(VbnetGrammar, IsTheVbLanguagesGrammar) {
    const LanguageRegistry registry;
    const auto* vb = registry.for_extension("vb");
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->grammar(), tree_sitter_vbnet());
    EXPECT_EQ(ts_language_version(tree_sitter_vbnet()), 14u);
}

TEST(VbnetGrammar, HostileInputStillGivesATree) {
    // A fixed seed makes the random case the same bytes on every run; 1 << 18 is 262,144 bytes,
    // each taken from the low 8 bits of one generator output.
    std::mt19937 random(12345);
    std::string random_bytes(1 << 18, '\0');
    for (char& c : random_bytes) c = static_cast<char>(random() & 0xFF);

    struct Case {
        std::string name;
        std::string source;
        bool valid;
    };
    // A case is marked valid only when its source is well-formed VB.NET; the unclosed,
    // unterminated and random cases only have to give a tree that covers them.
    const std::vector<Case> cases = {
        {"100,000 nested parentheses",
         in_method("x = " + repeated("(", 100000) + "1" + repeated(")", 100000)), true},
        {"200,000 unclosed parentheses", in_method("x = " + repeated("(", 200000)), false},
        {"200,000 unclosed brackets", in_method("x = " + repeated("[", 200000)), false},
        {"200,000 unclosed braces", in_method("x = " + repeated("{", 200000)), false},
        {"unclosed parentheses and brackets in turn", in_method("x = " + repeated("([", 20000)), false},
        {"unclosed brackets on many lines", repeated("[x\n", 20000), false},
        {"1 MB on a single line", in_method(repeated("x = a + b * c(1, 2) : ", 45000)), true},
        {"5,000 nested If and For blocks",
         in_method(repeated("If a Then\nFor i = 1 To 2\n", 5000) + repeated("Next\nEnd If\n", 5000)), true},
        {"50,000 unclosed If blocks", in_method(repeated("If a Then\n", 50000)), false},
        {"100,000 nested single-line lambdas", in_method("f = " + repeated("Function() ", 100000) + "1"), true},
        {"100,000 chained operators", in_method("x = " + repeated("1 + ", 100000) + "1"), true},
        {"an unterminated string of 1 MB", in_method("x = \"" + repeated("a", 1 << 20)), false},
        {"random bytes", random_bytes, false},
    };
    // Every case must give a tree that covers the input and has at least one node, but only valid
    // cases must be free of error nodes; each failure message carries the case name.
    for (const auto& c : cases) {
        const Outcome out = parse_vbnet(c.source);
        EXPECT_TRUE(out.parsed) << c.name;
        EXPECT_TRUE(out.covers_input) << c.name;
        EXPECT_GT(out.nodes, 0u) << c.name;
        if (c.valid) {
            EXPECT_FALSE(out.has_error) << c.name;
        }
    }
}

}  // namespace
}  // namespace vantrell
