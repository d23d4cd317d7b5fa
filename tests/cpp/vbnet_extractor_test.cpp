#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/mod.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::extract_all;
using testing::parse_snippet;

const LanguageSupport& vbnet() {
    static const std::unique_ptr<LanguageSupport> support = make_vbnet_support();
    return *support;
}

constexpr std::string_view kPath = "src/Billing/Invoice.vb";

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// ---------------------------------------------------------------- interface

TEST(VbnetSupport, DescribesItself) {
    const auto& vb = vbnet();
    EXPECT_EQ(vb.display_name(), "VB.NET");
    ASSERT_EQ(vb.file_extensions().size(), 1u);
    EXPECT_EQ(vb.file_extensions()[0], "vb");
    EXPECT_EQ(vb.grammar(), tree_sitter_vbnet());
    EXPECT_EQ(vb.grammar_for_extension("vb"), tree_sitter_vbnet());
    EXPECT_TRUE(vb.is_enabled());
    EXPECT_EQ(vb.unknown_grammar_names(), std::vector<std::string>{});
    const LanguageRegistry registry;
    EXPECT_EQ(registry.for_extension("vb"), registry.for_display_name("VB.NET"));
    EXPECT_EQ(registry.for_extension("VB"), nullptr);
}

TEST(VbnetSupport, BuiltinSetIsTheFixedThirtySixNamesComparedByCase) {
    const auto& names = vbnet().builtin_names();
    EXPECT_EQ(names.size(), 36u);
    for (const std::string_view n : {"Console.WriteLine", "MessageBox.Show", "CStr", "CType", "DirectCast", "TryCast",
                                     "Task.CompletedTask", "ArgumentNullException.ThrowIfNull", "String.Format"}) {
        EXPECT_TRUE(names.contains(n)) << n;
    }
    for (const std::string_view n : {"console.writeline", "WriteLine", "Console", "cstr", "ToString", "Format"}) {
        EXPECT_FALSE(names.contains(n)) << n;
    }
    const auto other = make_vbnet_support();
    EXPECT_EQ(&other->builtin_names(), &names);
}

TEST(VbnetSupport, NullTreeYieldsNothing) {
    const auto& vb = vbnet();
    EXPECT_TRUE(vb.extract_symbols(nullptr, "", kPath).empty());
    EXPECT_TRUE(vb.extract_imports(nullptr, "", kPath).empty());
    EXPECT_TRUE(vb.extract_calls(nullptr, "", kPath).empty());
}

// ---------------------------------------------------------------- symbols

struct Sym {
    std::string name;
    SymbolKind kind;
    Visibility visibility;
    bool exported;
    std::optional<std::string> parent;
    std::uint64_t line;
};

struct SymbolCase {
    const char* label;
    std::string source;
    std::vector<Sym> expected;
};

constexpr auto Pub = Visibility::Public;
constexpr auto Priv = Visibility::Private;
constexpr auto Int = Visibility::Internal;
constexpr auto Prot = Visibility::Protected;
constexpr auto Unk = Visibility::Unknown;
const std::optional<std::string> top;

class VbnetSymbolTable : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(VbnetSymbolTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(vbnet(), kPath, c.source).symbols;
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& e = c.expected[i];
        EXPECT_EQ(got[i].id, pending_id(i));
        EXPECT_EQ(got[i].name, e.name);
        EXPECT_EQ(kind_name(got[i].kind), kind_name(e.kind));
        EXPECT_EQ(visibility_name(got[i].visibility), visibility_name(e.visibility));
        EXPECT_EQ(got[i].exported, e.exported);
        EXPECT_EQ(got[i].parent, e.parent);
        EXPECT_EQ(got[i].line, e.line);
        EXPECT_EQ(got[i].file, kPath);
        EXPECT_EQ(got[i].language, std::optional<std::string>("VB.NET"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VbnetSymbolTable,
    ::testing::Values(
        SymbolCase{"namespace_class_constructor_and_method",
                   "Namespace Acme\n"
                   "    Public Class Invoice\n"
                   "        Public Sub New()\n"
                   "        End Sub\n"
                   "        Private Function Total() As Decimal\n"
                   "            Return 0\n"
                   "        End Function\n"
                   "    End Class\n"
                   "End Namespace\n",
                   {{"Acme", SymbolKind::Namespace, Unk, true, top, 1},
                    {"Invoice", SymbolKind::Class, Pub, true, "Acme", 2},
                    {"New", SymbolKind::Constructor, Pub, true, "Invoice", 3},
                    {"Total", SymbolKind::Method, Priv, false, "Invoice", 5}}},
        SymbolCase{"lower_case_modifier_is_not_an_access_word", "public class Foo\nEnd Class\n",
                   {{"Foo", SymbolKind::Class, Priv, false, top, 1}}},
        SymbolCase{"upper_case_modifier_is_not_an_access_word", "PUBLIC CLASS Foo\nEND CLASS\n",
                   {{"Foo", SymbolKind::Class, Priv, false, top, 1}}},
        SymbolCase{"friend_module_is_internal",
                   "Friend Module Tools\n"
                   "    Sub Main()\n"
                   "    End Sub\n"
                   "End Module\n",
                   {{"Tools", SymbolKind::Module, Int, false, top, 1},
                    {"Main", SymbolKind::Method, Priv, false, "Tools", 2}}},
        SymbolCase{"no_modifiers_is_private", "Class Plain\nEnd Class\n",
                   {{"Plain", SymbolKind::Class, Priv, false, top, 1}}},
        SymbolCase{"first_access_word_decides_other_modifiers_pass",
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
                   {{"A", SymbolKind::Class, Pub, true, top, 1},
                    {"P", SymbolKind::Method, Prot, false, "A", 2},
                    {"S", SymbolKind::Method, Priv, false, "A", 4},
                    {"ToString", SymbolKind::Method, Pub, true, "A", 7},
                    {"A", SymbolKind::Class, Priv, false, top, 11}}},
        SymbolCase{"every_declaration_kind",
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
                   {{"Point", SymbolKind::Struct, Pub, true, top, 1},
                    {"Y", SymbolKind::Property, Pub, true, "Point", 3},
                    {"IStore", SymbolKind::Interface, Pub, true, top, 5},
                    {"Count", SymbolKind::Property, Priv, false, "IStore", 6},
                    {"Add", SymbolKind::Method, Priv, false, "IStore", 7},
                    {"Color", SymbolKind::Enum, Int, false, top, 10},
                    {"Notify", SymbolKind::Delegate, Pub, true, top, 14},
                    {"Shape", SymbolKind::Class, Pub, true, top, 15},
                    {"Area", SymbolKind::Method, Pub, true, "Shape", 16},
                    {"Pick", SymbolKind::Delegate, Priv, false, "Shape", 19},
                    {"GetTick", SymbolKind::Method, Priv, false, "Shape", 20},
                    {"+", SymbolKind::Method, Pub, true, "Shape", 21}}},
        SymbolCase{"nested_namespaces_and_types_take_the_simple_name_of_their_container",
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
                   {{"Acme.Tools", SymbolKind::Namespace, Unk, true, top, 1},
                    {"Inner", SymbolKind::Namespace, Unk, true, "Acme.Tools", 2},
                    {"A", SymbolKind::Class, Priv, false, "Inner", 3},
                    {"B", SymbolKind::Class, Pub, true, "A", 4},
                    {"M", SymbolKind::Method, Priv, false, "B", 5},
                    {"N", SymbolKind::Method, Priv, false, "A", 8},
                    {"C", SymbolKind::Module, Priv, false, "Acme.Tools", 12}}},
        SymbolCase{"custom_event_accessors_and_property_accessors_are_not_members",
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
                   {{"C", SymbolKind::Class, Priv, false, top, 1},
                    {"Name", SymbolKind::Property, Pub, true, "C", 10}}},
        SymbolCase{"rem_comments_and_continuation_lines",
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
                   {{"Billing", SymbolKind::Module, Pub, true, top, 2},
                    {"Total", SymbolKind::Method, Pub, true, "Billing", 5}}},
        SymbolCase{"declarations_around_a_syntax_error_are_found",
                   "Public Class Before\n"
                   "End Class\n"
                   "Class Broken\n"
                   "    Sub M(\n"
                   "        x = = 1\n"
                   "    End Sub\n"
                   "End Class\n"
                   "Public Module After\n"
                   "End Module\n",
                   {{"Before", SymbolKind::Class, Pub, true, top, 1},
                    {"Broken", SymbolKind::Class, Priv, false, top, 3},
                    {"After", SymbolKind::Module, Pub, true, top, 8}}},
        SymbolCase{"imports_options_and_attributes_declare_nothing",
                   "Option Strict On\n"
                   "Imports System\n"
                   "<Assembly: CLSCompliant(True)>\n",
                   {}},
        SymbolCase{"empty_file", "", {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Tree-sitter never puts undecodable bytes inside an identifier token, so these
// tests parse clean text and hand the extractors a same-length buffer in which
// the chosen name's bytes are not UTF-8: exactly the slice the extractor sees.
std::string corrupt(std::string source, std::string_view name) {
    const auto at = source.find(name);
    EXPECT_NE(at, std::string::npos);
    for (std::size_t i = 0; i < name.size(); ++i) source[at + i] = static_cast<char>(0xff);
    return source;
}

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
    const auto tree = parse_snippet(vbnet().grammar(), clean);
    ASSERT_TRUE(tree);
    const auto got = vbnet().extract_symbols(tree.get(), corrupt(corrupt(clean, "Qqq"), "Www"), kPath);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "Ok");
    EXPECT_EQ(got[1].name, "New");
    EXPECT_EQ(got[1].id, "_pending_1");
}

TEST(VbnetSymbols, UndecodableModifierIsPassedOver) {
    const std::string source = "Shared Public Class A\nEnd Class\n";
    const auto tree = parse_snippet(vbnet().grammar(), source);
    ASSERT_TRUE(tree);
    const auto got = vbnet().extract_symbols(tree.get(), corrupt(source, "Shared"), kPath);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].visibility, Visibility::Public);
}

// ---------------------------------------------------------------- imports

struct Imp {
    std::string module;
    std::string statement;
    std::uint64_t line;
};

struct ImportCase {
    const char* label;
    std::string source;
    std::vector<Imp> expected;
};

class VbnetImportTable : public ::testing::TestWithParam<ImportCase> {};

TEST_P(VbnetImportTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(vbnet(), kPath, c.source).imports;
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
    Cases, VbnetImportTable,
    ::testing::Values(
        ImportCase{"dotted_namespace", "Imports System.Text\n", {{"System.Text", "Imports System.Text", 1}}},
        ImportCase{"alias_names_its_namespace", "Option Strict On\nImports IO = System.IO\n",
                   {{"System.IO", "Imports IO = System.IO", 2}}},
        ImportCase{"several_namespaces_give_the_first", "Imports System.Text, System.Linq\n",
                   {{"System.Text", "Imports System.Text, System.Linq", 1}}},
        ImportCase{"trailing_comment_is_not_part_of_the_statement", "Imports Acme.Data ' the data layer\n",
                   {{"Acme.Data", "Imports Acme.Data", 1}}},
        ImportCase{"keyword_in_any_case", "imports System\nIMPORTS Acme\n",
                   {{"System", "imports System", 1}, {"Acme", "IMPORTS Acme", 2}}},
        ImportCase{"generic_alias", "Imports Ints = System.Collections.Generic.List(Of Integer)\n",
                   {{"System.Collections.Generic.List",
                     "Imports Ints = System.Collections.Generic.List(Of Integer)", 1}}},
        ImportCase{"several_statements_in_order",
                   "' header\n"
                   "Imports System\n"
                   "\n"
                   "Imports Acme.Billing\n"
                   "Namespace Acme\n"
                   "End Namespace\n",
                   {{"System", "Imports System", 2}, {"Acme.Billing", "Imports Acme.Billing", 4}}},
        ImportCase{"broken_imports_give_nothing_but_the_rest_is_found",
                   "Imports\n"
                   "Imports =\n"
                   "Imports Acme.Tools\n",
                   {{"Acme.Tools", "Imports Acme.Tools", 3}}},
        ImportCase{"no_imports", "Module M\nEnd Module\n", {}}),
    [](const auto& p) { return std::string(p.param.label); });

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

struct Call {
    std::string caller;
    std::string callee;
    std::optional<std::string> qualifier;
    std::uint64_t line;
};

struct CallCase {
    const char* label;
    std::string source;
    std::vector<Call> expected;
};

class VbnetCallTable : public ::testing::TestWithParam<CallCase> {};

TEST_P(VbnetCallTable, Extracts) {
    const auto& c = GetParam();
    const auto got = extract_all(vbnet(), kPath, c.source).calls;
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

const std::optional<std::string> none;

std::string in_module(std::string_view members) { return "Module M\n" + std::string(members) + "End Module\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, VbnetCallTable,
    ::testing::Values(
        CallCase{"qualified_builtins_are_skipped_case_sensitively",
                 in_module("    Sub Run()\n"
                           "        Console.WriteLine(\"x\")\n"
                           "        logger.Info(\"x\")\n"
                           "        console.writeline(\"x\")\n"
                           "        Dim s = String.Format(\"{0}\", 1)\n"
                           "    End Sub\n"),
                 {{"Run", "Info", "logger", 4}, {"Run", "writeline", "console", 5}}},
        CallCase{"bare_builtins_are_skipped",
                 in_module("    Function F(o As Object) As Integer\n"
                           "        Return CInt(o) + CType(o, Integer) + DirectCast(o, Integer) + cint(o)\n"
                           "    End Function\n"),
                 {{"F", "cint", none, 3}}},
        CallCase{"constructor_is_caller_New",
                 "Public Class Invoice\n"
                 "    Public Sub New()\n"
                 "        MyBase.New()\n"
                 "        Init()\n"
                 "    End Sub\n"
                 "End Class\n",
                 {{"New", "New", "MyBase", 3}, {"New", "Init", none, 4}}},
        CallCase{"property_accessors_and_field_initialisers_are_module_level",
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
                 {{"<module>", "Compute", none, 2},
                  {"<module>", "Lookup", none, 5},
                  {"<module>", "Store", none, 8},
                  {"<module>", "Register", none, 13},
                  {"After", "Work", none, 21}}},
        CallCase{"qualifiers_from_the_target",
                 in_module("    Sub Run()\n"
                           "        Me.Save()\n"
                           "        a.b.Save()\n"
                           "        Global.System.IO.File.Delete(p)\n"
                           "        obj?.Close()\n"
                           "        GetItems()(0).Clear()\n"
                           "    End Sub\n"),
                 {{"Run", "Save", "Me", 3},
                  {"Run", "Save", none, 4},
                  {"Run", "Delete", none, 5},
                  {"Run", "Close", "obj", 6},
                  {"Run", "Clear", none, 7},
                  {"Run", "GetItems()", none, 7},
                  {"Run", "GetItems", none, 7}}},
        CallCase{"outer_call_before_its_target_and_arguments",
                 in_module("    Sub Run()\n"
                           "        Save(Load(1), Convert(Of Integer)(v))\n"
                           "        x = items(0)(1)\n"
                           "    End Sub\n"),
                 {{"Run", "Save", none, 3},
                  {"Run", "Load", none, 3},
                  {"Run", "Convert", none, 3},
                  {"Run", "items(0)", none, 4},
                  {"Run", "items", none, 4}}},
        CallCase{"lambdas_await_and_raise_event_belong_to_the_method",
                 in_module("    Async Function LoadAsync() As Task\n"
                           "        Await SaveAsync()\n"
                           "        RaiseEvent Changed(Me, Nothing)\n"
                           "        Dim f = Function(x) Helper(x)\n"
                           "        Dim g = Sub()\n"
                           "                    Inner()\n"
                           "                End Sub\n"
                           "        Await Task.Delay(10)\n"
                           "    End Function\n"),
                 {{"LoadAsync", "SaveAsync", none, 3},
                  {"LoadAsync", "Changed", none, 4},
                  {"LoadAsync", "Helper", none, 5},
                  {"LoadAsync", "Inner", none, 7}}},
        CallCase{"calls_without_parentheses_are_not_invocations",
                 in_module("    Sub Run()\n"
                           "        Call Refresh\n"
                           "        logger.Flush\n"
                           "        Call Refresh()\n"
                           "    End Sub\n"),
                 {{"Run", "Refresh", none, 5}}},
        CallCase{"operator_and_declare_bodies",
                 "Structure Money\n"
                 "    Public Shared Operator +(a As Money, b As Money) As Money\n"
                 "        Return Add(a, b)\n"
                 "    End Operator\n"
                 "End Structure\n",
                 {{"+", "Add", none, 3}}},
        CallCase{"rem_comments_and_continuation_lines",
                 in_module("    Sub Run()\n"
                           "        REM Skipped(1)\n"
                           "        ' Skipped(2)\n"
                           "        Remark = Skipped(3)\n"
                           "        Total = Sum(a, _\n"
                           "                    b) + _\n"
                           "            Other()\n"
                           "        list.Remove(x)\n"
                           "    End Sub\n"),
                 {{"Run", "Sum", none, 6}, {"Run", "Other", none, 8}, {"Run", "Remove", "list", 9}}},
        CallCase{"calls_around_a_syntax_error",
                 in_module("    Sub Run()\n"
                           "        Before()\n"
                           "        x = = )\n"
                           "        After()\n"
                           "    End Sub\n"),
                 {{"Run", "Before", none, 3}, {"Run", "After", none, 5}}}),
    [](const auto& p) { return std::string(p.param.label); });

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
    EXPECT_EQ(got[0].caller, "<module>");
    EXPECT_EQ(got[0].callee, "Work");
    EXPECT_EQ(got[1].callee, "obj");
    EXPECT_EQ(got[1].qualifier, none);
    EXPECT_EQ(got[2].caller, "Kept");
    EXPECT_EQ(got[2].callee, "Save");
    EXPECT_EQ(got[2].qualifier, none);
}

// ---------------------------------------------------------------- robustness

std::string in_main(std::string_view body) { return "Module M\nSub Main()\n" + std::string(body) + "\nEnd Sub\nEnd Module\n"; }

TEST(VbnetRobustness, DeeplyNestedParenthesesAndCalls) {
    const auto parens = extract_all(vbnet(), kPath, in_main("x = " + repeated("(", 100000) + "f()" + repeated(")", 100000)));
    ASSERT_EQ(parens.symbols.size(), 2u);
    ASSERT_EQ(parens.calls.size(), 1u);
    EXPECT_EQ(parens.calls[0].caller, "Main");

    const auto calls = extract_all(vbnet(), kPath, in_main("x = " + repeated("g(", 20000) + repeated(")", 20000)));
    ASSERT_EQ(calls.calls.size(), 20000u);
    EXPECT_EQ(calls.calls.front().caller, "Main");
    EXPECT_EQ(calls.calls.back().caller, "Main");
}

TEST(VbnetRobustness, UnclosedBracketsStillYieldWhatLiesOutside) {
    for (const std::string_view open : {"(", "[", "{"}) {
        SCOPED_TRACE(open);
        const auto got = extract_all(vbnet(), kPath,
                                     "Imports Acme\nPublic Class Before\nEnd Class\n" +
                                         in_main("x = " + repeated(open, 200000)));
        ASSERT_FALSE(got.symbols.empty());
        EXPECT_EQ(got.symbols[0].name, "Before");
        ASSERT_EQ(got.imports.size(), 1u);
    }
}

TEST(VbnetRobustness, OneMegabyteSingleLine) {
    const std::string source = in_main(repeated("x = a.b(c) : ", 81000));
    ASSERT_GE(source.size(), 1u << 20);
    const auto got = extract_all(vbnet(), kPath, source);
    ASSERT_EQ(got.calls.size(), 81000u);
    EXPECT_EQ(got.calls.back().line, 3u);
    EXPECT_EQ(got.calls.back().qualifier, std::optional<std::string>("a"));
    EXPECT_EQ(got.calls.back().caller, "Main");
}

TEST(VbnetRobustness, DeeplyNestedBlocks) {
    const int depth = 5000;
    const auto blocks = extract_all(
        vbnet(), kPath,
        in_main(repeated("If a Then\nFor i = 1 To 2\n", depth) + "Work()\n" + repeated("Next\nEnd If\n", depth)));
    ASSERT_EQ(blocks.calls.size(), 1u);
    EXPECT_EQ(blocks.calls[0].caller, "Main");
    EXPECT_EQ(blocks.calls[0].line, static_cast<std::uint64_t>(3 + 2 * depth));

    const auto classes =
        extract_all(vbnet(), kPath, repeated("Class C\n", depth) + "Sub M()\nRun()\nEnd Sub\n" + repeated("End Class\n", depth));
    ASSERT_EQ(classes.symbols.size(), static_cast<std::size_t>(depth + 1));
    EXPECT_EQ(classes.symbols.back().name, "M");
    EXPECT_EQ(classes.symbols.back().parent, std::optional<std::string>("C"));
    ASSERT_EQ(classes.calls.size(), 1u);
    EXPECT_EQ(classes.calls[0].caller, "M");
}

TEST(VbnetRobustness, BinaryBytesDoNotThrow) {
    std::string source;
    for (int i = 0; i < 4096; ++i) source.push_back(static_cast<char>((i * 131 + 7) % 256));
    EXPECT_NO_THROW(extract_all(vbnet(), kPath, source));
}

}  // namespace
}  // namespace vantrell
