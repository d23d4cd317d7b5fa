"""vantrell query on a store of a small repository, through the command line."""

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
    proc = vantrell(str(graph_repo), "--db", str(db), "--quiet")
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
    assert proc.returncode == 1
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
    assert '"symbols":2' in proc.stdout.replace(" ", "")
    proc = vantrell("--quiet", "--compact", "--", "query", cwd=root)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith('{"version":"1.0"')
    proc = vantrell("query", cwd=root)
    assert proc.returncode == 2 and "usage: vantrell" in proc.stderr
