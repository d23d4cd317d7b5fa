// VB.NET extractors over our own grammar: declarations with their access
// modifiers (compared as written), Imports statements and invocations with
// their callers, and hostile input that must not stall or recurse.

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
using testing::describe_all;
using testing::extract_all;
using testing::parse_snippet;
using testing::repeated;

// Tests the VB.NET extractors for symbols, imports and calls. Three parameterised tables run
// source through extract_all and compare the describe_all strings with the expected lists.
// Targeted tests parse a tree from clean text, then hand the extractor text in which corrupt has
// made chosen words undecodable. The tree's structure stays intact while decoding fails for those
// names. Robustness tests feed deep nesting, unclosed brackets, a one-megabyte line and arbitrary
// bytes, and check counts, callers and lines. Each test reaches the language through vbnet() and
// passes kPath as the file.
const LanguageSupport& vbnet() { return testing::language_named("VB.NET"); }

// Every extraction receives this path, and the tables check that each returned record carries it
// back unchanged in its file field.
constexpr std::string_view kPath = "src/Billing/Invoice.vb";

// ---------------------------------------------------------------- symbols

using Case = testing::SourceCase;

// Has no members of its own; each parameter is a SourceCase holding a label, a source text and the
// expected describe_all lines in output order.
class VbnetSymbolTable : public ::testing::TestWithParam<Case> {};

TEST_P(VbnetSymbolTable, Extracts) {
    const auto& c = GetParam();
    // extract_all runs every extractor over the source; only the symbol list is kept here.
    const auto got = extract_all(vbnet(), kPath, c.source).symbols;
    // Each line reads kind, name, an optional parent, visibility, exported or local, then the
    // one-based start line, as the expectations below show.
    EXPECT_EQ(describe_all(got), c.expected);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Ids follow output position: the first symbol gets pending_id(0), the third
        // pending_id(2).
        EXPECT_EQ(got[i].id, pending_id(i));
        EXPECT_EQ(got[i].file, kPath);
        EXPECT_EQ(got[i].language, std::optional<std::string>("VB.NET"));
    }
}

// The access word is matched case-sensitively, so lower-case or upper-case modifiers fall back to
// private. The first access word decides; Protected Friend gives protected and Friend gives
// internal. Only public is exported, and namespaces are unknown but exported. Fields, constants,
// events and enum members give no symbol, while Declare and operators become methods. Interface
// members default to private. A parent is the container's name as declared, so it can be dotted.
// Continuation lines still report the declaration's first line.
INSTANTIATE_TEST_SUITE_P(
    Cases, VbnetSymbolTable,
    ::testing::Values(
        Case{"namespace_class_constructor_and_method",
             "Namespace Acme\n"
             "    Public Class Invoice\n"
             "        Public Sub New()\n"
             "        End Sub\n"
             "        Private Function Total() As Decimal\n"
             "            Return 0\n"
             "        End Function\n"
             "    End Class\n"
             "End Namespace\n",
             {"Namespace Acme unknown exported L1",
              "Class Invoice parent=Acme public exported L2",
              "Constructor New parent=Invoice public exported L3",
              "Method Total parent=Invoice private local L5"}},
        Case{"lower_case_modifier_is_not_an_access_word", "public class Foo\nEnd Class\n",
             {"Class Foo private local L1"}},
        Case{"upper_case_modifier_is_not_an_access_word", "PUBLIC CLASS Foo\nEND CLASS\n",
             {"Class Foo private local L1"}},
        Case{"friend_module_is_internal",
             "Friend Module Tools\n"
             "    Sub Main()\n"
             "    End Sub\n"
             "End Module\n",
             {"Module Tools internal local L1",
              "Method Main parent=Tools private local L2"}},
        Case{"no_modifiers_is_private", "Class Plain\nEnd Class\n",
             {"Class Plain private local L1"}},
        Case{"first_access_word_decides_other_modifiers_pass",
             "Partial Public NotInheritable Class A\n"
             "    Protected Friend Overridable Sub P()\n"
             "    End Sub\n"
             "    Shared Function S() As Integer\n"
             "        Return 1\n"
             "    End Function\n"
             "    Overrides Public Function ToString() As String\n"
             "        Return \"\"\n"
             "    End Function\n"
             "End Class\n"
             "Partial Class A\n"
             "End Class\n",
             {"Class A public exported L1",
              "Method P parent=A protected local L2",
              "Method S parent=A private local L4",
              "Method ToString parent=A public exported L7",
              "Class A private local L11"}},
        Case{"every_declaration_kind",
             "Public Structure Point\n"
             "    Public X As Integer\n"
             "    Public Property Y As Integer\n"
             "End Structure\n"
             "Public Interface IStore\n"
             "    ReadOnly Property Count As Integer\n"
             "    Sub Add(item As Object)\n"
             "    Event Changed As EventHandler\n"
             "End Interface\n"
             "Friend Enum Color\n"
             "    Red\n"
             "    Green = 2\n"
             "End Enum\n"
             "Public Delegate Sub Notify(message As String)\n"
             "Public MustInherit Class Shape\n"
             "    Public MustOverride Function Area() As Double\n"
             "    Private Const Sides As Integer = 0\n"
             "    Public Event Moved(x As Integer)\n"
             "    Delegate Function Pick() As Integer\n"
             "    Private Declare Function GetTick Lib \"kernel32\" () As Integer\n"
             "    Public Shared Operator +(a As Shape, b As Shape) As Shape\n"
             "        Return a\n"
             "    End Operator\n"
             "End Class\n",
             {"Struct Point public exported L1",
              "Property Y parent=Point public exported L3",
              "Interface IStore public exported L5",
              "Property Count parent=IStore private local L6",
              "Method Add parent=IStore private local L7",
              "Enum Color internal local L10",
              "Delegate Notify public exported L14",
              "Class Shape public exported L15",
              "Method Area parent=Shape public exported L16",
              "Delegate Pick parent=Shape private local L19",
              "Method GetTick parent=Shape private local L20",
              "Method + parent=Shape public exported L21"}},
        Case{"nested_namespaces_and_types_take_the_simple_name_of_their_container",
             "Namespace Acme.Tools\n"
             "    Namespace Inner\n"
             "        Class A\n"
             "            Public Class B\n"
             "                Sub M()\n"
             "                End Sub\n"
             "            End Class\n"
             "            Sub N()\n"
             "            End Sub\n"
             "        End Class\n"
             "    End Namespace\n"
             "    Module C\n"
             "    End Module\n"
             "End Namespace\n",
             {"Namespace Acme.Tools unknown exported L1",
              "Namespace Inner parent=Acme.Tools unknown exported L2",
              "Class A parent=Inner private local L3",
              "Class B parent=A public exported L4",
              "Method M parent=B private local L5",
              "Method N parent=A private local L8",
              "Module C parent=Acme.Tools private local L12"}},
        Case{"custom_event_accessors_and_property_accessors_are_not_members",
             "Class C\n"
             "    Public Custom Event Changed As EventHandler\n"
             "        AddHandler(value As EventHandler)\n"
             "        End AddHandler\n"
             "        RemoveHandler(value As EventHandler)\n"
             "        End RemoveHandler\n"
             "        RaiseEvent(sender As Object, e As EventArgs)\n"
             "        End RaiseEvent\n"
             "    End Event\n"
             "    Public Property Name As String\n"
             "        Get\n"
             "            Return \"\"\n"
             "        End Get\n"
             "        Set(value As String)\n"
             "        End Set\n"
             "    End Property\n"
             "End Class\n",
             {"Class C private local L1",
              "Property Name parent=C public exported L10"}},
        Case{"rem_comments_and_continuation_lines",
             "REM The billing module\n"
             "Public Module _\n"
             "    Billing ' trailing comment\n"
             "    rem Sub Hidden()\n"
             "    Public Function Total(a As Integer, _\n"
             "                          b As Integer) As Integer\n"
             "        Remark = 1\n"
             "        Return a + _\n"
             "            b\n"
             "    End Function\n"
             "End Module\n",
             {"Module Billing public exported L2",
              "Method Total parent=Billing public exported L5"}},
        Case{"declarations_around_a_syntax_error_are_found",
             "Public Class Before\n"
             "End Class\n"
             "Class Broken\n"
             "    Sub M(\n"
             "        x = = 1\n"
             "    End Sub\n"
             "End Class\n"
             "Public Module After\n"
             "End Module\n",
             {"Class Before public exported L1",
              "Class Broken private local L3",
              "Module After public exported L8"}},
        Case{"imports_options_and_attributes_declare_nothing",
             "Option Strict On\n"
             "Imports System\n"
             "<Assembly: CLSCompliant(True)>\n",
             {}},
        Case{"empty_file", "", {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Qqq and its member Inside vanish because the class name can't be decoded. Www is dropped alone,
// and Ok and its constructor New remain.
TEST(VbnetSymbols, UndecodableNameSkipsOnlyThatDeclarationAndItsMembers) {
    const std::string clean =
        "Class Qqq\n"
        "    Sub Inside()\n"
        "    End Sub\n"
        "End Class\n"
        "Public Class Ok\n"
        "    Private Sub New()\n"
        "    End Sub\n"
        "    Sub Www()\n"
        "    End Sub\n"
        "End Class\n";
    // The tree comes from the clean text, so the node layout matches and only reading the names
    // from the altered text fails.
    const auto tree = parse_snippet(vbnet().grammar(), clean);
    ASSERT_TRUE(tree);
    const auto got = vbnet().extract_symbols(tree.get(), corrupt(corrupt(clean, "Qqq"), "Www"), kPath);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "Ok");
    EXPECT_EQ(got[1].name, "New");
    // New is second in the output, so its id is _pending_1. Ids are therefore counted over emitted
    // symbols, not over every declaration met.
    EXPECT_EQ(got[1].id, "_pending_1");
}

// Shared is not an access word anyway. The test shows that failing to decode an earlier modifier
// doesn't stop the search for Public after it.
TEST(VbnetSymbols, UndecodableModifierIsPassedOver) {
    const std::string source = "Shared Public Class A\nEnd Class\n";
    const auto tree = parse_snippet(vbnet().grammar(), source);
    ASSERT_TRUE(tree);
    const auto got = vbnet().extract_symbols(tree.get(), corrupt(source, "Shared"), kPath);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].visibility, Visibility::Public);
}

// ---------------------------------------------------------------- imports

class VbnetImportTable : public ::testing::TestWithParam<Case> {};

TEST_P(VbnetImportTable, Extracts) {
    const auto& c = GetParam();
    // Only the import records are kept from the full extraction.
    const auto got = extract_all(vbnet(), kPath, c.source).imports;
    // Each line is the module, the statement text and the line, separated by bars.
    EXPECT_EQ(describe_all(got), c.expected);
    for (const auto& r : got) EXPECT_EQ(r.file, kPath);
}

// The module is the first namespace named, or the alias target with any (Of ...) type arguments
// cut off. The statement text stops before a trailing comment. Unlike access modifiers, Imports
// matches in any case. Statements with no namespace give no record, and later ones are still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, VbnetImportTable,
    ::testing::Values(
        Case{"dotted_namespace", "Imports System.Text\n", {"System.Text | Imports System.Text | L1"}},
        Case{"alias_names_its_namespace", "Option Strict On\nImports IO = System.IO\n",
             {"System.IO | Imports IO = System.IO | L2"}},
        Case{"several_namespaces_give_the_first", "Imports System.Text, System.Linq\n",
             {"System.Text | Imports System.Text, System.Linq | L1"}},
        Case{"trailing_comment_is_not_part_of_the_statement", "Imports Acme.Data ' the data layer\n",
             {"Acme.Data | Imports Acme.Data | L1"}},
        Case{"keyword_in_any_case", "imports System\nIMPORTS Acme\n",
             {"System | imports System | L1", "Acme | IMPORTS Acme | L2"}},
        Case{"generic_alias", "Imports Ints = System.Collections.Generic.List(Of Integer)\n",
             {"System.Collections.Generic.List | Imports Ints = System.Collections.Generic.List(Of Integer) | L1"}},
        Case{"several_statements_in_order",
             "' header\n"
             "Imports System\n"
             "\n"
             "Imports Acme.Billing\n"
             "Namespace Acme\n"
             "End Namespace\n",
             {"System | Imports System | L2", "Acme.Billing | Imports Acme.Billing | L4"}},
        Case{"broken_imports_give_nothing_but_the_rest_is_found",
             "Imports\n"
             "Imports =\n"
             "Imports Acme.Tools\n",
             {"Acme.Tools | Imports Acme.Tools | L3"}},
        Case{"no_imports", "Module M\nEnd Module\n", {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Only the namespace of the first statement is corrupted, so that record is dropped.
TEST(VbnetImports, UndecodableNamespaceSkipsTheRecord) {
    const std::string clean = "Imports Aaa.Data\nImports Acme.Bbb\n";
    const auto tree = parse_snippet(vbnet().grammar(), clean);
    ASSERT_TRUE(tree);
    const auto got = vbnet().extract_imports(tree.get(), corrupt(clean, "Aaa"), kPath);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].module, "Acme.Bbb");
    EXPECT_EQ(got[0].line, 2u);
}

// ---------------------------------------------------------------- calls

class VbnetCallTable : public ::testing::TestWithParam<Case> {};

TEST_P(VbnetCallTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(vbnet(), kPath, c.source).calls;
    // Each line is the caller, an arrow, the callee with any qualifier before a dot, and the line.
    EXPECT_EQ(describe_all(got), c.expected);
    for (const auto& r : got) EXPECT_EQ(r.file, kPath);
}

// An empty optional, used to assert that a call has no qualifier.
const std::optional<std::string> none;

// Adds one line before the members, so a member declared first sits on L2 and its first body line
// on L3.
std::string in_module(std::string_view members) { return "Module M\n" + std::string(members) + "End Module\n"; }

// Console and String calls, and CInt, CType and DirectCast, are skipped only in that exact case.
// Field initialisers, property accessors and custom event accessors call from <module>. A
// qualifier is kept only when the target has one name before the callee; longer chains keep just
// the callee. A chained or indexed invocation lists the outer call first, and its target text may
// include parentheses, as in GetItems(). Lambdas belong to their method. Statements without
// parentheses are not invocations. A continued call reports the line where its name stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, VbnetCallTable,
    ::testing::Values(
        Case{"qualified_builtins_are_skipped_case_sensitively",
             in_module("    Sub Run()\n"
                       "        Console.WriteLine(\"x\")\n"
                       "        logger.Info(\"x\")\n"
                       "        console.writeline(\"x\")\n"
                       "        Dim s = String.Format(\"{0}\", 1)\n"
                       "    End Sub\n"),
             {"Run -> logger.Info L4", "Run -> console.writeline L5"}},
        Case{"bare_builtins_are_skipped",
             in_module("    Function F(o As Object) As Integer\n"
                       "        Return CInt(o) + CType(o, Integer) + DirectCast(o, Integer) + cint(o)\n"
                       "    End Function\n"),
             {"F -> cint L3"}},
        Case{"constructor_is_caller_New",
             "Public Class Invoice\n"
             "    Public Sub New()\n"
             "        MyBase.New()\n"
             "        Init()\n"
             "    End Sub\n"
             "End Class\n",
             {"New -> MyBase.New L3", "New -> Init L4"}},
        Case{"property_accessors_and_field_initialisers_are_module_level",
             "Class C\n"
             "    Private cache As Integer = Compute()\n"
             "    Public Property Name As String\n"
             "        Get\n"
             "            Return Lookup()\n"
             "        End Get\n"
             "        Set(value As String)\n"
             "            Store(value)\n"
             "        End Set\n"
             "    End Property\n"
             "    Public Custom Event Changed As EventHandler\n"
             "        AddHandler(value As EventHandler)\n"
             "            Register(value)\n"
             "        End AddHandler\n"
             "        RemoveHandler(value As EventHandler)\n"
             "        End RemoveHandler\n"
             "        RaiseEvent(sender As Object, e As EventArgs)\n"
             "        End RaiseEvent\n"
             "    End Event\n"
             "    Sub After()\n"
             "        Work()\n"
             "    End Sub\n"
             "End Class\n",
             {"<module> -> Compute L2",
              "<module> -> Lookup L5",
              "<module> -> Store L8",
              "<module> -> Register L13",
              "After -> Work L21"}},
        Case{"qualifiers_from_the_target",
             in_module("    Sub Run()\n"
                       "        Me.Save()\n"
                       "        a.b.Save()\n"
                       "        Global.System.IO.File.Delete(p)\n"
                       "        obj?.Close()\n"
                       "        GetItems()(0).Clear()\n"
                       "    End Sub\n"),
             {"Run -> Me.Save L3",
              "Run -> Save L4",
              "Run -> Delete L5",
              "Run -> obj.Close L6",
              "Run -> Clear L7",
              "Run -> GetItems() L7",
              "Run -> GetItems L7"}},
        Case{"outer_call_before_its_target_and_arguments",
             in_module("    Sub Run()\n"
                       "        Save(Load(1), Convert(Of Integer)(v))\n"
                       "        x = items(0)(1)\n"
                       "    End Sub\n"),
             {"Run -> Save L3",
              "Run -> Load L3",
              "Run -> Convert L3",
              "Run -> items(0) L4",
              "Run -> items L4"}},
        Case{"lambdas_await_and_raise_event_belong_to_the_method",
             in_module("    Async Function LoadAsync() As Task\n"
                       "        Await SaveAsync()\n"
                       "        RaiseEvent Changed(Me, Nothing)\n"
                       "        Dim f = Function(x) Helper(x)\n"
                       "        Dim g = Sub()\n"
                       "                    Inner()\n"
                       "                End Sub\n"
                       "        Await Task.Delay(10)\n"
                       "    End Function\n"),
             {"LoadAsync -> SaveAsync L3",
              "LoadAsync -> Changed L4",
              "LoadAsync -> Helper L5",
              "LoadAsync -> Inner L7"}},
        Case{"calls_without_parentheses_are_not_invocations",
             in_module("    Sub Run()\n"
                       "        Call Refresh\n"
                       "        logger.Flush\n"
                       "        Call Refresh()\n"
                       "    End Sub\n"),
             {"Run -> Refresh L5"}},
        Case{"operator_and_declare_bodies",
             "Structure Money\n"
             "    Public Shared Operator +(a As Money, b As Money) As Money\n"
             "        Return Add(a, b)\n"
             "    End Operator\n"
             "End Structure\n",
             {"+ -> Add L3"}},
        Case{"rem_comments_and_continuation_lines",
             in_module("    Sub Run()\n"
                       "        REM Skipped(1)\n"
                       "        ' Skipped(2)\n"
                       "        Remark = Skipped(3)\n"
                       "        Total = Sum(a, _\n"
                       "                    b) + _\n"
                       "            Other()\n"
                       "        list.Remove(x)\n"
                       "    End Sub\n"),
             {"Run -> Sum L6", "Run -> Other L8", "Run -> list.Remove L9"}},
        Case{"calls_around_a_syntax_error",
             in_module("    Sub Run()\n"
                       "        Before()\n"
                       "        x = = )\n"
                       "        After()\n"
                       "    End Sub\n"),
             {"Run -> Before L3", "Run -> After L5"}}),
    [](const auto& p) { return std::string(p.param.label); });

// Fff, Ggg, Hhh and Jjj are each made undecodable in the text handed to the extractor.
TEST(VbnetCalls, UndecodableNamesSkipCallOrFallBackToModule) {
    const std::string clean =
        "Module M\n"
        "    Sub Fff()\n"
        "        Work()\n"
        "        Ggg()\n"
        "        obj.Hhh()\n"
        "    End Sub\n"
        "    Sub Kept()\n"
        "        Jjj.Save()\n"
        "    End Sub\n"
        "End Module\n";
    const auto tree = parse_snippet(vbnet().grammar(), clean);
    ASSERT_TRUE(tree);
    const std::string source = corrupt(corrupt(corrupt(corrupt(clean, "Fff"), "Ggg"), "Hhh"), "Jjj");
    const auto got = vbnet().extract_calls(tree.get(), source, kPath);
    // Ggg() is skipped; in obj.Hhh() and Jjj.Save() the undecodable identifier is
    // left out, leaving a single name and so no qualifier.
    ASSERT_EQ(got.size(), 3u);
    // With the method name undecodable, its calls fall back to the <module> caller rather than
    // being dropped.
    EXPECT_EQ(got[0].caller, "<module>");
    EXPECT_EQ(got[0].callee, "Work");
    // With Hhh unreadable, the object name obj becomes the callee.
    EXPECT_EQ(got[1].callee, "obj");
    EXPECT_EQ(got[1].qualifier, none);
    EXPECT_EQ(got[2].caller, "Kept");
    EXPECT_EQ(got[2].callee, "Save");
    EXPECT_EQ(got[2].qualifier, none);
}

// ---------------------------------------------------------------- robustness

std::string in_main(std::string_view body) {
    return "Module M\nSub Main()\n" + std::string(body) + "\nEnd Sub\nEnd Module\n";
}

TEST(VbnetRobustness, DeeplyNestedParenthesesAndCalls) {
    // 100000 parentheses around one call must be handled without one level of recursion per
    // bracket.
    const auto parens =
        extract_all(vbnet(), kPath, in_main("x = " + repeated("(", 100000) + "f()" + repeated(")", 100000)));
    // The two symbols are Module M and Sub Main.
    ASSERT_EQ(parens.symbols.size(), 2u);
    ASSERT_EQ(parens.calls.size(), 1u);
    EXPECT_EQ(parens.calls[0].caller, "Main");

    // Nesting 20000 calls, g(g(...)), must give one record per call, each still attributed to
    // Main.
    const auto calls = extract_all(vbnet(), kPath, in_main("x = " + repeated("g(", 20000) + repeated(")", 20000)));
    ASSERT_EQ(calls.calls.size(), 20000u);
    EXPECT_EQ(calls.calls.front().caller, "Main");
    EXPECT_EQ(calls.calls.back().caller, "Main");
}

TEST(VbnetRobustness, UnclosedBracketsStillYieldWhatLiesOutside) {
    // Each kind of opening bracket is tried in turn, 200000 deep and never closed.
    for (const std::string_view open : {"(", "[", "{"}) {
        SCOPED_TRACE(open);
        const auto got = extract_all(vbnet(), kPath,
                                     "Imports Acme\nPublic Class Before\nEnd Class\n" +
                                         in_main("x = " + repeated(open, 200000)));
        // Declarations and imports before the broken statement must survive.
        ASSERT_FALSE(got.symbols.empty());
        EXPECT_EQ(got.symbols[0].name, "Before");
        ASSERT_EQ(got.imports.size(), 1u);
    }
}

TEST(VbnetRobustness, OneMegabyteSingleLine) {
    // The 13-character fragment repeated 81000 times gives 1053000 characters on one line, with
    // colons separating the statements.
    const std::string source = in_main(repeated("x = a.b(c) : ", 81000));
    ASSERT_GE(source.size(), 1u << 20);
    const auto got = extract_all(vbnet(), kPath, source);
    ASSERT_EQ(got.calls.size(), 81000u);
    EXPECT_EQ(got.calls.back().line, 3u);
    // a.b(c) has one name before the callee b, so a is kept as the qualifier.
    EXPECT_EQ(got.calls.back().qualifier, std::optional<std::string>("a"));
    EXPECT_EQ(got.calls.back().caller, "Main");
}

TEST(VbnetRobustness, DeeplyNestedBlocks) {
    // 5000 levels of If and For, and then of Class, test that deep blocks neither stall the walk
    // nor lose the caller.
    const int depth = 5000;
    const auto blocks = extract_all(
        vbnet(), kPath,
        in_main(repeated("If a Then\nFor i = 1 To 2\n", depth) + "Work()\n" + repeated("Next\nEnd If\n", depth)));
    ASSERT_EQ(blocks.calls.size(), 1u);
    EXPECT_EQ(blocks.calls[0].caller, "Main");
    // Each repetition adds two lines before Work(), so it lands on 3 + 2 * 5000 = 10003.
    EXPECT_EQ(blocks.calls[0].line, static_cast<std::uint64_t>(3 + 2 * depth));

    const auto classes =
        extract_all(vbnet(), kPath,
                    repeated("Class C\n", depth) + "Sub M()\nRun()\nEnd Sub\n" + repeated("End Class\n", depth));
    // The 5000 nested classes plus M give 5001 symbols.
    ASSERT_EQ(classes.symbols.size(), static_cast<std::size_t>(depth + 1));
    EXPECT_EQ(classes.symbols.back().name, "M");
    // M's parent is the innermost C that contains it.
    EXPECT_EQ(classes.symbols.back().parent, std::optional<std::string>("C"));
    ASSERT_EQ(classes.calls.size(), 1u);
    EXPECT_EQ(classes.calls[0].caller, "M");
}

TEST(VbnetRobustness, BinaryBytesDoNotThrow) {
    std::string source;
    // 131 is odd, so i * 131 + 7 modulo 256 cycles through all 256 byte values; each appears 16
    // times in the 4096 bytes.
    for (int i = 0; i < 4096; ++i) source.push_back(static_cast<char>((i * 131 + 7) % 256));
    // Only the absence of exceptions is checked; what gets extracted from these bytes isn't
    // asserted.
    EXPECT_NO_THROW(extract_all(vbnet(), kPath, source));
}

}  // namespace
}  // namespace vantrell
