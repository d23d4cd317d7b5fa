// Call resolution: the resolver over hand-made graphs and indexes, and the phase
// over small repositories on disk.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "phases/calls.hpp"
#include "phases/phases.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

// A graph and index filled the way the parsing and imports phases fill them.
struct World {
    // Holds the knowledge graph and the symbol index side by side: sym writes both, import writes
    // only the graph, and resolve reads both.
    AnalysisState state;

    World& sym(const std::string& id, const std::string& name, const std::string& file,
               const std::string& kind = "Function", std::optional<std::string> parent = std::nullopt) {
        StoredSymbol s;
        s.id = id;
        s.name = name;
        s.kind = testing::kind_named(kind);
        s.file = file;
        s.visibility = Visibility::Public;
        s.parent = parent;
        s.language = "Python";
        s.line = 1;
        testing::add_indexed_symbol(state, s);
        return *this;
    }
    // Adds one import edge per call, so a repeated import becomes a second edge rather than being
    // merged.
    World& import(const std::string& from, const std::string& to) {
        const std::string statement = "import " + to;
        state.graph.add_file_import(FileImport{from, to, statement});
        return *this;
    }

    // Rebuilds the per-file import lists and a fresh resolver on every call, so symbols or imports
    // added after an earlier resolve are still seen. The default line of 7 is the one expect_call
    // checks, so pass another line only when expect_call is not used on the result.
    std::optional<ResolvedCall> resolve(const std::string& file, const std::string& caller, const std::string& callee,
                                        std::uint64_t line = 7) {
        const ImportsByFile imports = build_imports_by_file(state.graph);
        const CallResolver resolver(state.graph, state.symbols, imports);
        return resolver.resolve(CallSiteRecord{file, caller, callee, std::nullopt, line});
    }
};

// Describes one resolved call: the tier letter, the reason name and the exact confidence. The
// pairs used below are A import-resolved 0.9, A impl-resolved 0.85, B same-file 0.85, C
// fuzzy-unique 0.5 and C fuzzy-ambiguous 0.3.
struct Expected {
    std::string caller;
    std::string target;
    std::string tier;
    std::string reason;
    double confidence;
};

// ASSERT_TRUE returns from this helper on failure, so the dereferences below never run on an empty
// result. The line is checked against World::resolve's default of 7.
void expect_call(const std::optional<ResolvedCall>& got, const Expected& want) {
    ASSERT_TRUE(got.has_value()) << "expected an edge to " << want.target;
    EXPECT_EQ(got->caller, want.caller);
    EXPECT_EQ(got->target, want.target);
    EXPECT_EQ(got->edge.tier(), want.tier);
    EXPECT_EQ(reason_name(got->edge.reason), want.reason);
    EXPECT_EQ(got->edge.confidence, want.confidence);  // exact: the literals are fixed
    EXPECT_EQ(got->edge.line, 7u);
}

// The interface IRunner with its member Run in svc.py, an implementation in
// worker.py, and a caller main in main.py that imports only svc.py.
World runner_world() {
    World w;
    w.sym("svc.py:IRunner", "IRunner", "svc.py", "Interface")
        .sym("svc.py:IRunner.Run", "Run", "svc.py", "Method", "IRunner")
        .sym("worker.py:Worker", "Worker", "worker.py", "Class")
        .sym("worker.py:Worker.Run", "Run", "worker.py", "Method", "Worker")
        .sym("main.py:main", "main", "main.py")
        .import("main.py", "svc.py");
    return w;
}

TEST(CallResolver, ImportedNamesakeBeatsSameFile) {
    World w;
    w.sym("a.py:main", "main", "a.py").sym("a.py:helper", "helper", "a.py").sym("b.py:helper", "helper", "b.py");
    w.import("a.py", "b.py");
    // a.py has its own helper, but the import step runs before the same-file step, so b.py's
    // helper wins at tier A.
    expect_call(w.resolve("a.py", "main", "helper"), {"a.py:main", "b.py:helper", "A", "import-resolved", 0.9});
}

TEST(CallResolver, FirstImportedFileWins) {
    World w;
    w.sym("a.py:main", "main", "a.py").sym("b.py:helper", "helper", "b.py").sym("c.py:helper", "helper", "c.py");
    // x.py holds no helper and is passed over. c.py is imported before b.py, so c.py wins: the
    // walk follows edge order, not file names.
    w.import("a.py", "x.py").import("a.py", "c.py").import("a.py", "b.py");
    expect_call(w.resolve("a.py", "main", "helper"), {"a.py:main", "c.py:helper", "A", "import-resolved", 0.9});
}

TEST(CallResolver, LastNamesakeOfAnImportedFileWinsWithFewOrManyNamesakes) {
    // With 0 and with 12 extra helpers in files nobody imports, registered between b.py's two
    // helpers, the answer stays b.py's later helper_1. c.py loses because it is imported after
    // b.py.
    for (const int elsewhere : {0, 12}) {
        World w;
        w.sym("a.py:main", "main", "a.py").sym("b.py:helper", "helper", "b.py");
        for (int i = 0; i < elsewhere; ++i) {
            const std::string file = "x" + std::to_string(i) + ".py";
            w.sym(file + ":helper", "helper", file);
        }
        w.sym("b.py:helper_1", "helper", "b.py").sym("c.py:helper", "helper", "c.py");
        w.import("a.py", "x.py").import("a.py", "b.py").import("a.py", "c.py");
        expect_call(w.resolve("a.py", "main", "helper"), {"a.py:main", "b.py:helper_1", "A", "import-resolved", 0.9});
    }
}

TEST(CallResolver, InterfaceMemberResolvesToImplementation) {
    // svc.py's Run is a member of the interface IRunner, so the resolver seeks an implementation
    // instead. worker.py is not imported, so Worker.Run is found by name, with the interface's own
    // file skipped.
    World w = runner_world();
    expect_call(w.resolve("main.py", "main", "Run"),
                {"main.py:main", "worker.py:Worker.Run", "A", "impl-resolved", 0.85});
}

TEST(CallResolver, ImplementationInImportedFileBeatsEarlierNamesake) {
    World w = runner_world();
    // Late is registered after Worker, so a search by name alone would give Worker.Run first.
    // Getting Late.Run shows that the imports are searched before the names.
    w.sym("late.py:Late", "Late", "late.py", "Class").sym("late.py:Late.Run", "Run", "late.py", "Method", "Late");
    w.import("main.py", "late.py");
    // late.py is imported after svc.py, so the import walk itself stops at the
    // interface member; the implementation is then sought in the imports first.
    expect_call(w.resolve("main.py", "main", "Run"), {"main.py:main", "late.py:Late.Run", "A", "impl-resolved", 0.85});
}

TEST(CallResolver, NamesakeOnlyInInterfaceFileKeepsInterfaceMember) {
    World w;
    // Default.Run comes first, so the in-file entry for Run in svc.py is the
    // interface member registered after it.
    w.sym("svc.py:Default", "Default", "svc.py", "Class")
        .sym("svc.py:Default.Run", "Run", "svc.py", "Method", "Default")
        .sym("svc.py:IRunner", "IRunner", "svc.py", "Interface")
        .sym("svc.py:IRunner.Run", "Run", "svc.py", "Method", "IRunner")
        .sym("main.py:main", "main", "main.py")
        .import("main.py", "svc.py");
    // The implementation search skips svc.py, the interface's own file, and finds no Run anywhere
    // else, so the interface member itself is returned as import-resolved.
    expect_call(w.resolve("main.py", "main", "Run"),
                {"main.py:main", "svc.py:IRunner.Run", "A", "import-resolved", 0.9});
}

TEST(CallResolver, SameNameCallerSkipsInterfaceMemberInImports) {
    // Here the caller Run calls Run. When caller and callee share a name, an interface member
    // found through an import is skipped outright, so svc.py is passed over and other.py's plain
    // Run answers.
    World w;
    w.sym("svc.py:IRunner", "IRunner", "svc.py", "Interface")
        .sym("svc.py:IRunner.Run", "Run", "svc.py", "Method", "IRunner")
        .sym("other.py:Run", "Run", "other.py")
        .sym("worker.py:Worker", "Worker", "worker.py", "Class")
        .sym("worker.py:Worker.Run", "Run", "worker.py", "Method", "Worker")
        .import("worker.py", "svc.py")
        .import("worker.py", "other.py");
    expect_call(w.resolve("worker.py", "Run", "Run"),
                {"worker.py:Worker.Run", "other.py:Run", "A", "import-resolved", 0.9});
}

TEST(CallResolver, SameNameCallerWithOnlyInterfaceNamesakeYieldsNothing) {
    // svc.py is skipped as in the previous test, and the only Run in worker.py is the caller
    // itself, so resolution falls through to the by-name step.
    World w;
    w.sym("svc.py:IRunner", "IRunner", "svc.py", "Interface")
        .sym("svc.py:IRunner.Run", "Run", "svc.py", "Method", "IRunner")
        .sym("zz.py:Run", "Run", "zz.py")
        .sym("worker.py:Worker", "Worker", "worker.py", "Class")
        .sym("worker.py:Worker.Run", "Run", "worker.py", "Method", "Worker")
        .import("worker.py", "svc.py");
    // The first namesake elsewhere is the interface member, so nothing is emitted
    // even though zz.py has a plain Run.
    EXPECT_FALSE(w.resolve("worker.py", "Run", "Run").has_value());
}

TEST(CallResolver, RecursionIsNeverASelfEdge) {
    World alone;
    // The only namesake is the caller itself. The same-file step excludes it and no other file has
    // an f, so there is no edge.
    alone.sym("a.py:f", "f", "a.py");
    EXPECT_FALSE(alone.resolve("a.py", "f", "f").has_value());

    World elsewhere;
    // b.py's f is the single namesake outside a.py, so the guess is fuzzy-unique.
    elsewhere.sym("a.py:f", "f", "a.py").sym("b.py:f", "f", "b.py");
    expect_call(elsewhere.resolve("a.py", "f", "f"), {"a.py:f", "b.py:f", "C", "fuzzy-unique", 0.5});

    // Importing a file that holds the caller itself does not make a self edge either.
    World self_import;
    self_import.sym("a.py:f", "f", "a.py").sym("b.py:f", "f", "b.py").import("a.py", "a.py");
    expect_call(self_import.resolve("a.py", "f", "f"), {"a.py:f", "b.py:f", "C", "fuzzy-unique", 0.5});
}

TEST(CallResolver, SameFileWhenNothingImported) {
    World w;
    w.sym("a.py:main", "main", "a.py").sym("a.py:helper", "helper", "a.py").sym("b.py:helper", "helper", "b.py");
    w.import("a.py", "c.py");  // imported, but without a helper
    // The import step finds nothing, so the caller's own file answers before any guess by name,
    // and b.py's helper is never reached.
    expect_call(w.resolve("a.py", "main", "helper"), {"a.py:main", "a.py:helper", "B", "same-file", 0.85});
}

TEST(CallResolver, FuzzyUniqueAndAmbiguous) {
    World one;
    one.sym("a.py:main", "main", "a.py").sym("b.py:go", "go", "b.py");
    // go exists in one other file only, which gives fuzzy-unique at 0.5.
    expect_call(one.resolve("a.py", "main", "go"), {"a.py:main", "b.py:go", "C", "fuzzy-unique", 0.5});

    World three;
    three.sym("d.py:go", "go", "d.py").sym("a.py:main", "main", "a.py").sym("b.py:go", "go", "b.py");
    three.sym("c.py:go", "go", "c.py");
    // Three files hold go. The first one registered, d.py, is picked at 0.3, even though b.py and
    // c.py sort earlier by name.
    expect_call(three.resolve("a.py", "main", "go"), {"a.py:main", "d.py:go", "C", "fuzzy-ambiguous", 0.3});
}

TEST(CallResolver, UnknownCalleeOrCallerYieldsNothing) {
    World w;
    w.sym("a.py:main", "main", "a.py").sym("b.py:go", "go", "b.py");
    EXPECT_FALSE(w.resolve("a.py", "main", "missing").has_value());
    // A caller name that matches no symbol, such as the file-level <module>, gives no edge even
    // though the callee is known.
    EXPECT_FALSE(w.resolve("a.py", "<module>", "go").has_value());
    EXPECT_FALSE(w.resolve("a.py", "nobody", "go").has_value());
    // A caller of that name in another file is not this file's caller.
    EXPECT_FALSE(w.resolve("c.py", "main", "go").has_value());
}

// a.py:run is put into the graph and the by-name list by hand, with no in-file entry. The caller
// is therefore found by walking the by-name list for an entry in a.py, and b.py:run, listed first,
// is passed over because of its file.
TEST(CallResolver, CallerFoundByNameWhenMissingFromFileMap) {
    World w;
    w.sym("b.py:run", "run", "b.py").sym("c.py:go", "go", "c.py");
    // An entry by name only, after a namesake in another file.
    w.state.graph.add_symbol(
        StoredSymbol{"a.py:run", "run", SymbolKind::Function, "a.py", Visibility::Public, {}, {}, 1, false});
    w.state.symbols.entries_by_name.slot("run").push_back(
        SymbolIndexEntry{"a.py:run", "run", "a.py", SymbolKind::Function, {}});
    expect_call(w.resolve("a.py", "run", "go"), {"a.py:run", "c.py:go", "C", "fuzzy-unique", 0.5});
}

TEST(CallResolver, InterfaceMembership) {
    World w = runner_world();
    w.sym("x.py:Named", "Named", "x.py", "Class", "IRunner");  // parent names an interface defined elsewhere
    w.sym("x.py:free", "free", "x.py");
    const ImportsByFile imports = build_imports_by_file(w.state.graph);
    const CallResolver r(w.state.graph, w.state.symbols, imports);
    struct Case {
        const char* id;
        bool member;
    };
    // A symbol is a member when it has a parent and some symbol of that name, in any file, is an
    // Interface. So Named counts although it is a class, while Worker.Run's parent is a class,
    // free and IRunner have no parent, and an unknown id is never a member.
    for (const Case c : {Case{"svc.py:IRunner.Run", true}, Case{"x.py:Named", true}, Case{"worker.py:Worker.Run", false},
                         Case{"x.py:free", false}, Case{"svc.py:IRunner", false}, Case{"nowhere", false}}) {
        EXPECT_EQ(r.is_interface_member(c.id), c.member) << c.id;
    }
}

TEST(CallResolver, InterfaceMembershipAsksFirstNodeWithTheId) {
    World w;
    w.sym("svc.py:IRunner", "IRunner", "svc.py", "Interface");
    // Two nodes carrying the same id under different keys: the first one decides.
    StoredSymbol first{"dup", "Run", SymbolKind::Method, "svc.py", Visibility::Public, "IRunner", {}, 1, false};
    StoredSymbol second{"dup", "Run", SymbolKind::Method, "svc.py", Visibility::Public, std::nullopt, {}, 1, false};
    w.state.graph.get_or_add_node("k1", first);
    w.state.graph.get_or_add_node("k2", second);
    StoredSymbol plain_first{"dup2", "Go", SymbolKind::Method, "svc.py", Visibility::Public, std::nullopt, {}, 1, false};
    StoredSymbol member_second{"dup2", "Go", SymbolKind::Method, "svc.py", Visibility::Public, "IRunner", {}, 1, false};
    w.state.graph.get_or_add_node("k3", plain_first);
    w.state.graph.get_or_add_node("k4", member_second);
    const ImportsByFile imports = build_imports_by_file(w.state.graph);
    const CallResolver r(w.state.graph, w.state.symbols, imports);
    // get_or_add_node under distinct keys gives two nodes with one id, and only the first node
    // found for an id is asked about its parent. dup's first node has the IRunner parent; dup2's
    // first node has none.
    EXPECT_TRUE(r.is_interface_member("dup"));
    EXPECT_FALSE(r.is_interface_member("dup2"));
}

TEST(CallResolver, FindImplementation) {
    World w = runner_world();
    // Base.Run is registered in svc.py after IRunner.Run, so it becomes svc.py's in-file Run and
    // is the answer whenever svc.py is not skipped.
    w.sym("svc.py:Base", "Base", "svc.py", "Class").sym("svc.py:Base.Run", "Run", "svc.py", "Method", "Base");
    const ImportsByFile imports = build_imports_by_file(w.state.graph);
    const CallResolver r(w.state.graph, w.state.symbols, imports);
    // The interface's own file is skipped, in the imports and by name alike.
    EXPECT_EQ(r.find_implementation("Run", "svc.py:IRunner.Run", "main.py"), std::optional<std::string_view>("worker.py:Worker.Run"));
    // Unknown member: no file to skip, so the imported svc.py answers with its plain Run.
    EXPECT_EQ(r.find_implementation("Run", "nowhere", "main.py"), std::optional<std::string_view>("svc.py:Base.Run"));
    // No symbol named Walk exists, so there is no implementation.
    EXPECT_FALSE(r.find_implementation("Walk", "svc.py:IRunner.Run", "main.py").has_value());
}

TEST(CallResolver, ImportListsKeepEdgeOrderAndDuplicates) {
    World w;
    // a.py imports b.py twice. Its list keeps both edges in edge order, and c.py's import sits in
    // a list of its own.
    w.import("a.py", "b.py").import("c.py", "a.py").import("a.py", "b.py").import("a.py", "d.py");
    const ImportsByFile imports = build_imports_by_file(w.state.graph);
    ASSERT_TRUE(imports.contains("a.py"));
    EXPECT_EQ(imports.at("a.py"), (std::vector<std::string_view>{"b.py", "b.py", "d.py"}));
    EXPECT_EQ(imports.at("c.py"), (std::vector<std::string_view>{"a.py"}));
}

TEST(CallResolver, RepeatedCallsGiveParallelEdges) {
    World w;
    w.sym("a.py:main", "main", "a.py").sym("b.py:go", "go", "b.py");
    const ImportsByFile imports = build_imports_by_file(w.state.graph);
    const CallResolver r(w.state.graph, w.state.symbols, imports);
    // Two call sites of the same pair, with the fourth record field set here. Each resolved edge
    // is added, and the graph keeps both as parallel rows in the order added.
    for (const std::uint64_t line : {3u, 9u}) {
        const auto call = r.resolve(CallSiteRecord{"a.py", "main", "go", std::string("x"), line});
        ASSERT_TRUE(call);
        w.state.graph.add_call(call->caller, call->target, call->edge);
    }
    const auto rows = w.state.graph.list_calls();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].edge.line, 3u);
    EXPECT_EQ(rows[1].edge.line, 9u);
    EXPECT_EQ(rows[0].from, rows[1].from);
    EXPECT_EQ(rows[0].to, rows[1].to);
}

// --- the phase over files on disk ---

// a.py calls helper twice from main and once at file level; helper lives in b.py.
// The graph is filled by hand so that only this phase's own reading is exercised.
// File nodes made by hand over files on disk, then parsed: the parsing phase
// gives the symbols and keeps each file's call sites for this phase.
struct DiskWorld {
    testing::TempRepo repo;
    AnalysisState state;

    DiskWorld()
        : repo{
              {"a.py", "def main():\n    helper()\n    helper()\n\nhelper()\n"},
              {"b.py", "def helper():\n    pass\n"},
          } {
        file("a.py", "Python").file("b.py", "Python");
    }
    // Adds a file node with an optional language and returns the world for chaining. The node may
    // name a file that is missing on disk or is not a regular file.
    DiskWorld& file(const std::string& path, std::optional<std::string> language) {
        state.graph.add_file(FileEntry{path, language, 0, 0});
        return *this;
    }
    // Locates files, then parses, then resolves calls, in that order, because the calls phase
    // reads the call sites the parsing phase keeps. An absent list of languages admits every
    // language, and an empty list admits none.
    std::vector<CallRow> run(std::optional<std::vector<std::string>> languages = std::nullopt) {
        AnalysisConfig config = testing::config_for(repo);
        config.languages = std::move(languages);
        testing::locate_files(state, repo.path());
        run_parsing_phase(config, state);
        run_calls_phase(config, state);
        return state.graph.list_calls();
    }
};

TEST(CallsPhase, ResolvesEveryCallSiteOfAFunctionIntoParallelEdges) {
    DiskWorld d;
    const auto rows = d.run();
    ASSERT_EQ(rows.size(), 2u);  // the file-level call has no caller symbol
    // a.py imports nothing and holds no helper, so each call is a tier C guess by name. For i = 0
    // and 1 the lines are 2 and 3.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].from, "a.py:main");
        EXPECT_EQ(rows[i].to, "b.py:helper");
        EXPECT_EQ(rows[i].edge.tier(), "C");
        EXPECT_EQ(rows[i].edge.reason, CallReason::FuzzyUnique);
        EXPECT_EQ(rows[i].edge.confidence, 0.5);
        EXPECT_EQ(rows[i].edge.line, 2u + i);
    }
}

TEST(CallsPhase, LanguageFilterIgnoresAsciiCaseOnly) {
    struct Case {
        const char* label;
        std::optional<std::vector<std::string>> languages;
        std::size_t edges;
    };
    // Language names match ignoring ASCII case but are otherwise exact. An empty list admits
    // nothing, and a trailing space stops Python from matching.
    const Case cases[] = {
        {"absent", std::nullopt, 2},
        {"empty", std::vector<std::string>{}, 0},
        {"lower case", std::vector<std::string>{"python"}, 2},
        {"upper case", std::vector<std::string>{"PYTHON"}, 2},
        {"display name", std::vector<std::string>{"Python"}, 2},
        {"other language", std::vector<std::string>{"TypeScript"}, 0},
        {"among others", std::vector<std::string>{"TypeScript", "Python"}, 2},
        {"padded", std::vector<std::string>{"Python "}, 0},
    };
    for (const auto& c : cases) {
        DiskWorld d;
        EXPECT_EQ(d.run(c.languages).size(), c.edges) << c.label;
    }
}

TEST(CallsPhase, SkipsFilesItCannotUseButNotInvalidUtf8) {
    DiskWorld d;
    // Same calls as a.py, from files the phase must pass over...
    const std::string body = "def main():\n    helper()\n";
    d.repo.write("plain.py", body);    // file node without a language
    d.repo.write("notes.txt", body);   // extension no language owns
    d.repo.mkdir("dir.py");            // not a file
    // gone.py is absent on disk, plain.py's node has no language, notes.txt has an extension no
    // language owns although its node says Python, and dir.py is a folder. None of these adds an
    // edge.
    d.file("gone.py", "Python").file("plain.py", std::nullopt).file("notes.txt", "Python").file("dir.py", "Python");
    // ...and from a file with one stray byte in a comment, whose calls count like
    // any other file's.
    d.repo.write("bad.py", body + "# \xff\xfe\n");
    d.file("bad.py", "Python");
    const auto rows = d.run();
    std::vector<std::string_view> from;
    for (const auto& row : rows) from.push_back(row.from);
    // a.py's two calls come first and bad.py's one call last, with nothing from the skipped files
    // in between.
    EXPECT_EQ(from, (std::vector<std::string_view>{"a.py:main", "a.py:main", "bad.py:main"}));
}

// --- through the whole pipeline up to this phase ---

struct PipelineRepo {
    testing::TempRepo repo{
        {"pkg/mod.py",
         "from .util import format_total\n"
         "\n"
         "\n"
         "class Service:\n"
         "    def run(self):\n"
         "        total = format_total(1)\n"
         "        return helper(total)\n"
         "\n"
         "\n"
         "def helper(x):\n"
         "    return x\n"
         "\n"
         "format_total(2)\n"},
        {"pkg/util.py", "def format_total(n):\n    return str(n)\n"},
    };

    // Runs every phase up to and including calls on a fresh state, so two runs over one repository
    // are independent.
    AnalysisState run(std::optional<std::vector<std::string>> languages = std::nullopt) {
        AnalysisConfig config = testing::config_for(repo);
        config.languages = std::move(languages);
        AnalysisState state;
        testing::run_phases_through(config, state, "calls");
        return state;
    }
};

// A guess by name stays within a family of languages: a Python render() is not
// the C++ function of that name, but C++ calls C, TypeScript calls JavaScript and VB.NET calls
// C# by name, and a name shared across families is guessed within the caller's.
TEST(CallsPhase, NameGuessesStayWithinAFamilyOfLanguages) {
    // render exists only in the C++ file, so the Python main gets no edge for it. shared exists in
    // both C++ and Python, and the Python main's call goes to the Python one.
    testing::TempRepo repo{
        {"tools/run.py", "def main():\n    render()\n    shared()\n"},
        {"native/file.cpp", "void render() {}\nvoid shared() {}\nvoid use() { helper(); }\n"},
        {"native/helper.c", "void helper(void) {}\n"},
        {"scripts/shared.py", "def shared():\n    pass\n"},
        {"web/app.ts", "export function start() { return util(); }\n"},
        {"web/util.js", "function util() { return 1; }\n"},
        {"net/Caller.vb", "Module Caller\n    Sub Run()\n        Compute()\n    End Sub\nEnd Module\n"},
        {"net/Lib.cs", "class Lib { public static void Compute() { } }\n"},
    };
    AnalysisState state;
    testing::run_phases_through(testing::config_for(repo), state, "calls");
    std::vector<std::pair<std::string, std::string>> edges;
    for (const auto& row : state.graph.list_calls()) edges.emplace_back(row.from, row.to);
    // Sorted because only the set of edges is checked, not the order in which the phase writes
    // them.
    std::sort(edges.begin(), edges.end());
    const std::vector<std::pair<std::string, std::string>> want = {
        {"native/file.cpp:use", "native/helper.c:helper"},
        {"net/Caller.vb:Caller.Run", "net/Lib.cs:Lib.Compute"},
        {"tools/run.py:main", "scripts/shared.py:shared"},
        {"web/app.ts:start", "web/util.js:util"},
    };
    EXPECT_EQ(edges, want);
}

TEST(CallsPhase, ResolvesThroughImportsAndTheCallersFile) {
    PipelineRepo r;
    const AnalysisState state = r.run();
    // format_total is reached through the import at 0.9, and helper is found in the caller's own
    // file at 0.85.
    const std::vector<CallRow> want = {
        {"pkg/mod.py:Service.run", "pkg/util.py:format_total", CallEdge{CallReason::ImportResolved, 0.9, 6}},
        {"pkg/mod.py:Service.run", "pkg/mod.py:helper", CallEdge{CallReason::SameFile, 0.85, 7}},
    };
    EXPECT_EQ(state.graph.list_calls(), want);
}

TEST(CallsPhase, LowerCaseLanguageNameResolvesCallsAsTheEarlierPhasesAdmitFiles) {
    PipelineRepo r;
    const AnalysisState all = r.run();
    const AnalysisState state = r.run(std::vector<std::string>{"python"});
    // At least one symbol means the filter admitted the Python files, so the equal call lists are
    // not two empty ones.
    EXPECT_GT(state.graph.count(NodeKind::Symbol), 0u);
    EXPECT_EQ(state.graph.list_calls(), all.graph.list_calls());
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

// The ladder as first described, by linear scans over the symbol nodes and
// the by-name lists: the indexed resolver must give the same answers.
struct PlainLadder {
    const KnowledgeGraph& graph;
    const SymbolIndex& symbols;
    const ImportsByFile& imports;

    // Scans every symbol node in node order and returns the first one carrying the id, or null
    // when none does.
    const StoredSymbol* first_node(std::string_view id) const {
        for (const NodeId n : graph.nodes_of_kind(NodeKind::Symbol)) {
            if (graph.symbol(n)->id == id) return graph.symbol(n);
        }
        return nullptr;
    }
    // Checks interface membership by brute force: the id's first node needs a parent, and some
    // symbol node named like that parent must be an Interface.
    bool member(std::string_view id) const {
        const StoredSymbol* s = first_node(id);
        if (s == nullptr || !s->parent) return false;
        for (const NodeId n : graph.nodes_of_kind(NodeKind::Symbol)) {
            const StoredSymbol* t = graph.symbol(n);
            if (t->name == *s->parent && t->kind == SymbolKind::Interface) return true;
        }
        return false;
    }
    // Returns a static empty list for a file with no imports, so callers can always iterate a
    // reference.
    const std::vector<std::string_view>& imports_of(std::string_view file) const {
        static const std::vector<std::string_view> none;
        const auto it = imports.find(file);
        return it == imports.end() ? none : it->second;
    }
    // Seeks an implementation of member m, called name, for the caller's file f. h is m's file, or
    // empty when m is unknown. f's imports are tried first, skipping h and rejecting m itself and
    // any interface member; then every namesake is tried in by-name order under the same rules.
    std::optional<std::string_view> implementation(std::string_view name, std::string_view m, std::string_view f) const {
        const StoredSymbol* s = first_node(m);
        const std::string_view h = s ? s->file : std::string_view{};
        for (const auto g : imports_of(f)) {
            if (g == h) continue;
            const auto r = symbols.in_file(g, name);
            if (r && *r != m && !member(*r)) return r;
        }
        for (const auto& e : symbols.by_name(name)) {
            if (e.id != m && e.file != h && !member(e.id)) return e.id;
        }
        return std::nullopt;
    }
    // The reference ladder: find the caller, walk f's imports, then look in f itself, then guess
    // by name.
    std::optional<std::pair<std::string_view, CallReason>> resolve(std::string_view f, std::string_view c,
                                                                   std::string_view n) const {
        // The caller comes from f's in-file entry for c, or else from the first by-name entry for
        // c located in f. Without either, there is no edge.
        std::optional<std::string_view> caller = symbols.in_file(f, c);
        if (!caller) {
            for (const auto& e : symbols.by_name(c)) {
                if (e.file == f) {
                    caller = e.id;
                    break;
                }
            }
        }
        if (!caller) return std::nullopt;
        for (const auto g : imports_of(f)) {
            const auto r = symbols.in_file(g, n);
            // An import is passed over when it has no namesake, when its namesake is the caller,
            // or when caller and callee share a name and the namesake is an interface member.
            if (!r || *r == *caller || (c == n && member(*r))) continue;
            // An interface member gives way to an implementation when one exists; otherwise the
            // member itself is returned as import-resolved.
            if (member(*r)) {
                if (const auto impl = implementation(n, *r, f)) return std::pair{*impl, CallReason::ImplResolved};
            }
            return std::pair{*r, CallReason::ImportResolved};
        }
        // The same-file step, which never points at the caller itself.
        if (const auto r = symbols.in_file(f, n); r && *r != *caller) return std::pair{*r, CallReason::SameFile};
        // Namesakes outside f keep by-name order. The first is the target: unique when it is
        // alone, ambiguous otherwise. A same-name caller gets nothing when that first namesake is
        // an interface member.
        std::vector<std::string_view> elsewhere;
        for (const auto& e : symbols.by_name(n)) {
            if (e.file != f) elsewhere.push_back(e.id);
        }
        if (elsewhere.empty() || (c == n && member(elsewhere[0]))) return std::nullopt;
        return std::pair{elsewhere[0], elsewhere.size() == 1 ? CallReason::FuzzyUnique : CallReason::FuzzyAmbiguous};
    }
};

// Random small worlds full of namesakes, runs of them in one file, interfaces,
// namesake classes of interfaces and imports, compared call site by call site.
TEST(CallResolver, AnswersEqualThoseOfThePlainScans) {
    // The fixed seed builds the same 150 worlds on every run, so a failing round can be rebuilt
    // from its number.
    std::mt19937 random(11);
    const std::vector<std::string> files = {"a.ts", "b.ts", "c.ts", "d.ts"};
    const std::vector<std::string> names = {"run", "stop", "IRunner", "Worker", "main"};
    for (int round = 0; round < 150; ++round) {
        World w;
        const int count = 1 + static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i) {
            const std::string& file = files[random() % files.size()];
            const std::string& name = names[random() % names.size()];
            // About one symbol in four is an Interface. Parents are drawn from the same names, so
            // some parents name interfaces and others name plain symbols.
            const char* kind = random() % 4 == 0 ? "Interface" : (random() % 2 ? "Method" : "Function");
            std::optional<std::string> parent;
            if (random() % 2) parent = names[random() % names.size()];
            // The index i keeps ids unique while names repeat freely, including several namesakes
            // in one file.
            w.sym(file + ":" + std::to_string(i) + name, name, file, kind, parent);
        }
        const int links = static_cast<int>(random() % 6);
        // Up to five import edges, which may repeat or make a file import itself.
        for (int i = 0; i < links; ++i) w.import(files[random() % files.size()], files[random() % files.size()]);

        const ImportsByFile imports = build_imports_by_file(w.state.graph);
        const CallResolver resolver(w.state.graph, w.state.symbols, imports);
        const PlainLadder plain{w.state.graph, w.state.symbols, imports};
        for (const auto& file : files) {
            for (const auto& caller : names) {
                for (const auto& callee : names) {
                    const auto got = resolver.resolve(CallSiteRecord{file, caller, callee, std::nullopt, 1});
                    const auto want = plain.resolve(file, caller, callee);
                    // ASSERT ends the test as soon as one side gives an edge and the other does
                    // not, so the dereferences below run only when both sides have one.
                    ASSERT_EQ(got.has_value(), want.has_value()) << round << " " << file << " " << caller << "->" << callee;
                    if (got) {
                        EXPECT_EQ(got->target, want->first) << round << " " << file << " " << caller << "->" << callee;
                        EXPECT_EQ(got->edge.reason, want->second) << round << " " << file << " " << caller << "->" << callee;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantrell
