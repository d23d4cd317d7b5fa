"""The python -m vantrell front end."""

import json
import subprocess
import sys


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
    assert "max_depth" in proc.stderr
