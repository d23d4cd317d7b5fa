// C and C++ extractors: symbols, includes and call sites over the tree-sitter-c
// and tree-sitter-cpp grammars.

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

using testing::Case;
using testing::describe_all;
using testing::extract_all;
using testing::Extracted;
using testing::parse_snippet;

// Each language is fetched by its registry name on every call.
const LanguageSupport& c_lang() { return testing::language_named("C"); }
const LanguageSupport& cpp_lang() { return testing::language_named("C++"); }
// The language the registry gives a path's extension, as the phases choose it.
const LanguageSupport& language_of(std::string_view path) {
    // The extension is whatever follows the last dot; "deep.cpp" gives "cpp". A path without a dot
    // yields npos + 1, which wraps to 0, so the whole path is taken as the extension.
    const auto* language = LanguageRegistry::shared().for_extension(path.substr(path.find_last_of('.') + 1));
    EXPECT_NE(language, nullptr) << path;
    // Falling back to C lets the test go on after the EXPECT has recorded the failure.
    return language != nullptr ? *language : c_lang();
}

// ---------------------------------------------------------------------------
// Symbols

TEST(CFamilySymbols, Table) {
    // Each case is a description, a path, a source text and the expected symbol descriptions in
    // order. Judging by the expectations, a description reads kind, name, an optional parent=,
    // visibility, "exported" and the 1-based line. The path's extension picks the grammar, so ".h"
    // cases run as C.
    const std::vector<Case> cases = {
        {"functions are public and exported whatever their linkage", "step.c",
         "static int step(void) { return 0; }\nint main(void) { return step(); }\n",
         {"Function step public exported L1", "Function main public exported L2"}},
        {"anonymous struct behind a typedef", "point.h", "typedef struct { int x; } Point;\nstruct Node { int v; };\n",
         {"Typedef Point public exported L1", "Struct Node public exported L2"}},
        {"typedef names", "t.h",
         "typedef int myint;\ntypedef struct node node_t;\ntypedef int (*callback)(int);\n"
         "typedef enum { A } letter;\n",
         {"Typedef myint public exported L1", "Typedef node_t public exported L2", "Typedef letter public exported L4"}},
        // The first type name of the definition is the aliased one here.
        {"typedef of a named type", "t.h", "typedef base_t alias_t;\n", {"Typedef base_t public exported L1"}},
        {"enums with and without a name", "e.h", "enum Color { RED, GREEN };\nenum { LOOSE };\nenum Mode;\n",
         {"Enum Color public exported L1", "Enum Mode public exported L3"}},
        {"prototypes and plain globals are functions; initialised globals are nothing", "decl.h",
         "int *make(int n);\nint count;\nint x = 0;\nint a, b;\nextern const char *name;\n",
         {"Function make public exported L1", "Function count public exported L2", "Function a public exported L4",
          "Function name public exported L5"}},
        {"declarator names through pointer declarators", "p.c",
         "struct S *const *get(void);\nchar **names(void) { return 0; }\n",
         {"Function get public exported L1", "Function names public exported L2"}},
        {"a parenthesised declarator names nothing", "p.c", "int (*pick(void))(int) { return 0; }\nvoid (*hook)(void);\n",
         {}},
        {"struct declared with a variable gives the variable only", "v.c", "struct P { int x; } origin;\n",
         {"Function origin public exported L1"}},
        {"conditional blocks of every kind", "cfg.h",
         "#ifndef CFG_H\n#define CFG_H\n#ifdef DEBUG\nvoid dbg(void) {}\n#endif\n#if LEVEL > 1\nint f1(void);\n"
         "#elif LEVEL\nint f2(void);\n#else\nstruct Fallback { int x; };\n#endif\n#endif\n",
         {"Function dbg public exported L4", "Function f1 public exported L7", "Function f2 public exported L9",
          "Struct Fallback public exported L11"}},
        {"definitions inside function bodies are nothing", "body.c",
         "int outer(void) {\n  struct Local { int x; };\n  int inner;\n#ifdef X\n  int hidden(void);\n#endif\n  return 0;\n}\n",
         {"Function outer public exported L1"}},
        // The grammar takes module_init(drv_init) for the return type of later.
        {"macros around definitions", "drv.c",
         "static DEFINE_MUTEX(lock);\nint __init drv_init(void) { return 0; }\nEXPORT_SYMBOL(drv_init);\n"
         "module_init(drv_init)\nint later(void) { return 1; }\n",
         {"Function drv_init public exported L2", "Function later public exported L4"}},
        {"stray tokens leave error nodes between definitions", "err.c",
         "int before(void) {}\n} int inside(void) {} }\n@@\nint after(void) {}\n",
         {"Function before public exported L1", "Function inside public exported L2",
          "Function after public exported L4"}},
        {"a definition swallowed by an error node is lost, what follows it is not", "err.c",
         "int before(void) {}\nstatic int t[] = { [0] =\nint lost(void) { return 0; }\n",
         {"Function before public exported L1"}},
        {"headers are C even when they hold C++", "api.h", "namespace app { class Engine {}; }\nvoid boot(void);\n",
         {"Function app public exported L1", "Function boot public exported L2"}},
        {"empty file", "empty.c", "", {}},

        // C++: the C items of a scope first, then its classes and namespaces.
        {"namespace, its functions, then its classes", "app.cpp",
         "namespace app { class Engine { void start(); }; void boot() { } }",
         {"Namespace app public exported L1", "Function boot parent=app public exported L1",
          "Class Engine parent=app public exported L1"}},
        {"qualified member definitions give nothing", "engine.cpp", "void Engine::start() { run(); }\n", {}},
        {"nested namespaces follow their parent", "n.hpp",
         "namespace outer {\nclass K {};\nnamespace inner {\nvoid f();\nstruct S {};\n}\nint g();\n}\nclass Top;\n",
         {"Namespace outer public exported L1", "Function g parent=outer public exported L7",
          "Class K parent=outer public exported L2", "Namespace inner parent=outer public exported L3",
          "Function f parent=inner public exported L4", "Struct S parent=inner public exported L5",
          "Class Top public exported L9"}},
        {"anonymous and nested-name namespaces are not entered", "anon.cc",
         "namespace { void hidden(); }\nnamespace a::b { void also_hidden(); }\nvoid shown();\n",
         {"Function shown public exported L3"}},
        {"the same namespace twice", "twice.cxx", "namespace n { void a(); }\nnamespace n { void b(); }\n",
         {"Namespace n public exported L1", "Function a parent=n public exported L1", "Namespace n public exported L2",
          "Function b parent=n public exported L2"}},
        {"class bodies, templates and linkage blocks are not entered", "t.hh",
         "class Shape { public: void draw(); struct Inner {}; };\ntemplate <class T> class Box {};\n"
         "template <class T> T twice(T v) { return v; }\nextern \"C\" { void c_api(void); }\n",
         {"Class Shape public exported L1"}},
        {"classes in conditional blocks are not found, functions are", "cfg.hpp",
         "#ifdef WITH_GUI\nclass Window {};\nvoid show();\n#endif\n", {"Function show public exported L3"}},
        {"conditional blocks inside a namespace", "ns.hxx",
         "namespace io {\n#if defined(POSIX)\nint open_file();\n#endif\nclass File {};\n}\n",
         {"Namespace io public exported L1", "Function open_file parent=io public exported L3",
          "Class File parent=io public exported L5"}},
        {"operators, destructors and inline methods give nothing", "ops.cpp",
         "bool operator==(const A&, const A&);\nA::~A() {}\n", {}},
    };
    // The pointer to a member of Extracted picks which result list each case is checked against,
    // so the same Case shape also serves the import and call tables below.
    testing::expect_table(cases, &Extracted::symbols);
}

// The grammars keep invalid bytes out of names, so the tree is parsed from clean
// text and the extractor is handed the same bytes with a name spoiled.
std::string spoil(std::string text, std::string_view marker) {
    // Only the first occurrence is spoiled, and a marker missing from the text fails the test
    // instead of passing silently.
    const auto at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    // Overwriting one byte with 0xFF, which never occurs in UTF-8, makes the name undecodable
    // while keeping every length and offset, so the tree parsed from the clean text still lines
    // up; "Qfn" becomes "\xff" followed by "fn".
    if (at != std::string::npos) text[at] = '\xff';
    return text;
}

std::string spoil_all(std::string text, std::initializer_list<std::string_view> markers) {
    // Markers are applied in order, each to the text as already spoiled, so an earlier marker can
    // hide a later marker's first match.
    for (const auto marker : markers) text = spoil(std::move(text), marker);
    return text;
}

// Each spoiled name must drop only its own record, while the records around it survive.
TEST(CFamilySymbols, UndecodableNamesSkipOnlyTheirRecord) {
    const std::string clean =
        "int Qfn(void);\nstruct Qs { int x; };\ntypedef int Qt;\nint ok(void);\n"
        "namespace Qns { void inside(); }\nclass Qc {};\nnamespace kept { class Fine {}; }\n";
    // The tree comes from the clean text, while extraction below reads the spoiled bytes, which
    // have the same length.
    const TreePtr tree = parse_snippet(tree_sitter_cpp(), clean);
    ASSERT_TRUE(tree);
    // Qfn, Qs, Qt and Qc lose their records. Qns loses its record and, with it, inside(). ok and
    // the kept namespace with its class remain at their original lines.
    const auto symbols =
        cpp_lang().extract_symbols(tree.get(), spoil_all(clean, {"Qfn", "Qs", "Qt", "Qns", "Qc"}), "a.cpp");
    // An undecodable namespace name hides the namespace's contents too.
    EXPECT_EQ(describe_all(symbols),
              (std::vector<std::string>{"Function ok public exported L4", "Namespace kept public exported L7",
                                        "Class Fine parent=kept public exported L7"}));
}

// ---------------------------------------------------------------------------
// Includes

TEST(CFamilyImports, Table) {
    const std::vector<Case> cases = {
        {"quoted and system includes", "src/main.c", "#include \"util/log.h\"\n#include <stdio.h>\n",
         {"util/log.h | #include \"util/log.h\" | L1", "stdio.h | #include <stdio.h> | L2"}},
        {"white space around the directive is trimmed", "a.c", "\n  #include   \"a.h\"   \r\n",
         {"a.h | #include   \"a.h\" | L2"}},
        {"a trailing comment stays in the statement", "a.c", "#include \"q.h\" /* why */\n",
         {"q.h | #include \"q.h\" /* why */ | L1"}},
        {"macro names and empty quotes name nothing", "a.c", "#include CONFIG_H\n#include \"\"\n#include <x.h>\n",
         {"x.h | #include <x.h> | L3"}},
        {"only top-level directives", "guard.h",
         "#ifndef GUARD_H\n#define GUARD_H\n#include \"a.h\"\n#endif\n#include \"a.h\"\n",
         {"a.h | #include \"a.h\" | L5"}},
        {"directives inside a function or namespace are not top-level", "n.cpp",
         "namespace n {\n#include \"inner.h\"\n}\nvoid f() {\n#include \"body.inc\"\n}\n#include <vector>\n",
         {"vector | #include <vector> | L7"}},
        {"C++ files", "src/app.cc", "#include \"app.hpp\"\n#include <memory>\nint main() {}\n",
         {"app.hpp | #include \"app.hpp\" | L1", "memory | #include <memory> | L2"}},
    };
    testing::expect_table(cases, &Extracted::imports);
}

// An invalid byte in the trailing comment only empties the statement text, so zed.h is still
// recorded. In the second directive the byte sits inside the path, and that record is dropped
// altogether.
TEST(CFamilyImports, UndecodableStatementBecomesEmptyButModuleStays) {
    const Extracted e = extract_all(c_lang(), "a.c", "#include \"zed.h\" /* \xff */\n#include \"b\xff.h\"\n");
    // The empty statement leaves two spaces between the separators in "module | statement | line".
    EXPECT_EQ(describe_all(e.imports), (std::vector<std::string>{"zed.h |  | L1"}));
}

// ---------------------------------------------------------------------------
// Calls

TEST(CFamilyCalls, Table) {
    // Call descriptions read caller, then the callee as receiver-or-qualifier, a dot and the name,
    // then the line. "<module>" stands for calls with no plain enclosing function name.
    const std::vector<Case> cases = {
        {"call inside a function", "step.c", "static int step(void) { return 0; }\nint main(void) { return step(); }\n",
         {"main -> step L2"}},
        {"C library functions are builtins in C only", "io.c", "void f(void) { printf(\"x\"); free(p); puts(s); }",
         {"f -> puts L1"}},
        {"C library functions are ordinary calls in C++", "io.cpp", "void f() { printf(\"x\"); }",
         {"f -> printf L1"}},
        {"member calls", "m.c", "void f(void) { obj.run(); ptr->run(); a.b.run(); }",
         {"f -> obj.run L1", "f -> ptr.run L1", "f -> run L1"}},
        {"a builtin name is a builtin behind any receiver", "m.c", "void f(void) { pool.free(p); }", {}},
        {"qualified calls split at the last ::", "q.cpp",
         "void f() { std::move(x); a::b::g(); ::top(); std::sort(v); }",
         {"f -> std.move L1", "f -> a::b.g L1", "f -> .top L1", "f -> std.sort L1"}},
        {"this is not a qualifier", "t.cpp", "void f() { this->go(); }", {"f -> go L1"}},
        {"calls without a plain name", "n.cpp",
         "void f() { (*fp)(); make_unique<T>(); static_cast<int>(x); table[0](); new Foo(); get()(); }",
         {"f -> get L1"}},
        // The text is split as it is, template arguments included.
        {"qualified template call", "t.cpp", "void f() { std::make_unique<ns::T>(1); }",
         {"f -> std::make_unique<ns.T> L1"}},
        {"qualified member definition calls belong to the module", "e.cpp", "void Engine::start() { run(); }",
         {"<module> -> run L1"}},
        {"inline methods have no plain name either", "k.hpp",
         "class K { void run() { go(); } };\nvoid free_fn() { class L { void m() { deep(); } }; after(); }",
         {"<module> -> go L1", "<module> -> deep L2", "free_fn -> after L2"}},
        {"file-level initialisers", "g.c", "int x = compute();\nstatic int y[] = { init(1) };\n",
         {"<module> -> compute L1", "<module> -> init L2"}},
        {"outer call before nested, lines of multi-line calls", "l.c", "void f(void) {\n  run(\n    a,\n    make());\n}",
         {"f -> run L2", "f -> make L4"}},
        {"pointer-returning function is the caller", "p.c", "char *name(void) { return lookup(); }",
         {"name -> lookup L1"}},
        {"calls inside conditional blocks and macros", "d.c",
         "#ifdef DEBUG\nvoid dbg(void) { trace(); }\n#endif\nint __init d_init(void) { setup(); }\n",
         {"dbg -> trace L2", "d_init -> setup L4"}},
        {"a call after a long stretch without any", "long.c",
         "void f(void) {\n" + std::string(2000, ' ') + "\n" + [] {
             std::string lines;
             // Each line holds an unbalanced "(" inside a comment, which must not be taken for a
             // call.
             for (int i = 0; i < 1000; ++i) lines += "  x = y[1] + 2; /* ( */\n";
             return lines;
         }() + "  late();\n}\n",
         {"f -> late L1003"}},
        {"calls inside an error node are still found", "err.c",
         "int before(void) { a(); }\nint x = (1 + ;\nint after(void) { b(); }\n",
         {"before -> a L1", "<module> -> after L3", "<module> -> b L3"}},
    };
    // The same table runner is used, here checking the call list.
    testing::expect_table(cases, &Extracted::calls);
}

// A spoiled caller name falls back to "<module>", and a spoiled callee or qualifier drops the
// call.
TEST(CFamilyCalls, UndecodableNamesSkipCallOrFallBackToModule) {
    const std::string clean =
        "void Qouter(void) { ok(); }\nvoid f(void) { Qbad(); obj.Qm(); Qo.m(); }\nvoid g(void) { Qq::h(); }\n";
    const TreePtr tree = parse_snippet(tree_sitter_cpp(), clean);
    ASSERT_TRUE(tree);
    // Order matters here: once Qouter has been spoiled to "\xffouter", the search for "Qo" reaches
    // "Qo.m" instead of the start of Qouter. Qbad() and Qq::h() leave no record, and g has no call
    // left.
    const auto calls = cpp_lang().extract_calls(tree.get(), spoil_all(clean, {"Qouter", "Qbad", "Qm", "Qo", "Qq"}),
                                                "a.cpp");
    // An undecodable receiver is left out of the member's names.
    EXPECT_EQ(describe_all(calls), (std::vector<std::string>{"<module> -> ok L1", "f -> obj L2", "f -> m L2"}));
}

// ---------------------------------------------------------------------------
// Robustness: deep nesting, unclosed brackets and large single-line input

TEST(CFamilyRobustness, DeeplyNestedAndUnclosedBrackets) {
    // 100000 levels of nesting are built in four shapes: parentheses, initializer braces, brackets
    // that are never closed, and calls nested inside calls.
    constexpr std::size_t depth = 100000;
    const std::string parens = "int v = " + std::string(depth, '(') + "x" + std::string(depth, ')') + ";";
    const std::string braces = "int w[] = " + std::string(depth, '{') + std::string(depth, '}') + ";";
    // Twice depth, so 200000 '(' and 200000 '{' are left open at the end of the input.
    const std::string unclosed = "void f(void) { g(" + std::string(2 * depth, '(') + std::string(2 * depth, '{');
    std::string calls = "void top(void) { ";
    // Each "f(" opens one call, so the chain holds exactly depth calls, all closed by the run of
    // ')' after it.
    for (std::size_t i = 0; i < depth; ++i) calls += "f(";
    calls += std::string(depth, ')') + "; }";
    // For these three sources only the absence of includes is checked. Extraction must also finish
    // without crashing for both the C and the C++ grammar, which language_of picks from the
    // extension.
    for (const char* path : {"deep.c", "deep.cpp"}) {
        for (const std::string* source : {&parens, &braces, &unclosed}) {
            const Extracted e = extract_all(language_of(path), path, *source);
            EXPECT_TRUE(e.imports.empty()) << path;
        }
    }
    // Parsing deeply nested calls takes seconds; the extractors are shared, so one
    // grammar shows it.
    const Extracted e = extract_all(cpp_lang(), "deep.cpp", calls);
    EXPECT_EQ(describe_all(e.symbols), std::vector<std::string>{"Function top public exported L1"});
    // Every nested call is one record, so there are exactly 100000, and the outermost and
    // innermost are both attributed to top.
    ASSERT_EQ(e.calls.size(), depth);
    EXPECT_EQ(e.calls.front().caller, "top");
    EXPECT_EQ(e.calls.back().caller, "top");
}

TEST(CFamilyRobustness, DeeplyNestedBlocksNamespacesAndDeclarators) {
    // 20000 levels is used for conditionals and namespaces, while the pointer and block cases
    // below use 100000.
    constexpr std::size_t depth = 20000;
    std::string conditionals;
    for (std::size_t i = 0; i < depth; ++i) conditionals += "#ifdef A\n";
    conditionals += "int deepest(void);\n";
    for (std::size_t i = 0; i < depth; ++i) conditionals += "#endif\n";
    const Extracted c = extract_all(c_lang(), "deep.h", conditionals);
    EXPECT_EQ(describe_all(c.symbols),
              std::vector<std::string>{"Function deepest public exported L" + std::to_string(depth + 1)});

    std::string namespaces;
    // All 20000 namespaces share the name n, and each yields a Namespace symbol. With f that makes
    // depth + 1 records, and f comes last, with the innermost n as parent.
    for (std::size_t i = 0; i < depth; ++i) namespaces += "namespace n { ";
    namespaces += "void f();";
    namespaces += std::string(depth, '}');
    const Extracted n = extract_all(cpp_lang(), "deep.hpp", namespaces);
    ASSERT_EQ(n.symbols.size(), depth + 1);
    EXPECT_EQ(testing::describe(n.symbols.back()), "Function f parent=n public exported L1");

    // 100000 pointer declarators stand between the type and the name, and the name must still be
    // found.
    const std::string pointers = "int " + std::string(100000, '*') + "deref(void);\n";
    EXPECT_EQ(describe_all(extract_all(c_lang(), "p.c", pointers).symbols),
              std::vector<std::string>{"Function deref public exported L1"});

    // 100000 nested compound blocks surround g(), and the call must still be attributed to f.
    std::string blocks = "void f(void) ";
    blocks += std::string(100000, '{') + "g();" + std::string(100000, '}');
    EXPECT_EQ(describe_all(extract_all(c_lang(), "b.c", blocks).calls), std::vector<std::string>{"f -> g L1"});
}

TEST(CFamilyRobustness, OneMegabyteSingleLine) {
    std::string source = "#include \"a.h\"\n";
    std::size_t units = 0;
    // Units are appended until the text reaches 1 MiB (1 << 20 = 1048576 bytes), and `units`
    // counts them.
    while (source.size() < (1u << 20)) {
        const std::string n = std::to_string(units++);
        // Each unit adds two symbols, the function f<n> and the typedef t<n>, and two calls: the
        // member call p->g<n> and the inner h<n>(p).
        source += "static int f" + n + "(struct s *p){return p->g" + n + "(h" + n + "(p));}typedef int t" + n + ";";
    }
    for (const char* path : {"bundle.c", "bundle.cpp"}) {
        const Extracted e = extract_all(language_of(path), path, source);
        EXPECT_EQ(e.imports.size(), 1u);
        // The two symbols per unit give units * 2, with the single include counted apart.
        EXPECT_EQ(e.symbols.size(), units * 2);
        ASSERT_EQ(e.calls.size(), units * 2);
        // In the first unit the outer member call comes before its nested argument call, and p->g0
        // is described as "p.g0".
        EXPECT_EQ(testing::describe(e.calls[0]), "f0 -> p.g0 L2");
        // The last unit's inner call h<n> closes the list, since calls are listed outer first.
        EXPECT_EQ(testing::describe(e.calls.back()), "f" + std::to_string(units - 1) + " -> h" +
                                                         std::to_string(units - 1) + " L2");
    }
}

TEST(CFamilyRobustness, BinaryBytesNullTreeAndForeignGrammar) {
    std::string binary;
    // 131 shares no factor with 256, so each run of 256 consecutive i yields every byte value
    // once; 4096 bytes hold each value 16 times.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
    EXPECT_NO_THROW(extract_all(c_lang(), "bin.c", binary));
    EXPECT_NO_THROW(extract_all(cpp_lang(), "bin.cpp", binary));
    for (const LanguageSupport* language : {&c_lang(), &cpp_lang()}) {
        // A null tree yields empty results from all three extractors, whatever the source text.
        EXPECT_TRUE(language->extract_symbols(nullptr, "", "a.c").empty());
        EXPECT_TRUE(language->extract_imports(nullptr, "", "a.c").empty());
        EXPECT_TRUE(language->extract_calls(nullptr, "", "a.c").empty());
        const std::string src = "class A { void m() { f(); } }";
        // A tree from the Java grammar is handed to the C and C++ extractors, so its node kinds
        // are foreign to them.
        const TreePtr tree = parse_snippet(tree_sitter_java(), src);
        ASSERT_TRUE(tree);
        // Neither symbols nor calls are taken from the foreign tree, even though its text holds a
        // class, a method and a call.
        EXPECT_TRUE(language->extract_symbols(tree.get(), src, "A.java").empty());
        EXPECT_TRUE(language->extract_calls(tree.get(), src, "A.java").empty());
    }
}

}  // namespace
}  // namespace vantrell
