// Java extractors: declarations with access modifiers, import declarations and
// call sites (invocations and object creations).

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
using testing::spoil;

const LanguageSupport& java() { return testing::language_named("Java"); }

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Symbols

TEST(JavaSymbols, Table) {
    const std::vector<Case> cases = {
        {"members follow their class with their own access", "Foo.java",
         "public class Foo {\n  private void bar() {}\n  void baz() {}\n  protected Foo() {}\n}\n",
         {"Class Foo public exported L1", "Method bar parent=Foo private local L2",
          "Method baz parent=Foo internal local L3", "Constructor Foo parent=Foo protected local L4"}},
        {"annotations inside the modifiers are passed over", "A.java",
         "class A {\n  @Override public String toString() { return \"\"; }\n"
         "  @SuppressWarnings(\"x\") static final private int m() { return 0; }\n}\n",
         {"Class A internal local L1", "Method toString parent=A public exported L2",
          "Method m parent=A private local L3"}},
        {"static nested class and its members", "Outer.java",
         "public class Outer {\n  public static class Inner {\n    void go() {}\n  }\n  void back() {}\n}\n",
         {"Class Outer public exported L1", "Class Inner parent=Outer public exported L2",
          "Method go parent=Inner internal local L3", "Method back parent=Outer internal local L5"}},
        {"interface members without modifiers are package-private", "Api.java",
         "public interface Api {\n  void run();\n  public default void stop() {}\n  interface Nested {}\n}\n",
         {"Interface Api public exported L1", "Method run parent=Api internal local L2",
          "Method stop parent=Api public exported L3", "Interface Nested parent=Api internal local L4"}},
        {"enum constants and the members after them give nothing", "Color.java",
         "public enum Color {\n  RED, GREEN;\n  public void paint() {}\n}\n", {"Enum Color public exported L1"}},
        {"record and annotation bodies are not searched", "R.java",
         "public record Point(int x, int y) {\n  public int sum() { return x + y; }\n}\n"
         "@interface Marker {\n  String value();\n}\n",
         {"Record Point public exported L1", "Annotation Marker internal local L4"}},
        {"local and anonymous classes are not declarations of the file", "L.java",
         "class L {\n  void m() {\n    class Local { void inner() {} }\n"
         "    Runnable r = new Runnable() { public void run() {} };\n  }\n}\n",
         {"Class L internal local L1", "Method m parent=L internal local L2"}},
        {"several top-level types, fields and initialisers skipped", "Two.java",
         "package p;\nclass A { int f; static { } }\nfinal class B { B(int x) {} }\n",
         {"Class A internal local L2", "Class B internal local L3", "Constructor B parent=B internal local L3"}},
        {"generic class and method", "G.java", "public class G<T> { public <R> R map(T t) { return null; } }\n",
         {"Class G public exported L1", "Method map parent=G public exported L1"}},
        {"declarations around a syntax error", "E.java",
         "class Before { void a() {} }\n%% = = ;\nclass After { void c( { }\n  void d() {} }\n",
         {"Class Before internal local L1", "Method a parent=Before internal local L1",
          "Class After internal local L3", "Method c parent=After internal local L3",
          "Method d parent=After internal local L4"}},
        {"empty file", "Empty.java", "", {}},
    };
    testing::expect_table(cases, &Extracted::symbols);
}

TEST(JavaSymbols, UndecodableNameSkipsTheDeclarationAndItsBody) {
    const std::string clean = "class Qbad { void inner() {} }\nclass Keep { void Qm() {} void ok() {} }\n";
    const TreePtr tree = parse_snippet(tree_sitter_java(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qbad", "Qm"}) source = spoil(source, m);
    EXPECT_EQ(describe_all(java().extract_symbols(tree.get(), source, "A.java")),
              (Lines{"Class Keep internal local L2", "Method ok parent=Keep internal local L2"}));
}

// ---------------------------------------------------------------------------
// Imports

TEST(JavaImports, Table) {
    const std::vector<Case> cases = {
        {"single type", "A.java", "import java.util.List;\n", {"java.util.List | import java.util.List | L1"}},
        {"wildcard names the package", "A.java", "package p;\n\nimport java.util.*;\n",
         {"java.util | import java.util.* | L3"}},
        {"static member", "A.java", "import static a.b.C.m;\n", {"a.b.C.m | import static a.b.C.m | L1"}},
        {"static wildcard", "A.java", "import static org.junit.Assert.*;\n",
         {"org.junit.Assert | import static org.junit.Assert.* | L1"}},
        {"single name gives nothing", "A.java", "import Foo;\n", {}},
        {"white space before the semicolon is trimmed", "A.java", "import a.B ;\n", {"a.B | import a.B | L1"}},
        {"statement spread over lines", "A.java", "import com.acme\n    .util.Strings;\n",
         {"com.acme\n    .util.Strings | import com.acme\n    .util.Strings | L1"}},
        {"in order, after the package", "A.java",
         "package com.acme;\nimport a.B;\nimport c.D;\npublic class A {}\n",
         {"a.B | import a.B | L2", "c.D | import c.D | L3"}},
    };
    testing::expect_table(cases, &Extracted::imports);
}

TEST(JavaImports, UndecodableStatementBecomesEmptyButModuleStays) {
    const Extracted e = extract_all(java(), "A.java", "import a.b.C /* \xff */;\nimport d.E;\n");
    EXPECT_EQ(describe_all(e.imports), (Lines{"a.b.C |  | L1", "d.E | import d.E | L2"}));
}

TEST(JavaImports, UndecodableModuleSkipsTheRecord) {
    const std::string clean = "import qq.B;\nimport c.D;\n";
    const TreePtr tree = parse_snippet(tree_sitter_java(), clean);
    ASSERT_TRUE(tree);
    EXPECT_EQ(describe_all(java().extract_imports(tree.get(), spoil(clean, "qq"), "A.java")),
              (Lines{"c.D | import c.D | L2"}));
}

// ---------------------------------------------------------------------------
// Calls

TEST(JavaCalls, Table) {
    const std::vector<Case> cases = {
        {"builtins skipped", "A.java",
         "class A { void m() { System.out.println(\"x\"); Math.max(a, b); x.toString(); a.equals(b); "
         "String.format(f); Objects.requireNonNull(o); } }",
         {}},
        {"qualified call", "A.java", "class A { void m() { list.add(x); } }", {"m -> list.add L1"}},
        {"a name the parser made up names no call", "A.java", "class A { void m() { a.<>(); d(); } }",
         {"m -> d L1"}},
        {"builtin qualifier with another method", "A.java", "class A { void m() { Math.floor(x); } }",
         {"m -> Math.floor L1"}},
        {"field access qualifies", "A.java", "class A { void m() { this.repo.save(x); a.b.c(); } }",
         {"m -> this.repo.save L1", "m -> a.b.c L1"}},
        {"call result, this and super qualify nothing", "A.java",
         "class A { void m() { getRepo().save(x); super.save(x); this.run(); } }",
         {"m -> save L1", "m -> getRepo L1", "m -> save L1", "m -> run L1"}},
        {"outer qualifier of super", "A.java", "class A { void m() { Outer.super.foo(); } }",
         {"m -> Outer.foo L1"}},
        {"explicit type arguments", "A.java", "class A { void m() { this.<T>gen(); Util.<T>make(); } }",
         {"m -> gen L1", "m -> Util.make L1"}},
        {"plain class creation", "A.java", "class A { void run() { new Foo(); } }", {"run -> Foo L1"}},
        {"generic and qualified creations give nothing", "A.java",
         "class A { void m() { new ArrayList<>(); new a.B(); new int[3]; } }", {}},
        {"outer instance is not the created class", "A.java", "class A { void m() { outer.new Inner(); } }",
         {"m -> Inner L1"}},
        // Annotation arguments are constant expressions: code that compiles has
        // no call there, nor in parameter lists and types, so none is sought.
        {"annotations, parameters and types hold no call site", "A.java",
         "class A { @Ann(x()) void m(@P(y()) int a) throws E { List<@T(t()) Foo> l = z(); } }", {"m -> z L1"}},
        {"nested calls follow the outer one", "A.java", "class A { void m() {\n  foo(bar());\n} }",
         {"m -> foo L2", "m -> bar L2"}},
        {"field initialiser belongs to no method", "A.java", "class A { int f = init(); static { boot(); } }",
         {"<module> -> init L1", "<module> -> boot L1"}},
        {"constructor is the caller", "A.java", "class A { A() { setUp(); } }", {"A -> setUp L1"}},
        {"lambda belongs to its method", "A.java", "class A { void m() { list.forEach(x -> handle(x)); } }",
         {"m -> list.forEach L1", "m -> handle L1"}},
        {"anonymous class method is its own caller", "A.java",
         "class A { void m() { go(new Task() { public void run() { work(); } }); after(); } }",
         {"m -> go L1", "m -> Task L1", "run -> work L1", "m -> after L1"}},
        {"scope ends with its method", "A.java", "class A { void a() { x(); }\n int f = y();\n void b() {} }",
         {"a -> x L1", "<module> -> y L2"}},
        {"multi-line call line is its start", "A.java", "class A { void m() {\n  run(\n    a,\n    make());\n} }",
         {"m -> run L2", "m -> make L4"}},
        {"calls around a syntax error", "A.java", "class A { void m() { before(); ))) after(); } }",
         {"m -> before L1", "m -> after L1"}},
    };
    testing::expect_table(cases, &Extracted::calls);
}

TEST(JavaCalls, UndecodableNamesSkipCallOrFallBackToModule) {
    const std::string clean =
        "class A {\n  void Qouter() { ok(); }\n  void m() {\n    Qbad();\n    obj.Qm();\n    Qo.save();\n"
        "    new Qnew();\n  }\n}\n";
    const TreePtr tree = parse_snippet(tree_sitter_java(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qouter", "Qbad", "Qm", "Qo.", "Qnew"}) source = spoil(source, m);
    // A name that does not decode is left out of the dotted list: obj.Qm()
    // keeps obj alone as the callee.
    EXPECT_EQ(describe_all(java().extract_calls(tree.get(), source, "A.java")),
              (Lines{"<module> -> ok L2", "m -> obj L5", "m -> save L6"}));
}

// ---------------------------------------------------------------------------
// Robustness: deep nesting and large single-line input complete without
// recursion

TEST(JavaRobustness, DeeplyNestedParenthesesAndBrackets) {
    constexpr std::size_t depth = 100000;
    const std::string parens =
        "class A { int v = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; void m() {} }";
    const Extracted p = extract_all(java(), "A.java", parens);
    EXPECT_EQ(describe_all(p.symbols), (Lines{"Class A internal local L1", "Method m parent=A internal local L1"}));
    const std::string brackets = "class B { int[] w = " + std::string(depth, '{') + std::string(depth, '}') + "; }";
    EXPECT_NO_THROW(extract_all(java(), "B.java", brackets));
}

TEST(JavaRobustness, TwoHundredThousandUnclosedBrackets) {
    const std::string source = "class A { void m() { f(" + std::string(100000, '(') + std::string(100000, '{');
    const Extracted e = extract_all(java(), "A.java", source);
    EXPECT_TRUE(e.imports.empty());
}

TEST(JavaRobustness, DeeplyNestedCallsAndClasses) {
    constexpr std::size_t depth = 50000;
    std::string calls = "class A { void m() { ";
    for (std::size_t i = 0; i < depth; ++i) calls += "f(";
    calls += std::string(depth, ')') + "; } }";
    const Extracted c = extract_all(java(), "A.java", calls);
    ASSERT_EQ(c.calls.size(), depth);
    EXPECT_EQ(c.calls.back().caller, "m");

    constexpr std::size_t classes = 5000;
    std::string nested;
    for (std::size_t i = 0; i < classes; ++i) nested += "class C" + std::to_string(i) + " { ";
    nested += "void deepest() { g(); }";
    for (std::size_t i = 0; i < classes; ++i) nested += "}";
    const Extracted s = extract_all(java(), "C.java", nested);
    ASSERT_EQ(s.symbols.size(), classes + 1);
    EXPECT_EQ(s.symbols.back().parent, std::optional<std::string>("C" + std::to_string(classes - 1)));
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].caller, "deepest");

    std::string blocks = "class B { void m() { ";
    for (std::size_t i = 0; i < depth; ++i) blocks += "{ ";
    blocks += "h();";
    blocks += std::string(depth, '}') + " } }";
    const Extracted b = extract_all(java(), "B.java", blocks);
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0].caller, "m");
}

}  // namespace
}  // namespace vantrell
