"""Trees a hostile or unlucky user may hand over: FIFOs where files were,
files that change between phases, huge and binary files, names that collide
once decoded, paths past the system's limit, a NUL in the path. Each analysis
runs in a child process under a time limit, and must give a complete,
consistent document (or the documented exception)."""

import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import _vantrell_native as vn

LIMIT = 120  # seconds; every case finishes in a few

# Runs one analysis and prints the document (or the exception's type) as JSON.
# argv: root, config as JSON, and optionally a path to turn into a FIFO once
# the structure phase has listed it.
CHILD = textwrap.dedent(
    """
    import json, os, sys
    import _vantrell_native as vn

    root, config = sys.argv[1], json.loads(sys.argv[2])
    swap = sys.argv[3] if len(sys.argv) > 3 else None

    def progress(key, message):
        if key == "parsing" and swap:
            os.remove(swap)
            os.mkfifo(swap)

    try:
        doc = vn.analyze(root, vn.PyAnalysisConfig(**config), progress)
    except Exception as error:
        print(json.dumps({"raised": type(error).__name__}))
    else:
        print(json.dumps(doc))
    """
)


def analyze_in_child(root, swap=None, **config):
    args = [sys.executable, "-c", CHILD, os.fsdecode(root), json.dumps(config)]
    if swap is not None:
        args.append(os.fsdecode(swap))
    try:
        done = subprocess.run(args, capture_output=True, timeout=LIMIT, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the analysis did not finish within {LIMIT} s")
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    doc = json.loads(done.stdout)
    assert "raised" not in doc, doc
    assert_consistent(doc)
    return doc


def assert_consistent(doc):
    files = [f["path"] for f in doc["structure"]["files"]]
    folders = [f["path"] for f in doc["structure"]["folders"]]
    ids = [s["id"] for s in doc["symbols"]]
    assert len(set(files)) == len(files), "file paths repeat"
    assert len(set(folders)) == len(folders), "folder paths repeat"
    assert len(set(ids)) == len(ids), "symbol ids repeat"
    known_files, known_ids = set(files), set(ids)
    assert all(s["file"] in known_files for s in doc["symbols"])
    assert all(c["from"] in known_ids and c["to"] in known_ids for c in doc["calls"])
    imports = doc["imports"]["file_imports"]
    assert all(i["from"] in known_files and i["to"] in known_files for i in imports)
    for community in doc["communities"]:
        assert set(community["members"]) <= known_ids
    for process in doc["processes"]:
        assert set(process["steps"]) <= known_ids
    stats = doc["stats"]
    assert (stats["files"], stats["folders"], stats["symbols"], stats["calls"], stats["imports"]) == (
        len(files), len(folders), len(ids), len(doc["calls"]), len(imports))
    assert (stats["communities"], stats["processes"]) == (len(doc["communities"]), len(doc["processes"]))


def names_in(doc, path):
    return sorted(s["name"] for s in doc["symbols"] if s["file"] == path)


def file_entry(doc, path):
    matches = [f for f in doc["structure"]["files"] if f["path"] == path]
    assert len(matches) == 1, (path, doc["structure"]["files"])
    return matches[0]


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data if isinstance(data, bytes) else data.encode())


def test_nul_in_path_raises_value_error_before_anything_runs(tmp_path):
    (tmp_path / "repo").mkdir()
    calls = []
    with pytest.raises(ValueError):
        vn.analyze(str(tmp_path / "repo") + "\x00x", None, lambda *a: calls.append(a))
    with pytest.raises(ValueError):
        vn._analyze_json("repo\x00")
    assert calls == []


def test_path_may_be_str_bytes_or_path_like_and_need_not_be_utf8(tmp_path):
    # A folder whose name, and whose parent's name, is not UTF-8: as str (the
    # surrogates os.fsdecode gives), as bytes and as a pathlib.Path.
    root = os.fsencode(tmp_path) + b"/p\xfe/repo\xff"
    write(pathlib.Path(os.fsdecode(root + b"/a.py")), "def f():\n    g()\n\n\ndef g():\n    pass\n")
    docs = [vn.analyze(form) for form in (os.fsdecode(root), root, pathlib.Path(os.fsdecode(root)))]
    for doc in docs:
        doc["metadata"].pop("analysed_at")
        doc["metadata"].pop("analysis_duration_ms")
        doc["metadata"].pop("phase_timings")
    assert docs[0] == docs[1] == docs[2]
    assert docs[0]["metadata"]["repo_name"] == "repo\ufffd" and docs[0]["stats"]["calls"] == 1
    assert json.loads(vn._analyze_json(root))["stats"]["calls"] == 1
    for wrong, error in ((3, TypeError), (b"repo\x00", ValueError), ("\ud800", ValueError)):
        with pytest.raises(error, match="argument 'path'"):
            vn.analyze(wrong)


def test_backslash_names_stay_names_beside_a_fifo(tmp_path):
    root = tmp_path / "repo"
    write(root / "p\\q.py", "def from_the_file():\n    pass\n")
    (root / "p").mkdir()
    os.mkfifo(root / "p" / "q.py")
    doc = analyze_in_child(root)
    assert [f["path"] for f in doc["structure"]["files"]] == ["p\\q.py"]
    assert names_in(doc, "p\\q.py") == ["from_the_file"]
    assert doc["structure"]["folders"] == [{"path": "p", "file_count": 0}]


def test_undecodable_name_is_read_by_its_own_bytes_beside_a_fifo_of_its_text(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    write(root / os.fsdecode(b"caf\xff.py"), "def from_the_bytes():\n    pass\n")
    os.mkfifo(root / "caf\ufffd.py")
    doc = analyze_in_child(root)
    assert [f["path"] for f in doc["structure"]["files"]] == ["caf\ufffd.py"]
    assert names_in(doc, "caf\ufffd.py") == ["from_the_bytes"]


def test_file_rewritten_between_phases_is_described_by_the_bytes_parsed(tmp_path):
    root = tmp_path / "repo"
    write(root / "grows.py", "def a():\n    pass\n")
    grown = "def a():\n    pass\n\ndef b():\n    pass\n\n"
    calls = []

    def progress(key, message):
        calls.append(key)
        if key == "parsing":
            (root / "grows.py").write_text(grown)

    doc = vn.analyze(str(root), None, progress)
    assert "parsing" in calls
    [entry] = doc["structure"]["files"]
    assert (entry["size"], entry["lines"]) == (len(grown), 6)
    assert names_in(doc, "grows.py") == ["a", "b"]


def test_file_replaced_by_a_fifo_between_phases_is_skipped(tmp_path):
    root = tmp_path / "repo"
    write(root / "gone.py", "def lost():\n    pass\n")
    write(root / "kept.py", "def kept():\n    pass\n")
    doc = analyze_in_child(root, swap=root / "gone.py")
    assert {f["path"] for f in doc["structure"]["files"]} == {"gone.py", "kept.py"}
    assert names_in(doc, "gone.py") == []
    assert names_in(doc, "kept.py") == ["kept"]


def test_project_file_and_go_mod_fifos_do_not_block(tmp_path):
    root = tmp_path / "repo"
    write(root / "app.py", "def f():\n    pass\n")
    os.mkfifo(root / "App.csproj")
    os.mkfifo(root / "go.mod")
    doc = analyze_in_child(root)
    assert names_in(doc, "app.py") == ["f"]


def test_git_head_as_a_fifo_gives_a_null_commit(tmp_path):
    root = tmp_path / "repo"
    write(root / "a.py", "def f():\n    pass\n")
    (root / ".git").mkdir()
    os.mkfifo(root / ".git" / "HEAD")
    write(root / ".git" / "config", "[core]\n\trepositoryformatversion = 0\n")
    (root / ".git" / "objects").mkdir()
    (root / ".git" / "refs").mkdir()
    doc = analyze_in_child(root)
    assert doc["metadata"]["commit_hash"] is None
    assert names_in(doc, "a.py") == ["f"]


@pytest.mark.parametrize("prefix", [b"", b"def f():\n    pass\n" * 600], ids=["holes", "text-then-holes"])
def test_huge_sparse_file_is_listed_and_skipped(tmp_path, prefix):
    root = tmp_path / "repo"
    write(root / "small.py", "def small():\n    pass\n")
    huge = root / "huge.py"
    write(huge, prefix)
    os.truncate(huge, 1 << 40)  # a terabyte of holes
    doc = analyze_in_child(root, max_file_size=(1 << 64) - 1)
    assert file_entry(doc, "huge.py")["size"] == 1 << 40
    assert names_in(doc, "huge.py") == []
    assert names_in(doc, "small.py") == ["small"]


def test_binary_file_with_a_source_extension_is_listed_not_parsed(tmp_path):
    root = tmp_path / "repo"
    noise = bytes((i * 7919 + 13) % 251 for i in range(900_000))  # NUL bytes among the first ones
    write(root / "stream.ts", b"function f() {}\n" + noise)
    write(root / "real.ts", "export function g() { return 1; }\n")
    doc = analyze_in_child(root)
    entry = file_entry(doc, "stream.ts")
    assert entry["size"] == len(noise) + 16 and entry["lines"] == 0
    assert names_in(doc, "stream.ts") == []
    assert names_in(doc, "real.ts") == ["g"]


def test_backslash_and_slash_names_are_two_files(tmp_path):
    root = tmp_path / "repo"
    write(root / "a\\b.py", "def one():\n    pass\n")
    write(root / "a" / "b.py", "def two():\n    pass\n\n\ndef three():\n    pass\n")
    doc = analyze_in_child(root)
    assert names_in(doc, "a\\b.py") == ["one"]
    assert names_in(doc, "a/b.py") == ["three", "two"]


def test_names_that_decode_alike_keep_one_whole_file(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    first = "def alpha():\n    pass\n"
    second = "def beta():\n    pass\n\n\ndef gamma():\n    pass\n"
    write(root / os.fsdecode(b"x\xff.py"), first)
    write(root / os.fsdecode(b"x\xfe.py"), second)
    # Two directories that decode alike: only the first is walked.
    write(root / os.fsdecode(b"d\xff") / "one.py", "def one():\n    pass\n")
    write(root / os.fsdecode(b"d\xfe") / "two.py", "def two():\n    pass\n")
    doc = analyze_in_child(root)
    entry = file_entry(doc, "x\ufffd.py")
    names = names_in(doc, "x\ufffd.py")
    # Size and symbols come from one and the same file.
    assert (entry["size"], entry["lines"], names) in [(len(first), 2, ["alpha"]), (len(second), 5, ["beta", "gamma"])]
    folder_files = [f["path"] for f in doc["structure"]["files"] if f["path"].startswith("d\ufffd/")]
    assert folder_files in (["d\ufffd/one.py"], ["d\ufffd/two.py"])
    assert doc["structure"]["folders"] == [{"path": "d\ufffd", "file_count": 1}]


def test_files_past_the_path_limit_are_found(tmp_path):
    root = tmp_path / "repo"
    root.mkdir()
    depth = 3000  # 6,000 bytes of path, past the system's 4,096
    fd = os.open(root, os.O_RDONLY)
    try:
        for level in range(depth):
            if level % 1000 == 0:
                with os.fdopen(os.open(f"f{level}.py", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "w") as out:
                    out.write(f"def at_{level}():\n    pass\n")
            os.mkdir("d", dir_fd=fd)
            inner = os.open("d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        with os.fdopen(os.open("deep.py", os.O_WRONLY | os.O_CREAT, dir_fd=fd), "w") as out:
            out.write("def deepest():\n    pass\n")
    finally:
        os.close(fd)
    try:
        doc = analyze_in_child(root)
    finally:
        # Python's own tree removal recurses once per level and cannot delete
        # this; left behind, it would break the cleanup of every later test run.
        subprocess.run(["rm", "-rf", str(root)], check=True)
    deep = "d/" * depth + "deep.py"
    assert names_in(doc, deep) == ["deepest"]
    for level in range(0, depth, 1000):
        assert names_in(doc, "d/" * level + f"f{level}.py") == [f"at_{level}"]
    assert len(doc["structure"]["folders"]) == depth


def test_module_refuses_a_legacy_sub_interpreter():
    code = textwrap.dedent(
        """
        import sys, _testcapi
        status = _testcapi.run_in_subinterp("import _vantrell_native")
        sys.exit(0 if status != 0 else 3)
        """
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=LIMIT, check=False)
    if b"No module named '_testcapi'" in done.stderr:
        pytest.skip("this interpreter has no _testcapi")
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert b"ImportError" in done.stderr
