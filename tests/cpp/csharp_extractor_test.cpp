// C# extractors: namespaces, types and members with access modifiers, using
// directives and call sites (invocations and object creations).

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

// Support object registered under the name "C#", shared by every test below.
const LanguageSupport& csharp() { return testing::language_named("C#"); }

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Symbols

TEST(CSharpSymbols, Table) {
    // Each expected line reads kind, name, optional parent, access, exported or local, and the
    // 1-based line. In these cases, public declarations are exported and the other access levels
    // are local. Namespaces are "unknown exported", and interface members without a modifier come
    // out private local.
    const std::vector<Case> cases = {
        {"namespace, class and method", "A.cs", "namespace Acme { public class A { void M() {} } }",
         {"Namespace Acme unknown exported L1", "Class A parent=Acme public exported L1",
          "Method M parent=A private local L1"}},
        {"access of types", "A.cs",
         "internal sealed class I {}\nclass P {}\nprotected internal class Q {}\npublic static partial class S {}\n",
         {"Class I internal local L1", "Class P private local L2", "Class Q protected local L3",
          "Class S public exported L4"}},
        {"dotted and nested namespaces", "A.cs",
         "namespace Acme.Billing {\n  namespace Inner.X {\n    class B {}\n  }\n  public class C {}\n}\n",
         {"Namespace Acme.Billing unknown exported L1", "Namespace Inner.X parent=Acme.Billing unknown exported L2",
          "Class B parent=Inner.X private local L3", "Class C parent=Acme.Billing public exported L5"}},
        // The grammar puts the declarations after a file-scoped namespace beside
        // it, not inside it: they are top-level.
        {"file-scoped namespace", "Invoice.cs",
         "namespace Acme.Billing;\n\npublic class Invoice\n{\n    public decimal Total() => 0;\n}\n",
         {"Namespace Acme.Billing unknown exported L1", "Class Invoice public exported L3",
          "Method Total parent=Invoice public exported L5"}},
        {"every declaration kind", "K.cs",
         "namespace N {\n"
         "  public struct S { public S(int x) {} }\n"
         "  public record R(int A) { public int Twice() => A * 2; }\n"
         "  record Empty;\n"
         "  public interface IShape { double Area(); string Name { get; } }\n"
         "  public enum E { A, B }\n"
         "  public delegate void Handler(object sender);\n"
         "  public class C {\n"
         "    public C() {}\n"
         "    public int P { get; set; }\n"
         "    private static async System.Threading.Tasks.Task RunAsync() {}\n"
         "  }\n"
         "}\n",
         {"Namespace N unknown exported L1", "Struct S parent=N public exported L2",
          "Constructor S parent=S public exported L2", "Record R parent=N public exported L3",
          "Method Twice parent=R public exported L3", "Record Empty parent=N private local L4",
          "Interface IShape parent=N public exported L5", "Method Area parent=IShape private local L5",
          "Property Name parent=IShape private local L5", "Enum E parent=N public exported L6",
          "Delegate Handler parent=N public exported L7", "Class C parent=N public exported L8",
          "Constructor C parent=C public exported L9", "Property P parent=C public exported L10",
          "Method RunAsync parent=C private local L11"}},
        {"members that give no record", "F.cs",
         "class F {\n  int field = 1;\n  event System.Action Changed;\n  int this[int i] => i;\n"
         "  public static F operator +(F a, F b) => a;\n  ~F() {}\n  class Nested { void In() {} }\n}\n",
         {"Class F private local L1", "Class Nested parent=F private local L7", "Method In parent=Nested private local L7"}},
        {"generic type and explicit interface member", "G.cs",
         "public class Repo<T> : IRepo<T> where T : class { T IRepo<T>.Get() => default; }",
         {"Class Repo public exported L1", "Method Get parent=Repo private local L1"}},
        {"top-level statements and conditional blocks give nothing", "Program.cs",
         "#if DEBUG\nclass Debugging {}\n#endif\nConsole.WriteLine(1);\nvoid Local() {}\n", {}},
        {"declarations around a syntax error", "E.cs",
         "class Before { void A() {} }\n%% = = ;\nclass After { void B() {} }\n",
         {"Class Before private local L1", "Method A parent=Before private local L1", "Class After private local L3",
          "Method B parent=After private local L3"}},
        {"empty file", "Empty.cs", "", {}},
    };
    // Runs each case through the symbol extractor and compares the described records, in order,
    // with the expected lines.
    testing::expect_table(cases, &Extracted::symbols);
}

// A namespace whose name fails to decode takes its class with it. A method whose name fails to
// decode leaves its class and its sibling methods in place.
TEST(CSharpSymbols, UndecodableNameSkipsTheDeclarationAndItsMembers) {
    const std::string clean = "namespace Qns { class Lost {} }\nclass Keep { void Qm() {} void Ok() {} }\n";
    // The tree is parsed from the clean text, so the syntax is the same for both runs; only the
    // names read from the copy that spoil changed can fail.
    const TreePtr tree = parse_snippet(tree_sitter_c_sharp(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qns", "Qm"}) source = spoil(source, m);
    EXPECT_EQ(describe_all(csharp().extract_symbols(tree.get(), source, "A.cs")),
              (Lines{"Class Keep private local L2", "Method Ok parent=Keep private local L2"}));
}

// ---------------------------------------------------------------------------
// Imports

TEST(CSharpImports, Table) {
    // Each expected line reads the imported name, the directive text without its semicolon, and
    // the line. The last case shows that a using inside a second-level namespace is not read, and
    // neither is a using statement in a method body.
    const std::vector<Case> cases = {
        {"top and block-scoped namespace", "A.cs", "using System;\nnamespace Acme {\n  using Acme.Data;\n}\n",
         {"System | using System | L1", "Acme.Data | using Acme.Data | L3"}},
        {"after a file-scoped namespace", "A.cs", "namespace Acme;\nusing Acme.Data;\n",
         {"Acme.Data | using Acme.Data | L2"}},
        {"static using names the class", "A.cs", "using static System.Math;\n",
         {"System.Math | using static System.Math | L1"}},
        {"alias names the alias", "A.cs", "using Db = Acme.Data;\n", {"Db | using Db = Acme.Data | L1"}},
        {"global using", "A.cs", "global using Acme.Core ;\n", {"Acme.Core | global using Acme.Core | L1"}},
        {"nested namespace and class bodies are not read", "A.cs",
         "namespace A {\n  namespace B {\n    using Inner;\n  }\n  class C { void M() { using (var r = Open()) {} } }\n}\n",
         {}},
    };
    // Compares the import records of each case against its expected lines.
    testing::expect_table(cases, &Extracted::imports);
}

TEST(CSharpImports, UndecodableDirectiveOrNameGivesNoRecord) {
    const Extracted e = extract_all(csharp(), "A.cs", "using A.B /* \xff */;\nusing C.D;\n");
    EXPECT_EQ(describe_all(e.imports), (Lines{"C.D | using C.D | L2"}));
    const std::string clean = "using Qq.B;\nusing E.F;\n";
    const TreePtr tree = parse_snippet(tree_sitter_c_sharp(), clean);
    ASSERT_TRUE(tree);
    EXPECT_EQ(describe_all(csharp().extract_imports(tree.get(), spoil(clean, "Qq"), "A.cs")),
              (Lines{"E.F | using E.F | L2"}));
}

// ---------------------------------------------------------------------------
// Calls

TEST(CSharpCalls, Table) {
    // Each expected line reads caller, callee and the line where the call starts. The cases show
    // the rules. A plain identifier receiver is kept, as in repo.Save. Receivers like this, base
    // or a.b are dropped from the callee. Accessors, indexers, operators, destructors and field
    // initializers give the caller <module>. Local functions are callers in their own right, while
    // lambdas belong to the method around them. An outer call is listed before the calls in its
    // arguments.
    const std::vector<Case> cases = {
        {"builtins skipped", "A.cs",
         "class A { void M() { Console.WriteLine(x); items.Select(f); x.ToString(); Math.Max(a, b); "
         "nameof(x); Task.Run(w); } }",
         {}},
        {"receiver qualifies", "A.cs", "class A { void M() { repo.Save(); _logger.LogInformation(m); } }",
         {"M -> repo.Save L1", "M -> _logger.LogInformation L1"}},
        {"member access receivers qualify nothing", "A.cs",
         "class A { void M() { this._repo.Save(); a.b.C(); base.Run(); this.Stop(); } }",
         {"M -> Save L1", "M -> C L1", "M -> Run L1", "M -> Stop L1"}},
        // The receivers of string.Format and int.Parse are predefined types, not
        // names: the joined builtin forms never match.
        {"predefined type receiver", "A.cs", "class A { void M() { string.Format(f); int.Parse(s); } }",
         {"M -> Format L1", "M -> Parse L1"}},
        {"generic, conditional and computed callees give nothing", "A.cs",
         "class A { void M() { Foo<int>(); x.Bar<int>(); a?.B(); GetX()(); } }", {"M -> GetX L1"}},
        {"object creation", "C.cs",
         "class Controller { Controller(Repo repo) { new OrderService(repo); new Acme.Gateway(); } }",
         {"Controller -> OrderService L1", "Controller -> Acme.Gateway L1"}},
        {"generic and predefined creations give nothing", "A.cs",
         "class A { void M() { new List<string>(); new string('a', 1); new int[3]; new Task(w); } }", {}},
        {"property getter belongs to no method", "A.cs", "class A { int P { get { return Load(); } } }",
         {"<module> -> Load L1"}},
        {"indexer, event, operator, destructor and field", "A.cs",
         "class A {\n  int this[int i] => At(i);\n  event System.Action E { add { Add(); } remove { } }\n"
         "  public static A operator +(A a, A b) => Plus();\n  ~A() { Free(); }\n  int f = Init();\n}\n",
         {"<module> -> At L2", "<module> -> Add L3", "<module> -> Plus L4", "<module> -> Free L5",
          "<module> -> Init L6"}},
        {"local function is its own caller", "A.cs",
         "class A {\n  void Run() {\n    int Compute() { return Work(); }\n    After();\n  }\n}\n",
         {"Compute -> Work L3", "Run -> After L4"}},
        {"local function inside a property getter", "A.cs",
         "class A { int P { get { int Inner() => Deep(); return Outer(); } } }",
         {"Inner -> Deep L1", "<module> -> Outer L1"}},
        {"lambda belongs to its method", "A.cs", "class A { void M() { list.ForEach(x => Handle(x)); } }",
         {"M -> list.ForEach L1", "M -> Handle L1"}},
        {"nested calls follow the outer one", "A.cs", "class A { void M() {\n  Foo(Bar());\n} }",
         {"M -> Foo L2", "M -> Bar L2"}},
        {"top-level statements", "Program.cs", "Start();\nvoid Local() { Inside(); }\n",
         {"<module> -> Start L1", "Local -> Inside L2"}},
        {"multi-line call line is its start", "A.cs", "class A { void M() {\n  Run(\n    a,\n    Make());\n} }",
         {"M -> Run L2", "M -> Make L4"}},
    };
    // Compares the call records of each case against its expected lines.
    testing::expect_table(cases, &Extracted::calls);
}

TEST(CSharpCalls, UndecodableNamesSkipTheCallOrGiveModule) {
    // Lines: 2 is Qouter, 4 Qbad, 5 obj.Qm, 6 Qo.Save, 7 new Qnew, 8 Fine.
    const std::string clean =
        "class A {\n  void Qouter() { Ok(); }\n  void M() {\n    Qbad();\n    obj.Qm();\n    Qo.Save();\n"
        "    new Qnew();\n    Fine();\n  }\n}\n";
    const TreePtr tree = parse_snippet(tree_sitter_c_sharp(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    // The marker "Qo." includes the dot, so the receiver of Save is spoiled. That drops the whole
    // call rather than leaving an unqualified Save.
    for (const char* m : {"Qouter", "Qbad", "Qm", "Qo.", "Qnew"}) source = spoil(source, m);
    EXPECT_EQ(describe_all(csharp().extract_calls(tree.get(), source, "A.cs")),
              (Lines{"<module> -> Ok L2", "M -> Fine L8"}));
}

// ---------------------------------------------------------------------------
// Robustness: deep nesting and large single-line input complete without
// recursion

TEST(CSharpRobustness, DeeplyNestedParenthesesAndBrackets) {
    // One hundred thousand nested parentheses inside a field initializer. The symbols around it
    // must still come out, including the method that follows it.
    constexpr std::size_t depth = 100000;
    const std::string parens =
        "class A { int v = " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; void M() {} }";
    const Extracted p = extract_all(csharp(), "A.cs", parens);
    EXPECT_EQ(describe_all(p.symbols), (Lines{"Class A private local L1", "Method M parent=A private local L1"}));
    const std::string brackets = "class B { object w = " + std::string(depth, '[') + std::string(depth, ']') + "; }";
    // Only checks that nested brackets finish without an exception; no records are compared.
    EXPECT_NO_THROW(extract_all(csharp(), "B.cs", brackets));
}

TEST(CSharpRobustness, TwoHundredThousandUnclosedBrackets) {
    // One hundred thousand open parentheses and one hundred thousand open braces, none of them
    // closed. The check is that extraction ends and finds no imports.
    const std::string source = "class A { void M() { F(" + std::string(100000, '(') + std::string(100000, '{');
    const Extracted e = extract_all(csharp(), "A.cs", source);
    EXPECT_TRUE(e.imports.empty());
}

TEST(CSharpRobustness, DeeplyNestedCallsNamespacesAndBlocks) {
    constexpr std::size_t depth = 50000;
    std::string calls = "class A { void M() { ";
    // Builds F(F(F(...))) fifty thousand calls deep. Each call must give exactly one record, and
    // the innermost one is still attributed to M.
    for (std::size_t i = 0; i < depth; ++i) calls += "F(";
    calls += std::string(depth, ')') + "; } }";
    const Extracted c = extract_all(csharp(), "A.cs", calls);
    ASSERT_EQ(c.calls.size(), depth);
    EXPECT_EQ(c.calls.back().caller, "M");

    constexpr std::size_t levels = 5000;
    std::string nested;
    // Levels alternate, with even i giving a namespace and odd i a class. The last level, 4999, is
    // odd, so it is class C4999 and becomes the parent of Deepest. That gives 5000 container
    // symbols plus the method, 5001 in total.
    for (std::size_t i = 0; i < levels; ++i) nested += (i % 2 == 0 ? "namespace N" : "class C") + std::to_string(i) + " { ";
    nested += "void Deepest() { G(); }";
    nested += std::string(levels, '}');
    const Extracted s = extract_all(csharp(), "N.cs", nested);
    ASSERT_EQ(s.symbols.size(), levels + 1);
    EXPECT_EQ(s.symbols.back().parent, std::optional<std::string>("C" + std::to_string(levels - 1)));
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].caller, "Deepest");

    std::string blocks = "class B { void M() { ";
    // Fifty thousand nested blocks around a single call; the caller is still M.
    for (std::size_t i = 0; i < depth; ++i) blocks += "{ ";
    blocks += "H();";
    blocks += std::string(depth, '}') + " } }";
    const Extracted b = extract_all(csharp(), "B.cs", blocks);
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0].caller, "M");
}

}  // namespace
}  // namespace vantrell
