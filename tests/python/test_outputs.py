"""Writing -o, --html, --db, `report -o` and `store`: nothing at a target is
destroyed, no input is overwritten, a failed or interrupted write leaves the
old file, and every problem is one line naming the path the user gave.

Device nodes are made by the tests in their own temporary folders (as root);
every command runs in a child process."""

import json
import os
import pathlib
import resource
import shutil
import signal
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading

import pytest

from clitools import AS_NOBODY

LIMIT = 120
AS_ROOT = os.geteuid() == 0
needs_root = pytest.mark.skipif(not AS_ROOT, reason="making device nodes needs root")

SQLITE_MAGIC = b"SQLite format 3\x00"


def vantrell(*args, cwd=None, **kwargs):
    return subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, timeout=LIMIT, cwd=cwd,
                          **kwargs)


def one_line(proc):
    text = proc.stderr.decode("utf-8", "replace")
    lines = text.splitlines()
    assert len(lines) == 1, text
    return lines[0]


@pytest.fixture
def work(make_repo, tmp_path):
    """A small repository, its saved document, and a folder for outputs beside (not inside) it."""
    repo = make_repo({"app/main.py": "def main():\n    helper()\n\n\ndef helper():\n    pass\n"})
    doc = tmp_path / "doc.json"
    proc = vantrell(str(repo), "-q", "-o", str(doc))
    assert proc.returncode == 0, proc.stderr
    out = tmp_path / "out"
    out.mkdir()
    return repo, doc, out


# How each output is asked for: (name, the arguments given the target).
OUTPUTS = [
    ("-o", lambda repo, doc, target: [str(repo), "-q", "-o", str(target)]),
    ("--html", lambda repo, doc, target: [str(repo), "-q", "--html", str(target)]),
    ("--db", lambda repo, doc, target: [str(repo), "-q", "--db", str(target)]),
    ("report -o", lambda repo, doc, target: ["report", str(doc), "-o", str(target)]),
    ("store", lambda repo, doc, target: ["store", str(doc), str(target)]),
]
OUTPUT_IDS = [name for name, _ in OUTPUTS]


def looks_written(output, data):
    """The bytes are a whole output of the kind asked for."""
    if output in ("--db", "store"):
        return data.startswith(SQLITE_MAGIC)
    if output == "-o":
        return json.loads(data)["version"] == "1.0"
    return data.rstrip().endswith(b"</html>")


@needs_root
@pytest.mark.parametrize("output, args", OUTPUTS, ids=OUTPUT_IDS)
def test_character_devices_are_written_through_and_stay_devices(work, output, args):
    repo, doc, out = work
    null, full = out / "null", out / "full"
    os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
    before = {p: os.stat(p) for p in (null, full)}

    proc = vantrell(*args(repo, doc, null))
    assert proc.returncode == 0, proc.stderr
    proc = vantrell(*args(repo, doc, full))
    assert proc.returncode == 1
    line = one_line(proc)
    assert str(full) in line and line.endswith("No space left on device"), line

    for node, st in before.items():
        now = os.lstat(node)
        assert stat.S_ISCHR(now.st_mode) and (now.st_ino, now.st_rdev) == (st.st_ino, st.st_rdev)
    assert sorted(os.listdir(out)) == ["full", "null"]


@needs_root
def test_a_full_stdout_is_told_in_one_line(work):
    repo, doc, out = work
    full = out / "full"
    os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
    db = out / "graph.db"
    assert vantrell("store", str(doc), str(db)).returncode == 0
    with open(full, "wb") as sink:
        for args, message in (([str(repo), "-q"], "cannot write the document to stdout"),
                              (["query", str(db), "callers", "helper"], "cannot write to stdout")):
            proc = subprocess.run([sys.executable, "-m", "vantrell", *args], stdout=sink, stderr=subprocess.PIPE,
                                  timeout=LIMIT)
            assert proc.returncode == 1
            assert proc.stderr.decode() == f"vantrell: {message}: No space left on device\n"
    assert stat.S_ISCHR(os.lstat(full).st_mode)


@pytest.mark.parametrize("output, args", OUTPUTS, ids=OUTPUT_IDS)
def test_a_fifo_is_written_through_and_stays_a_fifo(work, output, args):
    repo, doc, out = work
    fifo = out / "pipe"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    try:
        proc = vantrell(*args(repo, doc, fifo))
    finally:
        if reader.is_alive():
            # The command ended without opening the FIFO: an empty write frees the reader.
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        reader.join(LIMIT)
    assert proc.returncode == 0, proc.stderr
    assert looks_written(output, received[0])
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert os.listdir(out) == ["pipe"]


@pytest.mark.parametrize("output, args", OUTPUTS, ids=OUTPUT_IDS)
def test_the_commands_own_stdout_is_written_through(work, output, args):
    # As -o /dev/stdout or a shell's >(...) name it: a pipe reached through /proc.
    repo, doc, out = work
    proc = vantrell(*args(repo, doc, "/proc/self/fd/1"))
    assert proc.returncode == 0, proc.stderr
    assert looks_written(output, proc.stdout)
    assert os.listdir(out) == []


@pytest.mark.parametrize("output, args", OUTPUTS, ids=OUTPUT_IDS)
def test_an_existing_file_keeps_its_mode_owner_links_and_symlinks(work, output, args):
    repo, doc, out = work
    private = out / "private"
    private.write_bytes(b"old")
    os.chmod(private, 0o600)
    linked, other_name = out / "linked", out / "other-name"
    linked.write_bytes(b"old")
    os.link(linked, other_name)
    real, link = out / "real", out / "link"
    real.write_bytes(b"old")
    os.symlink("real", link)
    dangling, missing = out / "dangling", out / "created-through-the-link"
    os.symlink(missing.name, dangling)

    for target in (private, linked, link, dangling):
        proc = vantrell(*args(repo, doc, target))
        assert proc.returncode == 0, (target, proc.stderr)

    assert stat.S_IMODE(os.stat(private).st_mode) == 0o600
    assert looks_written(output, private.read_bytes())
    assert os.stat(linked).st_ino == os.stat(other_name).st_ino and os.stat(linked).st_nlink == 2
    assert looks_written(output, other_name.read_bytes())
    assert os.path.islink(link) and os.readlink(link) == "real"
    assert looks_written(output, real.read_bytes())
    assert os.path.islink(dangling) and looks_written(output, missing.read_bytes())
    assert sorted(os.listdir(out)) == sorted(
        ["private", "linked", "other-name", "real", "link", "dangling", missing.name])


@pytest.mark.parametrize("output, args", OUTPUTS, ids=OUTPUT_IDS)
def test_a_name_as_long_as_the_system_allows_is_written(work, output, args):
    # The temporary file beside it needs a name of its own that fits.
    repo, doc, out = work
    target = out / ("n" * 255)
    proc = vantrell(*args(repo, doc, target))
    assert proc.returncode == 0, proc.stderr
    assert looks_written(output, target.read_bytes())
    assert os.listdir(out) == [target.name]


def test_new_files_get_the_mode_the_umask_gives(work):
    repo, doc, out = work
    old = os.umask(0o027)
    try:
        for args in (["-o", str(out / "a.json")], ["--html", str(out / "a.html")], ["--db", str(out / "a.db")]):
            assert vantrell(str(repo), "-q", *args).returncode == 0
    finally:
        os.umask(old)
    assert {stat.S_IMODE(os.stat(out / name).st_mode) for name in os.listdir(out)} == {0o640}


@pytest.mark.parametrize("case", ["store onto its document", "report named like its document", "one file thrice",
                                  "a hard link of the document", "a symlink to the document", "-o inside the tree",
                                  "--db inside the tree", "--html onto a source file"])
def test_outputs_that_would_overwrite_an_input_or_each_other_are_refused_before_any_work(work, case):
    repo, doc, out = work
    saved_html = out / "saved.html"
    shutil.copy(doc, saved_html)
    os.link(doc, out / "hard.json")
    os.symlink(doc, out / "soft.json")
    source = repo / "app" / "main.py"
    args, named, message = {
        "store onto its document": (["store", str(doc), str(doc)], doc, "is an input of this command"),
        "report named like its document": (["report", str(saved_html)], saved_html,
                                           "the report would replace the document itself; name it with -o FILE"),
        "one file thrice": ([str(repo), "-o", str(out / "x"), "--html", str(out / "x"), "--db", str(out / "x")],
                            out / "x", f"is also the output {out / 'x'}"),
        "a hard link of the document": (["store", str(doc), str(out / "hard.json")], out / "hard.json",
                                        "is an input of this command"),
        "a symlink to the document": (["report", str(doc), "-o", str(out / "soft.json")], out / "soft.json",
                                      "is an input of this command"),
        "-o inside the tree": ([str(repo), "-o", str(repo / "result.json")], repo / "result.json",
                               f"lies inside the analysed folder {repo}"),
        "--db inside the tree": ([str(repo), "--db", str(repo / "app" / "graph.db")], repo / "app" / "graph.db",
                                 "lies inside the analysed folder"),
        "--html onto a source file": ([str(repo), "--html", str(source)], source, "lies inside the analysed folder"),
    }[case]
    before = {p: p.read_bytes() for p in (doc, saved_html, source)}
    listing = sorted(os.listdir(out)), sorted(os.listdir(repo / "app"))
    proc = vantrell(*args)
    assert proc.returncode == 1
    line = one_line(proc)
    assert line.startswith(f"vantrell{' ' + args[0] if args[0] in ('store', 'report') else ''}: {named}: "), line
    assert message in line
    assert "[structure]" not in proc.stderr.decode()  # refused before the analysis began
    assert {p: p.read_bytes() for p in before} == before
    assert (sorted(os.listdir(out)), sorted(os.listdir(repo / "app"))) == listing


def test_force_lets_outputs_go_inside_the_analysed_tree(work):
    repo, _, _ = work
    proc = vantrell(str(repo), "-q", "--force", "-o", str(repo / "result.json"), "--db", str(repo / "graph.db"))
    assert proc.returncode == 0, proc.stderr
    assert json.loads((repo / "result.json").read_text(encoding="utf-8"))["stats"]["files"] == 1


@needs_root
def test_block_devices_and_sockets_are_refused(work, tmp_path):
    repo, doc, out = work
    # A block device no driver serves: even a mistaken write could reach nothing.
    disk = out / "disk"
    os.mknod(disk, 0o600 | stat.S_IFBLK, os.makedev(240, 250))
    sock_path = out / "sock"
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(sock_path))
    try:
        for target, what in ((disk, "a block device"), (sock_path, "a socket")):
            for args in ([str(repo), "--html", str(target)], ["store", str(doc), str(target)]):
                proc = vantrell(*args)
                assert proc.returncode == 1
                assert one_line(proc).endswith(
                    f"{target}: is {what}; outputs go to regular files, character devices and FIFOs only")
    finally:
        server.close()
    assert stat.S_ISBLK(os.lstat(disk).st_mode) and stat.S_ISSOCK(os.lstat(sock_path).st_mode)


def test_output_problems_are_found_before_the_analysis_and_name_the_given_path(work, tmp_path):
    repo, doc, out = work
    os.symlink("loop-b", out / "loop-a")
    os.symlink("loop-a", out / "loop-b")
    (out / "a-file").write_text("x", encoding="utf-8")
    cases = [
        (["--db", str(out / "loop-a")], out / "loop-a", "too many levels of symbolic links (a symlink loop?)"),
        (["--html", str(out / "a-file" / "r.html")], out / "a-file" / "r.html",
         "no such directory for the output file"),
        (["-o", str(out)], out, "is a directory"),
    ]
    for args, named, message in cases:
        proc = vantrell(str(repo), *args)
        assert proc.returncode == 1
        assert one_line(proc) == f"vantrell: {named}: {message}"


@pytest.mark.skipif(not AS_ROOT, reason="needs root to become another user")
@pytest.mark.parametrize("option", ["-o", "--html", "--db"])
def test_an_unwritable_folder_is_reported_before_the_analysis(option):
    # Not under pytest's own temporary folder, which only root may enter.
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o755)
        repo, out = pathlib.Path(top, "repo"), pathlib.Path(top, "out")
        repo.mkdir()
        (repo / "a.py").write_text("def f():\n    pass\n", encoding="utf-8")
        out.mkdir()  # 0755: readable, not writable, by nobody
        target = out / "result"
        proc = subprocess.run([sys.executable, "-c", AS_NOBODY, str(repo), option, str(target)],
                              capture_output=True, text=True, timeout=LIMIT)
        assert proc.returncode == 1
        assert proc.stderr == f"vantrell: {target}: cannot write there (Permission denied)\n"
        assert os.listdir(out) == []


@pytest.mark.skipif(not AS_ROOT, reason="needs root to become another user")
@pytest.mark.parametrize("folder_mode", [0o777, 0o755], ids=["writable folder", "folder not writable"])
def test_a_file_of_another_owner_stays_theirs(folder_mode):
    with tempfile.TemporaryDirectory() as top:
        os.chmod(top, 0o755)
        repo, out = pathlib.Path(top, "repo"), pathlib.Path(top, "out")
        repo.mkdir()
        (repo / "a.py").write_text("def f():\n    pass\n", encoding="utf-8")
        out.mkdir()
        os.chmod(out, folder_mode)
        target = out / "result.json"
        target.write_text("root's old document", encoding="utf-8")
        os.chmod(target, 0o666)
        proc = subprocess.run([sys.executable, "-c", AS_NOBODY, str(repo), "-q", "-o", str(target)],
                              capture_output=True, text=True, timeout=LIMIT)
        assert proc.returncode == 0, proc.stderr
        st = os.stat(target)
        assert (st.st_uid, stat.S_IMODE(st.st_mode)) == (0, 0o666)
        assert json.loads(target.read_text(encoding="utf-8"))["stats"]["files"] == 1
        assert os.listdir(out) == ["result.json"]


# Sends itself SIGNAL when the finished temporary file is about to take the
# target's place: the latest moment at which a signal can still lose it.
SIGNALLED = textwrap.dedent("""
    import os, sys
    from vantrell import outputs
    from vantrell.__main__ import main

    signum = int(sys.argv[1])
    put_in_place = outputs._put_in_place

    def interrupted(temporary, target, *rest):
        assert os.path.getsize(temporary) > 0
        os.kill(os.getpid(), signum)
        put_in_place(temporary, target, *rest)

    outputs._put_in_place = interrupted
    sys.exit(main(sys.argv[2:]))
""")


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
@pytest.mark.parametrize("output, args", OUTPUTS, ids=OUTPUT_IDS)
def test_a_signal_while_writing_leaves_the_old_file_and_no_temporary_one(work, output, args, signum):
    repo, doc, out = work
    target = out / "target"
    target.write_bytes(b"the previous output")
    proc = subprocess.run([sys.executable, "-c", SIGNALLED, str(int(signum)), *args(repo, doc, target)],
                          capture_output=True, timeout=LIMIT)
    # The command ends as the signal would have ended it, with one line.
    assert proc.returncode == -signum, proc.stderr
    said = "interrupted" if signum == signal.SIGINT else f"stopped by {signum.name}"
    assert proc.stderr == f"vantrell: {said}\n".encode()
    assert target.read_bytes() == b"the previous output"
    assert os.listdir(out) == ["target"]


def test_a_file_size_limit_keeps_the_old_document(work):
    repo, _, out = work
    target = out / "result.json"
    target.write_bytes(b"the previous document")

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (200, 200))

    # Without the cache, which could not be written either (and would say so).
    proc = vantrell(str(repo), "-q", "--no-cache", "-o", str(target), preexec_fn=small_files)
    assert proc.returncode == 1
    assert one_line(proc) == f"vantrell: cannot write {target}: File too large"
    assert target.read_bytes() == b"the previous document"
    assert os.listdir(out) == ["result.json"]


# Fills a small file system of its own, in a mount namespace of its own, then
# writes each output into it; prints what became of each.
ON_A_FULL_DISK = textwrap.dedent("""
    import json, os, subprocess, sys
    disk, repo, doc = sys.argv[1:4]
    runs = {
        "-o": [repo, "-q", "-o", f"{disk}/out"],
        "--html": [repo, "-q", "--html", f"{disk}/out"],
        "--db": [repo, "-q", "--db", f"{disk}/out"],
        "store": ["store", doc, f"{disk}/out"],
    }
    with open(f"{disk}/out", "wb") as f:
        f.write(b"the previous output")
    with open(f"{disk}/filler", "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\\0" * 4096)
        except OSError:
            pass
    report = {}
    for name, args in runs.items():
        proc = subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, text=True)
        with open(f"{disk}/out", "rb") as f:
            kept = f.read() == b"the previous output"
        report[name] = [proc.returncode, proc.stderr, kept, sorted(os.listdir(disk))]
    print(json.dumps(report))
""")


@pytest.mark.skipif(not AS_ROOT or not shutil.which("unshare"), reason="needs root and unshare to mount")
def test_a_full_disk_is_told_in_one_line_and_keeps_the_old_file(work, tmp_path):
    repo, doc, _ = work
    disk = tmp_path / "disk"
    disk.mkdir()
    script = tmp_path / "full.py"
    script.write_text(ON_A_FULL_DISK, encoding="utf-8")
    # The mount lives in the child's own namespace and ends with it.
    proc = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "sh", "-c",
         'mount -t tmpfs -o size=256k tmpfs "$1" && exec "$2" "$3" "$1" "$4" "$5"', "_",
         str(disk), sys.executable, str(script), str(repo), str(doc)],
        capture_output=True, text=True, timeout=LIMIT)
    if proc.returncode != 0 and "mount" in proc.stderr:
        pytest.skip(f"cannot mount here: {proc.stderr.strip()}")
    assert proc.returncode == 0, proc.stderr
    for name, (status, stderr, kept, listing) in json.loads(proc.stdout).items():
        assert status == 1, (name, stderr)
        [line] = stderr.splitlines()
        assert line.endswith(f"{disk}/out: No space left on device"), (name, line)
        assert kept and listing == ["filler", "out"], name
    assert os.listdir(disk) == []
