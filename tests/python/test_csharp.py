"""A small .NET solution end to end through analyze: namespaces declared in
several files, project files with their root namespaces and references, using
directives resolved through a namespace, a symbol name and a project, and calls
with their tiers, including one through an interface to its implementation."""

import pytest

import _vantrell_native as vn

CORE_PROJECT = (
    '<Project Sdk="Microsoft.NET.Sdk">\n'
    "  <PropertyGroup>\n"
    "    <TargetFramework>net8.0</TargetFramework>\n"
    "    <RootNamespace>Acme.Core</RootNamespace>\n"
    "  </PropertyGroup>\n"
    "  <ItemGroup>\n"
    '    <PackageReference Include="Newtonsoft.Json" Version="13.0.3" />\n'
    "  </ItemGroup>\n"
    "</Project>\n"
)
# No RootNamespace: the project's file name stands for it.
APP_PROJECT = (
    '<Project Sdk="Microsoft.NET.Sdk">\n'
    "  <ItemGroup>\n"
    '    <ProjectReference Include="..\\Core\\Core.csproj" />\n'
    '    <ProjectReference Include="..\\Legacy\\Legacy.csproj" />\n'
    '    <PackageReference Include="Serilog">\n'
    "      <Version>3.1.1</Version>\n"
    "    </PackageReference>\n"
    "  </ItemGroup>\n"
    "</Project>\n"
)
LEGACY_PROJECT = "<Project><PropertyGroup><RootNamespace>Acme.Legacy</RootNamespace></PropertyGroup></Project>\n"

DOTNET_REPO = {
    "Acme.sln": "Microsoft Visual Studio Solution File, Format Version 12.00\n",
    "src/Core/Core.csproj": CORE_PROJECT,
    "src/Core/Contracts/IRunner.cs": (
        "namespace Acme.Core.Abstractions\n"
        "{\n"
        "    public interface IRunner\n"
        "    {\n"
        "        void Run();\n"
        "    }\n"
        "}\n"
    ),
    # One namespace declared in two files, once file-scoped.
    "src/Core/Contracts/Result.cs": (
        "namespace Acme.Core.Contracts;\n"
        "\n"
        "public record Result(bool Ok)\n"
        "{\n"
        "    public static Result Success() => new Result(true);\n"
        "}\n"
    ),
    "src/Core/Contracts/Receipt.cs": (
        "namespace Acme.Core.Contracts\n"
        "{\n"
        "    public class Receipt\n"
        "    {\n"
        "        public string Print() => \"\";\n"
        "    }\n"
        "}\n"
    ),
    "src/Core/Workers/Worker.cs": (
        "using Acme.Core.Abstractions;\n"
        "\n"
        "namespace Acme.Core.Workers\n"
        "{\n"
        "    public class Worker : IRunner\n"
        "    {\n"
        "        public void Run()\n"
        "        {\n"
        "            Step();\n"
        "        }\n"
        "\n"
        "        private void Step() { }\n"
        "\n"
        "        public void Prepare() { }\n"
        "    }\n"
        "}\n"
    ),
    "src/Core/Text/Formatting.cs": (
        "namespace Acme.Core.Text\n"
        "{\n"
        "    public static class Formatter\n"
        "    {\n"
        "        public static string Money(decimal amount) => amount.ToString();\n"
        "    }\n"
        "}\n"
    ),
    "src/Legacy/Legacy.csproj": LEGACY_PROJECT,
    # Declares no symbol, so the project's fallback passes it over.
    "src/Legacy/AssemblyInfo.cs": "// generated\n",
    "src/Legacy/Clock.cs": (
        "namespace Acme.OldClock\n"
        "{\n"
        "    internal sealed class Clock\n"
        "    {\n"
        "        internal void Tick() { }\n"
        "    }\n"
        "}\n"
    ),
    "src/App/App.csproj": APP_PROJECT,
    "src/App/Program.cs": (
        "using System;\n"
        "using Acme.Core.Contracts;\n"
        "using Formatter = Acme.Core.Text.Formatter;\n"
        "using Acme.Legacy.Timing;\n"
        "\n"
        "namespace App\n"
        "{\n"
        "    static class Program\n"
        "    {\n"
        "        static void Main(string[] args)\n"
        "        {\n"
        "            Console.WriteLine(Formatter.Money(1m));\n"
        "            var clock = new Clock();\n"
        "            clock.Tick();\n"
        "            var outcome = Result.Success();\n"
        "            Launch();\n"
        "        }\n"
        "\n"
        "        static void Launch() => new Acme.Core.Workers.Worker().Prepare();\n"
        "\n"
        "        static string Name { get { return Describe(); } }\n"
        "\n"
        "        static string Describe() => \"app\";\n"
        "    }\n"
        "}\n"
    ),
    # Imports only the interface's file, through its namespace.
    "src/App/Loop.cs": (
        "using Acme.Core.Abstractions;\n"
        "\n"
        "namespace App;\n"
        "\n"
        "public class Loop\n"
        "{\n"
        "    public void Start(IRunner runner)\n"
        "    {\n"
        "        runner.Run();\n"
        "    }\n"
        "}\n"
    ),
}

PROGRAM = "src/App/Program.cs"
LOOP = "src/App/Loop.cs"
IRUNNER = "src/Core/Contracts/IRunner.cs"
RESULT = "src/Core/Contracts/Result.cs"
RECEIPT = "src/Core/Contracts/Receipt.cs"
WORKER = "src/Core/Workers/Worker.cs"
FORMATTING = "src/Core/Text/Formatting.cs"
CLOCK = "src/Legacy/Clock.cs"


@pytest.fixture(scope="module")
def dotnet_doc(tmp_path_factory):
    root = tmp_path_factory.mktemp("dotnet")
    for rel, text in DOTNET_REPO.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text(text, encoding="utf-8")
    return vn.analyze(str(root))


def symbols_of(doc, path):
    return [(s["type"], s["name"], s["parent"], s["visibility"], s["exported"], s["line"])
            for s in doc["symbols"] if s["file"] == path]


def test_languages_and_project_files(dotnet_doc):
    assert dotnet_doc["stats"]["languages"] == {"C#": 9}
    files = {f["path"]: f["language"] for f in dotnet_doc["structure"]["files"]}
    assert files["src/App/App.csproj"] is None and files["Acme.sln"] is None
    assert all(s["language"] == "C#" for s in dotnet_doc["symbols"])


def test_namespaces_types_and_members(dotnet_doc):
    assert symbols_of(dotnet_doc, IRUNNER) == [
        ("Namespace", "Acme.Core.Abstractions", None, "unknown", True, 1),
        ("Interface", "IRunner", "Acme.Core.Abstractions", "public", True, 3),
        ("Method", "Run", "IRunner", "private", False, 5),
    ]
    # Declarations after a file-scoped namespace sit beside it in the tree.
    assert symbols_of(dotnet_doc, RESULT) == [
        ("Namespace", "Acme.Core.Contracts", None, "unknown", True, 1),
        ("Record", "Result", None, "public", True, 3),
        ("Method", "Success", "Result", "public", True, 5),
    ]
    assert symbols_of(dotnet_doc, CLOCK) == [
        ("Namespace", "Acme.OldClock", None, "unknown", True, 1),
        ("Class", "Clock", "Acme.OldClock", "internal", False, 3),
        ("Method", "Tick", "Clock", "internal", False, 5),
    ]
    assert symbols_of(dotnet_doc, PROGRAM) == [
        ("Namespace", "App", None, "unknown", True, 6),
        ("Class", "Program", "App", "private", False, 8),
        ("Method", "Main", "Program", "private", False, 10),
        ("Method", "Launch", "Program", "private", False, 19),
        ("Property", "Name", "Program", "private", False, 21),
        ("Method", "Describe", "Program", "private", False, 23),
    ]
    ids = {s["id"] for s in dotnet_doc["symbols"]}
    assert {f"{RESULT}:Acme.Core.Contracts", f"{RECEIPT}:Acme.Core.Contracts", f"{CLOCK}:Acme.OldClock.Clock",
            f"{RESULT}:Result"} <= ids


def test_project_and_package_references(dotnet_doc):
    refs = dotnet_doc["imports"]["project_references"]
    assert {(r["from"], r["to"], r["type"]) for r in refs} == {
        ("src/App/App.csproj", "src/Core/Core.csproj", "ProjectReference"),
        ("src/App/App.csproj", "src/Legacy/Legacy.csproj", "ProjectReference"),
    }
    packages = dotnet_doc["imports"]["package_references"]
    assert {(p["project"], p["package"], p["version"]) for p in packages} == {
        ("src/Core/Core.csproj", "Newtonsoft.Json", "13.0.3"),
        ("src/App/App.csproj", "Serilog", "3.1.1"),
    }


def test_using_directives_resolve_through_namespaces_symbols_and_projects(dotnet_doc):
    by_file = {}
    for i in dotnet_doc["imports"]["file_imports"]:
        by_file.setdefault(i["from"], []).append((i["to"], i["statement"]))
    # A namespace names every file that declares it; an alias names a type, found
    # by its name; a namespace nobody declares falls to the first file with
    # symbols of the project whose root namespace prefixes it (AssemblyInfo.cs
    # has none). System names nothing in the repository.
    assert sorted(by_file[PROGRAM]) == sorted([
        (RESULT, "using Acme.Core.Contracts"),
        (RECEIPT, "using Acme.Core.Contracts"),
        (FORMATTING, "using Formatter = Acme.Core.Text.Formatter"),
        (CLOCK, "using Acme.Legacy.Timing"),
    ])
    assert by_file[LOOP] == [(IRUNNER, "using Acme.Core.Abstractions")]
    assert by_file[WORKER] == [(IRUNNER, "using Acme.Core.Abstractions")]
    assert set(by_file) == {PROGRAM, LOOP, WORKER}


def test_calls_with_tiers_reasons_and_lines(dotnet_doc):
    calls = {(c["from"], c["to"], c["tier"], c["reason"], c["confidence"], c["line"]) for c in dotnet_doc["calls"]}
    main = f"{PROGRAM}:Program.Main"
    assert calls == {
        (main, f"{FORMATTING}:Formatter.Money", "A", "import-resolved", 0.9, 12),
        (main, f"{CLOCK}:Acme.OldClock.Clock", "A", "import-resolved", 0.9, 13),
        (main, f"{CLOCK}:Clock.Tick", "A", "import-resolved", 0.9, 14),
        (main, f"{RESULT}:Result.Success", "A", "import-resolved", 0.9, 15),
        (main, f"{PROGRAM}:Program.Launch", "B", "same-file", 0.85, 16),
        # Not imported: the only namesake elsewhere.
        (f"{PROGRAM}:Program.Launch", f"{WORKER}:Worker.Prepare", "C", "fuzzy-unique", 0.5, 19),
        (f"{RESULT}:Result.Success", f"{RESULT}:Result", "B", "same-file", 0.85, 5),
        (f"{WORKER}:Worker.Run", f"{WORKER}:Worker.Step", "B", "same-file", 0.85, 9),
        # Loop imports only the interface's file; the call reaches the class
        # that implements it.
        (f"{LOOP}:Loop.Start", f"{WORKER}:Worker.Run", "A", "impl-resolved", 0.85, 9),
    }
    # The property getter's call belongs to no method and gives no edge.
    assert len(dotnet_doc["calls"]) == 9
