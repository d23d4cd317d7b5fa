"""The extraction cache: a run with it gives the document a run without it gives,
whatever happened to the tree or to the cache in between."""

from __future__ import annotations

import os
import random
import signal
import sqlite3
import subprocess
import sys
import textwrap
import time

import _vantrell_native as vn
import pytest

CACHE_FILE = "extractions.sqlite3"
HOUR_AGO = time.time() - 3600


def analyse(root, cache=None, **settings):
    config = vn.PyAnalysisConfig(cache_dir=None if cache is None else str(cache), **settings)
    doc, notes = vn._analyze_with_notes(str(root), config)
    for key in ("analysed_at", "analysis_duration_ms", "phase_timings"):
        doc["metadata"].pop(key)
    return doc, notes


def assert_same_as_uncached(root, cache, **settings):
    """Analyses ROOT with the cache and without; returns the cached run's notes."""
    cached, notes = analyse(root, cache, **settings)
    plain, _ = analyse(root, **settings)
    assert cached == plain
    return notes


def backdate(root):
    """Every file's times an hour back, so that the cache trusts their stamps."""
    for folder, _, names in os.walk(root):
        for name in names:
            os.utime(os.path.join(folder, name), (HOUR_AGO, HOUR_AGO))


def module(name, count=3, caller=None):
    body = "".join(f"def {name}_{i}(x):\n    return {caller or 'len'}(x) + {i}\n\n\n" for i in range(count))
    return f"import os\n\n\n{body}"


@pytest.fixture
def repo(make_repo):
    root = make_repo({
        "app/main.py": "from app.util import util_0\n\n\ndef main():\n    return util_0(1)\n",
        "app/util.py": module("util"),
        "app/model.py": module("model", caller="util_0"),
        "web/index.ts": "import { helper } from './lib';\nexport function start() { return helper(); }\n",
        "web/lib.ts": "export function helper() { return 1; }\n",
        "README.md": "words\n",
    })
    backdate(root)
    return root


def edit(root):
    (root / "app/util.py").write_text(module("renamed"))


def add(root):
    (root / "app/extra.py").write_text(module("extra", caller="util_0"))


def delete(root):
    (root / "app/model.py").unlink()


def rename(root):
    (root / "app/model.py").rename(root / "app/models.py")


def rewrite_in_the_same_second(root):
    # Same size, same modification time: only the content (and the change time,
    # which no program can set) differ.
    target = root / "app/util.py"
    before = target.stat()
    text = target.read_text()
    target.write_text(text.replace("util_1", "util_x"))
    os.utime(target, ns=(before.st_atime_ns, before.st_mtime_ns))
    assert target.stat().st_size == before.st_size


def rewrite_just_after_the_run(root):
    # A file the run saw while it was fresh, rewritten within the same second
    # with the same size: its stamp was never trusted, so it is read again.
    target = root / "web/lib.ts"
    target.write_text("export function helper() { return 2; }\n")


CHANGES = {
    "edit": edit,
    "add": add,
    "delete": delete,
    "rename": rename,
    "same-second rewrite": rewrite_in_the_same_second,
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_a_warm_run_after_a_change_gives_the_uncached_document(repo, tmp_path, change):
    cache = tmp_path / "cache"
    first = assert_same_as_uncached(repo, cache)
    assert first["cache_hits"] == 0
    warm = assert_same_as_uncached(repo, cache)
    # Every source file came from the cache, none even read.
    assert warm["cache_hits"] == warm["cache_unread"] == 5
    # The tree seen unchanged twice: its whole document is kept, and taken.
    assert assert_same_as_uncached(repo, cache)["cache_hits"] == 5
    change(repo)
    after = assert_same_as_uncached(repo, cache)
    assert after["cache_hits"] >= 3
    assert after["cache_problems"] == []


def test_a_file_rewritten_right_after_the_run_saw_it_is_read_again(make_repo, tmp_path):
    root = make_repo({"web/lib.ts": "export function helper() { return 1; }\n"})
    cache = tmp_path / "cache"
    assert_same_as_uncached(root, cache)
    before = (root / "web/lib.ts").stat()
    rewrite_just_after_the_run(root)
    os.utime(root / "web/lib.ts", ns=(before.st_atime_ns, before.st_mtime_ns))
    notes = assert_same_as_uncached(root, cache)
    assert notes["cache_unread"] == 0


def later_phase_timings(root, cache, **settings):
    config = vn.PyAnalysisConfig(cache_dir=str(cache), **settings)
    timings = vn.analyze(str(root), config)["metadata"]["phase_timings"]
    return [timings[key] for key in ("imports", "calls", "communities", "processes")]


SETTINGS = {
    "names": {},
    "precise": {"precise": True},
    "leiden": {"community_algorithm": "leiden"},
    "small communities": {"max_community_size": 2, "resolution": 0.5},
    "python only": {"languages": ["python"]},
    "excluded folder": {"exclude_patterns": ["web"]},
}


@pytest.mark.parametrize("settings", SETTINGS.values(), ids=SETTINGS.keys())
def test_a_kept_document_is_taken_only_for_its_tree_and_settings(repo, tmp_path, settings):
    cache = tmp_path / "cache"
    # Another setting's document is in the cache first: it must not be taken.
    for _ in range(2):
        analyse(repo, cache, max_processes=1)
    assert_same_as_uncached(repo, cache, **settings)
    # The second run over the unchanged tree keeps the document, the third takes
    # it: no later phase runs.
    assert min(later_phase_timings(repo, cache, **settings)) > 0
    assert later_phase_timings(repo, cache, **settings) == [0.0] * 4
    assert assert_same_as_uncached(repo, cache, **settings)["cache_unread"] == len(
        [f for f in analyse(repo, **settings)[0]["structure"]["files"] if f["language"]])


def test_a_fresh_file_keeps_the_document_from_being_kept(make_repo, tmp_path):
    # A stamp the cache cannot trust yet (a file written just now) could hide a
    # rewrite within the clock's granularity: no document is kept or taken.
    root = make_repo({"a.py": module("a"), "b.py": module("b", caller="a_0")})
    backdate(root)
    (root / "b.py").write_text(module("b", caller="a_1"))
    cache = tmp_path / "cache"
    for _ in range(3):
        assert min(later_phase_timings(root, cache)) > 0
    assert_same_as_uncached(root, cache)


def test_settings_that_change_extraction_change_the_key(repo, tmp_path):
    cache = tmp_path / "cache"
    analyse(repo, cache)
    notes = assert_same_as_uncached(repo, cache, precise=True)
    assert notes["cache_hits"] == 0
    # Warm in each setting, with the document of that setting.
    assert assert_same_as_uncached(repo, cache, precise=True)["cache_hits"] == 5
    assert assert_same_as_uncached(repo, cache)["cache_hits"] == 5


def entries(cache):
    with sqlite3.connect(cache / CACHE_FILE) as db:
        return db.execute("SELECT count(*), COALESCE(SUM(size), 0) FROM entries").fetchone()


def test_the_size_limit_drops_the_least_recently_used(make_repo, tmp_path):
    cache = tmp_path / "cache"
    old = make_repo({f"old/m{i}.py": module(f"old{i}", 20) for i in range(10)}, name="old")
    new = make_repo({f"new/m{i}.py": module(f"new{i}", 20) for i in range(10)}, name="new")
    assert_same_as_uncached(old, cache)
    count, size = entries(cache)
    assert count == 10
    limit = size * 3 // 2
    assert_same_as_uncached(new, cache, cache_max_bytes=limit)
    count, size = entries(cache)
    assert size <= limit and count < 20
    # The newer tree's entries were kept: all of it is found again.
    _, notes = analyse(new, cache, cache_max_bytes=limit)
    assert notes["cache_hits"] == 10


DAMAGE = {
    "garbage": lambda path: path.write_bytes(os.urandom(8192)),
    "truncated": lambda path: path.write_bytes(path.read_bytes()[:1000]),
    "another program's database": lambda path: (
        path.unlink(), sqlite3.connect(path).execute("CREATE TABLE t(x)").connection.commit()),
}


@pytest.mark.parametrize("damage", DAMAGE.values(), ids=DAMAGE.keys())
def test_a_damaged_or_foreign_cache_file_is_reported_once_and_replaced(repo, tmp_path, damage):
    cache = tmp_path / "cache"
    analyse(repo, cache)
    damage(cache / CACHE_FILE)
    (cache / "unrelated.txt").write_text("not ours")
    notes = assert_same_as_uncached(repo, cache)
    assert len(notes["cache_problems"]) == 1 and "replaced" in notes["cache_problems"][0]
    notes = assert_same_as_uncached(repo, cache)
    assert notes["cache_problems"] == [] and notes["cache_hits"] == 5
    assert (cache / "unrelated.txt").read_text() == "not ours"


def test_a_cache_that_cannot_be_opened_is_reported_once_and_the_run_goes_on(repo, tmp_path):
    blocker = tmp_path / "a-file"
    blocker.write_text("not a folder")
    notes = assert_same_as_uncached(repo, blocker / "cache")
    assert len(notes["cache_problems"]) == 1
    assert notes["cache_hits"] == 0


def test_a_damaged_entry_is_a_miss(repo, tmp_path):
    cache = tmp_path / "cache"
    analyse(repo, cache)
    with sqlite3.connect(cache / CACHE_FILE) as db:
        # One bit flipped in each entry's records, as a failing disk might.
        for rowid, value in db.execute("SELECT rowid, value FROM entries").fetchall():
            damaged = bytearray(value)
            damaged[len(value) // 2] ^= 0x10
            db.execute("UPDATE entries SET value = ? WHERE rowid = ?", (bytes(damaged), rowid))
    notes = assert_same_as_uncached(repo, cache)
    assert notes["cache_hits"] == 0
    assert assert_same_as_uncached(repo, cache)["cache_hits"] == 5


WRITER = textwrap.dedent("""
    import sys
    import _vantrell_native as vn
    config = vn.PyAnalysisConfig(cache_dir=sys.argv[2])
    while True:
        vn.analyze(sys.argv[1], config)
        sys.stdout.write("run\\n")
        sys.stdout.flush()
""")


def big_repo(make_repo, name, files=120):
    return make_repo({f"pkg{i % 7}/m{i}.py": module(f"f{i}", 15, caller=f"f{(i + 1) % files}_0")
                      for i in range(files)}, name=name)


def test_a_run_killed_at_any_moment_leaves_a_cache_the_next_run_can_use(make_repo, tmp_path):
    cache = tmp_path / "cache"
    trees = [big_repo(make_repo, f"tree{k}") for k in range(3)]
    rng = random.Random(28)
    for attempt in range(12):
        tree = trees[attempt % len(trees)]
        # Each tree is new to the cache in a different state each time: a fresh file
        # makes the killed run's commit write entries.
        (tree / f"pkg0/new{attempt}.py").write_text(module(f"n{attempt}", 30))
        child = subprocess.Popen([sys.executable, "-c", WRITER, str(tree), str(cache)], stdout=subprocess.PIPE)
        time.sleep(rng.uniform(0.05, 0.6))
        child.send_signal(signal.SIGKILL)
        child.wait()
        notes = assert_same_as_uncached(tree, cache)
        assert notes["cache_problems"] == []


RACER = textwrap.dedent("""
    import json, sys
    import _vantrell_native as vn
    doc = vn.analyze(sys.argv[1], vn.PyAnalysisConfig(cache_dir=sys.argv[2]))
    for key in ("analysed_at", "analysis_duration_ms", "phase_timings"):
        doc["metadata"].pop(key)
    json.dump(doc, sys.stdout)
""")


def test_two_runs_on_one_cache_at_once_both_give_the_right_document(make_repo, tmp_path):
    import json

    cache = tmp_path / "cache"
    trees = [big_repo(make_repo, "one"), big_repo(make_repo, "two", files=90)]
    for _ in range(3):
        children = [subprocess.Popen([sys.executable, "-c", RACER, str(tree), str(cache)], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE) for tree in trees * 2]
        outputs = [child.communicate() for child in children]
        assert all(child.returncode == 0 for child in children), [err for _, err in outputs]
        for tree, (out, _) in zip(trees * 2, outputs):
            assert json.loads(out) == analyse(tree)[0]


def vantrell(*args, env=None):
    return subprocess.run([sys.executable, "-m", "vantrell", *map(str, args)], capture_output=True, text=True,
                          env=env)


def test_the_command_line_caches_in_the_user_cache_folder_unless_told(repo, tmp_path):
    home = tmp_path / "home-cache"
    env = dict(os.environ, XDG_CACHE_HOME=str(home))
    default = home / "vantrell" / "extractions"
    # The folder is named in --help (argparse may wrap it anywhere).
    assert "".join(str(default).split()) in "".join(vantrell("--help", env=env).stdout.split())
    out = tmp_path / "out.json"
    assert vantrell(repo, "-q", "-o", out, env=env).returncode == 0
    assert (default / CACHE_FILE).is_file()
    assert vantrell(repo, "-q", "-o", out, "--cache", tmp_path / "mine", env=env).returncode == 0
    assert (tmp_path / "mine" / CACHE_FILE).is_file()
    (default / CACHE_FILE).unlink()
    assert vantrell(repo, "-q", "-o", out, "--no-cache", env=env).returncode == 0
    assert not (default / CACHE_FILE).exists()


def test_the_command_line_reports_a_damaged_cache_once(repo, tmp_path):
    cache = tmp_path / "cache"
    out = tmp_path / "out.json"
    assert vantrell(repo, "-q", "-o", out, "--cache", cache).returncode == 0
    (cache / CACHE_FILE).write_bytes(b"\0garbage" * 1000)
    first = vantrell(repo, "-q", "-o", out, "--cache", cache)
    assert first.returncode == 0
    assert first.stderr.count("\n") == 1 and "replaced by an empty cache" in first.stderr
    second = vantrell(repo, "-q", "-o", out, "--cache", cache)
    assert second.returncode == 0 and second.stderr == ""
