"""The result document as analyze returns it: completeness, key orders, value
forms and the run metadata."""

import os
import re
import shutil
import subprocess

import pytest

import _vantrell_native as vn

PHASES = [
    ("structure", "Mapping file tree"),
    ("parsing", "Parsing source files"),
    ("imports", "Resolving imports"),
    ("calls", "Building call graph"),
    ("communities", "Detecting communities"),
    ("processes", "Tracing execution flows"),
]
TOP_KEYS = ["version", "metadata", "stats", "structure", "symbols", "imports", "calls", "communities", "processes"]
METADATA_KEYS = {
    "repo_name", "repo_path", "analysed_at", "vantrell_version", "commit_hash", "analysis_duration_ms", "phase_timings",
}
STATS_KEYS = {"files", "folders", "symbols", "calls", "imports", "communities", "processes", "languages"}
ENTRY_KEYS = {
    "file": ["path", "language", "size", "lines"],
    "folder": ["path", "file_count"],
    "symbol": ["id", "name", "type", "file", "line", "visibility", "exported", "parent", "language"],
    "file_import": ["from", "to", "statement"],
    "project_reference": ["from", "to", "type"],
    "package_reference": ["project", "package", "version"],
    "call": ["from", "to", "confidence", "tier", "reason", "line"],
    "community": ["id", "label", "members", "cohesion", "primary_language"],
    "process": ["id", "entry", "terminal", "steps", "type", "total_confidence"],
}
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00$")


def run(path, config=None):
    calls = []
    doc = vn.analyze(str(path), config, lambda key, message: calls.append((key, message)))
    return doc, calls


def check_shape(doc):
    """Every key present in its fixed order, values of the documented types."""
    assert list(doc) == TOP_KEYS
    assert doc["version"] == "1.0"
    meta, stats = doc["metadata"], doc["stats"]
    assert set(meta) == METADATA_KEYS
    assert set(stats) == STATS_KEYS
    assert list(meta["phase_timings"]) == sorted(key for key, _ in PHASES)
    assert all(type(v) is float and v >= 0 for v in meta["phase_timings"].values())
    assert type(meta["analysis_duration_ms"]) is float
    assert meta["analysis_duration_ms"] == round(meta["analysis_duration_ms"], 1)
    # The total covers the six phases (and the progress calls); it is rounded to 0.1 ms.
    assert sum(meta["phase_timings"].values()) * 1000 <= meta["analysis_duration_ms"] + 0.05 + 1e-9
    assert meta["vantrell_version"] == vn.version()
    assert RFC3339.match(meta["analysed_at"]), meta["analysed_at"]
    assert list(stats["languages"]) == sorted(stats["languages"], key=lambda s: s.encode())
    assert list(doc["structure"]) == ["files", "folders"]
    assert list(doc["imports"]) == ["file_imports", "project_references", "package_references"]
    groups = {
        "file": doc["structure"]["files"],
        "folder": doc["structure"]["folders"],
        "symbol": doc["symbols"],
        "file_import": doc["imports"]["file_imports"],
        "project_reference": doc["imports"]["project_references"],
        "package_reference": doc["imports"]["package_references"],
        "call": doc["calls"],
        "community": doc["communities"],
        "process": doc["processes"],
    }
    for kind, entries in groups.items():
        for entry in entries:
            assert list(entry) == ENTRY_KEYS[kind], kind
    for call in doc["calls"]:
        assert type(call["confidence"]) is float
    for community in doc["communities"]:
        assert community["cohesion"] is None or type(community["cohesion"]) is float
    for process in doc["processes"]:
        assert process["total_confidence"] is None or type(process["total_confidence"]) is float
    assert stats["files"] == len(doc["structure"]["files"])
    assert stats["folders"] == len(doc["structure"]["folders"])
    assert stats["symbols"] == len(doc["symbols"])
    assert stats["calls"] == len(doc["calls"])
    assert stats["imports"] == len(doc["imports"]["file_imports"])
    assert stats["communities"] == len(doc["communities"])
    assert stats["processes"] == len(doc["processes"])
    counted = {}
    for f in doc["structure"]["files"]:
        if f["language"] is not None:
            counted[f["language"]] = counted.get(f["language"], 0) + 1
    assert stats["languages"] == counted


def check_empty(doc):
    check_shape(doc)
    assert doc["structure"] == {"files": [], "folders": []}
    assert doc["imports"] == {"file_imports": [], "project_references": [], "package_references": []}
    for key in ("symbols", "calls", "communities", "processes"):
        assert doc[key] == []
    stats = doc["stats"]
    assert stats["languages"] == {}
    assert all(stats[k] == 0 for k in STATS_KEYS - {"languages"})


def test_empty_directory(tmp_path):
    repo = tmp_path / "empty"
    repo.mkdir()
    doc, calls = run(repo)
    check_empty(doc)
    assert calls == PHASES
    meta = doc["metadata"]
    assert meta["repo_path"] == str(repo.resolve())
    assert meta["repo_name"] == "empty"


def test_nonexistent_path(tmp_path):
    missing = str(tmp_path / "no" / "such" / "place")
    doc, calls = run(missing)
    check_empty(doc)
    assert calls == PHASES
    assert doc["metadata"]["repo_path"] == missing
    assert doc["metadata"]["repo_name"] == "place"
    assert doc["metadata"]["commit_hash"] is None


def test_plain_file_as_path(tmp_path):
    target = tmp_path / "single.py"
    target.write_text("def f():\n    pass\n")
    doc, calls = run(target)
    check_empty(doc)
    assert calls == PHASES
    assert doc["metadata"]["repo_path"] == str(target.resolve())
    assert doc["metadata"]["repo_name"] == "single.py"
    assert doc["metadata"]["commit_hash"] is None


def test_relative_dot_gives_absolute_path(tmp_path, monkeypatch):
    repo = tmp_path / "here"
    repo.mkdir()
    monkeypatch.chdir(repo)
    doc, _ = run(".")
    assert doc["metadata"]["repo_path"] == str(repo.resolve())
    assert os.path.isabs(doc["metadata"]["repo_path"])
    assert doc["metadata"]["repo_name"] == "here"


def test_symlinked_path_is_made_canonical(tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    link = tmp_path / "link"
    link.symlink_to(real)
    doc, _ = run(link)
    assert doc["metadata"]["repo_path"] == str(real.resolve())
    assert doc["metadata"]["repo_name"] == "real"


def test_commit_hash_outside_a_work_tree_is_null(make_repo):
    doc, _ = run(make_repo({"a.py": "x = 1\n"}))
    assert doc["metadata"]["commit_hash"] is None


@pytest.mark.skipif(shutil.which("git") is None, reason="git not installed")
def test_commit_hash_inside_a_work_tree(make_repo):
    repo = make_repo({"a.py": "x = 1\n"})
    git = ["git", "-c", "user.name=t", "-c", "user.email=t@example.invalid", "-c", "commit.gpgsign=false"]
    subprocess.run(["git", "init", "-q", str(repo)], check=True)
    subprocess.run(git + ["-C", str(repo), "add", "a.py"], check=True)
    subprocess.run(git + ["-C", str(repo), "commit", "-q", "-m", "init"], check=True)
    head = subprocess.run(["git", "-C", str(repo), "rev-parse", "HEAD"], check=True, capture_output=True, text=True)
    doc, _ = run(repo)
    commit = doc["metadata"]["commit_hash"]
    assert re.fullmatch(r"[0-9a-f]{12}", commit)
    assert head.stdout.strip().startswith(commit)
    # A subdirectory of the work tree names the same commit.
    (repo / "sub").mkdir()
    assert run(repo / "sub")[0]["metadata"]["commit_hash"] == commit


def test_python_repository(py_repo):
    doc, calls = run(py_repo)
    check_shape(doc)
    assert calls == PHASES
    files = {f["path"]: f for f in doc["structure"]["files"]}
    assert files["README"]["language"] is None
    assert files["pkg/mod.py"]["language"] == "Python"
    assert doc["stats"]["languages"] == {"Python": 3}
    assert [f["path"] for f in doc["structure"]["folders"]] == ["pkg"]
    assert any(s["name"] == "Service" and s["parent"] is None for s in doc["symbols"])
    for s in doc["symbols"]:
        assert type(s["line"]) is int and type(s["exported"]) is bool


@pytest.mark.parametrize("spelling", ["Python", "python", "PYTHON"])
def test_a_language_filter_in_any_case_resolves_calls_and_imports(py_repo, spelling):
    everything, _ = run(py_repo)
    filtered, _ = run(py_repo, vn.PyAnalysisConfig(languages=[spelling]))
    assert filtered["stats"]["calls"] == everything["stats"]["calls"] > 0
    assert filtered["calls"] == everything["calls"]
    assert filtered["imports"] == everything["imports"]


def test_carried_settings_do_not_change_the_document(py_repo, tmp_path):
    out = tmp_path / "should-not-exist.json"
    plain, _ = run(py_repo)
    carried, _ = run(py_repo, vn.PyAnalysisConfig(output_path=str(out), verbose=True, quiet=True))
    assert not out.exists()
    for doc in (plain, carried):
        del doc["metadata"]["analysed_at"], doc["metadata"]["analysis_duration_ms"], doc["metadata"]["phase_timings"]
    assert plain == carried


def test_names_with_quotes_tabs_and_accents_survive(make_repo):
    repo = make_repo({'dir "q"\tt/caf\u00e9.py': "def caf\u00e9():\n    pass\n"})
    doc, _ = run(repo)
    paths = [f["path"] for f in doc["structure"]["files"]]
    assert paths == ['dir "q"\tt/caf\u00e9.py']
