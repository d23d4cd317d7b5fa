// Go extractors: top-level declarations with the upper-case export rule, import
// paths with built statements, and call sites with their named callers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::describe_all;
using testing::extract_all;
using testing::Extracted;
using testing::parse_snippet;
using testing::spoil;

// Looks up Go support by its registry name for each call.
const LanguageSupport& go() { return testing::language_named("Go"); }

// Every Go case is extracted under this one path.
constexpr std::string_view kPath = "internal/db/db.go";

using Case = testing::SourceCase;

// ---------------------------------------------------------------- symbols

TEST(GoSymbols, Table) {
    // Each line follows describe: kind, name, visibility, exported or local, line. No expected
    // line has a parent, because a method's receiver is not recorded as one. Per the table, an =
    // alias declares nothing, while type ID string and function types count as TypeAlias. A const
    // spec with several names gives only its first name, and an iota continuation line still
    // counts as a constant.
    const std::vector<Case> cases = {
        {"methods have no parent",
         "package server\n"
         "func (s *Server) Start() error { return nil }\n"
         "func load() {}\n"
         "func (Server) stop() {}\n"
         "func Map[T any](xs []T) {}\n",
         {"Method Start public exported L2", "Function load private local L3", "Method stop private local L4",
          "Function Map public exported L5"}},
        {"named types by what they name",
         "package p\n"
         "type Config struct{ A int }\n"
         "type Store interface{ Get() }\n"
         "type ID string\n"
         "type Alias = string\n"
         "type Handler func(int)\n"
         "type Tree[T any] struct{ v T }\n",
         {"Struct Config public exported L2", "Interface Store public exported L3", "TypeAlias ID public exported L4",
          "TypeAlias Handler public exported L6", "Struct Tree public exported L7"}},
        {"grouped types, aliases left out",
         "package p\n"
         "type (\n"
         "\tpoint struct{}\n"
         "\tQ = int\n"
         "\treader interface{}\n"
         ")\n",
         {"Struct point private local L3", "Interface reader private local L5"}},
        {"constants, first name of a spec only",
         "package p\n"
         "const (\n"
         "\tmaxRetries = 3\n"
         "\tDefaultPort = 8080\n"
         ")\n"
         "const A, B = 1, 2\n"
         "const (\n"
         "\tLow = iota\n"
         "\thigh\n"
         ")\n",
         {"Constant maxRetries private local L3", "Constant DefaultPort public exported L4",
          "Constant A public exported L6", "Constant Low public exported L8", "Constant high private local L9"}},
        {"variables, imports and the package clause declare nothing",
         "package p\nimport \"fmt\"\nvar Version = \"1.0\"\nvar (\n\tA = 1\n)\n", {}},
        {"only top-level declarations",
         "package p\n"
         "func Outer() {\n"
         "\ttype inner struct{}\n"
         "\tconst Local = 1\n"
         "\tf := func() {}\n"
         "\t_ = f\n"
         "}\n",
         {"Function Outer public exported L2"}},
        // Upper case by the Unicode property, not only ASCII: Greek, Cyrillic,
        // full-width and mathematical capitals and Roman numerals are exported;
        // small letters, letters without case, titlecase letters and "_" are not.
        {"export by the first character's case in any script",
         "package p\n"
         "func Ωmega() {}\n"
         "func ωmega() {}\n"
         "func Привет() {}\n"
         "func привет() {}\n"
         "func 世界() {}\n"
         "func Ａbc() {}\n"
         "func 𝐀x() {}\n"
         "func Ⅻx() {}\n"
         "func ǅx() {}\n"
         "func ᾈx() {}\n"
         "func _Hidden() {}\n"
         "func ä() {}\n"
         "func Äx() {}\n",
         {"Function Ωmega public exported L2", "Function ωmega private local L3", "Function Привет public exported L4",
          "Function привет private local L5", "Function 世界 private local L6", "Function Ａbc public exported L7",
          "Function 𝐀x public exported L8", "Function Ⅻx public exported L9", "Function ǅx private local L10",
          "Function ᾈx private local L11", "Function _Hidden private local L12", "Function ä private local L13",
          "Function Äx public exported L14"}},
        {"declarations after a syntax error",
         "package p\n= = =\nfunc Fine() {}\ntype T struct{}\n",
         {"Function Fine public exported L3", "Struct T public exported L4"}},
        {"empty file", "", {}},
    };
    // expect_table extracts each case's source at kPath. It compares the descriptions of the
    // records in the member picked by &Extracted::symbols with the case's expected lines.
    testing::expect_table(go(), kPath, cases, &Extracted::symbols);
}

// The tree comes from the clean text while the extractor reads the spoiled bytes. Both have the
// same length, so node ranges still fit. For const Qconst, ok, no record appears for ok either,
// since only the first name of a spec is used.
TEST(GoSymbols, UndecodableNamesSkipOnlyTheirRecord) {
    const std::string clean =
        "package p\n"
        "func Qfn() {}\n"
        "func (r *R) Qmethod() {}\n"
        "type Qtype struct{}\n"
        "const Qconst, ok = 1, 2\n"
        "func Good() {}\n";
    const TreePtr tree = parse_snippet(go().grammar(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qfn", "Qmethod", "Qtype", "Qconst"}) source = spoil(source, m);
    EXPECT_EQ(describe_all(go().extract_symbols(tree.get(), source, kPath)),
              std::vector<std::string>{"Function Good public exported L6"});
}

// ---------------------------------------------------------------- imports

TEST(GoImports, Table) {
    // Each import keeps its path without quotes and a statement rebuilt as import "path". Aliased,
    // blank and dot imports therefore all give the same form, and an empty or raw-string path
    // gives no record.
    const std::vector<Case> cases = {
        {"single import", "package p\n\nimport \"fmt\"\n", {"fmt | import \"fmt\" | L3"}},
        {"a list with an alias, a blank and a dot import",
         "package p\n"
         "import (\n"
         "\t\"fmt\"\n"
         "\tdb \"example.com/app/internal/db\"\n"
         "\t_ \"embed\"\n"
         "\t. \"strings\"\n"
         ")\n",
         {"fmt | import \"fmt\" | L3", "example.com/app/internal/db | import \"example.com/app/internal/db\" | L4",
          "embed | import \"embed\" | L5", "strings | import \"strings\" | L6"}},
        {"aliased single import", "package p\nimport yaml \"gopkg.in/yaml.v3\"\n",
         {"gopkg.in/yaml.v3 | import \"gopkg.in/yaml.v3\" | L2"}},
        {"several declarations in order",
         "package p\nimport \"a/b\"\nfunc f() {}\nimport (\n\t\"c\"\n)\n",
         {"a/b | import \"a/b\" | L2", "c | import \"c\" | L5"}},
        {"an empty path names nothing", "package p\nimport (\n\t\"\"\n\t\"os\"\n)\n", {"os | import \"os\" | L4"}},
        {"a raw string path is not an interpreted string", "package p\nimport `raw/path`\n", {}},
        {"an empty list", "package p\nimport ()\n", {}},
    };
    // Runs the same table helper over the imports member.
    testing::expect_table(go(), kPath, cases, &Extracted::imports);
}

// Only the first path is spoiled; the second keeps its own line, 4.
TEST(GoImports, UndecodablePathSkipsTheRecord) {
    const std::string clean = "package p\nimport (\n\t\"Qbad/x\"\n\t\"good/y\"\n)\n";
    const TreePtr tree = parse_snippet(go().grammar(), clean);
    ASSERT_TRUE(tree);
    const auto imports = go().extract_imports(tree.get(), spoil(clean, "Qbad"), kPath);
    EXPECT_EQ(describe_all(imports), std::vector<std::string>{"good/y | import \"good/y\" | L4"});
}

// ---------------------------------------------------------------- calls

TEST(GoCalls, Table) {
    // The first case drops fmt.Printf, len and errors.New but keeps pkgerrors.New and errors.Wrap,
    // so dropping depends on the qualifier and the name together. Only a plain identifier before
    // the dot becomes a qualifier: s.listen keeps s, but s.repo.Save gives a bare Save. Calls
    // inside function literals go to the enclosing named function, or to <module> at package
    // level.
    const std::vector<Case> cases = {
        {"builtins dropped, a selector call qualified",
         "package p\n"
         "func Run(xs []int) {\n"
         "\tfmt.Printf(\"%d\", n)\n"
         "\tn := len(xs)\n"
         "\trepo.Find(id)\n"
         "\terr := errors.New(\"x\")\n"
         "\tpkgerrors.New(\"y\")\n"
         "\terrors.Wrap(err)\n"
         "}\n",
         {"Run -> repo.Find L5", "Run -> pkgerrors.New L7", "Run -> errors.Wrap L8"}},
        {"a closure belongs to its named function; the literal's own call has no name",
         "package p\n"
         "func Run() {\n"
         "\tgo func() { work() }()\n"
         "\tdefer func() {\n"
         "\t\tcleanup()\n"
         "\t}()\n"
         "}\n",
         {"Run -> work L3", "Run -> cleanup L5"}},
        {"a method is the caller by its own name",
         "package p\n"
         "func (s *Server) Start() error {\n"
         "\ts.listen()\n"
         "\treturn s.repo.Save()\n"
         "}\n",
         {"Start -> s.listen L3", "Start -> Save L4"}},
        {"unnamed callees are skipped, generic instantiations kept",
         "package p\n"
         "func f() {\n"
         "\t(g)()\n"
         "\thandlers[0]()\n"
         "\tGen[int]()\n"
         "\tpkg.Gen[int, string]()\n"
         "}\n",
         {"f -> Gen L5", "f -> pkg.Gen L6"}},
        {"outer call before the calls in its arguments and callee",
         "package p\n"
         "func f() {\n"
         "\tfoo(bar(x))\n"
         "\tload().Decode(v)\n"
         "}\n",
         {"f -> foo L3", "f -> bar L3", "f -> Decode L4", "f -> load L4"}},
        {"package-level initialisers are the module's",
         "package p\n"
         "var v = compute()\n"
         "var h = func() { run() }\n"
         "func main() { start() }\n",
         {"<module> -> compute L2", "<module> -> run L3", "main -> start L4"}},
        {"a multi-line call has the line of its start",
         "package p\nfunc f() {\n\tclient.Do(\n\t\treq,\n\t)\n}\n", {"f -> client.Do L3"}},
        {"calls around a syntax error",
         "package p\nfunc a() { before() }\nfunc b( {\n}\nfunc c() { after() }\n",
         {"a -> before L2", "c -> after L5"}},
    };
    // Runs the same table helper over the calls member.
    testing::expect_table(go(), kPath, cases, &Extracted::calls);
}

TEST(GoCalls, UndecodableNamesSkipTheCallOrFallBackToModule) {
    const std::string clean =
        "package p\n"
        "func Qouter() {\n"
        "\twork()\n"
        "\tQcall()\n"
        "\tobj.Qfield()\n"
        "\tQobj.Save()\n"
        "}\n"
        "func (r *R) Qmeth() { inner() }\n";
    const TreePtr tree = parse_snippet(go().grammar(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    // Spoiling Qouter and Qmeth leaves their calls under <module>. Spoiling Qcall drops that call,
    // and spoiling the operand Qobj leaves an unqualified Save.
    for (const char* m : {"Qouter", "Qcall", "Qfield", "Qobj", "Qmeth"}) source = spoil(source, m);
    // An undecodable part of a selector is left out, leaving one name and so no qualifier.
    EXPECT_EQ(describe_all(go().extract_calls(tree.get(), source, kPath)),
              (std::vector<std::string>{"<module> -> work L3", "<module> -> obj L5", "<module> -> Save L6",
                                        "<module> -> inner L8"}));
}

// ---------------------------------------------------------------- robustness

TEST(GoRobustness, DeepNestingAndUnclosedBrackets) {
    // The three sources nest 100000 or 200000 brackets, balanced or unclosed. Each must extract
    // without failing and, having no import, give no imports.
    constexpr std::size_t depth = 100000;
    const std::string parens = "package p\nvar v = " + std::string(depth, '(') + "x" + std::string(depth, ')') + "\n";
    const std::string unclosed = "package p\nfunc f() {\n\tg(" + std::string(2 * depth, '(') + "\n";
    const std::string braces = "package p\nfunc f() {\n" + std::string(depth, '{') + std::string(depth, '}') + "\n}\n";
    for (const std::string* source : {&parens, &unclosed, &braces}) {
        const Extracted e = extract_all(go(), kPath, *source);
        EXPECT_TRUE(e.imports.empty());
    }
    // 100000 nested f( calls must each be recorded. Outer calls are listed before the calls in
    // their arguments, so the last record is the innermost call, and it still belongs to Top.
    std::string calls = "package p\nfunc Top() {\n\t";
    for (std::size_t i = 0; i < depth; ++i) calls += "f(";
    calls += std::string(depth, ')') + "\n}\n";
    const Extracted e = extract_all(go(), kPath, calls);
    ASSERT_EQ(e.calls.size(), depth);
    EXPECT_EQ(e.calls.back().caller, "Top");
}

// 20000 nested closures are each passed to run. Every run call must belong to Outer, and After's
// call to last comes after all of them.
TEST(GoRobustness, NestedClosuresKeepTheirNamedCaller) {
    constexpr std::size_t depth = 20000;
    std::string source = "package p\nfunc Outer() {\n";
    for (std::size_t i = 0; i < depth; ++i) source += "run(func() {\n";
    for (std::size_t i = 0; i < depth; ++i) source += "})\n";
    source += "}\nfunc After() { last() }\n";
    const Extracted e = extract_all(go(), kPath, source);
    // depth run calls plus last give depth + 1 records. Index depth - 1 is the last run call.
    ASSERT_EQ(e.calls.size(), depth + 1);
    EXPECT_EQ(e.calls[depth - 1].caller, "Outer");
    EXPECT_EQ(describe_all(std::vector<CallSiteRecord>{e.calls.back()}),
              std::vector<std::string>{"After -> last L" + std::to_string(depth * 2 + 4)});
}

}  // namespace
}  // namespace vantrell
