// The walk over syntax trees reads tree-sitter's internal layout; it must visit
// exactly the nodes a tree cursor visits, at the same depths, in the same order.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

// kind, start byte, end byte, depth, start row, start column
using Visit = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

// Packs the node's type name, byte range, the given depth and its start row and column into one
// tuple, so two walks can be compared with one vector equality and any difference in kind, extent,
// depth or position fails the test.
Visit visit_of(TSNode n, std::uint32_t depth) {
    const TSPoint start = ts_node_start_point(n);
    return {ts_node_type(n), ts_node_start_byte(n), ts_node_end_byte(n), depth, start.row, start.column};
}

// With `inner_only`, the leaves below the root are left out.
std::vector<Visit> cursor_walk(TSNode root, bool inner_only = false) {
    std::vector<Visit> out;
    TSTreeCursor c = ts_tree_cursor_new(root);
    std::uint32_t depth = 0;
    // Iterative pre-order walk used as the reference: each node is recorded when the cursor
    // reaches it, then the cursor goes to a first child if there is one; otherwise it climbs until
    // some ancestor has a next sibling. Depth is counted by hand alongside these moves.
    for (;;) {
        const TSNode n = ts_tree_cursor_current_node(&c);
        // With inner_only a node is kept only if it has children, but the root at depth 0 is
        // always kept, even when it is itself a leaf.
        if (!inner_only || depth == 0 || ts_node_child_count(n) > 0) {
            out.push_back(visit_of(n, depth));
        }
        if (ts_tree_cursor_goto_first_child(&c)) {
            ++depth;
            continue;
        }
        // Climbing stops at depth 0, so the cursor never steps to a sibling of the root it was
        // created on. When a next sibling is found, the outer loop records it at the depth left
        // here.
        while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&c)) {
            ts_tree_cursor_goto_parent(&c);
            --depth;
        }
        // Depth 0 here means no ancestor had a further sibling, so the root's subtree is finished.
        // A root without children ends at once with a single visit.
        if (depth == 0) break;
    }
    ts_tree_cursor_delete(&c);
    return out;
}

// Runs the walk under test, recording each node from the enter callback and counting leave
// callbacks in `left`. The count is reset first so the caller can check that every entered node is
// also left exactly once.
std::vector<Visit> fast_walk(TSNode root, std::size_t& left, bool inner_only = false) {
    std::vector<Visit> out;
    left = 0;
    const auto enter = [&](TSNode n, std::uint32_t depth) {
        out.push_back(visit_of(n, depth));
        return true;
    };
    const auto leave = [&](TSNode, std::uint32_t) { ++left; };
    // walk_inner_nodes is held to the cursor walk with inner_only, so it must report the root plus
    // every node that has children.
    if (inner_only) {
        walk_inner_nodes(root, enter, leave);
    } else {
        walk_tree(root, enter, leave);
    }
    return out;
}

struct Sample {
    const char* extension;
    std::string source;
};

TEST(TreeWalk, VisitsWhatACursorVisitsWithOrWithoutTheLeaves) {
    const std::vector<Sample> samples = {
        {"py", "import os\n@dec\nclass A(B):\n    def f(self, *a, **k):\n        return [x for x in g(a) if x]\n"
               "x = lambda y: (y, {1: 2}, f'{y!r}')\n# comment\nif x:\n    pass\nelse:\n  f(\n"},
        {"ts", "import { a } from './a';\nexport class C<T> { private x: T; m(): void { new D(a.b?.(1)); } }\n"
               "type U = A | B;\nconst f = async <T,>(x: T) => `t${x}`;\nenum E { A = 1 }\n/* c */ let z = </div>;\n"},
        // Rows and columns across CRLF line ends, tabs, multi-byte text and a multi-line string.
        {"py", "s = '\xc3\xa9t\xc3\xa9'\r\nif a:\r\n\tb(\"\"\"x\ny\"\"\", c)\r\n\r\n  # \xe2\x82\xac\nd = 1\n"},
        {"tsx", "const v = <A b={c}>{d.map(e => <B key={e} />)}</A>;\n"},
        {"js", "function* g() { yield* h(); }\nclass K extends L { #p = 1; static { m(); } }\nx = /re/g.test(`a${b}`);\n"},
        {"rs", "use a::{b, c as d};\nimpl<T> S<T> { pub fn f(&self) -> u8 { m!(x); self.g().h::<u8>() } }\n"},
        {"go", "package p\nimport (\n f \"fmt\"\n)\nfunc (s *S) M() { go func() { f.Println(1) }() }\n"},
        {"java", "package p; import a.B; @A class C<T> implements I { C() { super(); } void m() { new D<>().e(); } }\n"},
        {"cs", "using A.B; namespace N { public record R(int X); class C : I { void M() => F(x?.Y); } }\n"},
        {"c", "#include <a.h>\n#if X\nint f(int a) { return g(a) + M(b); }\n#endif\nstruct s { int x; };\n"},
        {"cpp", "namespace n { template <class T> class C { void m() { std::cout << f<T>(); } }; }\n"},
        {"vb", "Imports System\nModule M\n    Sub Main()\n        Console.WriteLine(\"x\") ' c\n    End Sub\nEnd Module\n"},
    };
    const auto& registry = LanguageRegistry::shared();
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.extension);
        const LanguageSupport* language = registry.for_extension(sample.extension);
        ASSERT_NE(language, nullptr);
        const TSLanguage* grammar = language->grammar_for_extension(sample.extension);
        // A language may have no grammar for an extension it claims; such a sample is skipped
        // instead of failed.
        if (grammar == nullptr) continue;
        // Whole samples, and every prefix of them: broken code gives error and missing nodes.
        for (std::size_t cut = sample.source.size(); cut > 0; cut = cut > 7 ? cut - 7 : 0) {
            const std::string source = sample.source.substr(0, cut);
            const TreePtr tree = testing::parse_snippet(grammar, source);
            ASSERT_TRUE(tree);
            std::size_t left = 0;
            const auto fast = fast_walk(ts_tree_root_node(tree.get()), left);
            ASSERT_EQ(fast, cursor_walk(ts_tree_root_node(tree.get()))) << source;
            EXPECT_EQ(left, fast.size());
            const auto inner = fast_walk(ts_tree_root_node(tree.get()), left, true);
            ASSERT_EQ(inner, cursor_walk(ts_tree_root_node(tree.get()), true)) << source;
            EXPECT_EQ(left, inner.size());
        }
    }
}

TEST(TreeWalk, ChildrenAreThoseACursorVisitsOneLevelDown) {
    const std::string source = "def f(a, b=1, *c):\n    return g(a)[b](c)\n";
    const TreePtr tree = testing::parse_snippet(tree_sitter_python(), source);
    ASSERT_TRUE(tree);
    // The check runs at every node, leaves included, where both lists are empty.
    walk_tree(ts_tree_root_node(tree.get()), [&](TSNode node, std::uint32_t) {
        std::vector<std::string> fast;
        for_each_child(node, [&](TSNode c) { fast.emplace_back(ts_node_type(c)); });
        std::vector<std::string> by_index;
        for (std::uint32_t i = 0; i < ts_node_child_count(node); ++i) by_index.emplace_back(ts_node_type(ts_node_child(node, i)));
        EXPECT_EQ(fast, by_index) << ts_node_type(node);
        return true;
    });
}

TEST(TreeWalk, DeepNestingNeedsNoRecursion) {
    // 100000 nested parentheses; a walk that recursed once per level would need that many stack
    // frames.
    const std::string source = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n";
    const TreePtr tree = testing::parse_snippet(tree_sitter_python(), source);
    ASSERT_TRUE(tree);
    std::uint32_t deepest = 0;
    std::size_t left = 0;
    walk_tree(
        ts_tree_root_node(tree.get()),
        [&](TSNode, std::uint32_t depth) {
            deepest = std::max(deepest, depth);
            return true;
        },
        [&](TSNode, std::uint32_t) { ++left; });
    EXPECT_GT(deepest, 100000u);
    // The 200000 parenthesis tokens alone make this many nodes, so this count checks that the walk
    // left every one of them.
    EXPECT_GT(left, 200000u);
}

}  // namespace
}  // namespace vantrell
