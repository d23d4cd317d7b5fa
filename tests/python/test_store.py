"""The SQLite store: what goes in comes back equal, a failed write leaves
nothing behind, and the documented schema and queries are the real ones."""

import json
import pathlib
import re
import sqlite3

import pytest

from documents import small_document
from vantrell.store import SCHEMA, StoreError, read_document, write_store

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_analysed_repository_round_trips(graph_doc, tmp_path):
    db = tmp_path / "graph.sqlite"
    write_store(graph_doc, db)
    assert read_document(db) == graph_doc


def test_hand_made_document_round_trips_every_value(tmp_path):
    # Nulls, booleans, .NET references, parallel calls and names with markup
    # and control characters all come back as they went in, in order.
    doc = small_document()
    db = tmp_path / "graph.sqlite"
    write_store(doc, db)
    back = read_document(db)
    assert back == doc
    assert json.dumps(back, sort_keys=True) == json.dumps(doc, sort_keys=True)
    assert back["symbols"][0]["exported"] is True and back["symbols"][1]["exported"] is False


def test_symbol_references_are_keys_into_symbols(tmp_path):
    doc = small_document()
    db = tmp_path / "graph.sqlite"
    write_store(doc, db)
    con = sqlite3.connect(db)
    con.execute("PRAGMA foreign_keys = ON")
    assert con.execute("PRAGMA foreign_key_check").fetchall() == []
    assert con.execute("PRAGMA user_version").fetchone()[0] == 2
    # Both parallel calls from main to helper are kept.
    assert con.execute(
        "SELECT count(*) FROM calls c JOIN symbols a ON a.pos = c.caller JOIN symbols b ON b.pos = c.callee "
        "WHERE a.name = 'main' AND b.name = 'helper'").fetchone()[0] == 2


@pytest.mark.parametrize("break_it, message", [
    (lambda d: d["calls"].append(dict(d["calls"][0], to="nowhere.py:ghost")),
     "calls[11].to names a symbol that is not in the document: 'nowhere.py:ghost'"),
    (lambda d: d["communities"][0]["members"].append("nowhere.py:ghost"), "communities[0].members[3] names"),
    (lambda d: d["processes"][1]["steps"].insert(1, "nowhere.py:ghost"), "processes[1].steps[1] names"),
    (lambda d: d["symbols"].append(dict(d["symbols"][0])), "symbols[8].id repeats symbols[0].id"),
    (lambda d: d["structure"]["files"][0].pop("lines"), "missing 'structure.files[0].lines'"),
])
def test_failed_write_leaves_no_database_and_keeps_the_old_one(tmp_path, break_it, message):
    db = tmp_path / "graph.sqlite"
    db.write_bytes(b"the previous store")
    doc = small_document()
    break_it(doc)
    with pytest.raises((StoreError, KeyError)) as caught:
        write_store(doc, db)
    assert message in str(caught.value)
    assert db.read_bytes() == b"the previous store"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["graph.sqlite"]


def test_new_target_stays_absent_after_a_failed_write(tmp_path):
    doc = small_document()
    doc["calls"][3]["from"] = "nowhere.py:ghost"
    with pytest.raises(StoreError):
        write_store(doc, tmp_path / "graph.sqlite")
    assert list(tmp_path.iterdir()) == []


def _sql_blocks(file, title):
    text = (ROOT / file).read_text(encoding="utf-8")
    section = text.split(f"## {title}\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```sql\n(.*?)```", section, flags=re.S)


def test_documented_schema_is_the_schema():
    assert _sql_blocks("docs/store.md", "Schema") == [SCHEMA]


def test_documented_queries_answer(graph_doc, tmp_path):
    db = tmp_path / "graph.sqlite"
    write_store(graph_doc, db)
    con = sqlite3.connect(db)
    callers_of, flow_steps, most_called = (con.execute(q).fetchall() for q in _sql_blocks("README.md", "Example queries"))
    # The examples ask about round_cents and process_0 of the fixture repository.
    assert {row[0] for row in callers_of} == {"total", "add_tax"}
    flow = next(p for p in graph_doc["processes"] if p["id"] == "process_0")
    assert [row[1] for row in flow_steps] == flow["steps"]
    counts = {}
    for call in graph_doc["calls"]:
        counts[call["to"]] = counts.get(call["to"], 0) + 1
    assert most_called[0][2] == max(counts.values())
    assert [row[2] for row in most_called] == sorted((row[2] for row in most_called), reverse=True)
