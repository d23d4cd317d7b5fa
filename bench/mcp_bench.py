"""Benchmark of the graph's questions on a store of a large corpus (by default the
benchmark corpus's Python folder): the time each MCP tool takes to answer, in
process (graph.Graph) and through `vantrell mcp --db` over stdio with the SDK's
client, and the time the server takes to start from the store (spawned until
the tool list is answered). Best of --runs; figures only, no thresholds.

    python bench/mcp_bench.py [--corpus DIR] [--runs N]
    python bench/run_bench.py --only mcp [--corpus DIR] [--runs N]
"""

from __future__ import annotations

import argparse
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def _questions(db: Path) -> list[tuple[str, dict]]:
    """Questions about the corpus's busiest places: the most called symbol, the one calling
    most, the file with the most symbols, the longest flow."""
    con = sqlite3.connect(db)
    one = lambda sql: con.execute(sql).fetchone()  # noqa: E731
    hub = one("SELECT s.id FROM calls c JOIN symbols s ON s.pos = c.callee GROUP BY c.callee "
              "ORDER BY count(*) DESC LIMIT 1")[0]
    caller = one("SELECT s.id FROM calls c JOIN symbols s ON s.pos = c.caller GROUP BY c.caller "
                 "ORDER BY count(*) DESC LIMIT 1")[0]
    big_file = one("SELECT file FROM symbols GROUP BY file ORDER BY count(*) DESC LIMIT 1")[0]
    flow = one("SELECT p.pos, e.id, t.id FROM processes p JOIN symbols e ON e.pos = p.entry "
               "JOIN symbols t ON t.pos = p.terminal ORDER BY (SELECT count(*) FROM process_steps s "
               "WHERE s.process = p.pos) DESC LIMIT 1")
    con.close()
    return [
        ("search_symbols", {"text": "get"}),
        ("search_symbols", {"text": "parse_header"}),
        ("symbol", {"name": hub}),
        ("callers", {"name": hub}),
        ("callers", {"name": hub, "depth": 3}),
        ("callees", {"name": caller, "depth": 3}),
        ("impact", {"symbols": [hub], "depth": 3}),
        ("impact", {"files": [big_file], "depth": 2}),
        ("flows", {}),
        ("flows", {"name": flow[1]}),
        ("community", {"name": hub}),
        ("file_outline", {"file": big_file}),
        ("path", {"source": flow[1], "target": flow[2]}),
    ]


# The list each answer is mainly about.
_LISTED = {"search_symbols": "symbols", "symbol": "callers", "callers": "callers", "callees": "callees",
           "impact": "callers", "flows": "flows", "community": "members", "file_outline": "symbols", "path": "paths"}


def _call(graph, tool: str, arguments: dict):
    method = {"search_symbols": graph.search_symbols, "file_outline": graph.file_outline}.get(tool)
    method = method or getattr(graph, tool)
    if tool == "path":
        return method(arguments["source"], arguments["target"])
    if tool == "flows":
        return method(arguments.get("name"))
    if tool == "impact":
        return method(**arguments)
    first = arguments.get("name", arguments.get("text", arguments.get("file")))
    rest = {k: v for k, v in arguments.items() if k not in ("name", "text", "file")}
    return method(first, **rest)


def _over_stdio(db: Path, questions: list[tuple[str, dict]], runs: int) -> tuple[float, list[float]]:
    import anyio
    from mcp import ClientSession, StdioServerParameters, stdio_client

    async def run():
        best_start = float("inf")
        times = [float("inf")] * len(questions)
        for attempt in range(runs):
            started = time.perf_counter()
            params = StdioServerParameters(command=sys.executable, args=["-m", "vantrell", "mcp", "--db", str(db)])
            async with stdio_client(params) as (read, write), ClientSession(read, write) as client:
                await client.initialize()
                await client.list_tools()
                best_start = min(best_start, time.perf_counter() - started)
                if attempt == 0:
                    continue
                for i, (tool, arguments) in enumerate(questions):
                    t = time.perf_counter()
                    result = await client.call_tool(tool, arguments)
                    times[i] = min(times[i], time.perf_counter() - t)
                    if result.is_error:
                        raise RuntimeError(f"{tool} {arguments}: {result.content[0].text}")
        return best_start, times

    return anyio.run(run)


def _import_time(module: str, runs: int) -> float:
    """Best time to import MODULE in a fresh interpreter, beyond the interpreter's own start."""
    best = float("inf")
    for _ in range(max(runs, 1)):
        out = subprocess.run([sys.executable, "-c", f"import time; t = time.perf_counter(); import {module}; "
                              "print(time.perf_counter() - t)"], capture_output=True, text=True, check=True)
        best = min(best, float(out.stdout))
    return best


def _open_time(db: Path, runs: int) -> float:
    from vantrell.graph import Graph

    best = float("inf")
    for _ in range(max(runs, 1)):
        t = time.perf_counter()
        Graph(db).close()
        best = min(best, time.perf_counter() - t)
    return best


def bench_mcp(corpus: Path, runs: int) -> int:
    import _vantrell_native as native

    from vantrell.graph import Graph
    from vantrell.store import write_store

    with tempfile.TemporaryDirectory(prefix="vantrell-mcp-bench-") as scratch:
        db = Path(scratch) / "graph.sqlite"
        started = time.perf_counter()
        doc = native.analyze(str(corpus), native.PyAnalysisConfig(quiet=True))
        write_store(doc, db)
        stats = doc["stats"]
        del doc
        print(f"== MCP tools on {corpus}: {stats['symbols']:,} symbols, {stats['calls']:,} calls, "
              f"{stats['processes']} flows (analysed and stored in {time.perf_counter() - started:.1f} s)")
        if not stats["calls"]:
            print("no calls to ask about: nothing to time")
            return 1
        questions = _questions(db)
        graph = Graph(db, root=corpus)
        in_process = []
        for tool, arguments in questions:
            best = float("inf")
            for _ in range(max(runs, 1)):
                t = time.perf_counter()
                answer = _call(graph, tool, arguments)
                best = min(best, time.perf_counter() - t)
            in_process.append((best, answer))
        graph.close()
        start, over_stdio = _over_stdio(db, questions, max(runs, 1) + 1)
        print(f"server start from the store (spawn to tool list): {start * 1000:.0f} ms, of which importing the "
              f"MCP SDK {_import_time('mcp.server.mcpserver', runs) * 1000:.0f} ms and opening the store "
              f"{_open_time(db, runs) * 1000:.1f} ms")
        print(f"{'tool':<16} {'arguments':<56} {'in process':>11} {'over stdio':>11}  answer")
        for (tool, arguments), (took, answer), stdio in zip(questions, in_process, over_stdio):
            shown = ", ".join(f"{k}={v}" for k, v in arguments.items())
            listed = answer[_LISTED[tool]] if tool != "symbol" else answer["callers"]["calls"]
            more = answer["more"] if tool != "symbol" else answer["callers"]["more"]
            size = f"{len(listed)} {'callers' if tool == 'symbol' else _LISTED[tool]}, {more} more"
            print(f"{tool:<16} {shown[:56]:<56} {took * 1000:8.1f} ms {stdio * 1000:8.1f} ms  {size}")
        slowest = max(max(t for t, _ in in_process), max(over_stdio))
        print(f"slowest answer: {slowest * 1000:.1f} ms")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, help="directory to analyse (default: the corpus's python folder)")
    parser.add_argument("--runs", type=int, default=3, help="times each question is asked; the best counts")
    args = parser.parse_args()
    sys.path.insert(0, str(HERE))
    from corpus import CORPUS_DIR, ensure_corpus  # noqa: PLC0415

    corpus = args.corpus
    if corpus is None:
        corpus = ensure_corpus() / "python"
    elif corpus.resolve().is_relative_to(CORPUS_DIR.resolve()):
        # A folder of the default corpus is fetched on first use, as the whole corpus is.
        ensure_corpus()
    if not corpus.is_dir():
        parser.error(f"--corpus {corpus}: no such directory")
    return bench_mcp(corpus, args.runs)


if __name__ == "__main__":
    sys.exit(main())
