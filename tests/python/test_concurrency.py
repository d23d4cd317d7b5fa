"""Threads, the interpreter lock, Ctrl-C and the result dict built without JSON."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import _vantrell_native as vn


def _write_repo(root, modules: int) -> None:
    """Python and TypeScript modules that import and call each other."""
    (root / "pkg").mkdir(parents=True)
    (root / "web").mkdir()
    (root / "pkg" / "__init__.py").write_text("")
    for m in range(modules):
        n, nxt = m, (m + 1) % modules
        (root / "pkg" / f"mod{n}.py").write_text(
            f"from .mod{nxt} import run{nxt}\n"
            f"class Service{n}:\n"
            f"    def run(self):\n"
            f"        return run{nxt}() + helper{n}()\n"
            f"def run{n}():\n"
            f"    return Service{n}().run()\n"
            f"def helper{n}():\n"
            f"    return str(run{nxt})\n"
        )
        (root / "web" / f"part{n}.ts").write_text(
            f"import {{ part{nxt} }} from './part{nxt}';\n"
            f"export class Part{n} {{ render() {{ return part{nxt}(); }} }}\n"
            f"export function part{n}() {{ return new Part{n}().render(); }}\n"
        )


@pytest.fixture(scope="module")
def big_repo(tmp_path_factory):
    root = tmp_path_factory.mktemp("big")
    _write_repo(root, 400)
    return root


def _stable(doc: dict) -> dict:
    """The document without the values that change from run to run."""
    doc = dict(doc)
    meta = dict(doc["metadata"])
    for key in ("analysed_at", "analysis_duration_ms", "phase_timings"):
        meta.pop(key)
    doc["metadata"] = meta
    return doc


def _with_threads(monkeypatch, threads):
    if threads is None:
        monkeypatch.delenv("VANTRELL_THREADS", raising=False)
    else:
        monkeypatch.setenv("VANTRELL_THREADS", str(threads))


def test_dict_equals_the_compact_text_read_back(make_repo):
    # Names with quotes, control characters, non-ASCII and a NaN-free float mix.
    root = make_repo(
        {
            "pkg/__init__.py": "",
            "pkg/caf\u00e9.py": 'def qu\u00f6te():\n    return "\\t\\""\n\ndef use():\n    qu\u00f6te()\n',
            "pkg/mod.py": "from .util import f\nclass A:\n    def m(self):\n        f()\n        self.m()\n",
            "pkg/util.py": "def f():\n    g()\ndef g():\n    f()\n",
            "web/a.ts": "import { b } from './b';\nexport function a() { b(); }\n",
            "web/b.ts": "export function b() { a(); }\nexport function a() {}\n",
        }
    )
    (root / "pkg" / "stray.py").write_bytes(b"def s():\n    f()\n# \xff\n")
    doc = vn.analyze(str(root))
    text = vn._analyze_json(str(root))
    loaded = json.loads(text)
    assert _stable(doc) == _stable(loaded)
    # Same key order everywhere, and the same types (floats stay floats).
    assert json.dumps(_stable(doc)) == json.dumps(_stable(loaded))
    for call in doc["calls"]:
        assert isinstance(call["confidence"], float)
    # Calls of a file with one undecodable byte are kept.
    assert any(call["from"] == "pkg/stray.py:s" for call in doc["calls"])


def test_equal_strings_share_one_object(py_repo):
    doc = vn.analyze(str(py_repo))
    ids = {s["id"]: s["id"] for s in doc["symbols"]}
    assert doc["calls"], "the fixture has calls"
    for call in doc["calls"]:
        assert call["from"] is ids[call["from"]]
        assert call["to"] is ids[call["to"]]
    kinds = [s["type"] for s in doc["symbols"]]
    assert all(k is kinds[0] for k in kinds if k == kinds[0])
    files = {f["path"]: f["path"] for f in doc["structure"]["files"]}
    for s in doc["symbols"]:
        assert s["file"] is files[s["file"]]
    # Numbers too: equal confidences and line numbers are one object each.
    for key, items in (("confidence", doc["calls"]), ("line", doc["calls"]), ("line", doc["symbols"])):
        first = {}
        for item in items:
            assert item[key] is first.setdefault(item[key], item[key])


def test_document_does_not_depend_on_the_thread_count(big_repo, monkeypatch):
    docs = []
    for threads in (1, 2, 4):
        _with_threads(monkeypatch, threads)
        docs.append(_stable(vn.analyze(str(big_repo))))
    assert docs[0] == docs[1] == docs[2]
    assert docs[0]["stats"]["calls"] > 1000


@pytest.mark.parametrize("value", ["0", "-1", "two", "1.5", "4 ", "100000"])
def test_bad_thread_count_is_a_value_error(tmp_path, monkeypatch, value):
    monkeypatch.setenv("VANTRELL_THREADS", value)
    with pytest.raises(ValueError, match="VANTRELL_THREADS"):
        vn.analyze(str(tmp_path))


def test_two_python_threads_analyse_side_by_side(big_repo, make_repo, monkeypatch):
    _with_threads(monkeypatch, 2)
    other = make_repo({"x.py": "def a():\n    b()\ndef b():\n    pass\n"}, name="other")
    alone = [_stable(vn.analyze(str(big_repo))), _stable(vn.analyze(str(other)))]
    results = [None, None]
    errors = []

    def run(i, path):
        try:
            results[i] = _stable(vn.analyze(str(path)))
        except BaseException as exc:  # pragma: no cover - reported below
            errors.append(exc)

    threads = [threading.Thread(target=run, args=(i, p)) for i, p in enumerate((big_repo, other))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert results == alone


def test_interpreter_runs_other_threads_during_an_analysis(big_repo, monkeypatch):
    _with_threads(monkeypatch, 1)
    counter = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            counter[0] += 1

    marks = {}

    def progress(key, message):
        marks[key] = counter[0]

    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        vn.analyze(str(big_repo), progress=progress)
    finally:
        stop.set()
        spinner.join()
    # While the engine parsed, the other thread kept counting: held throughout,
    # the lock would have let it run only inside the progress calls.
    assert marks["imports"] - marks["parsing"] > 10_000


def test_file_progress_reports_files_bytes_and_ends_at_the_total(big_repo, monkeypatch):
    _with_threads(monkeypatch, 2)
    seen = []
    main = threading.get_ident()

    def report(done, total, nbytes):
        assert threading.get_ident() == main
        seen.append((done, total, nbytes))

    vn.analyze(str(big_repo), file_progress=report)
    assert seen[-1][0] == seen[-1][1] == 801
    assert seen[-1][2] > 0
    assert [s[0] for s in seen] == sorted(s[0] for s in seen)


def test_file_progress_is_keyword_only_and_its_errors_are_ignored(py_repo):
    with pytest.raises(TypeError):
        vn.analyze(str(py_repo), None, None, print)

    def broken(done, total, nbytes):
        raise RuntimeError("display failed")

    assert vn.analyze(str(py_repo), file_progress=broken)["stats"]["files"] == 4


@pytest.mark.parametrize("threads", [1, 2])
def test_a_slow_file_progress_is_called_rarely(big_repo, monkeypatch, threads):
    # A display that takes 120 ms a call would, called after every one of 801
    # files, hold the parse for over a minute.
    _with_threads(monkeypatch, threads)
    seen = []

    def slow(done, total, nbytes):
        seen.append(done)
        time.sleep(0.12)

    assert vn.analyze(str(big_repo), file_progress=slow)["stats"]["files"] == 801
    assert seen[-1] == 801
    assert len(seen) < 40, seen


@pytest.mark.parametrize("threads", [1, 2])
def test_an_interrupt_in_file_progress_ends_the_calls_and_the_run(big_repo, monkeypatch, threads):
    _with_threads(monkeypatch, threads)
    calls = []

    def interrupted(done, total, nbytes):
        calls.append(done)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        vn.analyze(str(big_repo), file_progress=interrupted)
    assert len(calls) == 1


def test_sigint_during_a_slow_file_progress_is_answered_when_it_returns(big_repo, monkeypatch):
    _with_threads(monkeypatch, 2)
    calls = []

    def slow(done, total, nbytes):
        calls.append(done)
        if len(calls) == 1:
            threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT)).start()
            threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT)).start()
        # The first signal interrupts the sleep; had the display swallowed it,
        # the second must still end the run.
        try:
            time.sleep(0.5)
        except KeyboardInterrupt:
            time.sleep(0.5)

    with pytest.raises(KeyboardInterrupt):
        vn.analyze(str(big_repo), file_progress=slow)
    assert len(calls) == 1


def _native_threads() -> int:
    return len(os.listdir("/proc/self/task"))


@pytest.fixture(scope="module")
def huge_repo(tmp_path_factory):
    root = tmp_path_factory.mktemp("huge")
    _write_repo(root, 1500)
    return root


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_the_analysis_and_leaves_nothing_behind(huge_repo, monkeypatch, threads):
    _with_threads(monkeypatch, threads)
    before = _native_threads()
    timers = []
    files = []

    def progress(key, message):
        # Interrupt while the engine parses, with the interpreter released.
        if key == "parsing":
            timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
            timers.append(timer)
            timer.start()

    with pytest.raises(KeyboardInterrupt):
        vn.analyze(str(huge_repo), progress=progress, file_progress=lambda d, t, b: files.append((d, t)))
    for timer in timers:
        timer.join()
    # The parse was stopped before its last file, and no worker outlived the call.
    assert files and files[-1][0] < files[-1][1]
    assert _native_threads() == before


def test_ctrl_c_inside_a_progress_call_stops_the_analysis(py_repo):
    calls = []

    def progress(key, message):
        calls.append(key)
        if key == "imports":
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        vn.analyze(str(py_repo), progress=progress)
    assert calls == ["structure", "parsing", "imports"]


def test_sigint_in_a_child_process_exits_promptly(big_repo, tmp_path):
    # The whole interpreter, as a user at a terminal would see it.
    script = tmp_path / "run.py"
    script.write_text(
        textwrap.dedent(
            f"""
            import os, signal, threading, _vantrell_native as vn
            def progress(key, message):
                if key == "parsing":
                    threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT)).start()
            try:
                while True:
                    vn.analyze({str(big_repo)!r}, progress=progress)
            except KeyboardInterrupt:
                print("interrupted")
            """
        )
    )
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=120)
    assert out.stdout.strip() == "interrupted"
    assert out.returncode == 0
