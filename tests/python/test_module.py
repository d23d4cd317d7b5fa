"""The module surface: names, docstrings, PyAnalysisConfig conversions and the
exceptions analyze raises."""

import inspect
import importlib.metadata
import pathlib
import re
import sys

import pytest

import _vantrell_native as vn

U64_FIELDS = ["max_processes", "max_depth", "max_branching", "min_steps", "max_file_size", "max_community_size"]
DEFAULTS = {
    "repo_path": "",
    "output_path": None,
    "languages": None,
    "resolution": 1.0,
    "max_processes": 75,
    "max_depth": 10,
    "max_branching": 4,
    "min_steps": 2,
    "exclude_patterns": [],
    "verbose": False,
    "quiet": False,
    "max_file_size": 1000000,
    "max_community_size": 50,
    "exclude_globs": [],
    "community_algorithm": "louvain",
    "precise": False,
    "cache_dir": None,
    "cache_max_bytes": 512 * 1024 * 1024,
}
PARAMETER_ORDER = list(DEFAULTS)


def test_version_is_the_installed_package_version():
    assert vn.version() == importlib.metadata.version("vantrell")
    assert re.fullmatch(r"\d+\.\d+\.\d+", vn.version())


def test_docstrings_and_signatures():
    assert vn.__doc__ and "\n" not in vn.__doc__.strip()
    assert vn.analyze.__doc__ == "Analyse a source code repository and return the result as a Python dict."
    assert vn.analyze.__text_signature__ == "(path, config=None, progress=None, *, file_progress=None)"
    assert vn.version.__doc__ == "Return the Vantrell engine version."
    assert vn.version.__text_signature__ == "()"
    assert vn.PyAnalysisConfig.__doc__ == "Python-visible analysis configuration."
    assert vn.PyAnalysisConfig.__text_signature__ == (
        "(repo_path=..., output_path=None, languages=None, resolution=1.0, max_processes=75, max_depth=10, "
        "max_branching=4, min_steps=2, exclude_patterns=..., verbose=False, quiet=False, max_file_size=1000000, "
        "max_community_size=50, exclude_globs=..., community_algorithm='louvain', precise=False, cache_dir=None, "
        "cache_max_bytes=536870912)"
    )
    assert list(inspect.signature(vn.analyze).parameters) == ["path", "config", "progress", "file_progress"]
    assert list(inspect.signature(vn.PyAnalysisConfig).parameters) == PARAMETER_ORDER


def test_reimport_returns_the_same_module():
    import importlib

    assert importlib.import_module("_vantrell_native") is vn


def test_subinterpreter_import_is_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters" if sys.version_info < (3, 13) else "_interpreters")
    interp = interpreters.create()
    try:
        script = "try:\n    import _vantrell_native\nexcept ImportError:\n    pass\nelse:\n    raise SystemError('imported')\n"
        result = interpreters.run_string(interp, script)
        assert result is None
    finally:
        interpreters.destroy(interp)


def test_defaults():
    config = vn.PyAnalysisConfig()
    for name, value in DEFAULTS.items():
        got = getattr(config, name)
        assert got == value and type(got) is type(value), name


def test_constructor_by_position_and_keyword():
    values = ["r", "out.json", ["Python"], 0.5, 1, 2, 3, 4, ["x"], True, True, 5, 6, ["*.x"], "leiden", True, "cache", 7]
    by_position = vn.PyAnalysisConfig(*values)
    by_keyword = vn.PyAnalysisConfig(**dict(zip(PARAMETER_ORDER, values)))
    for config in (by_position, by_keyword):
        assert [getattr(config, name) for name in PARAMETER_ORDER] == values
    with pytest.raises(TypeError):
        vn.PyAnalysisConfig(*values, 8)
    with pytest.raises(TypeError, match="unexpected keyword argument 'nope'"):
        vn.PyAnalysisConfig(nope=1)
    with pytest.raises(TypeError, match="multiple values for argument 'repo_path'"):
        vn.PyAnalysisConfig("r", repo_path="s")
    with pytest.raises(TypeError, match="keywords must be strings"):
        vn.PyAnalysisConfig(**{1: 2})


def test_getters_return_fresh_objects():
    config = vn.PyAnalysisConfig(languages=["Python"], exclude_patterns=["a"])
    config.languages.append("Rust")
    config.exclude_patterns.append("b")
    assert config.languages == ["Python"]
    assert config.exclude_patterns == ["a"]
    assert config.languages is not config.languages


ACCEPTED = [
    ("repo_path", "x", "x"),
    ("output_path", None, None),
    ("output_path", "o.json", "o.json"),
    ("languages", ["Python"], ["Python"]),
    ("languages", ("Python",), ["Python"]),
    ("languages", None, None),
    ("languages", [], []),
    ("exclude_patterns", ("a", "b"), ["a", "b"]),
    ("resolution", 2, 2.0),
    ("resolution", 0.25, 0.25),
    ("verbose", True, True),
    ("quiet", False, False),
    ("max_depth", 0, 0),
    ("max_file_size", 2**64 - 1, 2**64 - 1),
    ("max_processes", True, 1),
    ("community_algorithm", "leiden", "leiden"),
    ("community_algorithm", "louvain", "louvain"),
    ("precise", True, True),
]


@pytest.mark.parametrize("name,value,expected", ACCEPTED)
def test_accepted_values(name, value, expected):
    set_config = vn.PyAnalysisConfig()
    setattr(set_config, name, value)
    built = vn.PyAnalysisConfig(**{name: value})
    for config in (set_config, built):
        got = getattr(config, name)
        assert got == expected and type(got) is type(expected)


class Index:
    def __index__(self):
        return 7


def test_object_with_integer_index_is_accepted():
    config = vn.PyAnalysisConfig(max_depth=Index())
    assert config.max_depth == 7


REFUSED_TYPES = [
    ("repo_path", None),
    ("repo_path", b"x"),
    ("repo_path", pathlib.Path("x")),
    ("output_path", 3),
    ("languages", [1]),
    ("languages", 5),
    ("languages", {"Python": 1}),
    ("exclude_patterns", None),
    ("exclude_patterns", ["a", None]),
    ("resolution", None),
    ("resolution", "1.0"),
    ("verbose", 1),
    ("quiet", None),
    ("community_algorithm", None),
    ("community_algorithm", 1),
    ("precise", 1),
] + [(name, value) for name in U64_FIELDS for value in (None, 1.5, "3")]


@pytest.mark.parametrize("name,value", REFUSED_TYPES)
def test_wrong_types_raise_type_error_naming_the_parameter(name, value):
    with pytest.raises(TypeError, match=name):
        vn.PyAnalysisConfig(**{name: value})
    config = vn.PyAnalysisConfig()
    before = getattr(config, name)
    with pytest.raises(TypeError, match=name):
        setattr(config, name, value)
    assert getattr(config, name) == before


@pytest.mark.parametrize("name", ["languages", "exclude_patterns", "exclude_globs"])
def test_single_string_refused_where_a_list_is_required(name):
    with pytest.raises(TypeError, match="single string"):
        vn.PyAnalysisConfig(**{name: "Python"})
    with pytest.raises(TypeError, match="single string"):
        setattr(vn.PyAnalysisConfig(), name, "Python")


@pytest.mark.parametrize("name", U64_FIELDS)
@pytest.mark.parametrize("value", [-1, 2**64, -(2**70)])
def test_out_of_range_integers_raise_overflow(name, value):
    with pytest.raises(OverflowError, match=name):
        vn.PyAnalysisConfig(**{name: value})
    with pytest.raises(OverflowError, match=name):
        setattr(vn.PyAnalysisConfig(), name, value)


@pytest.mark.parametrize("value", ["Leiden", "multilevel", ""])
def test_unknown_community_algorithm_raises_value_error(value):
    with pytest.raises(ValueError, match="community_algorithm"):
        vn.PyAnalysisConfig(community_algorithm=value)
    config = vn.PyAnalysisConfig(community_algorithm="leiden")
    with pytest.raises(ValueError, match="community_algorithm"):
        config.community_algorithm = value
    assert config.community_algorithm == "leiden"


def test_float_overflow_names_resolution():
    with pytest.raises(OverflowError, match="resolution"):
        vn.PyAnalysisConfig(resolution=10**400)


@pytest.mark.parametrize("value", [0, 0.0, -1, -0.5, float("nan"), float("inf"), float("-inf")])
def test_resolution_must_be_finite_and_above_zero(value):
    with pytest.raises(ValueError, match="resolution"):
        vn.PyAnalysisConfig(resolution=value)
    config = vn.PyAnalysisConfig(resolution=2.0)
    with pytest.raises(ValueError, match="resolution"):
        config.resolution = value
    assert config.resolution == 2.0


@pytest.mark.parametrize("name", ["progress", "file_progress"])
@pytest.mark.parametrize("value", [42, "print", [print]])
def test_progress_callables_must_be_callable(py_repo, name, value):
    with pytest.raises(TypeError, match=name):
        vn.analyze(str(py_repo), **{name: value})


@pytest.mark.parametrize("name", PARAMETER_ORDER)
def test_deleting_an_attribute(name):
    config = vn.PyAnalysisConfig()
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(config, name)


# str, bytes and os.PathLike are all taken (test_hostile.py); nothing else is.
@pytest.mark.parametrize("path", [None, 42, 1.5, ["."], bytearray(b".")])
def test_path_must_be_str_bytes_or_path_like(path):
    with pytest.raises(TypeError, match="path"):
        vn.analyze(path)


@pytest.mark.parametrize("config", [{}, "config", 1, object()])
def test_config_must_be_a_config_or_none(tmp_path, config):
    with pytest.raises(TypeError, match="config"):
        vn.analyze(str(tmp_path), config)


@pytest.mark.parametrize(
    "args,kwargs",
    [((), {}), (("a", None, None, None), {}), (("a",), {"nope": 1}), ((), {"config": None})],
)
def test_argument_errors(args, kwargs):
    with pytest.raises(TypeError):
        vn.analyze(*args, **kwargs)


def test_keywords_are_accepted(tmp_path):
    doc = vn.analyze(path=str(tmp_path), config=None, progress=None)
    assert doc["version"] == "1.0"


def test_path_argument_replaces_repo_path(py_repo, tmp_path):
    config = vn.PyAnalysisConfig(repo_path="elsewhere")
    with_config = vn.analyze(str(py_repo), config)
    without = vn.analyze(str(py_repo))
    assert config.repo_path == "elsewhere"
    for doc in (with_config, without):
        assert doc["metadata"]["repo_path"] == str(py_repo.resolve())
    assert [f["path"] for f in with_config["structure"]["files"]] == [f["path"] for f in without["structure"]["files"]]


def test_raising_progress_is_ignored(tmp_path):
    calls = []

    def progress(key, message):
        calls.append(key)
        raise ValueError("boom")

    doc = vn.analyze(str(tmp_path), None, progress)
    assert len(calls) == 6
    assert doc["version"] == "1.0"


# A callable of the wrong shape fails at each call, and those failures are
# dropped; what is not callable at all is refused at the call.
@pytest.mark.parametrize("progress", [lambda: None, KeyboardInterrupt])
def test_incompatible_progress_is_ignored(tmp_path, progress):
    doc = vn.analyze(str(tmp_path), progress=progress)
    assert doc["stats"]["files"] == 0


def test_progress_raising_base_exception_is_ignored(tmp_path):
    def progress(key, message):
        raise SystemExit(3)

    assert vn.analyze(str(tmp_path), progress=progress)["version"] == "1.0"


def test_result_is_built_without_the_json_module(tmp_path, monkeypatch):
    # The dict comes straight from the engine's records: a broken or missing json
    # module changes nothing.
    import json

    monkeypatch.setattr(json, "loads", lambda text: [text])
    assert isinstance(vn.analyze(str(tmp_path)), dict)
    monkeypatch.setitem(sys.modules, "json", None)
    assert vn.analyze(str(tmp_path))["version"] == "1.0"


def test_compact_text_form(tmp_path):
    text = vn._analyze_json(str(tmp_path))
    assert isinstance(text, str)
    assert text.startswith('{"version":"1.0","metadata":{')
    assert "\n" not in text and ": " not in text
