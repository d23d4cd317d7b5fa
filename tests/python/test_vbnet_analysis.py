"""A small VB.NET solution analysed end to end: symbols with their access
modifiers, Imports resolved through project root namespaces and through declared
namespaces, and the call edges that those imports make possible."""

import pytest

import _vantrell_native as vn

SOLUTION = {
    "Acme.sln": "Microsoft Visual Studio Solution File, Format Version 12.00\n",
    "src/App/App.vbproj": (
        '<Project Sdk="Microsoft.NET.Sdk">\n'
        "  <ItemGroup>\n"
        '    <ProjectReference Include="..\\Billing\\Billing.vbproj" />\n'
        '    <PackageReference Include="Serilog" Version="3.1.1" />\n'
        "  </ItemGroup>\n"
        "</Project>\n"
    ),
    "src/App/Program.vb": (
        "Imports System.Text\n"
        "Imports Acme.Billing\n"
        "Imports Acme.Core.Logging\n"
        "Imports Acme.Tax\n"
        "\n"
        "Module Program\n"
        "    Sub Main()\n"
        "        Dim inv = New Invoice()\n"
        "        inv.Total()\n"
        "        Dim log = New Logger()\n"
        '        log.Info("start")\n'
        "        TaxRules.Apply(2D)\n"
        '        Console.WriteLine("done")\n'
        "        Run()\n"
        "        Audit()\n"
        "    End Sub\n"
        "\n"
        "    Private Sub Run()\n"
        "    End Sub\n"
        "End Module\n"
    ),
    # No Namespace block: the code lives in the project's root namespace.
    "src/Billing/Billing.vbproj": (
        "<Project>\n  <PropertyGroup>\n    <RootNamespace>Acme.Billing</RootNamespace>\n  </PropertyGroup>\n</Project>\n"
    ),
    "src/Billing/Invoice.vb": (
        "Public Class Invoice\n"
        "    Public Sub New()\n"
        "        Init()\n"
        "    End Sub\n"
        "\n"
        "    Private Sub Init()\n"
        "    End Sub\n"
        "\n"
        "    Public Function Total() As Decimal\n"
        "        Return 0D\n"
        "    End Function\n"
        "\n"
        "    Public ReadOnly Property Label As String\n"
        "        Get\n"
        "            Init()\n"
        '            Return ""\n'
        "        End Get\n"
        "    End Property\n"
        "End Class\n"
    ),
    # A Namespace block is relative to the root namespace: this is Acme.Core.Logging.
    "src/Core/Core.vbproj": "<Project><RootNamespace>Acme.Core</RootNamespace></Project>\n",
    "src/Core/Logging.vb": (
        "Namespace Logging\n"
        "    Public Class Logger\n"
        "        Public Sub Info(message As String)\n"
        "        End Sub\n"
        "    End Class\n"
        "End Namespace\n"
    ),
    # Outside every project, declaring a namespace by its full name in two files.
    "src/Shared/Tax.vb": (
        "Namespace Acme.Tax\n"
        "    Public Module TaxRules\n"
        "        Public Function Apply(amount As Decimal) As Decimal\n"
        "            Return amount\n"
        "        End Function\n"
        "    End Module\n"
        "End Namespace\n"
    ),
    "src/Shared/Rates.vb": (
        "Namespace Acme.Tax\n"
        "    friend class Rates\n"
        "    End Class\n"
        "End Namespace\n"
    ),
    "tools/Audit.vb": (
        "Friend Module AuditTools\n"
        "    Sub Audit()\n"
        "    End Sub\n"
        "End Module\n"
    ),
}


@pytest.fixture(scope="module")
def doc(tmp_path_factory):
    root = tmp_path_factory.mktemp("vbnet")
    for rel, text in SOLUTION.items():
        target = root / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text, encoding="utf-8")
    return vn.analyze(str(root))


def symbol(doc, symbol_id):
    found = [s for s in doc["symbols"] if s["id"] == symbol_id]
    assert len(found) == 1, symbol_id
    return found[0]


@pytest.mark.parametrize(
    "symbol_id, kind, visibility, exported, parent, line",
    [
        ("src/Billing/Invoice.vb:Invoice", "Class", "public", True, None, 1),
        ("src/Billing/Invoice.vb:Invoice.New", "Constructor", "public", True, "Invoice", 2),
        ("src/Billing/Invoice.vb:Invoice.Init", "Method", "private", False, "Invoice", 6),
        ("src/Billing/Invoice.vb:Invoice.Label", "Property", "public", True, "Invoice", 13),
        ("src/Core/Logging.vb:Logging", "Namespace", "unknown", True, None, 1),
        ("src/Core/Logging.vb:Logging.Logger", "Class", "public", True, "Logging", 2),
        ("src/Shared/Tax.vb:Acme.Tax.TaxRules", "Module", "public", True, "Acme.Tax", 2),
        ("src/Shared/Rates.vb:Acme.Tax.Rates", "Class", "private", False, "Acme.Tax", 2),
        ("src/App/Program.vb:Program", "Module", "private", False, None, 6),
        ("src/App/Program.vb:Program.Main", "Method", "private", False, "Program", 7),
        ("tools/Audit.vb:AuditTools", "Module", "internal", False, None, 1),
    ],
)
def test_symbols(doc, symbol_id, kind, visibility, exported, parent, line):
    s = symbol(doc, symbol_id)
    assert (s["type"], s["visibility"], s["exported"], s["parent"], s["line"]) == (
        kind, visibility, exported, parent, line)
    assert s["language"] == "VB.NET"


def test_files_are_vbnet_and_project_files_have_no_language(doc):
    languages = {f["path"]: f["language"] for f in doc["structure"]["files"]}
    assert languages["src/App/Program.vb"] == "VB.NET"
    assert languages["src/App/App.vbproj"] is None
    assert doc["stats"]["languages"] == {"VB.NET": 6}


def test_imports_resolve_through_root_and_declared_namespaces(doc):
    imports = sorted(
        (i["to"], i["statement"]) for i in doc["imports"]["file_imports"] if i["from"] == "src/App/Program.vb")
    assert imports == [
        # the project whose root namespace is Acme.Billing
        ("src/Billing/Invoice.vb", "Imports Acme.Billing"),
        # the longest root namespace in front of it, Acme.Core
        ("src/Core/Logging.vb", "Imports Acme.Core.Logging"),
        # every file that declares the namespace
        ("src/Shared/Rates.vb", "Imports Acme.Tax"),
        ("src/Shared/Tax.vb", "Imports Acme.Tax"),
    ]
    assert all(i["from"] == "src/App/Program.vb" for i in doc["imports"]["file_imports"])
    assert doc["imports"]["project_references"] == [
        {"from": "src/App/App.vbproj", "to": "src/Billing/Billing.vbproj", "type": "ProjectReference"}]
    assert doc["imports"]["package_references"] == [
        {"project": "src/App/App.vbproj", "package": "Serilog", "version": "3.1.1"}]


def test_call_edges(doc):
    calls = sorted((c["from"], c["to"], c["tier"], c["reason"], c["confidence"], c["line"]) for c in doc["calls"])
    main = "src/App/Program.vb:Program.Main"
    assert calls == sorted([
        (main, "src/Billing/Invoice.vb:Invoice.Total", "A", "import-resolved", 0.9, 9),
        (main, "src/Core/Logging.vb:Logger.Info", "A", "import-resolved", 0.9, 11),
        (main, "src/Shared/Tax.vb:TaxRules.Apply", "A", "import-resolved", 0.9, 12),
        (main, "src/App/Program.vb:Program.Run", "B", "same-file", 0.85, 14),
        (main, "tools/Audit.vb:AuditTools.Audit", "C", "fuzzy-unique", 0.5, 15),
        # From Sub New; the call in the property's getter belongs to no caller.
        ("src/Billing/Invoice.vb:Invoice.New", "src/Billing/Invoice.vb:Invoice.Init", "B", "same-file", 0.85, 3),
    ])
