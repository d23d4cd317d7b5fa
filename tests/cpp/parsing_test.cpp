/*
 * Runs the analysis phases on temporary repositories and checks the symbols the parsing phase
 * stores: their ids with class prefixes and counter suffixes, the by-name and in-file indexes,
 * symbol fields, Defines edges from file nodes, and which files are skipped. Parsed holds one
 * AnalysisState, and parse_repo fills it by running every phase up to parsing, so the structure
 * phase has created the file nodes before parsing runs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;

struct Parsed {
    AnalysisState state;
    // Lists symbol ids in the order the graph returns its symbols.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& s : state.graph.symbols()) out.emplace_back(s.id);
        return out;
    }
};

std::unique_ptr<Parsed> parse_repo(const TempRepo& repo) {
    auto p = std::make_unique<Parsed>();
    testing::run_phases_through(testing::config_for(repo), p->state, "parsing");
    return p;
}

// A repeated name in a file gets _1, _2 and so on; foo_1 then collides with the generated foo_1
// and becomes foo_1_1. The method Foo.bar is prefixed by its class and does not take part in the
// count for the top-level bar.
TEST(Parsing, IdsCarryParentsAndCounterSuffixes) {
    TempRepo repo({{"src/app.py",
                    "class Foo:\n    def bar(self): pass\n"
                    "def bar(): pass\n"
                    "def bar(): pass\n"
                    "def bar(): pass\n"
                    "def foo(): pass\n"
                    "def foo(): pass\n"
                    "def foo_1(): pass\n"}});
    const auto p = parse_repo(repo);
    EXPECT_EQ(p->ids(), (std::vector<std::string>{"src/app.py:Foo", "src/app.py:Foo.bar", "src/app.py:bar",
                                                  "src/app.py:bar_1", "src/app.py:bar_2", "src/app.py:foo",
                                                  "src/app.py:foo_1", "src/app.py:foo_1_1"}));
    // The in-file index keeps the last symbol of a name.
    EXPECT_EQ(*p->state.symbols.in_file("src/app.py", "bar"), "src/app.py:bar_2");
    // by_name holds all four bar symbols, the method first, each with its kind and language.
    const auto& bars = p->state.symbols.by_name("bar");
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].id, "src/app.py:Foo.bar");
    EXPECT_EQ(bars[0].kind, SymbolKind::Method);
    EXPECT_EQ(bars[1].kind, SymbolKind::Function);
    EXPECT_EQ(bars[1].language, std::optional<std::string_view>("Python"));
}

// Counters are per file, so run in a.py and run in b.py need no suffix; for the two bar methods in
// c.py, in_file keeps the last one.
TEST(Parsing, SameNameInTwoFilesNeedsNoSuffixAndMethodsOfTwoClasses) {
    TempRepo repo({{"a.py", "def run(): pass\n"},
                   {"b.py", "def run(): pass\n"},
                   {"c.py", "class A:\n    def bar(self): pass\nclass B:\n    def bar(self): pass\n"}});
    const auto p = parse_repo(repo);
    const auto ids = p->ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "a.py:run"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "b.py:run"), ids.end());
    EXPECT_EQ(*p->state.symbols.in_file("c.py", "bar"), "c.py:B.bar");
    EXPECT_EQ(p->state.symbols.by_name("run").size(), 2u);
}

// An underscore-led class name is still stored as Public and not exported, __init__ becomes a
// Constructor, and parent holds the class name rather than its id. The file node gets one Defines
// edge per symbol.
TEST(Parsing, SymbolNodesCarryRecordFieldsAndDefinesEdges) {
    TempRepo repo({{"pkg/mod.py", "class _Base:\n    def __init__(self): pass\n"}});
    const auto p = parse_repo(repo);
    const auto symbols = p->state.graph.symbols();
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0], (StoredSymbol{"pkg/mod.py:_Base", "_Base", SymbolKind::Class, "pkg/mod.py",
                                        Visibility::Public, std::nullopt, "Python", 1, false}));
    EXPECT_EQ(symbols[1].kind, SymbolKind::Constructor);
    EXPECT_EQ(symbols[1].parent, std::optional<std::string_view>("_Base"));
    const NodeId file = *p->state.graph.find("file:pkg/mod.py");
    std::size_t defines = 0;
    p->state.graph.for_each_out(file, [&](EdgeId, const auto& e) { defines += e.kind() == EdgeKind::Defines; });
    EXPECT_EQ(defines, 2u);
    // No extra file node: the structure phase made it.
    EXPECT_EQ(p->state.graph.count(NodeKind::File), 1u);
}

// gone.py is removed after the structure phase has listed it, so parsing must skip a file it can
// no longer read; README has no known extension and is skipped too.
TEST(Parsing, UnreadableAndUnknownFilesContributeNothing) {
    TempRepo repo({{"ok.py", "def f(): pass\n"}, {"gone.py", "def g(): pass\n"}, {"README", "def h(): pass\n"}});
    AnalysisState state;
    const auto config = testing::config_for(repo);
    run_structure_phase(config, state);
    std::filesystem::remove(repo.root() / "gone.py");
    run_parsing_phase(config, state);
    std::vector<std::string> ids;
    for (const auto& s : state.graph.symbols()) ids.emplace_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"ok.py:f"}));
}

// Extension matching is case-sensitive.
TEST(Parsing, ExtensionDecidesNotTheStoredLanguage) {
    // Main.PY has no registered extension: it is not parsed.
    TempRepo repo({{"Main.PY", "def f(): pass\n"}, {"lib.py", "def g(): pass\n"}});
    const auto p = parse_repo(repo);
    EXPECT_EQ(p->ids(), (std::vector<std::string>{"lib.py:g"}));
}

// Invalid bytes in the source do not stop the file from being parsed; ok is still found and stored
// first.
TEST(Parsing, InvalidUtf8SourceIsParsedAnyway) {
    TempRepo repo({{"x.py", "s = '\xff'\ndef ok(): pass\ndef caf\xe9(): pass\n"}});
    const auto p = parse_repo(repo);
    const auto ids = p->ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0], "x.py:ok");
}

}  // namespace
}  // namespace vantrell
