#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "languages/language.hpp"
#include "languages/ts_memory.hpp"
#include "languages/tree_util.hpp"

namespace vantrell {
namespace {

std::size_t count_nodes(const TSTree* tree) {
    std::size_t n = 0;
    walk_tree(ts_tree_root_node(tree), [&](TSNode, std::uint32_t) {
        ++n;
        return true;
    });
    return n;
}

TEST(TreeSitterMemory, ChunksGoBackOnceNothingIsAlive) {
    std::string source;
    for (int i = 0; i < 2000; ++i) source += "def f" + std::to_string(i) + "(a, b):\n    return g(a, [b, {1: 2}])\n";
    {
        SourceParser parser;
        for (int round = 0; round < 3; ++round) {
            const TreePtr tree = parser.parse(tree_sitter_python(), source);
            ASSERT_TRUE(tree);
            EXPECT_GT(count_nodes(tree.get()), 20000u);
        }
    }
    EXPECT_EQ(tree_sitter_memory_reserved(), 0u);
}

TEST(TreeSitterMemory, TreeOutlivingItsParserStaysUsable) {
    const std::string source = "class A:\n    def m(self):\n        return [x * 2 for x in range(10)]\n";
    TreePtr tree;
    {
        SourceParser parser;
        tree = parser.parse(tree_sitter_python(), source);
    }
    ASSERT_TRUE(tree);
    // A second parser comes and goes while the tree is alive: nothing may be trimmed under it.
    {
        SourceParser other;
        const TreePtr t2 = other.parse(tree_sitter_typescript(), "const x = (a: number) => a + 1;");
        ASSERT_TRUE(t2);
    }
    EXPECT_GT(count_nodes(tree.get()), 20u);
    EXPECT_EQ(std::string(ts_node_type(ts_tree_root_node(tree.get()))), "module");
    const TSNode first = ts_node_named_child(ts_tree_root_node(tree.get()), 0);
    EXPECT_EQ(std::string(ts_node_type(first)), "class_definition");
}

// A tree parsed on one thread and freed on another: its blocks go back to the
// pool they came from, so both threads hand all their chunks back, and neither
// trims memory that is still in use.
TEST(TreeSitterMemory, BlocksFreedOnAnotherThreadGoBackToTheirPool) {
    const std::string source = "def f(a):\n    return [g(x) for x in a]\n" + std::string(2000, '\n');
    TreePtr handed;
    std::size_t parser_thread_left = 1;
    std::size_t freeing_thread_left = 1;
    std::size_t freeing_thread_nodes = 0;
    std::thread parser_thread([&] {
        {
            SourceParser parser;
            for (int i = 0; i < 20; ++i) handed = parser.parse(tree_sitter_python(), source + "x = 1\n");
            std::thread freeing_thread([&] {
                {
                    SourceParser own;
                    const TreePtr mine = own.parse(tree_sitter_typescript(), "const x = (a: number) => a + 1;");
                    handed.reset();
                    // Trims this thread's pool while its own tree is alive: the
                    // foreign blocks must not have made it look empty.
                    release_tree_sitter_memory();
                    freeing_thread_nodes = count_nodes(mine.get());
                }
                freeing_thread_left = tree_sitter_memory_reserved();
            });
            freeing_thread.join();
        }
        parser_thread_left = tree_sitter_memory_reserved();
    });
    parser_thread.join();
    EXPECT_GT(freeing_thread_nodes, 5u);
    EXPECT_EQ(parser_thread_left, 0u);
    EXPECT_EQ(freeing_thread_left, 0u);
}

}  // namespace
}  // namespace vantrell
