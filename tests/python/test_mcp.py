"""vantrell mcp, started as a subprocess and driven over stdio by the MCP SDK's own client."""

import json
import subprocess
import sys

import anyio
import pytest
from mcp import ClientSession, StdioServerParameters, stdio_client

from conftest import GRAPH_REPO
from documents import small_document
from vantrell.store import write_store

TOOLS = {"search_symbols", "symbol", "callers", "callees", "impact", "flows", "community", "file_outline", "path"}


def session(server_args, calls, cwd=None):
    """Starts `vantrell mcp SERVER_ARGS`, lists the tools, makes each (tool, arguments) call in
    one session; returns the tools and, per call, (is_error, structured content or error text)."""

    async def run():
        with anyio.fail_after(120):
            return await talk()

    async def talk():
        params = StdioServerParameters(command=sys.executable, args=["-m", "vantrell", "mcp", *server_args],
                                       cwd=cwd)
        async with stdio_client(params) as (read, write), ClientSession(read, write) as client:
            await client.initialize()
            tools = (await client.list_tools()).tools
            answers = []
            for name, arguments in calls:
                result = await client.call_tool(name, arguments)
                answers.append((result.is_error, result.content[0].text if result.is_error
                                else result.structured_content))
            return tools, answers

    return anyio.run(run)


def git(root, *args):
    subprocess.run(["git", "-C", str(root), "-c", "user.name=t", "-c", "user.email=t@t", *args], check=True,
                   capture_output=True)


@pytest.fixture(scope="module")
def repo(tmp_path_factory):
    """The graph repository in git: a first commit, then one that changes round_cents alone; with its store."""
    root = tmp_path_factory.mktemp("mcp") / "graph"
    for rel, text in GRAPH_REPO.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text(text)
    git(root, "init", "-q")
    git(root, "add", ".")
    git(root, "commit", "-qm", "first")
    invoice = root / "billing" / "invoice.py"
    invoice.write_text(invoice.read_text().replace(
        "def round_cents(value):\n    return round(value * tax_rate(), 2)",
        "def round_cents(value, places=2):\n    return round(value * tax_rate(), places)"))
    git(root, "commit", "-qam", "round to any number of places")
    db = root.parent / "graph.sqlite"
    # The names-mode document the known answers were written for.
    proc = subprocess.run([sys.executable, "-m", "vantrell", str(root), "--names", "--db", str(db), "-q"],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    return root, db


def _ids(entries):
    return {e["id"] for e in entries}


# (tool, arguments, check of the structured answer)
KNOWN_ANSWERS = [
    ("search_symbols", {"text": "order"}, lambda a: [s["name"] for s in a["symbols"]] == ["load_order", "save_order"]
     and {s["match"] for s in a["symbols"]} == {"substring"}),
    ("search_symbols", {"text": "total"}, lambda a: a["symbols"][0]["match"] == "exact"),
    ("search_symbols", {"text": "rcnt"}, lambda a: [s["name"] for s in a["symbols"]] == ["round_cents"]
     and a["symbols"][0]["match"] == "fuzzy"),
    ("symbol", {"name": "round_cents"}, lambda a: a["symbol"]["file"] == "billing/invoice.py"
     and a["symbol"]["line"] == 13 and a["source"]["lines"][0] == "def round_cents(value, places=2):"
     and _ids(a["callers"]["calls"]) == {"billing/invoice.py:total", "billing/invoice.py:add_tax"}
     and all(c["tier"] == "B" and c["confidence"] == 0.85 for c in a["callers"]["calls"])
     and _ids(a["callees"]["calls"]) == {"billing/invoice.py:tax_rate"} and a["notes"]),
    ("callers", {"name": "tax_rate", "depth": 2}, lambda a: {(c["id"], c["depth"]) for c in a["callers"]} == {
        ("billing/invoice.py:add_tax", 1), ("billing/invoice.py:round_cents", 1),
        ("billing/invoice.py:charge", 2), ("billing/invoice.py:total", 2)}),
    ("callees", {"name": "handle_request", "depth": 5}, lambda a: _ids(a["callees"]) == {
        f"shop/orders.py:{n}" for n in ("load_order", "save_order", "connect", "encode", "decode")}),
    ("path", {"source": "handle_request", "target": "encode"}, lambda a: [
        [s["name"] for s in p["steps"]] for p in a["paths"]] == [["handle_request", "save_order", "encode"]]),
    ("flows", {"name": "round_cents"}, lambda a: a["flows"] and all(
        "billing/invoice.py:round_cents" in f["steps"] for f in a["flows"])),
    ("community", {"name": "total"}, lambda a: a["community"]["label"] == "billing" and _ids(a["members"]) == {
        f"billing/invoice.py:{n}" for n in ("charge", "total", "add_tax", "round_cents", "tax_rate")}),
    ("file_outline", {"file": "billing/invoice.py"}, lambda a: [s["name"] for s in a["symbols"]] == [
        "charge", "total", "add_tax", "round_cents", "tax_rate"]),
    ("impact", {"since": "HEAD~1..HEAD"}, lambda a: _ids(c["symbol"] for c in a["changed"]) == {
        "billing/invoice.py:round_cents"} and {(c["id"], c["depth"]) for c in a["callers"]} == {
        ("billing/invoice.py:total", 1), ("billing/invoice.py:add_tax", 1), ("billing/invoice.py:charge", 2)}
     and a["flows"] and all("billing/invoice.py:round_cents" in f["steps"] for f in a["flows"])
     and a["communities"][0]["label"] == "billing"),
    ("impact", {"symbols": ["connect"], "depth": 1}, lambda a: _ids(a["callers"]) == {
        "shop/orders.py:load_order", "shop/orders.py:save_order"}),
]


def test_tools_answer_a_repository_with_known_answers(repo):
    root, db = repo
    tools, answers = session(["--db", str(db), "--root", str(root)], [(t, a) for t, a, _ in KNOWN_ANSWERS])
    assert {t.name for t in tools} == TOOLS
    for t in tools:
        assert len(t.description) > 40 and t.input_schema["type"] == "object" and t.input_schema["properties"]
    for (tool, arguments, check), (is_error, answer) in zip(KNOWN_ANSWERS, answers):
        assert not is_error, (tool, answer)
        assert check(answer), (tool, arguments, json.dumps(answer, indent=1))


def test_uncommitted_changes_against_head_and_analysis_on_start(repo, tmp_path):
    root, _ = repo
    work = tmp_path / "work"
    subprocess.run(["git", "clone", "-q", str(root), str(work)], check=True)
    orders = work / "shop" / "orders.py"
    orders.write_text(orders.read_text().replace("def connect():", "def connect(timeout=3):"))
    _, answers = session([str(work)], [("impact", {"since": "HEAD"}), ("symbol", {"name": "connect"})])
    (error, impact), (_, symbol) = answers
    assert not error, impact
    assert _ids(c["symbol"] for c in impact["changed"]) == {"shop/orders.py:connect"}
    assert {"shop/orders.py:load_order", "shop/orders.py:save_order", "shop/orders.py:handle_request"} <= \
        _ids(impact["callers"])
    assert symbol["source"]["lines"][0] == "def connect(timeout=3):"


def test_unknown_ambiguous_and_bad_questions_are_tool_errors(tmp_path):
    doc = small_document()
    doc["symbols"].append(dict(doc["symbols"][1], id="lib/util.py:Other.run", file="lib/util.py", parent="Other"))
    db = tmp_path / "g.sqlite"
    write_store(doc, db)
    _, answers = session(["--db", str(db)], [
        ("symbol", {"name": "helpr"}), ("callers", {"name": "run"}), ("callers", {"name": "Other.run"}),
        ("callers", {"name": "run", "depth": 0}), ("impact", {})])
    (e1, unknown), (e2, ambiguous), (e3, one), (e4, depth), (e5, nothing) = answers
    assert e1 and "no symbol named 'helpr'" in unknown and "lib/util.py:helper" in unknown
    assert e2 and "'run' names 2 symbols" in ambiguous
    assert "app/main.py:Service.run" in ambiguous and "lib/util.py:Other.run" in ambiguous
    assert not e3 and one["symbol"]["id"] == "lib/util.py:Other.run"
    assert e4 and "depth" in depth
    assert e5 and "name what changed" in nothing


def test_a_huge_answer_is_cut_at_the_limit(tmp_path):
    doc = small_document()
    hub = dict(doc["symbols"][5], id="lib/hub.py:hub", name="hub", file="lib/hub.py")
    callers = [dict(hub, id=f"lib/c{i:04}.py:call_{i:04}", name=f"call_{i:04}", file=f"lib/c{i:04}.py")
               for i in range(3000)]
    doc["symbols"] += [hub, *callers]
    doc["calls"] += [{"from": c["id"], "to": hub["id"], "confidence": 0.9, "tier": "A", "reason": "import-resolved",
                      "line": 3} for c in callers]
    db = tmp_path / "hub.sqlite"
    write_store(doc, db)
    _, answers = session(["--db", str(db)], [
        ("callers", {"name": "hub"}), ("callers", {"name": "hub", "limit": 7}), ("search_symbols", {"text": "call"}),
        ("symbol", {"name": "hub"}), ("impact", {"symbols": ["hub"]})])
    (_, default), (_, seven), (_, search), (_, symbol), (_, impact) = answers
    assert (len(default["callers"]), default["more"]) == (50, 2950)
    assert (len(seven["callers"]), seven["more"]) == (7, 2993)
    assert (len(search["symbols"]), search["more"]) == (20, 2980)
    assert (len(symbol["callers"]["calls"]), symbol["callers"]["more"]) == (20, 2980)
    assert (len(impact["callers"]), impact["more"]) == (50, 2950)


def test_without_the_sdk_the_command_says_how_to_get_it(tmp_path):
    code = "import sys; sys.modules['mcp'] = None; from vantrell.__main__ import main; sys.exit(main())"
    proc = subprocess.run([sys.executable, "-c", code, "mcp", "--db", str(tmp_path / "x.sqlite")],
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 1 and proc.stdout == ""
    assert proc.stderr == "vantrell mcp needs the MCP SDK: pip install 'vantrell[mcp]'\n"


@pytest.mark.parametrize("args, status, message", [
    (["--db", "missing.sqlite"], 1, "vantrell mcp: no such database: missing.sqlite"),
    (["no/such/dir"], 1, "vantrell mcp: no/such/dir: no such directory"),
    (["--watch", "--db", "graph.sqlite"], 2, "vantrell mcp: --watch watches the PATH"),
])
def test_a_server_that_cannot_start_says_why_in_one_line(tmp_path, args, status, message):
    proc = subprocess.run([sys.executable, "-m", "vantrell", "mcp", *args], capture_output=True, text=True,
                          timeout=60, cwd=tmp_path, stdin=subprocess.DEVNULL)
    assert proc.returncode == status and proc.stdout == ""
    assert proc.stderr.startswith(message) and len(proc.stderr.splitlines()) == 1


def test_a_refresh_answers_from_the_repository_as_it_is_now(make_repo, tmp_path):
    from vantrell.graph import Graph
    from vantrell.mcp_server import Served, analyse, analysis_config, _parser

    root = make_repo(GRAPH_REPO)
    config = analysis_config(_parser().parse_args([str(root)]))
    database = str(tmp_path / "graph.sqlite")
    write_store(analyse(str(root), config), database)
    served = Served(Graph(database, root=root), str(root), config, database)
    assert {c["id"] for c in served.graph.callers("encode")["callers"]} == {"shop/orders.py:save_order",
                                                                           "shop/orders.py:decode"}
    orders = root / "shop" / "orders.py"
    orders.write_text(orders.read_text() + "\n\ndef audit(order):\n    return encode(order)\n")
    served.refresh()
    assert "shop/orders.py:audit" in {c["id"] for c in served.graph.callers("encode")["callers"]}
    served.graph.close()


def test_a_watching_server_answers_from_an_edit_within_seconds(make_repo):
    root = make_repo({"app.py": "def start():\n    return 1\n"})

    async def talk():
        params = StdioServerParameters(command=sys.executable,
                                       args=["-m", "vantrell", "mcp", str(root), "--watch", "--no-cache"])
        async with stdio_client(params) as (read, write), ClientSession(read, write) as client:
            await client.initialize()
            first = await client.call_tool("search_symbols", {"text": "audit"})
            (root / "app.py").write_text("def start():\n    return audit()\n\n\ndef audit():\n    return 2\n")
            with anyio.fail_after(30):
                while True:
                    await anyio.sleep(0.3)
                    answer = await client.call_tool("search_symbols", {"text": "audit"})
                    if answer.structured_content["symbols"]:
                        break
            callers = await client.call_tool("callers", {"name": "audit"})
            return first.structured_content, callers.structured_content

    async def run():
        with anyio.fail_after(120):
            return await talk()

    first, callers = anyio.run(run)
    assert first["symbols"] == []
    assert [c["id"] for c in callers["callers"]] == ["app.py:start"]
