"""The python -m vantrell front end."""

import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile

import pytest

from _vantrell_native import PyAnalysisConfig
from vantrell.__main__ import _parser

from clitools import AS_NOBODY


def run_cli(*args):
    return subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, text=True, timeout=120)


def test_writes_document_and_summary(py_repo, tmp_path):
    out = tmp_path / "result.json"
    proc = run_cli(str(py_repo), "-o", str(out), "--languages", "Python,C", "--exclude", "build", "--max-depth", "3")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == ""
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert doc["version"] == "1.0"
    assert doc["stats"]["languages"] == {"Python": 3}
    for key in ("structure", "parsing", "imports", "calls", "communities", "processes"):
        assert f"[{key}]" in proc.stderr
    assert "languages: Python 3" in proc.stderr


def test_quiet_compact_to_stdout(tmp_path):
    proc = run_cli(str(tmp_path), "--quiet", "--compact")
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    assert proc.stdout.startswith('{"version":"1.0"')
    assert json.loads(proc.stdout)["stats"]["files"] == 0


def test_bad_option_value_is_a_usage_error(tmp_path):
    proc = run_cli(str(tmp_path), "--max-depth", "-1")
    assert proc.returncode == 2
    assert "--max-depth" in proc.stderr
    assert len(proc.stderr.splitlines()) == 1


@pytest.mark.parametrize(
    "option, value",
    [
        ("--max-depth", "x"),
        ("--max-processes", "-3"),
        ("--max-file-size", "1e6"),
        ("--max-community-size", str(2**64)),
        ("--resolution", "abc"),
        ("--resolution", "0"),
        ("--resolution", "-1.5"),
        ("--resolution", "nan"),
        ("--resolution", "inf"),
        ("--languages", "Python,Klingon"),
        ("--languages", ",,,"),
        ("--max-depth", "\u0663"),  # an Arabic-Indic three
        ("--max-depth", "1_000"),
        ("--max-branching", "+4"),
        ("--min-steps", " 2"),
        ("--threads", "\uff18"),  # a full-width eight
        ("--resolution", "1_0"),
        ("--resolution", "\u0661.5"),
    ],
)
def test_bad_option_values_are_one_line_usage_errors(tmp_path, option, value):
    proc = run_cli(str(tmp_path), option, value)
    assert proc.returncode == 2
    assert proc.stdout == ""
    [line] = proc.stderr.splitlines()
    assert line.startswith("vantrell: error: argument " + option)
    assert value.split(",")[-1] in line


@pytest.mark.parametrize("value, message", [
    ("-1", "must be from 1 to 1024, not -1"),
    ("0", "must be from 1 to 1024, not 0"),
    ("1025", "must be from 1 to 1024, not 1025"),
    ("many", "not a whole number from 1 to 1024: 'many'"),
])
def test_thread_counts_name_the_range_as_written(tmp_path, value, message):
    proc = run_cli(str(tmp_path), "--threads", value)
    assert proc.returncode == 2
    assert proc.stderr == f"vantrell: error: argument --threads: {message} (see --help)\n"


def test_language_names_are_spelt_as_the_engine_spells_them(make_repo, tmp_path):
    # The call phase matches language names only as the engine spells them, so
    # a lower-case name on the command line must still yield calls.
    repo = make_repo({"a.py": "def f():\n    g()\n\ndef g():\n    pass\n", "b.ts": "export const x = 1;\n"})
    out = tmp_path / "out.json"
    proc = run_cli(str(repo), "--languages", "python", "-o", str(out), "-q")
    assert proc.returncode == 0, proc.stderr
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert doc["stats"]["languages"] == {"Python": 1}
    assert doc["stats"]["calls"] == 1


def test_path_and_output_problems_are_one_line_errors(make_repo, tmp_path):
    repo = make_repo({"a.py": "x = 1\n"})
    os.symlink("loop-b", tmp_path / "loop-a")
    os.symlink("loop-a", tmp_path / "loop-b")
    cases = [
        ([str(tmp_path / "loop-a")], "too many levels of symbolic links (a symlink loop?)"),
        ([str(tmp_path / "missing")], "no such directory"),
        ([str(repo / "a.py")], "not a directory"),
        ([str(repo), "-o", str(tmp_path / "missing" / "out.json")], "no such directory for the output file"),
        ([str(repo), "-o", str(repo)], "is a directory"),
    ]
    for args, message in cases:
        proc = run_cli(*args)
        assert proc.returncode == 1, args
        assert proc.stdout == ""
        [line] = proc.stderr.splitlines()
        assert line.startswith("vantrell: ") and line.endswith(message), line


@pytest.mark.parametrize("mode, reason", [(0o000, "Permission denied"), (0o744, "no search permission")])
def test_unreadable_directory_is_a_one_line_error(mode, reason):
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o711)
        locked = os.path.join(top, "locked")
        os.mkdir(locked)
        pathlib.Path(locked, "a.py").write_text("x = 1\n", encoding="utf-8")
        os.chmod(locked, mode)
        try:
            proc = subprocess.run([sys.executable, "-c", AS_NOBODY, locked], capture_output=True, text=True,
                                  timeout=120)
        finally:
            os.chmod(locked, 0o700)
    assert proc.returncode == 1
    [line] = proc.stderr.splitlines()
    assert line == f"vantrell: {locked}: cannot read the directory ({reason})"


@pytest.mark.parametrize("compact", [False, True])
def test_document_text_is_standard_json(make_repo, tmp_path, compact):
    # The document is written piece by piece; the text must be what one
    # json.dumps of the whole document would give, non-ASCII kept as is.
    repo = make_repo({"pkg/ünïcode.py": "def café():\n    return thé()\n\ndef thé():\n    pass\n"})
    out = tmp_path / "out.json"
    proc = run_cli(str(repo), "-o", str(out), "-q", *(["--compact"] if compact else []))
    assert proc.returncode == 0, proc.stderr
    text = out.read_text(encoding="utf-8")
    doc = json.loads(text)
    assert doc["stats"]["calls"] == 1
    layout = {"separators": (",", ":")} if compact else {"indent": 2}
    assert text == json.dumps(doc, ensure_ascii=False, **layout) + "\n"


def test_closed_stdout_ends_without_traceback(tmp_path):
    proc = subprocess.Popen([sys.executable, "-m", "vantrell", str(tmp_path), "-q"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    proc.stdout.close()
    stderr = proc.stderr.read()
    assert proc.wait(timeout=120) == 1
    assert stderr == ""


def _options():
    return [option for action in _parser()._actions for option in action.option_strings if option.startswith("--")]


def test_help_shows_every_option_with_its_default():
    proc = run_cli("--help")
    assert proc.returncode == 0
    help_text = " ".join(proc.stdout.split())
    defaults = PyAnalysisConfig()
    for option in _options():
        assert option in help_text
    for action in _parser()._actions:
        if action.dest not in ("help", "version"):
            assert "(default: " in action.help, action.dest
    for name in ("resolution", "max_processes", "max_depth", "max_branching", "min_steps", "max_file_size",
                 "max_community_size"):
        option = "--" + name.replace("_", "-")
        assert re.search(re.escape(option) + r" \S+ .*?\(default: " + re.escape(str(getattr(defaults, name))) + r"\)",
                         help_text), option


def test_readme_usage_names_every_option():
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
    start = readme.index("### Command line")
    usage = readme[start:readme.index("\n## ", start)]
    for option in _options():
        if option not in ("--help", "--version"):
            assert option in usage, option


def test_paths_that_are_not_utf8_work_everywhere(tmp_path):
    # Undecodable bytes in the analysed folder, in its parent, in every output
    # and in --exclude; messages show such a byte as \xNN.
    top = os.fsencode(tmp_path)
    repo = top + b"/parent\xfe/bad\xffdir"
    os.makedirs(repo + b"/pkg")
    os.makedirs(repo + b"/\xff")
    with open(repo + b"/pkg/mod.py", "w", encoding="utf-8") as f:
        f.write("def main():\n    helper()\n\n\ndef helper():\n    pass\n")
    with open(repo + b"/\xff/skipped.py", "w", encoding="utf-8") as f:
        f.write("def skipped():\n    pass\n")
    doc, page, db = top + b"/out\xff.json", top + b"/page\xfe.html", top + b"/graph\xfd.db"

    def run(*args):
        proc = subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, timeout=120)
        return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")

    status, _, err = run(repo, "-q", "--exclude", b"\xff", "-o", doc, "--html", page, "--db", db)
    assert (status, err) == (0, "")
    with open(doc, encoding="utf-8") as f:
        written = json.load(f)
    assert written["metadata"]["repo_name"] == "bad\ufffddir"
    assert [f["path"] for f in written["structure"]["files"]] == ["pkg/mod.py"]
    assert run(b"report", doc, b"-o", top + b"/again\xff.html")[0] == 0
    assert run(b"store", doc, top + b"/again\xff.db")[0] == 0
    status, out, _ = run(b"query", db, b"callers", b"helper")
    assert status == 0 and "pkg/mod.py:main" in out
    with open(top + b"/again\xff.html", "rb") as f, open(page, "rb") as g:
        assert f.read() == g.read()

    status, _, err = run(top + b"/missing\xff")
    assert (status, err) == (1, f"vantrell: {tmp_path}/missing\\xff: no such directory\n")
    status, _, err = run(repo, b"-o", top + b"/no\xfe/out.json")
    assert (status, err) == (1, f"vantrell: {tmp_path}/no\\xfe/out.json: no such directory for the output file\n")


def run_in_terminal(*args, cwd=None):
    """Runs the command with a terminal as stdout (and stderr); returns its exit
    status and everything it showed there."""
    import pty

    main, child = pty.openpty()
    try:
        proc = subprocess.Popen([sys.executable, "-m", "vantrell", *args], stdout=child, stderr=child,
                                stdin=subprocess.DEVNULL, cwd=cwd)
        os.close(child)
        shown = bytearray()
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:  # the terminal closed with the process
                break
            if not chunk:
                break
            shown += chunk
        return proc.wait(timeout=120), shown.decode("utf-8", "replace")
    finally:
        os.close(main)


def test_a_terminal_gets_the_summary_and_dash_asks_for_the_document(py_repo):
    status, shown = run_in_terminal(str(py_repo))
    assert status == 0, shown
    assert "files 4, folders 1, symbols" in shown
    assert '"version"' not in shown
    assert "give -o FILE, or -o - for stdout" in shown
    status, shown = run_in_terminal(str(py_repo), "-o", "-", "--compact", "-q")
    assert status == 0, shown
    assert json.loads(shown)["stats"]["files"] == 4


def test_exclude_takes_names_and_globs_and_names_those_that_matched_nothing(make_repo, tmp_path):
    repo = make_repo({
        "main.go": "package main\n",
        "main_test.go": "package main\n",
        "vendor/lib/x.go": "package lib\n",
        "pkg/vendor.go": "package pkg\n",
        "pkg/gen/a.go": "package gen\n",
        "pkg/[odd].go": "package pkg\n",
    })
    out = tmp_path / "out.json"
    proc = run_cli(str(repo), "-o", str(out), "--exclude", "*_test.go", "--exclude", "vendor/**",
                   "--exclude", "gen", "--exclude", "*.rs", "--exclude", "nowhere", "--exclude", "pkg/[[]odd].go")
    assert proc.returncode == 0, proc.stderr
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert sorted(f["path"] for f in doc["structure"]["files"]) == ["main.go", "pkg/vendor.go"]
    assert [f["path"] for f in doc["structure"]["folders"]] == ["pkg"]
    assert "--exclude '*.rs' matched nothing" in proc.stderr
    assert "--exclude 'nowhere' matched nothing" in proc.stderr
    assert proc.stderr.count("matched nothing") == 2


def test_javascript_selects_the_javascript_files(make_repo, tmp_path):
    repo = make_repo({
        "web/a.js": "function f() { return g(); }\nfunction g() { return 1; }\n",
        "web/b.jsx": "export function View() { return h(); }\nfunction h() { return 2; }\n",
        "web/c.ts": "export function t(): number { return 3; }\n",
        "app.py": "def p():\n    pass\n",
    })
    out = tmp_path / "out.json"
    proc = run_cli(str(repo), "--languages", "javascript", "-o", str(out), "-q")
    assert proc.returncode == 0, proc.stderr
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert sorted(f["path"] for f in doc["structure"]["files"]) == ["web/a.js", "web/b.jsx"]
    assert {s["language"] for s in doc["symbols"]} == {"JavaScript"}
    assert doc["stats"]["calls"] == 2
    assert "JavaScript" in run_cli("--help").stdout


def test_ctrl_c_on_a_large_run_exits_130_with_one_line_and_no_file(tmp_path):
    repo = tmp_path / "repo"
    for i in range(3000):
        path = repo / f"pkg{i % 30}" / f"m{i}.py"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f"def f{j}():\n    return g{j}()\n" for j in range(40)), encoding="utf-8")
    out = tmp_path / "out" / "result.json"
    out.parent.mkdir()
    proc = subprocess.Popen([sys.executable, "-m", "vantrell", str(repo), "-o", str(out)],
                            stderr=subprocess.PIPE, text=True)
    # Ctrl-C while the engine parses.
    seen = ""
    while "[parsing]" not in seen:
        line = proc.stderr.readline()
        assert line, seen
        seen += line
    proc.send_signal(signal.SIGINT)
    rest = proc.stderr.read()
    # Ended by the signal, as a shell reports with status 130.
    assert proc.wait(timeout=120) == -signal.SIGINT, seen + rest
    assert "Traceback" not in rest
    assert rest.strip().splitlines()[-1].endswith("vantrell: interrupted"), rest
    assert os.listdir(out.parent) == []


def test_calls_are_bound_by_default_and_matched_by_name_with_names(make_repo):
    import _vantrell_native as vn

    repo = make_repo({"app.py": (
        "class Job:\n    def run(self):\n        self.step()\n\n    def step(self):\n        pass\n\n\n"
        "class Other:\n    def step(self):\n        pass\n\n\nJob().run()\n")})

    def calls(doc):
        return sorted((c["from"], c["to"], c["reason"]) for c in doc["calls"])

    for flags, precise in (((), True), (("--precise",), True), (("--names",), False)):
        proc = run_cli(str(repo), *flags, "-q", "-o", "-")
        assert proc.returncode == 0, proc.stderr
        doc = json.loads(proc.stdout)
        expected = vn.analyze(str(repo), PyAnalysisConfig(precise=precise))
        assert calls(doc) == calls(expected), flags
        assert ("unresolved_calls" in doc) is precise
    assert run_cli(str(repo), "--precise", "--names").returncode == 2
