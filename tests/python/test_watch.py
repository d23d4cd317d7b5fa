"""`vantrell watch` end to end: a change to the tree reaches the store."""

from __future__ import annotations

import os
import queue
import signal
import subprocess
import sys
import threading
import time

from vantrell.store import read_document


def lines_of(stream, into):
    for line in stream:
        into.put(line)
    into.put(None)


def next_line(lines, seconds=60):
    line = lines.get(timeout=seconds)
    assert line is not None, "vantrell watch ended early"
    return line


def symbol_names(db):
    return {symbol["name"] for symbol in read_document(db)["symbols"]}


def test_an_edit_shows_up_in_the_store_and_ctrl_c_ends_it(make_repo, tmp_path):
    root = make_repo({"app/main.py": "def main():\n    return helper()\n\n\ndef helper():\n    return 1\n"})
    db = tmp_path / "out" / "graph.db"
    db.parent.mkdir()
    child = subprocess.Popen(
        [sys.executable, "-m", "vantrell", "watch", str(root), "--db", str(db), "--debounce", "300",
         "--cache", str(tmp_path / "cache")],
        stderr=subprocess.PIPE, text=True)
    lines: queue.Queue = queue.Queue()
    threading.Thread(target=lines_of, args=(child.stderr, lines), daemon=True).start()
    try:
        first = next_line(lines)
        # Two functions and the file's module symbol.
        assert first.startswith("run 1: first run;") and "symbols 3" in first
        assert symbol_names(db) == {"main", "helper", "<module>"}
        # The watcher is ready once its first run is reported; give the
        # notifications a moment to be set up on a busy machine.
        time.sleep(0.5)
        (root / "app/main.py").write_text("def main():\n    return renamed()\n\n\ndef renamed():\n    return 1\n")
        second = next_line(lines)
        assert second.startswith("run 2: 1 file changed;"), second
        assert symbol_names(db) == {"main", "renamed", "<module>"}
        # A new file too.
        (root / "app/extra.py").write_text("def extra():\n    return 2\n")
        third = next_line(lines)
        assert third.startswith("run 3:"), third
        assert symbol_names(db) == {"main", "renamed", "extra", "<module>"}
        child.send_signal(signal.SIGINT)
        assert child.wait(timeout=30) == 0
        assert next_line(lines).startswith("vantrell watch: stopped after 3 runs")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    # Nothing temporary is left beside the store.
    assert os.listdir(db.parent) == ["graph.db"]


def test_watch_needs_an_output(make_repo):
    root = make_repo({"a.py": "x = 1\n"})
    result = subprocess.run([sys.executable, "-m", "vantrell", "watch", str(root)], capture_output=True, text=True)
    assert result.returncode == 2 and "--db FILE" in result.stderr


def test_at_the_watch_limit_it_says_so_and_polls(make_repo, tmp_path, monkeypatch):
    import errno
    import io
    import types

    import _vantrell_native as vn
    from vantrell.watch import watch

    root = make_repo({"a.py": "def a():\n    return 1\n"})
    calls = []

    def fake_watch(path, **options):
        calls.append(options["force_polling"])
        if not options["force_polling"]:
            raise OSError(errno.ENOSPC, "OS file watch limit reached")
        yield {(2, str(root / "a.py"))}
        raise KeyboardInterrupt

    monkeypatch.setitem(sys.modules, "watchfiles", types.SimpleNamespace(watch=fake_watch))
    out = io.StringIO()
    db = tmp_path / "graph.db"
    status = watch(str(root), vn.PyAnalysisConfig(), None, None, str(db), lambda doc, stream: None, 300, out)
    lines = out.getvalue().splitlines()
    assert status == 0 and calls == [False, True]
    assert lines[0].startswith("run 1: first run;")
    assert "limit on watched folders was reached" in lines[1] and "polling every 2 s" in lines[1]
    assert lines[2].startswith("run 2: 1 file changed;")
    assert lines[3] == "vantrell watch: stopped after 2 runs"
    assert db.is_file()
