"""The typed stubs of _vantrell_native, held against the module itself: same
names, same parameters and defaults, same docstrings, and the values the module
really returns fit the annotated types."""

import ast
import collections.abc
import inspect
import os
import pathlib
import subprocess
import sys
import types
import typing

import pytest

import _vantrell_native as vn

STUB = pathlib.Path(__file__).resolve().parents[2] / "python" / "_vantrell_native.pyi"


@pytest.fixture(scope="module")
def stub():
    # A stub is valid Python: executing it gives objects that inspect can read.
    module = types.ModuleType("_vantrell_native_stub")
    exec(compile(STUB.read_text(encoding="utf-8"), str(STUB), "exec"), module.__dict__)
    return module


def stub_defined_names():
    """The functions and classes the stub gives the module (the document's
    TypedDicts describe values, not names of the module)."""
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    return {
        node.name
        for node in tree.body
        if isinstance(node, ast.FunctionDef)
        or (isinstance(node, ast.ClassDef) and not any(getattr(b, "id", None) == "TypedDict" for b in node.bases))
    }


def conforms(value, hint) -> bool:
    if hint is typing.Any:
        return True
    if typing.is_typeddict(hint):
        fields = typing.get_type_hints(hint)
        return (isinstance(value, dict) and list(value) == list(fields)
                and all(conforms(value[key], field) for key, field in fields.items()))
    if hint is None or hint is type(None):
        return value is None
    origin = typing.get_origin(hint)
    args = typing.get_args(hint)
    if origin in (types.UnionType, typing.Union):
        return any(conforms(value, arg) for arg in args)
    if origin is typing.Literal:
        return value in args
    if origin is tuple:
        return isinstance(value, tuple) and len(value) == len(args) and all(map(conforms, value, args))
    if origin is None:
        return isinstance(value, hint)
    if not isinstance(value, origin):
        return False
    if isinstance(value, collections.abc.Mapping):
        return all(conforms(k, args[0]) and conforms(v, args[1]) for k, v in value.items())
    if isinstance(value, collections.abc.Iterable) and args:
        return all(conforms(item, args[0]) for item in value)
    return True


def test_stub_names_are_the_module_names():
    # The one private function is declared too: the command line and tools use it.
    runtime = {name for name in dir(vn) if not name.startswith("__")}
    assert stub_defined_names() == runtime


@pytest.mark.parametrize("name", ["analyze", "_analyze_json", "_analyze_with_notes", "version", "PyAnalysisConfig"])
def test_signatures_and_docstrings_match(stub, name):
    runtime_sig = inspect.signature(getattr(vn, name))
    stub_sig = inspect.signature(getattr(stub, name))
    assert list(stub_sig.parameters) == list(runtime_sig.parameters)
    for param_name, runtime_param in runtime_sig.parameters.items():
        stub_param = stub_sig.parameters[param_name]
        assert stub_param.kind == runtime_param.kind, param_name
        # "..." marks a default that the signature does not spell out.
        if stub_param.default is not Ellipsis:
            assert stub_param.default == runtime_param.default, param_name
            assert type(stub_param.default) is type(runtime_param.default), param_name
        else:
            assert runtime_param.default is not inspect.Parameter.empty, param_name
        assert stub_param.annotation is not inspect.Parameter.empty, param_name
    assert inspect.getdoc(getattr(stub, name)) == inspect.getdoc(getattr(vn, name))


def stub_attribute_types(stub):
    cls = stub.PyAnalysisConfig
    types_by_name = typing.get_type_hints(cls)
    for name, value in vars(cls).items():
        if isinstance(value, property):
            types_by_name[name] = typing.get_type_hints(value.fget)["return"]
    return types_by_name


def test_config_attributes_and_their_types(stub, tmp_path):
    runtime = vn.PyAnalysisConfig
    descriptors = {name for name, value in vars(runtime).items() if inspect.isgetsetdescriptor(value)}
    attribute_types = stub_attribute_types(stub)
    assert set(attribute_types) == descriptors
    assert descriptors == set(inspect.signature(runtime).parameters)

    default = runtime()
    edited = runtime(output_path="out.json", languages=("Python",), resolution=2, max_depth=True)
    for config in (default, edited):
        for name, hint in attribute_types.items():
            assert conforms(getattr(config, name), hint), (name, getattr(config, name), hint)

    # Every setter accepts what its annotation allows, for example a tuple for a list setting.
    for name, value in vars(stub.PyAnalysisConfig).items():
        if isinstance(value, property):
            hint = typing.get_type_hints(value.fset)["value"]
            assert conforms(("Python",), hint), name
            setattr(edited, name, ("Python",))
            assert getattr(edited, name) == ["Python"]


def test_constructor_defaults_fit_their_annotations(stub):
    params = inspect.signature(stub.PyAnalysisConfig).parameters
    hints = typing.get_type_hints(stub.PyAnalysisConfig.__init__)
    default = vn.PyAnalysisConfig()
    for name in params:
        assert conforms(getattr(default, name), hints[name]), name


def test_function_results_fit_their_annotations(stub, make_repo):
    # Every part of the document filled: calls of each tier, imports, a
    # community, a flow, a project and a package reference.
    repo = make_repo({
        "pkg/__init__.py": "",
        "pkg/a.py": "from pkg.b import helper\n\ndef main():\n    return run()\n\n"
                    "def run():\n    return helper() + other()\n",
        "pkg/b.py": "def helper():\n    return step()\n\ndef step():\n    return 1\n",
        "lib/c.py": "def other():\n    return 2\n",
        "App/App.csproj": '<Project><ItemGroup><ProjectReference Include="../Core/Core.csproj" />'
                          '<PackageReference Include="Json" Version="1.0" /></ItemGroup></Project>',
        "App/Program.cs": "namespace App { public class Program { public void Main() { } } }\n",
    })
    doc = vn.analyze(str(repo))
    assert doc["calls"] and doc["imports"]["file_imports"] and doc["communities"] and doc["processes"]
    assert doc["imports"]["project_references"] and doc["imports"]["package_references"]
    assert conforms(vn.version(), typing.get_type_hints(stub.version)["return"])
    assert conforms(doc, typing.get_type_hints(stub.analyze)["return"])
    with_notes = vn._analyze_with_notes(str(repo), vn.PyAnalysisConfig(exclude_patterns=["lib", "nowhere"]))
    assert conforms(with_notes, typing.get_type_hints(stub._analyze_with_notes)["return"])
    assert with_notes[1] == {"unmatched_exclusions": ["nowhere"], "cache_problems": [], "cache_hits": 0,
                             "cache_unread": 0}


# A type checker reading the stub catches a misspelt key of the document, and
# takes the document's real keys and value types.
def test_a_type_checker_reads_the_document_through_the_stub(tmp_path):
    good = tmp_path / "good.py"
    good.write_text(
        "import _vantrell_native as vn\n"
        "doc = vn.analyze('.')\n"
        "names: list[str] = [s['name'] for s in doc['symbols']]\n"
        "tiers = {c['tier'] for c in doc['calls']}\n"
        "total: int = doc['stats']['files'] + doc['structure']['files'][0]['lines']\n",
        encoding="utf-8",
    )
    bad = tmp_path / "bad.py"
    bad.write_text(
        "import _vantrell_native as vn\n"
        "doc = vn.analyze('.')\n"
        "print(doc['symbols'][0]['nmae'])\n"
        "count: str = doc['stats']['files']\n",
        encoding="utf-8",
    )

    def check(path):
        env = dict(os.environ, MYPYPATH=str(STUB.parent))
        return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                               "--cache-dir", str(tmp_path / "cache"), str(path)],
                              capture_output=True, text=True, env=env, cwd=tmp_path)

    assert check(good).returncode == 0, check(good).stdout
    out = check(bad)
    assert out.returncode == 1
    assert '"nmae"' in out.stdout and "Incompatible types in assignment" in out.stdout, out.stdout
