/*
 * Tests for the Python language support's extraction of symbols, imports and calls from parsed
 * source. Three parameterised tables pair a snippet with the exact records expected in output
 * order, checking name, kind, visibility, export flag, parent, qualifier and line fields. Separate
 * tests parse clean text but extract from a corrupted copy, so one name or statement cannot be
 * decoded while the tree stays intact; they check which records are skipped, which lose their
 * text, and which fall back to "<module>". Robustness tests feed very deep nesting, one megabyte
 * on one line and arbitrary bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/language.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::corrupt;
using testing::extract_all;
using testing::parse_snippet;

// Looks up the registered language by its display name.
const LanguageSupport& python() { return testing::language_named("Python"); }

// Every extracted record is expected to carry this path back unchanged.
constexpr std::string_view kPath = "pkg/mod.py";

// ---------------------------------------------------------------- symbols

struct Sym {
    // Expected values for one symbol record, compared field by field in Extracts.
    std::string name;
    SymbolKind kind;
    Visibility visibility;
    bool exported;
    // Name of the enclosing class, or none for top-level definitions.
    std::optional<std::string> parent;
    // One-based line of the `def` or `class` keyword.
    std::uint64_t line;
};

struct SymbolCase {
    const char* label;
    std::string source;
    std::vector<Sym> expected;
};

constexpr auto Pub = Visibility::Public;
constexpr auto Priv = Visibility::Private;

class PythonSymbolTable : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(PythonSymbolTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(python(), kPath, c.source).symbols;
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = c.expected[i];
        // Provisional ids follow output position, so records must come back in exactly the
        // expected order.
        EXPECT_EQ(got[i].id, pending_id(i));
        EXPECT_EQ(got[i].name, e.name);
        // Kinds and visibilities are compared through their names so a failure prints readable
        // text.
        EXPECT_EQ(kind_name(got[i].kind), kind_name(e.kind));
        EXPECT_EQ(visibility_name(got[i].visibility), visibility_name(e.visibility));
        EXPECT_EQ(got[i].exported, e.exported);
        EXPECT_EQ(got[i].parent, e.parent);
        EXPECT_EQ(got[i].line, e.line);
        EXPECT_EQ(got[i].file, kPath);
        EXPECT_EQ(got[i].language, std::optional<std::string>("Python"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PythonSymbolTable,
    ::testing::Values(
        SymbolCase{"underscore_class_public_not_exported", "class _Base:\n    pass\n",
                   {{"_Base", SymbolKind::Class, Pub, false, std::nullopt, 1}}},
        SymbolCase{"private_function", "def _load():\n    pass\n",
                   {{"_load", SymbolKind::Function, Priv, false, std::nullopt, 1}}},
        SymbolCase{"single_underscore_function", "def _(x):\n    return x\n",
                   {{"_", SymbolKind::Function, Priv, false, std::nullopt, 1}}},
        SymbolCase{"dunder_function_at_top_level", "def __getattr__(name):\n    pass\n",
                   {{"__getattr__", SymbolKind::Function, Pub, false, std::nullopt, 1}}},
        SymbolCase{"methods_follow_their_class",
                   "class Job:\n"
                   "    def __init__(self):\n"
                   "        pass\n"
                   "    def __repr__(self):\n"
                   "        return ''\n"
                   "    def run(self):\n"
                   "        pass\n"
                   "    def _step(self):\n"
                   "        pass\n"
                   "def after():\n"
                   "    pass\n",
                   {{"Job", SymbolKind::Class, Pub, true, std::nullopt, 1},
                    {"__init__", SymbolKind::Constructor, Pub, false, "Job", 2},
                    {"__repr__", SymbolKind::Method, Pub, false, "Job", 4},
                    {"run", SymbolKind::Method, Pub, true, "Job", 6},
                    {"_step", SymbolKind::Method, Priv, false, "Job", 8},
                    {"after", SymbolKind::Function, Pub, true, std::nullopt, 10}}},
        SymbolCase{"nested_function_has_no_record",
                   "def outer():\n"
                   "    def inner():\n"
                   "        pass\n"
                   "    class Local:\n"
                   "        pass\n",
                   {{"outer", SymbolKind::Function, Pub, true, std::nullopt, 1}}},
        SymbolCase{"nested_class_method_parent_is_inner_class",
                   "class Outer:\n"
                   "    class Inner:\n"
                   "        def go(self):\n"
                   "            pass\n"
                   "    def back(self):\n"
                   "        pass\n",
                   {{"Outer", SymbolKind::Class, Pub, true, std::nullopt, 1},
                    {"Inner", SymbolKind::Class, Pub, true, "Outer", 2},
                    {"go", SymbolKind::Method, Pub, true, "Inner", 3},
                    {"back", SymbolKind::Method, Pub, true, "Outer", 5}}},
        SymbolCase{"decorated_function_line_is_the_def",
                   "import app\n"
                   "@app.route('/')\n"
                   "@login_required\n"
                   "def index():\n"
                   "    pass\n",
                   {{"index", SymbolKind::Function, Pub, true, std::nullopt, 4}}},
        SymbolCase{"decorated_class_and_decorated_methods",
                   "@dataclass\n"
                   "class Point:\n"
                   "    @property\n"
                   "    def x(self):\n"
                   "        pass\n"
                   "    @staticmethod\n"
                   "    def __init__():\n"
                   "        pass\n",
                   {{"Point", SymbolKind::Class, Pub, true, std::nullopt, 2},
                    {"x", SymbolKind::Method, Pub, true, "Point", 4},
                    {"__init__", SymbolKind::Constructor, Pub, false, "Point", 7}}},
        SymbolCase{"async_function", "async def fetch():\n    pass\n",
                   {{"fetch", SymbolKind::Function, Pub, true, std::nullopt, 1}}},
        SymbolCase{"definitions_inside_compound_statements_are_ignored",
                   "if TYPE_CHECKING:\n"
                   "    class Hidden:\n"
                   "        pass\n"
                   "try:\n"
                   "    def maybe():\n"
                   "        pass\n"
                   "except ImportError:\n"
                   "    pass\n"
                   "with ctx():\n"
                   "    def inside():\n"
                   "        pass\n"
                   "class Shown:\n"
                   "    if True:\n"
                   "        def conditional(self):\n"
                   "            pass\n",
                   {{"Shown", SymbolKind::Class, Pub, true, std::nullopt, 12}}},
        SymbolCase{"definitions_after_a_syntax_error_are_found",
                   "x = = 1\n"
                   "def fine():\n"
                   "    pass\n",
                   {{"fine", SymbolKind::Function, Pub, true, std::nullopt, 2}}},
        SymbolCase{"empty_file", "", {}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(PythonSymbols, ProvisionalIdsCountUpFromZero) {
    // Ids run in output order across a class, its method and two functions.
    const auto got = extract_all(python(), kPath, "class A:\n  def a(self): pass\ndef b(): pass\ndef c(): pass\n").symbols;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].id, "_pending_0");
    EXPECT_EQ(got[1].id, "_pending_1");
    EXPECT_EQ(got[2].id, "_pending_2");
    EXPECT_EQ(got[3].id, "_pending_3");
}

TEST(PythonSymbols, UndecodableNameSkipsOnlyThatDefinitionAndItsBody) {
    const std::string clean =
        "class Qqq:\n"
        "    def m(self):\n"
        "        pass\n"
        "def Www():\n"
        "    pass\n"
        "def ok():\n"
        "    pass\n";
    // The tree comes from the clean text while extraction reads the corrupted text, so parsing is
    // unaffected and only decoding the names fails.
    const auto tree = parse_snippet(python().grammar(), clean);
    ASSERT_TRUE(tree);
    const auto got = python().extract_symbols(tree.get(), corrupt(corrupt(clean, "Qqq"), "Www"), kPath);
    // The undecodable class takes its method m with it, and Www is dropped as well.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "ok");
    // `ok` gets id _pending_0, so skipped definitions use up no ids.
    EXPECT_EQ(got[0].id, "_pending_0");
}

// ---------------------------------------------------------------- imports

struct Imp {
    // The module path as written, keeping leading dots of relative imports.
    std::string module;
    // The whole statement's text, shared by every module it names.
    std::string statement;
    std::uint64_t line;
};

struct ImportCase {
    const char* label;
    std::string source;
    std::vector<Imp> expected;
};

class PythonImportTable : public ::testing::TestWithParam<ImportCase> {};

TEST_P(PythonImportTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(python(), kPath, c.source).imports;
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].module, c.expected[i].module);
        EXPECT_EQ(got[i].statement, c.expected[i].statement);
        EXPECT_EQ(got[i].line, c.expected[i].line);
        EXPECT_EQ(got[i].file, kPath);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PythonImportTable,
    ::testing::Values(
        ImportCase{"from_dot", "from . import views\n", {{".", "from . import views", 1}}},
        ImportCase{"from_parent_package", "x = 1\nfrom ..core.models import User, Group\n",
                   {{"..core.models", "from ..core.models import User, Group", 2}}},
        ImportCase{"from_dotted", "from os.path import join\n", {{"os.path", "from os.path import join", 1}}},
        ImportCase{"two_modules_one_statement", "import os, sys\n",
                   {{"os", "import os, sys", 1}, {"sys", "import os, sys", 1}}},
        ImportCase{"dotted_module", "import a, b.c\n", {{"a", "import a, b.c", 1}, {"b.c", "import a, b.c", 1}}},
        ImportCase{"aliased_import_skipped", "import numpy as np\n", {}},
        ImportCase{"alias_skipped_rest_kept", "import numpy as np, json\n", {{"json", "import numpy as np, json", 1}}},
        ImportCase{"parenthesised_list_spans_lines", "from .models import (\n    A,\n    B,\n)\n",
                   {{".models", "from .models import (\n    A,\n    B,\n)", 1}}},
        ImportCase{"future_import_is_another_statement", "from __future__ import annotations\n", {}},
        ImportCase{"only_module_level",
                   "def f():\n"
                   "    import inner\n"
                   "class C:\n"
                   "    from x import y\n"
                   "if True:\n"
                   "    import cond\n"
                   "try:\n"
                   "    import ujson\n"
                   "except ImportError:\n"
                   "    pass\n"
                   "import top\n",
                   {{"top", "import top", 11}}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(PythonImports, UndecodableStatementBecomesEmptyButModuleIsKept) {
    // A comment inside the parenthesised name list belongs to the statement.
    const std::string source = "from pkg.sub import (a,  # caf\xe9\n    b)\nimport os\n";
    const auto got = extract_all(python(), kPath, source).imports;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].module, "pkg.sub");
    // An undecodable statement leaves the text empty rather than dropping the record.
    EXPECT_EQ(got[0].statement, "");
    EXPECT_EQ(got[0].line, 1u);
    EXPECT_EQ(got[1].module, "os");
    // The next statement is unaffected.
    EXPECT_EQ(got[1].statement, "import os");
}

TEST(PythonImports, UndecodableModuleSkipsTheRecord) {
    const std::string clean = "import aaa, bbb\nfrom ccc import d\n";
    const auto tree = parse_snippet(python().grammar(), clean);
    ASSERT_TRUE(tree);
    // Corrupting "aaa" and "ccc" removes their records. bbb is kept, but its statement also holds
    // "aaa" and so comes back empty.
    const auto got = python().extract_imports(tree.get(), corrupt(corrupt(clean, "aaa"), "ccc"), kPath);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].module, "bbb");
    EXPECT_EQ(got[0].statement, "");
}

// ---------------------------------------------------------------- calls

struct Call {
    std::string caller;
    std::string callee;
    // The object a method is called on, set only when it is a single plain name.
    std::optional<std::string> qualifier;
    std::uint64_t line;
};

struct CallCase {
    const char* label;
    std::string source;
    std::vector<Call> expected;
};

class PythonCallTable : public ::testing::TestWithParam<CallCase> {};

// Records come back in source order, and an outer call comes before the calls nested in its
// arguments.
TEST_P(PythonCallTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(python(), kPath, c.source).calls;
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].caller, c.expected[i].caller);
        EXPECT_EQ(got[i].callee, c.expected[i].callee);
        EXPECT_EQ(got[i].qualifier, c.expected[i].qualifier);
        EXPECT_EQ(got[i].line, c.expected[i].line);
        EXPECT_EQ(got[i].file, kPath);
    }
}

// A named empty qualifier that keeps the case tables short.
const std::optional<std::string> none;

INSTANTIATE_TEST_SUITE_P(
    Cases, PythonCallTable,
    ::testing::Values(
        CallCase{"builtins_only", "print(len(x))\n", {}},
        CallCase{"outer_call_before_nested_call", "def f():\n    foo(bar(x))\n",
                 {{"f", "foo", none, 2}, {"f", "bar", none, 2}}},
        CallCase{"method_call_on_self",
                 "class Job:\n"
                 "    def run(self):\n"
                 "        self.save()\n",
                 {{"run", "save", "self", 3}}},
        CallCase{"super_init_has_no_qualifier", "class A(B):\n    def __init__(self):\n        super().__init__()\n",
                 {{"__init__", "__init__", none, 3}}},
        CallCase{"subscript_callee_skipped", "obj.items[0]()\n", {}},
        CallCase{"chained_attribute_has_no_qualifier", "a.b.c()\n", {{"<module>", "c", none, 1}}},
        CallCase{"string_join_has_no_qualifier", "', '.join(x)\n", {{"<module>", "join", none, 1}}},
        CallCase{"qualified_builtin_skipped", "logging.info('x')\njson.dumps(d)\nlog.info('y')\n",
                 {{"<module>", "info", "log", 3}}},
        CallCase{"nested_module_path_not_a_builtin", "os.path.join(a, b)\n", {{"<module>", "join", none, 1}}},
        CallCase{"called_call_result", "make()()\n", {{"<module>", "make", none, 1}}},
        CallCase{"lambda_at_module_level", "handler = lambda: helper()\n", {{"<module>", "helper", none, 1}}},
        CallCase{"lambda_in_function", "def f():\n    g = lambda: helper()\n", {{"f", "helper", none, 2}}},
        CallCase{"class_body_outside_methods", "class A:\n    x = make()\n", {{"<module>", "make", none, 2}}},
        CallCase{"nested_function_is_its_own_caller",
                 "def outer():\n"
                 "    def inner():\n"
                 "        a()\n"
                 "    b()\n",
                 {{"inner", "a", none, 3}, {"outer", "b", none, 4}}},
        CallCase{"decorator_and_default_argument",
                 "@app.route('/')\n"
                 "def index(x=default()):\n"
                 "    render()\n",
                 {{"<module>", "route", "app", 1}, {"index", "default", none, 2}, {"index", "render", none, 3}}},
        CallCase{"async_and_await", "async def h():\n    await k()\n", {{"h", "k", none, 2}}},
        CallCase{"method_caller_is_simple_name",
                 "class Outer:\n"
                 "    class Inner:\n"
                 "        def go(self):\n"
                 "            self.helper.run()\n",
                 {{"go", "run", none, 4}}},
        CallCase{"multiline_call_line_is_its_start", "def f():\n    x = compute(\n        1,\n    )\n",
                 {{"f", "compute", none, 2}}},
        CallCase{"calls_around_a_syntax_error", "before()\n)))\nafter()\n",
                 {{"<module>", "before", none, 1}, {"<module>", "after", none, 3}}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(PythonCalls, UndecodableNamesSkipCallOrFallBackToModule) {
    const std::string clean =
        "def Fff():\n"
        "    work()\n"
        "    Ggg()\n"
        "    obj.Hhh()\n"
        "    Jjj.save()\n";
    // Again the tree comes from the clean text and the names are read from the corrupted one.
    const auto tree = parse_snippet(python().grammar(), clean);
    ASSERT_TRUE(tree);
    const std::string source = corrupt(corrupt(corrupt(corrupt(clean, "Fff"), "Ggg"), "Hhh"), "Jjj");
    const auto got = python().extract_calls(tree.get(), source, kPath);
    // Ggg() is skipped; in obj.Hhh() and Jjj.save() the undecodable identifier is
    // left out, leaving a single name and so no qualifier.
    ASSERT_EQ(got.size(), 3u);
    // The caller's name cannot be decoded, so its calls are charged to "<module>".
    EXPECT_EQ(got[0].caller, "<module>");
    EXPECT_EQ(got[0].callee, "work");
    EXPECT_EQ(got[1].callee, "obj");
    EXPECT_EQ(got[1].qualifier, none);
    EXPECT_EQ(got[2].callee, "save");
    EXPECT_EQ(got[2].qualifier, none);
}

TEST(PythonCalls, UndecodableInnerFunctionNameDoesNotFallBackToOuter) {
    const std::string clean =
        "def outer():\n"
        "    def Iii():\n"
        "        a()\n"
        "    b()\n";
    const auto tree = parse_snippet(python().grammar(), clean);
    ASSERT_TRUE(tree);
    const auto got = python().extract_calls(tree.get(), corrupt(clean, "Iii"), kPath);
    ASSERT_EQ(got.size(), 2u);
    // The inner function's call does not fall back to `outer`, even though `outer` encloses it.
    EXPECT_EQ(got[0].caller, "<module>");
    // Calls outside the undecodable inner function still belong to `outer`.
    EXPECT_EQ(got[1].caller, "outer");
}

// ---------------------------------------------------------------- robustness

TEST(PythonRobustness, DeeplyNestedBrackets) {
    std::string source = "x = ";
    // 100000 levels of brackets; the check is only that extraction returns without symbols or
    // imports.
    source.append(100000, '[');
    source.append(100000, ']');
    source += "\nf()\n";
    const auto got = extract_all(python(), kPath, source);
    EXPECT_TRUE(got.symbols.empty());
    EXPECT_TRUE(got.imports.empty());
}

TEST(PythonRobustness, DeeplyNestedCallsAndClasses) {
    std::string calls = "def f():\n    x = ";
    // 20000 nested calls, each expected as its own record.
    for (int i = 0; i < 20000; ++i) calls += "g(";
    calls.append(20000, ')');
    calls += "\n";
    const auto c = extract_all(python(), kPath, calls).calls;
    ASSERT_EQ(c.size(), 20000u);
    EXPECT_EQ(c.front().caller, "f");
    // Even the innermost call, 20000 levels down, is still charged to `f`.
    EXPECT_EQ(c.back().caller, "f");

    std::string classes;
    // The grammar's indentation tracking limits how deep classes can nest, so
    // this stays well inside it.
    const int depth = 40;
    // Each level is indented one space deeper than its parent, so every class nests in the one
    // before.
    for (int i = 0; i < depth; ++i) classes += std::string(static_cast<std::size_t>(i), ' ') + "class C:\n";
    classes += std::string(static_cast<std::size_t>(depth), ' ') + "pass\n";
    const auto s = extract_all(python(), kPath, classes).symbols;
    ASSERT_EQ(s.size(), static_cast<std::size_t>(depth));
    // The innermost class's parent is the class just outside it, also named C.
    EXPECT_EQ(s.back().parent, std::optional<std::string>("C"));
}

TEST(PythonRobustness, OneMegabyteSingleLine) {
    std::string source;
    while (source.size() < (1u << 20)) source += "a.b(c); ";
    const auto got = extract_all(python(), kPath, source);
    EXPECT_EQ(got.calls.size(), source.size() / 8);
    ASSERT_FALSE(got.calls.empty());
    EXPECT_EQ(got.calls.back().line, 1u);
    EXPECT_EQ(got.calls.back().qualifier, std::optional<std::string>("a"));
}

TEST(PythonRobustness, BinaryBytesDoNotThrow) {
    std::string source;
    // 131 is odd, so (i × 131 + 7) mod 256 takes every byte value once per 256 steps; 4096 bytes
    // cover them all 16 times.
    for (int i = 0; i < 4096; ++i) source.push_back(static_cast<char>((i * 131 + 7) % 256));
    EXPECT_NO_THROW(extract_all(python(), kPath, source));
}

}  // namespace
}  // namespace vantrell
