/*
 * Exercises KnowledgeGraph, where each node is found by a text key, keeps the first payload stored
 * under that key, and lists its edges newest first. The higher-level adders (add_symbol, add_call,
 * add_process, add_community, add_file_import and the reference adders) build on those keys. Some
 * create the nodes they need; others skip entries whose keys are unknown. The list views read the
 * edges back and strip key prefixes. The last tests check that each text is copied into the graph
 * once, shared between payloads and keys, and that every view of an empty graph is empty.
 */
#include "graph/knowledge_graph.hpp"

#include <gtest/gtest.h>

namespace vantrell {
namespace {

StoredSymbol sym(std::string_view id, std::string_view file = "a.py") {
    return StoredSymbol{id, id, SymbolKind::Function, file, Visibility::Public, std::nullopt, "Python", 1, true};
}

// The second call uses the key add_file produced ("file:" plus the path). It gets the same id back
// with no new node, and the FileEntry survives although a FolderEntry payload was passed.
TEST(KnowledgeGraph, ExistingKeyKeepsItsPayloadEvenForAnotherKind) {
    KnowledgeGraph g;
    const NodeId a = g.add_file(FileEntry{"a.py", std::string("Python"), 10, 2});
    const NodeId again = g.get_or_add_node("file:a.py", FolderEntry{"x", 3});
    EXPECT_EQ(a, again);
    EXPECT_EQ(g.node_count(), 1u);
    ASSERT_NE(g.file(a), nullptr);
    EXPECT_EQ(g.file(a)->size, 10u);
    EXPECT_EQ(g.node_key(a), "file:a.py");
}

// Edges e0, e1, e2 are added in that order, so a's out-list reads e2, e1, e0. The self loop e1 is
// both an out-edge and an in-edge of a, and it is the only in-edge of a.
TEST(KnowledgeGraph, EdgeListsRunNewestFirstAndSelfLoopsAppearInBoth) {
    KnowledgeGraph g;
    const NodeId a = g.get_or_add_node("a", sym("a"));
    const NodeId b = g.get_or_add_node("b", sym("b"));
    const EdgeId e0 = g.add_edge(a, b, CallEdge{CallReason::ImportResolved, 0.5, 1});
    const EdgeId e1 = g.add_edge(a, a, CallEdge{CallReason::SameFile, 0.5, 2});
    const EdgeId e2 = g.add_edge(a, b, CallEdge{CallReason::FuzzyUnique, 0.5, 3});
    std::vector<EdgeId> out, in_a;
    g.for_each_out(a, [&](EdgeId e, const auto&) { out.push_back(e); });
    g.for_each_in(a, [&](EdgeId e, const auto&) { in_a.push_back(e); });
    EXPECT_EQ(out, (std::vector<EdgeId>{e2, e1, e0}));
    EXPECT_EQ(in_a, (std::vector<EdgeId>{e1}));
    const auto from = g.calls_from("a");
    ASSERT_EQ(from.size(), 3u);
    EXPECT_EQ(from[0].second.line, 3u);
    EXPECT_EQ(from[1].first, "a");
    EXPECT_TRUE(g.calls_from("missing").empty());
    EXPECT_TRUE(g.calls_to("missing").empty());
    EXPECT_EQ(g.calls_to("b").size(), 2u);
}

// A call naming an unknown key at either end is dropped without a node being created. Two
// identical calls stay as two edges, and list_calls reports both as equal entries.
TEST(KnowledgeGraph, AddCallSkipsUnknownKeysAndKeepsParallelEdges) {
    KnowledgeGraph g;
    g.add_symbol(sym("a.py:f"));
    g.add_symbol(sym("a.py:g"));
    g.add_call("a.py:f", "nope", CallEdge{CallReason::ImportResolved, 0.9, 1});
    g.add_call("nope", "a.py:g", CallEdge{CallReason::ImportResolved, 0.9, 1});
    EXPECT_TRUE(g.list_calls().empty());
    g.add_call("a.py:f", "a.py:g", CallEdge{CallReason::ImportResolved, 0.9, 1});
    g.add_call("a.py:f", "a.py:g", CallEdge{CallReason::ImportResolved, 0.9, 1});
    const auto calls = g.list_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(calls[0].from, "a.py:f");
    EXPECT_EQ(calls[0].to, "a.py:g");
}

// No file was added, so add_symbol makes "file:x.py" itself, taking the symbol's language and zero
// lines. Its Defines edge to the symbol is the graph's only edge, id 0.
TEST(KnowledgeGraph, AddSymbolCreatesMissingFileAndDefinesEdge) {
    KnowledgeGraph g;
    g.add_symbol(sym("x.py:f", "x.py"));
    const auto file = g.find("file:x.py");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(g.file(*file)->language, std::optional<std::string_view>("Python"));
    EXPECT_EQ(g.file(*file)->lines, 0u);
    EXPECT_EQ(g.edge_count(), 1u);
    EXPECT_EQ(g.edge(0).kind(), EdgeKind::Defines);
}

// "x" is not a node, so it gets no HasStep edge, but "b" still records position 2, its index in
// the given list. The out-list is newest first, hence 2 before 0, while list_processes gives the
// known steps in step order.
TEST(KnowledgeGraph, ProcessStepsKeepPositionsAcrossSkippedSteps) {
    KnowledgeGraph g;
    g.add_symbol(sym("a"));
    g.add_symbol(sym("b"));
    g.add_process(ProcessEntry{"process_0", "a", "b", {"a", "x", "b"}, "intra_community", 0.5});
    std::vector<std::uint64_t> positions;
    g.for_each_out(*g.find("process_0"), [&](EdgeId, const auto& e) {
        positions.push_back(std::get<HasStepEdge>(e.payload).position);
    });
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{2, 0}));
    const auto processes = g.list_processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].steps, (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(processes[0].process_type, "intra_community");
}

// The unknown "missing" gets no member edge. Members come back in reverse of the order given,
// since the edges are read newest first.
TEST(KnowledgeGraph, CommunityMembersListNewestFirst) {
    KnowledgeGraph g;
    for (const char* id : {"a", "b", "c"}) g.add_symbol(sym(id));
    g.add_community(CommunityEntry{"community_0", "lbl", {"a", "b", "missing", "c"}, "Python", 1.0});
    const auto communities = g.list_communities();
    ASSERT_EQ(communities.size(), 1u);
    EXPECT_EQ(communities[0].members, (std::vector<std::string_view>{"c", "b", "a"}));
    EXPECT_EQ(communities[0].label, "lbl");
}

// The import target b.ts had no node, so one is made with no language and zero size and lines.
// files() lists it after a.ts.
TEST(KnowledgeGraph, ImportOfUnknownFileCreatesBareFileNode) {
    KnowledgeGraph g;
    g.add_file(FileEntry{"a.ts", std::string("TypeScript"), 5, 1});
    g.add_file_import(FileImport{"a.ts", "b.ts", "import x from './b'"});
    const auto files = g.files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], (FileEntry{"b.ts", std::nullopt, 0, 0}));
    EXPECT_EQ(g.list_file_imports(), (std::vector<FileImport>{{"a.ts", "b.ts", "import x from './b'"}}));
}

// The project reference makes a Project node for each end, and the package reference adds one
// Package node. The list views give back the bare paths and names without their key prefixes.
TEST(KnowledgeGraph, ReferencesStripTheirKeyPrefixes) {
    KnowledgeGraph g;
    g.add_project_reference(ProjectRef{"src/Web/Web.csproj", "src/Core/Core.csproj", "ProjectReference"});
    g.add_package_reference(PackageRef{"src/Web/Web.csproj", "Newtonsoft.Json", "13.0.1"});
    EXPECT_EQ(g.list_project_references(),
              (std::vector<ProjectRef>{{"src/Web/Web.csproj", "src/Core/Core.csproj", "ProjectReference"}}));
    EXPECT_EQ(g.list_package_references(),
              (std::vector<PackageRef>{{"src/Web/Web.csproj", "Newtonsoft.Json", "13.0.1"}}));
    EXPECT_EQ(g.count(NodeKind::Project), 2u);
    EXPECT_EQ(g.count(NodeKind::Package), 1u);
}

// The sources live in an inner scope and are overwritten after add_file, so matching values
// afterwards show the graph kept its own copies.
TEST(KnowledgeGraph, TextsAreStoredOnceAndOutliveTheirSources) {
    KnowledgeGraph g;
    {
        std::string path = "src/app.py";
        std::string language = "Python";
        g.add_file(FileEntry{path, language, 10, 2});
        path.assign(path.size(), '#');  // the graph must have taken its own copies
        language.clear();
    }
    const std::string id = "src/app.py:main";
    const std::string name = "main";
    const NodeId s1 = g.add_symbol(StoredSymbol{id, name, SymbolKind::Function, "src/app.py", Visibility::Public,
                                                std::nullopt, "Python", 3, true});
    const NodeId s2 = g.add_symbol(StoredSymbol{"src/app.py:main_1", "main", SymbolKind::Function, "src/app.py",
                                                Visibility::Public, std::nullopt, "Python", 9, true});
    const FileEntry& file = *g.file(*g.find("file:src/app.py"));
    EXPECT_EQ(file, (FileEntry{"src/app.py", "Python", 10, 2}));
    const StoredSymbol& a = *g.symbol(s1);
    const StoredSymbol& b = *g.symbol(s2);
    // One copy of each text: the file's path (shared with its node key), the
    // name, the language; each id is its node's key.
    EXPECT_EQ(a.file.data(), file.path.data());
    // substr(5) skips the five-character "file:" prefix; the rest of the key sits at the same
    // address as the file's path.
    EXPECT_EQ(g.node_key(*g.find("file:src/app.py")).substr(5).data(), file.path.data());
    EXPECT_EQ(a.name.data(), b.name.data());
    EXPECT_EQ(a.language->data(), file.language->data());
    EXPECT_EQ(a.id.data(), g.node_key(s1).data());
}

// Every list view of a graph with no nodes must come back empty rather than fail.
TEST(KnowledgeGraph, EmptyGraphGivesEmptyViews) {
    KnowledgeGraph g;
    EXPECT_TRUE(g.list_calls().empty());
    EXPECT_TRUE(g.list_file_imports().empty());
    EXPECT_TRUE(g.list_project_references().empty());
    EXPECT_TRUE(g.list_package_references().empty());
    EXPECT_TRUE(g.list_communities().empty());
    EXPECT_TRUE(g.list_processes().empty());
    EXPECT_TRUE(g.files().empty());
    EXPECT_TRUE(g.symbols().empty());
}

}  // namespace
}  // namespace vantrell
