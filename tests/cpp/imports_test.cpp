// Import resolution rules per language, the phase's edge rules, and a couple of
// small repositories run through the pipeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "languages/dotnet_namespaces.hpp"
#include "phases/imports.hpp"
#include "phases/phases.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;
using Paths = std::vector<std::string>;

// A repository described only by its file list (and, for Go, files on disk),
// plus hand-filled indexes standing in for the parsing phase.
struct World {
    // Paths as views; World::kept gives them storage through testing::keep, since the indexes
    // below hold views into them.
    std::vector<std::string_view> files;
    // Built from the files found under repo_path together with the file list, at construction.
    ImportTables tables;
    // Stands in for the parsing phase's symbol lookups; filled through add_symbol.
    SymbolIndex symbols;
    // Namespace to files lookup, filled by hand in the .NET tests.
    NamespaceIndex namespaces;
    // Project name to project file, filled by hand through insert.
    ProjectNamespaceMap projects;

    // Members are initialised in declaration order, so files is ready before build_import_tables
    // receives it.
    explicit World(const Paths& file_list, std::string_view repo_path = "/nonexistent-vantrell-repo")
        : files(kept(file_list)), tables(build_import_tables(testing::files_under(std::string(repo_path)), files)) {}

    // Routing each path through testing::keep means the views do not point into the caller's
    // vector, which is often a temporary braced list.
    static std::vector<std::string_view> kept(const Paths& paths) {
        std::vector<std::string_view> out;
        for (const auto& p : paths) out.push_back(testing::keep(p));
        return out;
    }

    // Registers "file:name" as the id under both file and name, with kind Class and language "C#"
    // whatever the file's extension. Entries under one name keep their insertion order.
    void add_symbol(const std::string& file, const std::string& name) {
        const auto id = testing::keep(file + ":" + name);
        const auto f = testing::keep(file);
        const auto n = testing::keep(name);
        symbols.ids_by_file.slot(f).slot(n) = id;
        symbols.entries_by_name.slot(n).push_back(SymbolIndexEntry{id, n, f, SymbolKind::Class, "C#"});
    }

    // Each call makes a new context, so resolve never shares memoised lookups between calls.
    ImportContext context() { return ImportContext(tables, files, symbols, namespaces, projects); }

    // The targets the rule of the language with this display name gives.
    static Paths resolve_with(ImportContext& context, std::string_view language, const ImportRecord& record) {
        // An unknown display name finds no language support, and the targets stay empty.
        std::vector<std::string_view> targets;
        if (const auto* support = LanguageRegistry::shared().for_display_name(language)) {
            support->resolve_import(record, context, targets);
        }
        return Paths(targets.begin(), targets.end());
    }

    Paths resolve(std::string_view language, const std::string& importer, const std::string& module,
                  const std::string& statement = "import") {
        ImportContext c = context();
        return resolve_with(c, language, ImportRecord{importer, statement, module, 1});
    }
};

// Used where the test does not fix the order of several targets.
Paths sorted(Paths p) {
    std::sort(p.begin(), p.end());
    return p;
}

struct RuleCase {
    const char* language;
    const char* importer;
    const char* module;
    const char* statement;
    Paths expected;
};

// On failure the message names the language, the importer and the module.
void check_cases(World& world, const std::vector<RuleCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(world.resolve(c.language, c.importer, c.module, c.statement), c.expected)
            << c.language << " " << c.importer << " imports " << c.module;
    }
}

// Quoted includes are tried beside the importer, then from the root. "./" and "../" are
// normalised, and angle-bracket includes are never resolved.
TEST(ResolveImports, CAndCpp) {
    World world({"src/a.c", "src/b.h", "include/c.h", "src/x.h", "x.h", "util.h", "lib/lib.hpp", "src/main.cpp"});
    // x.h exists both in src and at the root; from src/a.c the importer's directory wins, giving
    // src/x.h.
    check_cases(world, {
        {"C", "src/a.c", "b.h", "#include \"b.h\"", {"src/b.h"}},
        // Beside the importer first, then from the repository root.
        {"C", "src/a.c", "x.h", "#include \"x.h\"", {"src/x.h"}},
        {"C", "src/a.c", "include/c.h", "#include \"include/c.h\"", {"include/c.h"}},
        {"C", "src/a.c", "../include/c.h", "#include \"../include/c.h\"", {"include/c.h"}},
        {"C", "src/a.c", "./b.h", "#include \"./b.h\"", {"src/b.h"}},
        {"C", "src/a.c", "missing.h", "#include \"missing.h\"", {}},
        // System includes stay unresolved even when the file exists.
        {"C", "src/a.c", "b.h", "#include <b.h>", {}},
        {"C", "src/a.c", "util.h", "#include <util.h>", {}},
        {"C++", "src/main.cpp", "lib/lib.hpp", "#include \"lib/lib.hpp\"", {"lib/lib.hpp"}},
        {"C++", "src/main.cpp", "x.h", "#include \"x.h\"", {"src/x.h"}},
        // At the root the first candidate is the module as written, the second normalised.
        {"C", "main.c", "./util.h", "#include \"./util.h\"", {"util.h"}},
        {"C", "main.c", "util.h", "#include \"util.h\"", {"util.h"}},
    });
}

// The first line whose first word is exactly "module" names the module. Surrounding spaces, tabs
// and CR are trimmed; "modulex", a bare "module" and a commented-out line give nothing.
TEST(GoModulePath, Cases) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"module example.com/app\n", "example.com/app"},
        {"// header\r\nmodule example.com/app\r\n\r\ngo 1.21\r\n", "example.com/app"},
        {"   module   example.com/app  \t\r\n", "example.com/app"},
        {"go 1.21\nmodule first\nmodule second\n", "first"},
        {"modulex example.com/app\n", std::nullopt},
        {"module\n", std::nullopt},
        {"// module example.com/app\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(go_module_path_of(text), expected) << text;
}

// The go.mod file is written to disk with CRLF line ends and a leading comment line.
TEST(ResolveImports, GoWithModuleFile) {
    TempRepo repo({{"go.mod", "// app\r\nmodule example.com/app\r\n\r\ngo 1.21\r\n"}});
    World world({"go.mod", "main.go", "internal/db/db.go", "internal/db/conn.go", "internal/db/sub/x.go",
                 "internal/db/README.md"},
                repo.path());
    // The module path comes from the go.mod text on disk, not from the file list.
    ASSERT_EQ(world.tables.go_module_path, std::optional<std::string>("example.com/app"));
    // Every file of the package; the importer is dropped later by the phase.
    EXPECT_EQ(sorted(world.resolve("Go", "main.go", "example.com/app/internal/db")),
              (Paths{"internal/db/conn.go", "internal/db/db.go"}));
    EXPECT_EQ(sorted(world.resolve("Go", "internal/db/db.go", "example.com/app/internal/db")),
              (Paths{"internal/db/conn.go", "internal/db/db.go"}));
    // The module path itself maps to the root directory, whose only .go file is main.go.
    EXPECT_EQ(world.resolve("Go", "internal/db/db.go", "example.com/app"), (Paths{"main.go"}));
    // The standard library, another module and a directory with no files all give no target.
    EXPECT_EQ(world.resolve("Go", "main.go", "fmt"), Paths{});
    EXPECT_EQ(world.resolve("Go", "main.go", "github.com/other/lib"), Paths{});
    EXPECT_EQ(world.resolve("Go", "main.go", "example.com/app/internal/none"), Paths{});
}

// Many candidates, so that a hash table's order cannot pass for the file order
// by luck: the first go.mod in file order names the module, and a package's
// files and same-named Java files keep the file order.
TEST(ResolveImports, CandidatesFollowTheFileOrder) {
    std::vector<std::pair<std::string, std::string>> texts;  // go.mod files, written below
    Paths files;
    // 17 and 40 share no factor, so (i * 17) % 40 visits 0 to 39 once each in scrambled order: i =
    // 0, 1, 2 give m0, m17, m34.
    for (int i = 0; i < 40; ++i) {
        const std::string dir = "m" + std::to_string((i * 17) % 40);
        texts.emplace_back(dir + "/go.mod", "module example.com/" + dir + "\n");
        files.push_back(dir + "/go.mod");
    }
    // The strides 13 and 7 likewise give 40 distinct, unsorted names each.
    for (int i = 0; i < 40; ++i) files.push_back("pkg/f" + std::to_string((i * 13) % 40) + ".go");
    for (int i = 0; i < 40; ++i) files.push_back("j" + std::to_string((i * 7) % 40) + "/Same.java");
    TempRepo repo;
    for (const auto& [path, text] : texts) repo.write(path, text);
    World world(files, repo.path());
    // files[0] is m0/go.mod, since i = 0 gives 0, so the expected module is "example.com/m0".
    ASSERT_EQ(world.tables.go_module_path, std::optional<std::string>("example.com/" + files[0].substr(0, files[0].find('/'))));
    // go_package_files is keyed by directory. The 40 files under "pkg" must appear exactly as
    // given, files[40] to files[79].
    const Paths go_files(world.tables.go_package_files.at("pkg").begin(), world.tables.go_package_files.at("pkg").end());
    EXPECT_EQ(go_files, Paths(files.begin() + 40, files.begin() + 80));
    // java_files_by_name is keyed by bare file name; all 40 Same.java paths keep their given
    // order.
    const Paths java(world.tables.java_files_by_name.at("Same.java").begin(),
                     world.tables.java_files_by_name.at("Same.java").end());
    EXPECT_EQ(java, Paths(files.begin() + 80, files.end()));
}

// A go.mod without a module line gives no module path and no package table, so no Go import
// resolves.
TEST(ResolveImports, GoWithoutModuleFileResolvesNothing) {
    TempRepo repo({{"go.mod", "go 1.21\n"}});
    World world({"go.mod", "main.go", "internal/db/db.go"}, repo.path());
    EXPECT_FALSE(world.tables.go_module_path.has_value());
    EXPECT_TRUE(world.tables.go_package_files.empty());
    EXPECT_EQ(world.resolve("Go", "main.go", "example.com/app/internal/db"), Paths{});
}

// A dotted name first maps to a path from the root. Failing that, it falls back to files named
// after its last segment, and a trailing dot gives the same result. When the only such file is the
// importer, as with x.Model, nothing is returned.
TEST(ResolveImports, Java) {
    World world({"com/acme/util/Strings.java", "src/main/java/com/acme/Model.java", "app/Main.java",
                 "other/Strings.java"});
    check_cases(world, {
        {"Java", "app/Main.java", "com.acme.util.Strings", "import com.acme.util.Strings", {"com/acme/util/Strings.java"}},
        // Package path not matching the layout: found by file name.
        {"Java", "app/Main.java", "com.acme.Model", "import com.acme.Model", {"src/main/java/com/acme/Model.java"}},
        {"Java", "app/Main.java", "com.acme.Model.", "import com.acme.Model.", {"src/main/java/com/acme/Model.java"}},
        {"Java", "app/Main.java", "Model", "import Model", {"src/main/java/com/acme/Model.java"}},
        {"Java", "app/Main.java", "java.util.List", "import java.util.List", {}},
        {"Java", "src/main/java/com/acme/Model.java", "x.Model", "import x.Model", {}},
        // A self import by path falls back to a same-named file elsewhere.
        {"Java", "com/acme/util/Strings.java", "com.acme.util.Strings", "import com.acme.util.Strings",
         {"other/Strings.java"}},
        {"Java", "other/Strings.java", "z.Strings", "import z.Strings", {"com/acme/util/Strings.java"}},
    });
}

// crate:: starts at the root. Each super:: climbs one directory from the importer's own: src/api
// gives src, and a/b/c twice gives a. self:: and bare paths start in the importer's directory.
// std, core, alloc and other crates are not resolved, even though src/std/collections.rs exists.
TEST(ResolveImports, Rust) {
    World world({"src/lib.rs", "src/api/handlers.rs", "src/model.rs", "src/model/mod.rs", "graph/scoring.rs",
                 "src/util/mod.rs", "src/std/collections.rs", "a/x.rs", "a/b/c/d.rs", "src/deep/inner/mod.rs",
                 "src/deep.rs"});
    // For crate::graph::scoring::score_entry, graph/scoring/score_entry matches no file, and the
    // shorter graph/scoring.rs is taken.
    check_cases(world, {
        // Longest matching prefix wins; the crate root is the repository root.
        {"Rust", "src/lib.rs", "crate::graph::scoring::score_entry", "use crate::graph::scoring::score_entry",
         {"graph/scoring.rs"}},
        {"Rust", "src/api/handlers.rs", "super::model::User", "use super::model::User", {"src/model.rs"}},
        {"Rust", "a/b/c/d.rs", "super::super::x::Y", "use super::super::x::Y", {"a/x.rs"}},
        {"Rust", "src/lib.rs", "self::util::helper", "use self::util::helper", {"src/util/mod.rs"}},
        {"Rust", "src/lib.rs", "util::helper", "use util::helper", {"src/util/mod.rs"}},
        {"Rust", "src/lib.rs", "deep::inner::Thing", "use deep::inner::Thing", {"src/deep/inner/mod.rs"}},
        {"Rust", "src/lib.rs", "std::collections::HashMap", "use std::collections::HashMap", {}},
        {"Rust", "src/lib.rs", "core::fmt", "use core::fmt", {}},
        {"Rust", "src/lib.rs", "alloc::vec", "use alloc::vec", {}},
        {"Rust", "src/lib.rs", "serde::Serialize", "use serde::Serialize", {}},
    });
    // ".rs" is tried before "/mod.rs" for the same prefix.
    World both({"src/api/handlers.rs", "src/model.rs", "src/model/mod.rs", "src/model/User/mod.rs"});
    // model/User is a longer prefix than model, so src/model/User/mod.rs beats src/model.rs.
    EXPECT_EQ(both.resolve("Rust", "src/api/handlers.rs", "super::model::User"), (Paths{"src/model/User/mod.rs"}));
    World mod_only({"src/api/handlers.rs", "src/model/mod.rs"});
    // With no src/model.rs, the /mod.rs form of the same prefix is used.
    EXPECT_EQ(mod_only.resolve("Rust", "src/api/handlers.rs", "super::model::User"), (Paths{"src/model/mod.rs"}));
}

// One dot is the importer's own package directory, and each further dot climbs one level. A name
// maps to name.py or name/__init__.py, and bare dots give that directory's __init__.py.
TEST(ResolveImports, Python) {
    World world({"pkg/__init__.py", "pkg/sub/__init__.py", "pkg/sub/mod.py", "pkg/core.py", "pkg/models/__init__.py",
                 "__init__.py", "util.py", "main.py"});
    check_cases(world, {
        {"Python", "pkg/sub/mod.py", ".", "from . import x", {"pkg/sub/__init__.py"}},
        {"Python", "pkg/sub/mod.py", "..", "from .. import x", {"pkg/__init__.py"}},
        {"Python", "pkg/sub/mod.py", "..core", "from ..core import y", {"pkg/core.py"}},
        {"Python", "pkg/sub/mod.py", "..models", "from ..models import M", {"pkg/models/__init__.py"}},
        // Climbing to the root with only dots left has no candidate.
        {"Python", "pkg/sub/mod.py", "...", "from ... import x", {}},
        {"Python", "pkg/sub/mod.py", "...util", "from ...util import f", {"util.py"}},
        {"Python", "main.py", ".", "from . import x", {}},
        {"Python", "main.py", ".util", "from .util import f", {"util.py"}},
        {"Python", "main.py", "pkg.core", "from pkg.core import y", {"pkg/core.py"}},
        {"Python", "main.py", "pkg.models", "import pkg.models", {"pkg/models/__init__.py"}},
        {"Python", "main.py", "os", "import os", {}},
    });
    // An absolute name resolves only when the repository has it: with os/__init__.py present, "os"
    // is found.
    World with_os({"os/__init__.py", "main.py"});
    EXPECT_EQ(with_os.resolve("Python", "main.py", "os"), (Paths{"os/__init__.py"}));
    // Both module forms exist, and the .py file is preferred over the package's __init__.py.
    World both({"pkg/sub/mod.py", "pkg/core.py", "pkg/core/__init__.py"});
    EXPECT_EQ(both.resolve("Python", "pkg/sub/mod.py", "..core"), (Paths{"pkg/core.py"}));
}

// Only "./" and "../" paths resolve. .ts beats a same-named directory index (src/util.ts over
// src/util/index.ts), and .tsx beats .js for ./comp. A path already carrying its extension matches
// directly, and bare, "@/" and rooted paths give nothing.
TEST(ResolveImports, TypeScript) {
    World world({"src/app.ts", "src/util.ts", "src/util/index.ts", "src/comp.tsx", "src/comp.js", "src/lib/index.js",
                 "src/widgets/index.tsx", "src/data.json", "util.ts", "index.ts", "src/legacy.jsx"});
    check_cases(world, {
        {"TypeScript", "src/app.ts", "./util", "import { f } from './util'", {"src/util.ts"}},
        {"TypeScript", "src/app.ts", "./util.ts", "import './util.ts'", {"src/util.ts"}},
        {"TypeScript", "src/app.ts", "./comp", "import C from './comp'", {"src/comp.tsx"}},
        {"TypeScript", "src/app.ts", "./lib", "import L from './lib'", {"src/lib/index.js"}},
        {"TypeScript", "src/app.ts", "./widgets", "import W from './widgets'", {"src/widgets/index.tsx"}},
        {"TypeScript", "src/app.ts", "./legacy", "import L from './legacy'", {"src/legacy.jsx"}},
        {"TypeScript", "src/app.ts", "./data.json", "import d from './data.json'", {"src/data.json"}},
        {"TypeScript", "src/app.ts", "../util", "import '../util'", {"util.ts"}},
        {"TypeScript", "src/app.ts", "./missing", "import './missing'", {}},
        {"TypeScript", "src/app.ts", "react", "import React from 'react'", {}},
        {"TypeScript", "src/app.ts", "@/util", "import '@/util'", {}},
        {"TypeScript", "src/app.ts", "/src/util", "import '/src/util'", {}},
        {"TypeScript", "index.ts", "./util", "import './util'", {"util.ts"}},
        // JavaScript files share the rule (their language is "TypeScript").
        {"TypeScript", "index.js", "./src/lib", "import './src/lib'", {"src/lib/index.js"}},
    });
    // When only the directory index exists, it is used.
    World index_only({"src/app.ts", "src/util/index.ts"});
    EXPECT_EQ(index_only.resolve("TypeScript", "src/app.ts", "./util"), (Paths{"src/util/index.ts"}));
}

// Lookups go in this order: namespace index (all its files), then symbols by name, then the
// project whose name is the import or a dotted prefix of it. For Helpers, Module1.vb was recorded
// first, so it is returned to both importers, including itself.
TEST(ResolveImports, DotNetNamespaceThenSymbolThenProject) {
    World world({"Acme.sln", "src/Billing/Billing.csproj", "src/Billing/Empty.cs", "src/Billing/Invoice.cs",
                 "src/Billing/Tax.cs", "src/Data/A.cs", "src/Data/B.cs", "src/Data/C.cs", "src/Vb/Module1.vb",
                 "src/Web/Program.cs"});
    // Hand-filled namespace index; its three files are expected back in this order.
    world.namespaces.files_by_namespace["Acme.Data"] = {"src/Data/A.cs", "src/Data/B.cs", "src/Data/C.cs"};
    world.add_symbol("src/Billing/Invoice.cs", "Invoice");
    world.add_symbol("src/Billing/Tax.cs", "Tax");
    world.add_symbol("src/Vb/Module1.vb", "Helpers");
    world.add_symbol("src/Web/Program.cs", "Helpers");
    world.add_symbol("src/Web/Program.cs", "Acme.Data");
    // Empty.cs has no symbol, so Invoice.cs is the project directory's first file that defines
    // something.
    world.projects.insert("Acme.Billing", "src/Billing/Billing.csproj");

    check_cases(world, {
        // A namespace list beats a symbol of the same name.
        {"C#", "src/Web/Program.cs", "Acme.Data", "using Acme.Data;",
         {"src/Data/A.cs", "src/Data/B.cs", "src/Data/C.cs"}},
        {"C#", "src/Web/Program.cs", "Helpers", "using Helpers;", {"src/Vb/Module1.vb"}},
        {"VB.NET", "src/Vb/Module1.vb", "Helpers", "Imports Helpers", {"src/Vb/Module1.vb"}},
        // The project's first source file that defines something.
        {"C#", "src/Web/Program.cs", "Acme.Billing", "using Acme.Billing;", {"src/Billing/Invoice.cs"}},
        {"VB.NET", "src/Vb/Module1.vb", "Acme.Billing.Models", "Imports Acme.Billing.Models",
         {"src/Billing/Invoice.cs"}},
        {"C#", "src/Web/Program.cs", "Acme.BillingTools", "using Acme.BillingTools;", {}},
        {"C#", "src/Web/Program.cs", "System.Linq", "using System.Linq;", {}},
    });
}

TEST(ResolveImports, DotNetProjectFallbackIsPlainPrefixInNodeOrder) {
    // "src/App" is a text prefix of "src/AppTests/...", which comes first in node order.
    World world({"src/AppTests/T.cs", "src/App/App.csproj", "src/App/Main.cs", "ab", "Root.vb"});
    world.add_symbol("src/AppTests/T.cs", "T");
    world.add_symbol("src/App/Main.cs", "Main");
    world.add_symbol("Root.vb", "R");
    world.projects.insert("App", "src/App/App.csproj");
    world.projects.insert("Top", "Top.vbproj");
    EXPECT_EQ(world.resolve("C#", "x.cs", "App.Core"), (Paths{"src/AppTests/T.cs"}));
    // A project at the root: every path matches the empty directory.
    EXPECT_EQ(world.resolve("C#", "x.cs", "Top"), (Paths{"src/AppTests/T.cs"}));

    // Main.cs defines nothing, so the project fallback finds no file.
    World none({"src/App/App.csproj", "src/App/Main.cs"});
    none.projects.insert("App", "src/App/App.csproj");
    EXPECT_EQ(none.resolve("C#", "x.cs", "App"), Paths{});
}

// a.py is skipped despite its symbol because it is not .cs or .vb. Top.csproj is skipped too, and
// b.cs defines nothing, leaving c.vb first.
TEST(ResolveImports, DotNetFallbackSkipsFilesWithoutSymbolsAndOtherTypes) {
    World world({"a.py", "b.cs", "Top.csproj", "c.vb", "d.cs"});
    world.add_symbol("a.py", "Y");
    world.add_symbol("Top.csproj", "P");
    world.add_symbol("c.vb", "Z");
    world.add_symbol("d.cs", "W");
    world.projects.insert("Top", "Top.csproj");
    ImportContext context = world.context();
    for (int i = 0; i < 2; ++i) {  // the second lookup comes from the per-directory memo
        EXPECT_EQ(World::resolve_with(context, "C#", ImportRecord{"x.cs", "using Top;", "Top", 1}), (Paths{"c.vb"}));
    }
}

// Neither "Kotlin" nor an empty name has a registered language, so nothing resolves.
TEST(ResolveImports, UnknownLanguageResolvesNothing) {
    World world({"a.py", "b.py"});
    EXPECT_EQ(world.resolve("Kotlin", "a.py", "b"), Paths{});
    EXPECT_EQ(world.resolve("", "a.py", "b"), Paths{});
}

// ".a" resolves to the importer itself and is dropped. The two ".b" records stay as two edges,
// each with its own statement, and "os" resolves to nothing.
TEST(AddResolvedImports, NoSelfEdgesDuplicatesKeptStatementFromRecord) {
    World world({"pkg/__init__.py", "pkg/a.py", "pkg/b.py"});
    KnowledgeGraph graph;
    for (const auto& f : world.files) graph.add_file(FileEntry{f, "Python", 1, 1});
    ImportContext context = world.context();
    const std::vector<ImportRecord> records = {
        {"pkg/a.py", "from .b import x", ".b", 1},
        {"pkg/a.py", "from .a import me", ".a", 2},
        {"pkg/a.py", "from .b import y", ".b", 3},
        {"pkg/a.py", "import os", "os", 4},
    };
    add_resolved_imports(graph, *LanguageRegistry::shared().for_display_name("Python"), context, "pkg/a.py", records);
    EXPECT_EQ(graph.list_file_imports(), (std::vector<FileImport>{{"pkg/a.py", "pkg/b.py", "from .b import x"},
                                                                  {"pkg/a.py", "pkg/b.py", "from .b import y"}}));
}

// The package resolves to a, b and c; only b, the importer, is dropped.
TEST(AddResolvedImports, PackageImportSkipsOnlyTheImporter) {
    TempRepo repo({{"go.mod", "module example.com/app\n"}});
    World world({"go.mod", "db/a.go", "db/b.go", "db/c.go"}, repo.path());
    KnowledgeGraph graph;
    ImportContext context = world.context();
    add_resolved_imports(graph, *LanguageRegistry::shared().for_display_name("Go"), context, "db/b.go",
                         {{"db/b.go", "import \"example.com/app/db\"", "example.com/app/db", 3}});
    auto imports = graph.list_file_imports();
    // Sorted by target, since the graph's listing order is not what this test checks.
    std::sort(imports.begin(), imports.end(), [](const auto& l, const auto& r) { return l.to < r.to; });
    EXPECT_EQ(imports, (std::vector<FileImport>{{"db/b.go", "db/a.go", "import \"example.com/app/db\""},
                                                {"db/b.go", "db/c.go", "import \"example.com/app/db\""}}));
}

// The .csproj texts are read from disk. "..\Core\Core.csproj" is taken relative to src/Web and
// matched to the Core project's path; the package keeps its Include and Version.
TEST(ImportsPhase, RecordsProjectAndPackageReferences) {
    TempRepo repo({
        {"src/Web/Web.csproj", "<Project><ItemGroup><ProjectReference Include=\"..\\Core\\Core.csproj\" />"
                               "<PackageReference Include=\"Serilog\" Version=\"3.1.0\" /></ItemGroup></Project>"},
        {"src/Core/Core.csproj", "<Project />"},
    });
    AnalysisState state;
    state.graph.add_file(FileEntry{"src/Web/Web.csproj", std::nullopt, 10, 1});
    state.graph.add_file(FileEntry{"src/Core/Core.csproj", std::nullopt, 10, 1});
    // Both project files are added to the graph first and located on disk before the phase runs.
    testing::locate_files(state, repo.path());
    run_imports_phase(testing::config_for(repo), state);
    EXPECT_EQ(state.graph.list_project_references(),
              (std::vector<ProjectRef>{{"src/Web/Web.csproj", "src/Core/Core.csproj", "ProjectReference"}}));
    EXPECT_EQ(state.graph.list_package_references(),
              (std::vector<PackageRef>{{"src/Web/Web.csproj", "Serilog", "3.1.0"}}));
}

// An empty repository produces neither nodes nor edges.
TEST(ImportsPhase, EmptyRepositoryAddsNothing) {
    TempRepo repo;
    AnalysisState state;
    run_imports_phase(testing::config_for(repo), state);
    EXPECT_EQ(state.graph.edge_count(), 0u);
    EXPECT_EQ(state.graph.node_count(), 0u);
}

}  // namespace
}  // namespace vantrell

namespace vantrell {
namespace {

// The imports, kept beyond the state whose graph holds their texts.
std::vector<FileImport> imports_after_phase(const TempRepo& repo) {
    AnalysisState state;
    // Runs every phase up to and including "imports" on the files actually written.
    testing::run_phases_through(testing::config_for(repo), state, "imports");
    std::vector<FileImport> out;
    for (const auto& i : state.graph.list_file_imports()) {
        out.push_back(FileImport{testing::keep(std::string(i.from)), testing::keep(std::string(i.to)),
                                 testing::keep(std::string(i.statement))});
    }
    return out;
}

// 'react' resolves to nothing and the self import of src/self.ts is dropped. '../lib' finds
// lib/index.ts, and each statement is recorded without its trailing semicolon.
TEST(ImportsPipeline, TypeScriptRelativeImports) {
    TempRepo repo({
        {"src/app.ts", "import { f } from './util';\nimport React from 'react';\nimport { g } from '../lib';\n"},
        {"src/util.ts", "export function f() { return 1; }\n"},
        {"lib/index.ts", "export const g = () => 2;\n"},
        {"src/self.ts", "import { h } from './self';\nexport function h() {}\n"},
    });
    EXPECT_EQ(imports_after_phase(repo),
              (std::vector<FileImport>{{"src/app.ts", "src/util.ts", "import { f } from './util'"},
                                       {"src/app.ts", "lib/index.ts", "import { g } from '../lib'"}}));
}

// "import os" stays unresolved and "import pkg.mod" points back at the importer, so neither adds
// an edge. "from . import util" gives the package's __init__.py.
TEST(ImportsPipeline, PythonRelativeAndAbsoluteImports) {
    TempRepo repo({
        {"pkg/__init__.py", ""},
        {"pkg/mod.py", "from .util import format_total\nimport os\nfrom . import util\nimport pkg.mod\n"},
        {"pkg/util.py", "def format_total(x):\n    return x\n"},
    });
    EXPECT_EQ(imports_after_phase(repo),
              (std::vector<FileImport>{{"pkg/mod.py", "pkg/util.py", "from .util import format_total"},
                                       {"pkg/mod.py", "pkg/__init__.py", "from . import util"}}));
}

}  // namespace
}  // namespace vantrell
