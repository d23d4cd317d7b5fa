// TypeScript / JavaScript extractors: symbols, imports and call sites over the
// typescript, tsx and javascript grammars.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::Case;
using testing::describe;
using testing::describe_all;
using testing::extract_all;
using testing::Extracted;
using testing::parse_snippet;
using testing::spoil;

// The language registered as "TypeScript" handles every flavour, .js and .jsx included; the
// language name stored on each symbol is chosen from the path, as LanguageFollowsPathSuffix
// checks.
const LanguageSupport& ts() { return testing::language_named("TypeScript"); }

// ---------------------------------------------------------------------------
// Symbols

TEST(TypeScriptSymbols, Table) {
    // Each Case gives a name, a path whose suffix picks the grammar, the source, and the expected
    // descriptions as "Kind name [parent=X] visibility scope Lline". As the rows show, a top-level
    // declaration is "public exported" only with `export`, while class members are always "public
    // exported", even when marked private or when their class is local. `var` arrows, non-function
    // consts, abstract classes, generators, namespaces, `declare` forms and anything in nested
    // scopes give no symbol.
    const std::vector<Case> cases = {
        {"exported class with members", "repo.ts",
         "export class Repo { constructor() {} find() {} private cache = 1 }",
         {"Class Repo public exported L1", "Constructor constructor parent=Repo public exported L1",
          "Method find parent=Repo public exported L1", "Property cache parent=Repo public exported L1"}},
        {"local class keeps public exported members", "local.ts",
         "class Local {\n  private run() {}\n  static s = 2;\n}\n",
         {"Class Local private local L1", "Method run parent=Local public exported L2",
          "Property s parent=Local public exported L3"}},
        {"private-name and computed members skipped", "m.ts",
         "class C { #hidden() {} ['computed']() {} shown() {} }",
         {"Class C private local L1", "Method shown parent=C public exported L1"}},
        {"const arrow", "a.ts", "const add = (a, b) => a + b", {"Function add private local L1"}},
        {"exported const arrow", "a.ts", "export const add = (a, b) => a + b", {"Function add public exported L1"}},
        {"let arrow", "a.ts", "let h = () => 0;", {"Function h private local L1"}},
        {"var arrow ignored", "a.ts", "var add = () => 0", {}},
        {"non-function const ignored", "a.ts", "const value = compute()", {}},
        {"several declarators", "a.ts", "const a = () => 1,\n  b = 2,\n  c = () => 2;",
         {"Function a private local L1", "Function c private local L3"}},
        {"export lists and default expressions", "a.ts", "export { a, b };\nexport default foo;\nexport * from './x';",
         {}},
        {"export default class", "a.ts", "export default class Foo {}", {"Class Foo public exported L1"}},
        {"declaration kinds", "k.ts",
         "function f() {}\ninterface I {}\nenum E { A }\ntype T = number;\nexport function g() {}\n"
         "export interface J {}\nexport enum F {}\nexport type U = string;",
         {"Function f private local L1", "Interface I private local L2", "Enum E private local L3",
          "TypeAlias T private local L4", "Function g public exported L5", "Interface J public exported L6",
          "Enum F public exported L7", "TypeAlias U public exported L8"}},
        {"forms without symbols", "n.ts",
         "abstract class A { m() {} }\nfunction* gen() {}\nnamespace N { export function inner() {} }\n"
         "declare function d(): void;\ndeclare class DC {}\n",
         {}},
        {"nested scopes never searched", "n.ts",
         "function outer() {\n  function inner() {}\n  const h = () => 1;\n  class K {}\n}\n{ const b = () => 1; }",
         {"Function outer private local L1"}},
        {"class members line up behind their class", "two.ts", "class A { a() {} }\nclass B { b() {} }",
         {"Class A private local L1", "Method a parent=A public exported L1", "Class B private local L2",
          "Method b parent=B public exported L2"}},
        {"javascript class fields are not public fields", "c.js", "class A { x = 1; m() {} }",
         {"Class A private local L1", "Method m parent=A public exported L1"}},
        {"jsx component", "view.jsx", "export const App = () => <div onClick={() => go()} />;",
         {"Function App public exported L1"}},
        {"tsx component", "view.tsx",
         "export const App = (p: Props) => <Button<string> onClick={() => save()} />;\n"
         "export interface Props { x: number }",
         {"Function App public exported L1", "Interface Props public exported L2"}},
        {"declaration file", "lib.d.ts",
         "interface Window { title: string }\ndeclare function alert(m: string): void;\ntype Id = string;",
         {"Interface Window private local L1", "TypeAlias Id private local L3"}},
    };
    // Runs each case through extraction and compares only the member picked by the
    // pointer-to-member, here the symbols.
    testing::expect_table(cases, &Extracted::symbols);
}

TEST(TypeScriptSymbols, LanguageFollowsPathSuffix) {
    struct Row {
        const char* path;
        const char* language;
    };
    // The suffix match is case-sensitive and uses the last suffix: "UTILS.JS" is reported as
    // TypeScript, and so is "a.js.ts". Both .mjs and .cjs count as JavaScript.
    const Row rows[] = {
        {"src/utils.ts", "TypeScript"}, {"src/view.tsx", "TypeScript"},   {"lib.d.ts", "TypeScript"},
        {"src/utils.js", "JavaScript"}, {"src/view.jsx", "JavaScript"},   {"src/u.mjs", "JavaScript"},
        {"src/u.cjs", "JavaScript"},    {"src/UTILS.JS", "TypeScript"},   {"src/a.js.ts", "TypeScript"},
    };
    for (const auto& row : rows) {
        const Extracted e = extract_all(ts(), row.path, "function f() {}\nclass C { m() {} }");
        // The three symbols are f, C and C's method m.
        ASSERT_EQ(e.symbols.size(), 3u) << row.path;
        for (const auto& s : e.symbols) {
            EXPECT_EQ(s.language, std::optional<std::string>(row.language)) << row.path;
            EXPECT_EQ(s.file, row.path);
        }
    }
}

TEST(TypeScriptSymbols, UndecodableNamesSkipOnlyTheirRecord) {
    const std::string clean = "class Keep { Qbad() {} good() {} }\nclass Qcls { m() {} }\nconst Qarrow = () => 1;\n"
                              "function Qfn() {}\nfunction ok() {}";
    // The tree comes from the clean text while names are read from the spoiled text, so the same
    // node ranges now cover undecodable names.
    const TreePtr tree = parse_snippet(tree_sitter_typescript(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qbad", "Qcls", "Qarrow", "Qfn"}) source = spoil(source, m);
    const auto symbols = ts().extract_symbols(tree.get(), source, "a.ts");
    // Only the records with spoiled names are dropped, and the class Qcls takes its method m with
    // it. good, Keep and ok survive at their original lines.
    EXPECT_EQ(describe_all(symbols),
              (std::vector<std::string>{"Class Keep private local L1", "Method good parent=Keep public exported L1",
                                        "Function ok private local L5"}));
}

// ---------------------------------------------------------------------------
// Imports

TEST(TypeScriptImports, Table) {
    // Records read "module | statement text | Lline". The text is the statement verbatim, newlines
    // included, but without its trailing semicolon. Only top-level import and export-from
    // statements count; require, dynamic import, import-equals, an empty module string and exports
    // without `from` give nothing.
    const std::vector<Case> cases = {
        {"default and named import", "a.ts", "import React, { useState } from 'react';",
         {"react | import React, { useState } from 'react' | L1"}},
        {"re-export everything", "index.ts", "export * from './models';", {"./models | export * from './models' | L1"}},
        {"re-export list", "index.ts", "export { a, b as c } from \"./a\"\n",
         {"./a | export { a, b as c } from \"./a\" | L1"}},
        {"side-effect import", "a.js", "\n\nimport './polyfill'", {"./polyfill | import './polyfill' | L3"}},
        {"multi-line statement kept verbatim", "a.ts", "import {\n  a,\n  b,\n} from '@scope/pkg';",
         {"@scope/pkg | import {\n  a,\n  b,\n} from '@scope/pkg' | L1"}},
        {"type-only import", "a.ts", "import type { T } from './types';", {"./types | import type { T } from './types' | L1"}},
        {"import equals require gives nothing", "a.ts", "import x = require('y');", {}},
        {"empty module string gives nothing", "a.ts", "import '';", {}},
        {"export list without from gives nothing", "a.ts", "export { a, b };\nexport default foo;", {}},
        {"exported declaration with a string gives nothing", "a.ts", "export const s = 'not-a-module';", {}},
        {"require and dynamic import give nothing", "a.js",
         "const fs = require('fs');\nasync function f() { await import('./lazy'); }", {}},
        {"only top-level statements", "a.ts", "namespace N { export * from './inner'; }\nimport 'top';",
         {"top | import 'top' | L2"}},
        {"statements in order", "a.ts", "import a from 'a';\nexport { b } from 'b';\nimport c from 'c';",
         {"a | import a from 'a' | L1", "b | export { b } from 'b' | L2", "c | import c from 'c' | L3"}},
        {"jsx file", "app.jsx", "import { h } from 'preact';\nexport const App = () => <div />;",
         {"preact | import { h } from 'preact' | L1"}},
    };
    testing::expect_table(cases, &Extracted::imports);
}

TEST(TypeScriptImports, UndecodableStatementBecomesEmptyButModuleStays) {
    // In the first statement the bad byte sits only in a comment, so the statement text comes out
    // empty while the module "zed" is kept. In the second the module string itself is undecodable,
    // so the whole record is dropped.
    const Extracted e = extract_all(ts(), "a.ts", "import y from 'zed' /* \xff */;\nimport q from 'b\xff';\n");
    EXPECT_EQ(describe_all(e.imports), (std::vector<std::string>{"zed |  | L1"}));
}

// ---------------------------------------------------------------------------
// Calls

TEST(TypeScriptCalls, Table) {
    // Records read "caller -> callee Lline". Math.max and console.log are skipped while Math.sqrt
    // and console.table are kept, so skipping depends on the member name, not only on the object.
    // A qualifier is kept only when the object is a plain identifier: a.b.c() gives c, and `this`
    // is dropped. The caller is the nearest enclosing function declaration, public method, or
    // const/let declarator bound to a single name, else <module>. Function expressions, private
    // methods and destructuring do not set the caller.
    const std::vector<Case> cases = {
        {"builtins skipped", "a.ts",
         "console.log(x); JSON.parse(s); require('x'); parseInt(v); Math.max(1, 2); window.isNaN(1); m.require();",
         {}},
        {"qualified call", "a.ts", "logger.info(x);", {"<module> -> logger.info L1"}},
        {"non-builtin member of builtin object", "a.ts", "Math.sqrt(2); console.table(t);",
         {"<module> -> Math.sqrt L1", "<module> -> console.table L1"}},
        {"new with plain name", "a.ts", "new Service(cfg);", {"<module> -> Service L1"}},
        {"new with generic arguments", "a.ts", "new Map<string, number>();", {"<module> -> Map L1"}},
        {"new with qualified name gives nothing", "a.ts", "new a.B();", {}},
        {"new of a parenthesised factory", "a.ts", "new (factory())();", {"<module> -> factory L1"}},
        {"this receiver is not a qualifier", "a.ts", "class Job { run() { this.save(); } }", {"run -> save L1"}},
        {"only direct names count", "a.ts", "a.b.c();", {"<module> -> c L1"}},
        {"optional chaining", "a.ts", "a?.b();", {"<module> -> a.b L1"}},
        {"generic call", "a.ts", "fn<T>(x);", {"<module> -> fn L1"}},
        {"calls without a name", "a.ts", "super(); import('./x'); getX()(); items[0]();", {"<module> -> getX L1"}},
        {"outer call before nested", "a.ts", "foo(bar(x));", {"<module> -> foo L1", "<module> -> bar L1"}},
        {"method caller", "a.ts", "class A { run() { load(); } }", {"run -> load L1"}},
        {"arrow bound to const", "a.ts", "const handler = () => {\n  load();\n};", {"handler -> load L2"}},
        {"top-level initialiser", "a.ts", "const x = f();", {"x -> f L1"}},
        {"function declaration", "a.js", "function main() { start(); }", {"main -> start L1"}},
        {"nearest declarator wins", "a.ts", "function outer() { const inner = () => g(); h(); }",
         {"inner -> g L1", "outer -> h L1"}},
        {"function expressions do not decide", "a.ts", "function outer() { items.map(function (i) { k(i); }); }",
         {"outer -> items.map L1", "outer -> k L1"}},
        {"private method falls through to module", "a.ts", "class C { #p() { q(); } }", {"<module> -> q L1"}},
        {"destructuring declarator does not decide", "a.ts", "const { a } = load();", {"<module> -> load L1"}},
        {"class field initialiser", "a.ts", "class C { f = make(); }", {"<module> -> make L1"}},
        {"scope ends with its node", "a.ts", "function a() { x(); }\ny();\nclass K { m() {} }\nz();",
         {"a -> x L1", "<module> -> y L2", "<module> -> z L4"}},
        {"jsx handler", "view.jsx", "const App = () => <b onClick={() => save()} />;", {"App -> save L1"}},
        {"tsx handler", "view.tsx", "const App = (p: P) => <B<T> onClick={() => api.save()} />;",
         {"App -> api.save L1"}},
        {"lines of multi-line calls", "a.ts", "\nrun(\n  a,\n  make()\n);", {"<module> -> run L2", "<module> -> make L4"}},
    };
    testing::expect_table(cases, &Extracted::calls);
}

// A spoiled caller name makes its calls fall back to <module>. A spoiled plain callee drops the
// call. In a member call, whichever part is spoiled is dropped and the other part stands alone, so
// obj.Qm yields obj and Qo.m yields m.
TEST(TypeScriptCalls, UndecodableNamesSkipCallOrFallBackToModule) {
    const std::string clean = "function Qouter() { ok(); }\nQbad();\nobj.Qm();\nQo.m();\nconst y = () => fine();";
    const TreePtr tree = parse_snippet(tree_sitter_typescript(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qouter", "Qbad", "Qm", "Qo"}) source = spoil(source, m);
    const auto calls = ts().extract_calls(tree.get(), source, "a.ts");
    // An undecodable qualifier is simply left out of the name list.
    EXPECT_EQ(describe_all(calls), (std::vector<std::string>{"<module> -> ok L1", "<module> -> obj L3",
                                                             "<module> -> m L4", "y -> fine L5"}));
}

// ---------------------------------------------------------------------------
// Through the parsing phase: each extension reaches its grammar and language name

TEST(TypeScriptPipeline, SymbolsOfEveryFlavourReachTheGraph) {
    // The .mjs file is given to the pipeline but is absent from the expected list, so its function
    // never reaches the graph. This is unlike direct extraction, where .mjs is treated as
    // JavaScript.
    const testing::TempRepo repo({
        {"src/api.ts", "export class Api { get() {} }\n"},
        {"src/lib.d.ts", "interface Env { mode: string }\n"},
        {"web/view.tsx", "export const View = (p: P) => <Panel<string> title={p.t} />;\n"},
        {"web/old.jsx", "export const Old = () => <div />;\n"},
        {"web/util.js", "export function helper() {}\n"},
        {"web/skip.mjs", "export function ignored() {}\n"},
    });
    AnalysisState state;
    // Only the phases up to and including parsing are run, so the graph holds the symbols as
    // extraction stored them.
    testing::run_phases_through(testing::config_for(repo), state, "parsing");
    std::vector<std::string> seen;
    for (const NodeId id : state.graph.nodes_of_kind(NodeKind::Symbol)) {
        const StoredSymbol* s = state.graph.symbol(id);
        ASSERT_NE(s, nullptr);
        seen.push_back(std::string(s->file) + " " + std::string(kind_name(s->kind)) + " " + std::string(s->name) + " " +
                       std::string(s->language.value_or("-")));
    }
    // Sorted so that the order of nodes in the graph does not matter to the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "src/api.ts Class Api TypeScript",
                        "src/api.ts Method get TypeScript",
                        "src/lib.d.ts Interface Env TypeScript",
                        "web/old.jsx Function Old JavaScript",
                        "web/util.js Function helper JavaScript",
                        "web/view.tsx Function View TypeScript",
                    }));
}

// ---------------------------------------------------------------------------
// Robustness: deep nesting and large single-line input

TEST(TypeScriptRobustness, DeeplyNestedBracketsAndParentheses) {
    constexpr std::size_t depth = 100000;
    const std::string parens = "const v = " + std::string(depth, '(') + "x" + std::string(depth, ')') + ";";
    const std::string brackets = "const w = " + std::string(depth, '[') + std::string(depth, ']') + ";";
    // Never closed, so the parse ends in error recovery at full depth. Even though it starts with
    // "f(", this input is expected to give no calls.
    const std::string unbalanced = "f(" + std::string(depth, '(') + std::string(depth, '{');
    // One grammar per shape keeps the test quick; the extractors share all code paths.
    const std::pair<const char*, const std::string*> inputs[] = {
        {"deep.ts", &parens}, {"deep.js", &brackets}, {"deep.tsx", &unbalanced}};
    for (const auto& [path, src] : inputs) {
        const Extracted e = extract_all(ts(), path, *src);
        EXPECT_TRUE(e.imports.empty()) << path;
        EXPECT_TRUE(e.calls.empty()) << path;
    }
    std::string calls;
    // Builds f(f(...f()...)) 100000 levels deep. Every level is one call, and all of them fall
    // inside the arrow bound to `top`. Checking the first and last record covers both the
    // outermost and the innermost call.
    for (std::size_t i = 0; i < depth; ++i) calls += "f(";
    calls += std::string(depth, ')');
    const Extracted e = extract_all(ts(), "calls.ts", "const top = () => " + calls + ";");
    EXPECT_EQ(e.calls.size(), depth);
    if (!e.calls.empty()) {
        EXPECT_EQ(e.calls.front().caller, "top");
        EXPECT_EQ(e.calls.back().caller, "top");
    }
}

TEST(TypeScriptRobustness, OneMegabyteMinifiedBundle) {
    std::string bundle = "import a from'./a';";
    std::size_t units = 0;
    // Units are appended until the bundle reaches at least 1 MiB, all on one line. Each unit adds
    // four symbols and three calls, so both totals scale with `units`.
    while (bundle.size() < (1u << 20)) {
        const std::string n = std::to_string(units++);
        bundle += "function f" + n + "(b){return c.d" + n + "(b)+new E" + n + "(b)}const g" + n + "=()=>h" + n +
                  "();class K" + n + "{m(){}}";
    }
    const Extracted e = extract_all(ts(), "dist/bundle.js", bundle);
    // The single import sits at the very start. It is written without a space before the module
    // string, as minified code often is.
    EXPECT_EQ(e.imports.size(), 1u);
    EXPECT_EQ(e.symbols.size(), units * 4);  // function, arrow, class, method
    EXPECT_EQ(e.calls.size(), units * 3);
    ASSERT_GE(e.calls.size(), 3u);
    // Calls come in source order: inside f0, c.d0 comes before the `new E0`, and then the call in
    // the arrow g0 follows.
    EXPECT_EQ(describe(e.calls[0]), "f0 -> c.d0 L1");
    EXPECT_EQ(describe(e.calls[1]), "f0 -> E0 L1");
    EXPECT_EQ(describe(e.calls[2]), "g0 -> h0 L1");
}

// A null tree gives empty results. A Java tree handed to the TypeScript extractors gives no
// symbols and no calls even though its source has a class, a method and a call.
TEST(TypeScriptRobustness, NullTreeAndForeignGrammarYieldNothing) {
    EXPECT_TRUE(ts().extract_symbols(nullptr, "", "a.ts").empty());
    EXPECT_TRUE(ts().extract_imports(nullptr, "", "a.ts").empty());
    EXPECT_TRUE(ts().extract_calls(nullptr, "", "a.ts").empty());
    const std::string src = "class A { m() { f(); } }";
    const TreePtr tree = parse_snippet(tree_sitter_java(), src);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(ts().extract_symbols(tree.get(), src, "A.java").empty());
    EXPECT_TRUE(ts().extract_calls(tree.get(), src, "A.java").empty());
}

// Found by fuzzing: `new` followed by an operator leaves a missing, empty
// constructor name, which is no call.
TEST(TypeScriptCalls, NewWithoutAConstructorNameIsNoCall) {
    for (const char* path : {"a.jsx", "a.ts", "a.tsx"}) {
        // The same broken text is tried inside a function and at the top level, under all three
        // grammars. The test only requires that any call produced has a non-empty callee.
        const auto got = testing::extract_all(ts(), path, "function f() { new^o=u; }\nnew^o=u\n");
        for (const auto& call : got.calls) EXPECT_FALSE(call.callee.empty()) << path;
    }
}

}  // namespace
}  // namespace vantrell
