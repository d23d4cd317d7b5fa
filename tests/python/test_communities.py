"""Communities and flows end to end, on small repositories of shapes that once
defeated the size limit: knots of functions calling each other joined in a
ring, and long chains. Both methods keep every community within the limit and
drop no connected group; the Leiden method's communities are each connected,
its flows never repeat, and its documents do not depend on the thread count."""

import json
import subprocess
import sys

import pytest

import _vantrell_native as vn

LIMIT = 50


def knots_in_a_ring(count: int, size: int = 8) -> dict[str, str]:
    """`count` files of `size` functions that all call each other; the first
    function of each file also calls the second of the next file."""
    files = {}
    for k in range(count):
        after = (k + 1) % count
        lines = [f"from m{after} import m{after}_f1\n\n"] if count > 1 else []
        for i in range(size):
            body = [f"    m{k}_f{j}()\n" for j in range(size) if j != i]
            if i == 0 and count > 1:
                body.append(f"    m{after}_f1()\n")
            lines.append(f"def m{k}_f{i}():\n" + "".join(body) + "\n\n")
        files[f"m{k}.py"] = "".join(lines)
    return files


def chain(length: int) -> dict[str, str]:
    """One function per step, each calling the next, spread over files of 100."""
    files: dict[str, list[str]] = {}
    for i in range(length):
        module = f"c{i // 100}.py"
        following = i + 1
        text = f"def f{i}():\n"
        if following < length:
            if following // 100 != i // 100:
                files.setdefault(module, []).insert(0, f"from c{following // 100} import f{following}\n\n")
            text += f"    f{following}()\n"
        else:
            text += "    return None\n"
        files.setdefault(module, []).append(text + "\n\n")
    return {name: "".join(parts) for name, parts in files.items()}


SHAPES = {
    "three knots in a ring": knots_in_a_ring(3),
    "seven knots in a ring": knots_in_a_ring(7),
    "chain of 60": chain(60),
    "chain of 200": chain(200),
    "chain of 1000": chain(1000),
}


def analyse(root, algorithm: str, **settings) -> dict:
    config = vn.PyAnalysisConfig(community_algorithm=algorithm, **settings)
    return vn.analyze(str(root), config)


def call_pairs(doc) -> set[frozenset]:
    return {frozenset((c["from"], c["to"])) for c in doc["calls"]}


def is_connected(members, pairs) -> bool:
    inside = set(members)
    reached = {members[0]}
    work = [members[0]]
    while work:
        current = work.pop()
        for pair in pairs:
            if current in pair:
                for other in pair:
                    if other in inside and other not in reached:
                        reached.add(other)
                        work.append(other)
    return reached == inside


@pytest.mark.parametrize("algorithm", ["louvain", "leiden"])
@pytest.mark.parametrize("shape", list(SHAPES))
def test_shapes_come_back_within_the_limit_with_no_group_dropped(make_repo, shape, algorithm):
    doc = analyse(make_repo(SHAPES[shape]), algorithm)
    called = {c["from"] for c in doc["calls"]} | {c["to"] for c in doc["calls"]}
    assert len(called) >= 24
    members = [m for community in doc["communities"] for m in community["members"]]
    assert doc["communities"]
    assert max(len(community["members"]) for community in doc["communities"]) <= LIMIT
    # Every symbol that takes part in a call belongs to a community: splitting
    # never turns a connected group into singletons.
    assert sorted(members) == sorted(called)
    if algorithm == "leiden":
        pairs = call_pairs(doc)
        for community in doc["communities"]:
            assert is_connected(community["members"], pairs), community["label"]


def test_leiden_finds_the_knots_where_louvain_merges_them(make_repo):
    root = make_repo(knots_in_a_ring(3))
    louvain = analyse(root, "louvain")
    leiden = analyse(root, "leiden")
    assert [len(c["members"]) for c in louvain["communities"]] == [24]
    by_file = [sorted({m.split(":")[0] for m in c["members"]}) for c in leiden["communities"]]
    assert sorted(by_file) == [["m0.py"], ["m1.py"], ["m2.py"]]


def strip_timings(doc) -> dict:
    doc = dict(doc)
    doc["metadata"] = {k: v for k, v in doc["metadata"].items()
                       if k not in ("analysed_at", "analysis_duration_ms", "phase_timings")}
    return doc


def test_leiden_documents_do_not_depend_on_the_thread_count(make_repo, monkeypatch):
    files = {**knots_in_a_ring(7), **chain(300)}
    root = make_repo(files)
    documents = []
    for threads in (1, 2, 4):
        monkeypatch.setenv("VANTRELL_THREADS", str(threads))
        documents.append(strip_timings(analyse(root, "leiden")))
    assert documents[0]["communities"] and documents[0]["processes"]
    assert documents[1] == documents[0]
    assert documents[2] == documents[0]


REPEATED_CALLS = {
    "app.py": (
        "def f():\n    g()\n    g()\n    g()\n    g()\n\n\n"
        "def g():\n    h()\n\n\n"
        "def h():\n    return 1\n"
    ),
}


def test_leiden_mode_flows_have_no_repeats(make_repo):
    root = make_repo(REPEATED_CALLS)
    steps = [p["steps"] for p in analyse(root, "louvain")["processes"]]
    # The default document is unchanged: each call is followed.
    assert steps.count(["app.py:f", "app.py:g", "app.py:h"]) == 4
    steps = [p["steps"] for p in analyse(root, "leiden")["processes"]]
    assert steps == [["app.py:f", "app.py:g", "app.py:h"]]

    steps = [tuple(p["steps"]) for p in analyse(make_repo(knots_in_a_ring(7), name="knots"), "leiden")["processes"]]
    assert steps and len(set(steps)) == len(steps)


def test_unknown_method_on_the_command_line_is_a_usage_error(tmp_path):
    proc = subprocess.run([sys.executable, "-m", "vantrell", str(tmp_path), "--communities", "multilevel"],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 2
    assert "--communities" in proc.stderr


def test_command_line_chooses_the_method(make_repo, tmp_path):
    root = make_repo(knots_in_a_ring(3))
    out = tmp_path / "out.json"
    proc = subprocess.run([sys.executable, "-m", "vantrell", str(root), "--communities", "leiden", "-q", "-o", str(out)],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert len(json.loads(out.read_text(encoding="utf-8"))["communities"]) == 3


# --- flow tracing under settings far beyond the defaults ---

FORTY_KNOTS = {f"k{k}.py": "".join(
    f"def f{i}():\n" + "".join(f"    f{j}()\n" for j in range(8) if j != i) + "\n\n" for i in range(8))
    for k in range(40)}


def test_huge_flow_settings_finish(make_repo, tmp_path):
    root = make_repo(FORTY_KNOTS)
    script = (
        "import sys, _vantrell_native as vn\n"
        "config = vn.PyAnalysisConfig(max_branching=2**64 - 1, max_processes=2**64 - 1, max_depth=2**64 - 1)\n"
        "doc = vn.analyze(sys.argv[1], config)\n"
        "print(len(doc['processes']))\n"
    )
    # The bound only catches a hang: the run takes well under a second.
    proc = subprocess.run([sys.executable, "-c", script, str(root)], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert int(proc.stdout) > 40


def test_ctrl_c_before_flow_tracing_stops_the_analysis(make_repo):
    root = make_repo(FORTY_KNOTS)
    calls = []

    def progress(key, message):
        calls.append(key)
        if key == "processes":
            raise KeyboardInterrupt

    config = vn.PyAnalysisConfig(max_branching=10**6, max_processes=10**6)
    with pytest.raises(KeyboardInterrupt):
        vn.analyze(str(root), config, progress)
    assert calls[-1] == "processes"
