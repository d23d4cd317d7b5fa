"""The command line's progress display: redrawn in place on a terminal, plain
lines through a pipe, nothing with --quiet."""

from __future__ import annotations

import io
import os
import pty
import subprocess
import sys

from vantrell.progress import Progress


class FakeClock:
    def __init__(self) -> None:
        self.now = 100.0

    def __call__(self) -> float:
        return self.now


class Terminal(io.StringIO):
    def isatty(self) -> bool:
        return True


def test_plain_lines_are_few_and_the_last_always_shows():
    out, clock = io.StringIO(), FakeClock()
    shown = Progress(out, clock)
    shown.phase("parsing", "Parsing source files")
    for done in range(1, 81):
        clock.now += 0.125  # eight reports a second, for ten seconds
        shown.files(done, 80, done * 1_000_000)
    shown.phase("imports", "Resolving imports")
    lines = out.getvalue().splitlines()
    assert lines[0] == "[parsing] Parsing source files"
    assert lines[-1] == "[imports] Resolving imports"
    progress = lines[1:-1]
    assert len(progress) == 6  # one every two seconds, and the last
    assert progress[-1] == "  parsing: 80 of 80 files, 8.0 MB/s, 00:10"
    assert "\r" not in out.getvalue()


def test_terminal_line_is_redrawn_in_place_and_ended_before_the_next_phase():
    out, clock = Terminal(), FakeClock()
    shown = Progress(out, clock)
    shown.phase("parsing", "Parsing source files")
    clock.now += 1
    shown.files(1, 3, 2_000_000)
    clock.now += 1
    shown.files(2, 3, 4_000_000)
    shown.phase("imports", "Resolving imports")  # before the last file, say after a stop
    text = out.getvalue()
    assert text == (
        "[parsing] Parsing source files\n"
        "\r\x1b[K  parsing: 1 of 3 files, 2.0 MB/s, 00:01"
        "\r\x1b[K  parsing: 2 of 3 files, 2.0 MB/s, 00:02\n"
        "[imports] Resolving imports\n"
    )


def _repo(root):
    root.mkdir()
    for i in range(30):
        (root / f"m{i}.py").write_text(f"def f{i}():\n    return f{(i + 1) % 30}()\n")
    return root


def test_cli_through_a_pseudo_terminal(tmp_path):
    repo = _repo(tmp_path / "repo")
    master, slave = pty.openpty()
    proc = subprocess.Popen([sys.executable, "-m", "vantrell", str(repo), "-o", str(tmp_path / "out.json")],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:  # the other side closed
            break
        if not data:
            break
        chunks.append(data)
    assert proc.wait(timeout=120) == 0
    os.close(master)
    text = b"".join(chunks).decode()
    assert "\r\x1b[K  parsing: 30 of 30 files" in text
    assert "[imports] Resolving imports" in text


def test_cli_through_a_pipe_and_quiet(tmp_path):
    repo = _repo(tmp_path / "repo")
    out = subprocess.run([sys.executable, "-m", "vantrell", str(repo), "-o", str(tmp_path / "a.json")],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0
    assert "  parsing: 30 of 30 files" in out.stderr
    assert "\r" not in out.stderr and "\x1b" not in out.stderr
    quiet = subprocess.run([sys.executable, "-m", "vantrell", str(repo), "-o", str(tmp_path / "b.json"), "-q"],
                           capture_output=True, text=True, timeout=120)
    assert quiet.returncode == 0 and quiet.stderr == ""
