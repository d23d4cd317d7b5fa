"""The graph's answers on documents of a precise analysis (line spans and
unresolved call sites) and of a names-mode one (which says both are unknown)."""

import subprocess

import pytest

from documents import precise_document, small_document
from vantrell.document import DocumentError, check_document
from vantrell.graph import SPANS_UNKNOWN, UNRESOLVED_UNKNOWN, Graph, GraphError, parse_diff
from vantrell.store import read_document, write_store


@pytest.fixture
def precise(tmp_path):
    db = tmp_path / "precise.sqlite"
    write_store(precise_document(), db)
    graph = Graph(db, root=tmp_path)
    yield graph
    graph.close()


def test_precise_document_round_trips_and_names_mode_gains_nothing(tmp_path):
    for doc in (precise_document(), small_document()):
        db = tmp_path / "g.sqlite"
        write_store(doc, db)
        assert read_document(db) == doc


@pytest.mark.parametrize("break_it, message", [
    (lambda d: d["symbols"][2].update(end_line="25"), "symbols[2].end_line is the text '25'"),
    (lambda d: d["symbols"][0].update(end_line=-1), "symbols[0].end_line is the integer -1, out of range"),
    (lambda d: d.update(unresolved_calls={}), "unresolved_calls is an object, not a list"),
    (lambda d: d["unresolved_calls"][1].update(caller="x.py:ghost"), "unresolved_calls[1].caller names a symbol"),
    (lambda d: d["unresolved_calls"][0].pop("callee"), "missing 'unresolved_calls[0].callee'"),
])
def test_optional_keys_are_checked(break_it, message):
    doc = precise_document()
    break_it(doc)
    with pytest.raises(DocumentError, match=message.replace("[", r"\[").replace("]", r"\]")):
        check_document(doc)


def test_symbol_shows_its_span_its_source_and_its_unresolved_sites(precise, tmp_path):
    (tmp_path / "app").mkdir()
    (tmp_path / "app" / "main.py").write_text("".join(f"line {n}\n" for n in range(1, 31)))
    answer = precise.symbol("Service.run")
    assert (answer["symbol"]["line"], answer["symbol"]["end_line"]) == (10, 15)
    assert answer["source"] == {"from": 10, "to": 15, "lines": [f"line {n}" for n in range(10, 16)], "note": None}
    assert answer["unresolved_calls"] == {"known": True, "more": 0, "sites": [
        {"file": "app/main.py", "line": 13, "caller": "app/main.py:Service.run", "callee": "self.db.helper"}]}
    assert answer["notes"] == []
    # Sites that may call helper but were not resolved are told apart from "no callers".
    callers = precise.callers("helper")
    assert [s["callee"] for s in callers["unresolved_calls"]["sites"]] == ["self.db.helper"]


def test_source_is_never_read_outside_the_root(tmp_path):
    doc = precise_document()
    doc["symbols"][0]["file"] = "../secret.py"
    (tmp_path / "secret.py").write_text("password = 1\n")
    root = tmp_path / "repo"
    root.mkdir()
    (root / "app").mkdir()
    (root / "app" / "main.py").symlink_to(tmp_path / "secret.py")
    db = tmp_path / "g.sqlite"
    write_store(doc, db)
    graph = Graph(db, root=root)
    for name in ("main", "Service.run"):
        source = graph.symbol(name)["source"]
        assert source["lines"] == [] and "cannot be read inside the repository root" in source["note"]


def test_names_mode_answers_say_what_is_unknown(tmp_path):
    db = tmp_path / "g.sqlite"
    write_store(small_document(), db)
    graph = Graph(db)
    answer = graph.symbol("helper")
    assert answer["symbol"]["end_line"] is None
    assert answer["notes"] == [SPANS_UNKNOWN, UNRESOLVED_UNKNOWN]
    assert answer["unresolved_calls"] == {"known": False, "sites": [], "more": 0}
    assert graph.callers("helper")["notes"] == [UNRESOLVED_UNKNOWN]


@pytest.mark.parametrize("changed, expected", [
    # A line in a method's body is the method's; a line between methods is the class's;
    # a line outside every other symbol is the module's.
    ({"app/main.py": [(12, 12)]}, ["app/main.py:Service.run"]),
    ({"app/main.py": [(17, 18)]}, ["app/main.py:Service"]),
    ({"app/main.py": [(29, 29)]}, ["app/main.py:<module>"]),
    ({"app/main.py": [(14, 21)]}, ["app/main.py:Service", "app/main.py:Service.run", "app/main.py:Service.stop"]),
    ({"lib/other.py": [(1, 5)]}, []),
])
def test_changed_lines_name_the_innermost_symbols(precise, changed, expected):
    assert sorted(c["row"]["id"] for c in precise._changed(changed)[0]) == expected


def test_diff_lines_of_the_newer_side():
    diff = ("diff --git a/x.py b/x.py\n--- a/x.py\n+++ b/x.py\n@@ -3 +3 @@\n-a\n+b\n@@ -10,2 +10,0 @@\n-c\n-d\n"
            "@@ -20,0 +19,3 @@\n+e\n+f\n+g\n--- a/gone.py\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n"
            '--- a/"sp\\303\\244t.py"\n+++ "b/sp\\303\\244t.py"\n@@ -1 +1 @@\n-x\n+y\n'
            "--- a/my file.py\t\n+++ b/my file.py\t\n@@ -4,0 +5 @@\n+z\n"
            '+++ "b/bad\\x.py"\n@@ -1 +1 @@\n')
    assert parse_diff(diff) == {"x.py": [(3, 3), (10, 11), (19, 21)], "spät.py": [(1, 1)], "my file.py": [(5, 5)],
                                "bad\\x.py": [(1, 1)]}


@pytest.mark.parametrize("call, kind, listed", [
    (lambda g: g.symbol("nowhere"), "unknown", []),
    (lambda g: g.symbol("helpr"), "unknown", ["lib/util.py:helper"]),
    (lambda g: g.callers("<module>"), "ambiguous", ["app/main.py:<module>", "app/<!--x-->.py:<module>",
                                                    "lib/util.py:<module>"]),
    (lambda g: g.file_outline("utl.py"), "unknown", ["lib/util.py"]),
    (lambda g: g.callers("helper", depth=0), "invalid", []),
    (lambda g: g.callers("helper", min_tier="D"), "invalid", []),
    (lambda g: g.impact(since="--output=/tmp/x"), "invalid", []),
])
def test_questions_that_cannot_be_answered_say_why(precise, call, kind, listed):
    with pytest.raises(GraphError) as caught:
        call(precise)
    assert caught.value.kind == kind
    assert [c.get("id", c.get("file")) for c in caught.value.choices] == listed


def test_transitive_callers_take_the_surest_path_once(precise):
    answer = precise.callers("app/<!--x-->.py:twin & <b>", depth=3)
    found = {r["id"]: (r["depth"], r["confidence"], r["via"]) for r in answer["callers"]}
    evil = precise_document()["symbols"][3]["id"]
    assert found == {evil: (1, 0.85, "app/<!--x-->.py:twin & <b>"),
                     "app/main.py:Service.run": (2, 0.425, evil),
                     "app/main.py:main": (3, 0.3825, "app/main.py:Service.run")}
    assert [r["id"] for r in precise.callers("app/<!--x-->.py:twin & <b>", depth=3, min_tier="B")["callers"]] \
        == [evil]


def test_path_finds_every_shortest_route(tmp_path):
    doc = small_document()
    db = tmp_path / "g.sqlite"
    write_store(doc, db)
    graph = Graph(db)
    answer = graph.path("main", "lib/util.py:" + doc["symbols"][7]["name"])
    routes = [[s["name"] for s in p["steps"]] for p in answer["paths"]]
    assert routes == [["main", "stop", doc["symbols"][7]["name"]]]
    assert answer["paths"][0]["confidence"] == 0.765
    assert graph.path("helper", "main")["paths"] == []


def test_a_store_mixing_precise_and_names_mode_files_says_what_is_unknown_per_symbol(tmp_path):
    # A precise analysis binds some languages only: their symbols have spans, the others' do not.
    doc = precise_document()
    for symbol in doc["symbols"]:
        if symbol["file"] == "lib/util.py":
            del symbol["end_line"]
    db = tmp_path / "g.sqlite"
    write_store(doc, db)
    assert read_document(db) == doc
    graph = Graph(db)
    helper = graph.symbol("helper")
    assert helper["notes"] == [SPANS_UNKNOWN, UNRESOLVED_UNKNOWN] and not helper["unresolved_calls"]["known"]
    assert graph.symbol("Service.run")["notes"] == []
    assert graph.file_outline("app/main.py")["notes"] == []
    assert graph.file_outline("lib/util.py")["notes"] == [SPANS_UNKNOWN]
    hits, without_spans = graph._changed({"lib/util.py": [(2, 3)], "app/main.py": [(12, 12)]})
    assert sorted(h["row"]["id"] for h in hits) == ["app/main.py:Service.run", "lib/util.py:helper"]
    assert without_spans == ["lib/util.py"]
