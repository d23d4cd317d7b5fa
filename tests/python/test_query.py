"""vantrell query on a store of a small repository, through the command line."""

import json
import sqlite3
import subprocess
import sys

import pytest

from documents import TERMINAL, small_document
from vantrell.query import table
from vantrell.store import write_store


def vantrell(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, text=True, timeout=120,
                          cwd=cwd)


@pytest.fixture
def graph_db(graph_repo, tmp_path):
    db = tmp_path / "graph.sqlite"
    # The names-mode document (tiers B and C among its edges) the answers below were written for.
    proc = vantrell(str(graph_repo), "--names", "--db", str(db), "--quiet")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == ""
    return db


def rows(text):
    """The table rows under the dashes of the first table in text, split into cells."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("---")) + 1
    body = []
    for line in lines[start:]:
        if not line.strip():
            break
        body.append(line.split())
    return body


@pytest.mark.parametrize("question, name, expected", [
    ("callers", "round_cents", {"billing/invoice.py:total", "billing/invoice.py:add_tax"}),
    ("callers", "billing/invoice.py:round_cents", {"billing/invoice.py:total", "billing/invoice.py:add_tax"}),
    ("callees", "load_order", {"shop/orders.py:decode", "shop/orders.py:connect"}),
    ("callers", "handle_request", set()),
])
def test_callers_and_callees(graph_db, question, name, expected):
    proc = vantrell("query", str(graph_db), question, name)
    assert proc.returncode == 0, proc.stderr
    if expected:
        found = rows(proc.stdout)
        assert {r[0] for r in found} == expected
        assert all(r[-3] in {"A", "B", "C"} and 0 < float(r[-2]) <= 1 for r in found)
    else:
        assert "(none)" in proc.stdout


def test_flow_lists_steps_entry_first(graph_db, graph_doc):
    flow = graph_doc["processes"][0]
    for argument in (flow["id"], flow["id"].removeprefix("process_")):
        proc = vantrell("query", str(graph_db), "flow", argument)
        assert proc.returncode == 0, proc.stderr
        assert proc.stdout.startswith(flow["id"])
        assert [r[1] for r in rows(proc.stdout)] == flow["steps"]
        assert [r[0] for r in rows(proc.stdout)] == [str(i) for i in range(len(flow["steps"]))]


def test_symbol_tells_where_and_how_connected(graph_db):
    proc = vantrell("query", str(graph_db), "symbol", "round_cents")
    assert proc.returncode == 0, proc.stderr
    fields = {r[0]: r[1:] for r in rows(proc.stdout)}
    assert fields["at"] == ["billing/invoice.py:13"]
    assert fields["callers"] == ["2"] and fields["callees"] == ["1"]
    assert fields["community"][1] == "billing"
    assert fields["flows"][0].startswith("process_")


@pytest.mark.parametrize("args, message", [
    (("symbol", "no_such_thing"), "no symbol named 'no_such_thing'"),
    (("flow", "process_999"), "no flow 'process_999'"),
])
def test_unknown_names_are_one_line_errors(graph_db, args, message):
    proc = vantrell("query", str(graph_db), *args)
    assert proc.returncode == 3
    assert proc.stdout == ""
    assert proc.stderr.startswith(f"vantrell query: {message}")
    assert len(proc.stderr.strip().splitlines()) == 1


def test_missing_database_is_not_created(tmp_path):
    proc = vantrell("query", str(tmp_path / "none.sqlite"), "callers", "x")
    assert proc.returncode == 1
    assert "no such database" in proc.stderr
    assert list(tmp_path.iterdir()) == []


def test_shared_names_answer_for_each_symbol_and_qualified_names_pick_one(tmp_path):
    doc = small_document()
    doc["symbols"].append(dict(doc["symbols"][1], id="lib/util.py:Other.run", file="lib/util.py", parent="Other"))
    db = tmp_path / "graph.sqlite"
    write_store(doc, db)
    both = vantrell("query", str(db), "callers", "run")
    assert both.stdout.count("callers of ") == 2
    one = vantrell("query", str(db), "callers", "Service.run")
    assert one.stdout.count("callers of ") == 1 and "app/main.py:main" in one.stdout


def test_names_cannot_drive_the_terminal(tmp_path):
    db = tmp_path / "graph.sqlite"
    write_store(small_document(), db)
    proc = vantrell("query", str(db), "callees", "fmt\u2028line\u2029para")
    assert proc.returncode == 0, proc.stderr
    assert "\x1b" not in proc.stdout and "\u2028" not in proc.stdout
    assert "log\\x1b[31mred" in proc.stdout
    assert "\x1b" not in table(["name"], [[TERMINAL]])


def test_subcommand_words_and_directories_of_that_name(make_repo, tmp_path):
    # A directory called like a subcommand is analysed when written as a path.
    root = make_repo({"query/app.py": "def main():\n    helper()\n\n\ndef helper():\n    pass\n"}, name="work")
    proc = vantrell("./query", "--quiet", "--compact", cwd=root)
    assert proc.returncode == 0, proc.stderr
    assert '"symbols":3' in proc.stdout.replace(" ", "")  # two functions and the file's module
    proc = vantrell("--quiet", "--compact", "--", "query", cwd=root)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith('{"version":"1.0"')
    proc = vantrell("query", cwd=root)
    assert proc.returncode == 2 and "usage: vantrell" in proc.stderr


@pytest.fixture
def hub_db(tmp_path):
    """A store in which one symbol has 250 callers."""
    doc = small_document()
    hub = dict(doc["symbols"][5], id="lib/hub.py:hub", name="hub", file="lib/hub.py")
    callers = [dict(hub, id=f"lib/c{i:03}.py:call_{i:03}", name=f"call_{i:03}", file=f"lib/c{i:03}.py")
               for i in range(250)]
    doc["symbols"] += [hub, *callers]
    doc["calls"] += [{"from": c["id"], "to": hub["id"], "confidence": 0.9, "tier": "A", "reason": "import-resolved",
                      "line": 3} for c in callers]
    db = tmp_path / "hub.sqlite"
    write_store(doc, db)
    return db


@pytest.mark.parametrize("limit_args, shown, note", [
    ((), 100, "... and 150 more calls (--limit N shows N, --limit 0 all)"),
    (("--limit", "5"), 5, "... and 245 more calls"),
    (("--limit", "0"), 250, None),
    (("--limit", "250"), 250, None),
    (("--limit", "9223372036854775807"), 250, None),
])
def test_answers_are_limited_and_say_how_many_more_there_are(hub_db, limit_args, shown, note):
    for args in (("query", str(hub_db), "callers", "hub", *limit_args),
                 ("query", *limit_args, str(hub_db), "callers", "hub")):
        proc = vantrell(*args)
        assert proc.returncode == 0, proc.stderr
        found = rows(proc.stdout)
        assert len(found) == shown
        assert [r[0] for r in found] == [f"lib/c{i:03}.py:call_{i:03}" for i in range(shown)]
        last = proc.stdout.rstrip("\n").splitlines()[-1]
        assert (last.startswith(note) if note else last.startswith("lib/c249.py")), last


def test_a_limit_is_a_whole_number(hub_db):
    proc = vantrell("query", str(hub_db), "callers", "hub", "--limit", "-1")
    assert proc.returncode == 2
    assert "argument --limit: must be from 0 to 9223372036854775807, not -1" in proc.stderr


def test_a_closed_pipe_ends_quietly(hub_db):
    proc = subprocess.Popen([sys.executable, "-m", "vantrell", "query", str(hub_db), "callers", "hub", "--limit", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    proc.stdout.close()
    stderr = proc.stderr.read()
    assert proc.wait(timeout=120) == 0
    assert stderr == ""


def _not_utf8(db):
    con = sqlite3.connect(db)
    con.execute("UPDATE symbols SET id = CAST(x'66ff' AS TEXT) WHERE name = 'helper'")
    con.commit()
    con.close()


def _not_a_store(db):
    db.unlink()
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE notes (text TEXT)")
    con.commit()
    con.close()


def _other_schema(db):
    con = sqlite3.connect(db)
    con.execute("PRAGMA user_version = 7")
    con.commit()
    con.close()


@pytest.mark.parametrize("damage, message", [
    (lambda db: db.write_bytes(b"\x00\x01not a database" * 300), "is damaged or not a SQLite database (file is not a database)"),
    (_not_utf8, "is damaged: a text in it is not UTF-8"),
    (_not_a_store, "is not a store written by vantrell store or --db"),
    (_other_schema, "is not a store written by vantrell store or --db (its schema version is 7, not 2)"),
])
def test_a_damaged_or_foreign_database_is_a_one_line_error(tmp_path, damage, message):
    db = tmp_path / "graph.sqlite"
    write_store(small_document(), db)
    damage(db)
    proc = vantrell("query", str(db), "callees", "main")
    assert proc.returncode == 1
    assert proc.stdout == ""
    assert proc.stderr == f"vantrell query: {db} {message}\n"


def test_invisible_characters_read_apart_from_their_escaped_spellings(tmp_path):
    # A name holding U+202E (which would reverse the rest of the line) or
    # U+2028 (which some terminals break the line at), beside names spelt
    # with a real backslash: each reads differently, and none holds the
    # character itself.
    doc = small_document()
    main = doc["symbols"][0]
    names = ["x\u202egpj.py", "x\\u202egpj.py", "fmt\u2028line", "fmt\\u2028line", "tab\there", "dir\\new"]
    for name in names:
        doc["symbols"].append(dict(main, id=f"odd.py:{name}", name=name, file="odd.py"))
        doc["calls"].append({"from": main["id"], "to": f"odd.py:{name}", "confidence": 1.0, "tier": "A",
                             "reason": "same-file", "line": 30})
    db = tmp_path / "graph.sqlite"
    write_store(doc, db)
    proc = vantrell("query", str(db), "callees", "main", "--limit", "0")
    assert proc.returncode == 0, proc.stderr
    shown = [r[0].removeprefix("odd.py:") for r in rows(proc.stdout) if r[0].startswith("odd.py:")]
    assert shown == ["x\\u202egpj.py", "x\\\\u202egpj.py", "fmt\\u2028line", "fmt\\\\u2028line", "tab\\x09here",
                     "dir\\new"]
    assert not any(ch in proc.stdout for ch in "\u202e\u2028\t")


@pytest.mark.parametrize("args, key, expected", [
    (("callers", "tax_rate", "--depth", "2"), "callers",
     {"billing/invoice.py:add_tax", "billing/invoice.py:round_cents", "billing/invoice.py:charge",
      "billing/invoice.py:total"}),
    (("callees", "handle_request", "--depth", "1", "--min-tier", "A"), "callees", set()),
    (("search", "order"), "symbols", {"shop/orders.py:load_order", "shop/orders.py:save_order"}),
    (("community", "total"), "members", {f"billing/invoice.py:{n}" for n in
                                         ("charge", "total", "add_tax", "round_cents", "tax_rate")}),
])
def test_json_answers_are_the_tools_answers(graph_db, args, key, expected):
    proc = vantrell("query", str(graph_db), *args, "--json")
    assert proc.returncode == 0, proc.stderr
    answer = json.loads(proc.stdout)
    assert {entry["id"] for entry in answer[key]} == expected


def test_path_and_transitive_callers_as_text(graph_db):
    proc = vantrell("query", str(graph_db), "path", "handle_request", "encode")
    assert proc.returncode == 0, proc.stderr
    assert [r[1] for r in rows(proc.stdout)] == ["shop/orders.py:handle_request", "shop/orders.py:save_order",
                                                 "shop/orders.py:encode"]
    proc = vantrell("query", str(graph_db), "callers", "round_cents", "--depth", "3")
    assert [(r[0], r[1]) for r in rows(proc.stdout)] == [
        ("billing/invoice.py:total", "1"), ("billing/invoice.py:add_tax", "1"), ("billing/invoice.py:charge", "2")]


def test_impact_of_files_and_symbols(graph_db):
    proc = vantrell("impact", str(graph_db), "--symbol", "connect", "--json")
    assert proc.returncode == 0, proc.stderr
    answer = json.loads(proc.stdout)
    assert {c["id"] for c in answer["callers"]} == {"shop/orders.py:load_order", "shop/orders.py:save_order",
                                                    "shop/orders.py:handle_request"}
    assert answer["flows"] and answer["communities"]
    proc = vantrell("impact", str(graph_db), "orders.py")
    assert proc.returncode == 0, proc.stderr
    assert rows(proc.stdout)[0] == ["shop/orders.py:handle_request", "shop/orders.py:1", "in", "shop/orders.py"]


@pytest.mark.parametrize("args, status, stderr", [
    (("query", "{db}", "callers", "nothing_like_it", "--json"), 3, "vantrell query: no symbol named"),
    (("query", "{db}", "path", "charge", "nothing_like_it"), 3, "vantrell query: no symbol named"),
    (("impact", "{db}", "--symbol", "nothing_like_it"), 3, "vantrell impact: no symbol named"),
    (("impact", "{db}", "shop/orders.py", "--since", "HEAD"), 2, "vantrell impact: give --since REV or FILE"),
    (("impact", "{db}"), 2, "vantrell impact: name what changed"),
    (("query", "{db}", "symbol", "total", "--depth", "2"), 2, "usage: vantrell"),
    (("query", "{tmp}/none.sqlite", "callers", "x", "--json"), 1, "vantrell query: no such database"),
    (("impact", "{tmp}/none.sqlite", "--symbol", "x"), 1, "vantrell impact: no such database"),
])
def test_a_missing_name_and_an_unusable_database_exit_differently(graph_db, tmp_path, args, status, stderr):
    proc = vantrell(*(a.format(db=graph_db, tmp=tmp_path) for a in args))
    assert proc.returncode == status
    assert proc.stderr.startswith(stderr)
    if "--json" in args and status == 3:
        assert json.loads(proc.stdout)["error"]["kind"] == "unknown"


def test_a_closed_pipe_ends_a_json_answer_quietly(hub_db):
    proc = subprocess.Popen([sys.executable, "-m", "vantrell", "query", str(hub_db), "callers", "hub", "--limit", "0",
                             "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    proc.stdout.close()
    stderr = proc.stderr.read()
    assert proc.wait(timeout=120) == 0
    assert stderr == ""
