"""Communities measured beside igraph: for each corpus folder's call graph and a
synthetic graph of 1,000,000 calls, the modularity and time of

    louvain          the engine's default mode (limit 50)
    leiden           the engine's Leiden mode (limit 50)
    leiden uncapped  the engine's Leiden mode with no limit
    igraph louvain   igraph's multilevel method
    igraph leiden    igraph's Leiden method (modularity, 2 iterations, its default)
    igraph leiden 50 the same, oversized communities divided again by it down to 50

with the share of communities (of two or more members) that are connected and
the share whose members all lie under one top-level folder. Every partition is
scored by igraph's own modularity on the same graph: symbols that take part in
calls as nodes, calls as undirected edges weighted by their confidence, at
resolution 1. The engine's time is its communities phase; igraph's is the call.

    python bench/communities_bench.py [--corpus DIR ...] [--no-synthetic] [--no-corpus]

igraph comes from bench/requirements-bench.txt, which ./dev bench installs.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
LIMIT = 50
UNCAPPED = 2**64 - 1
RESOLUTION = 1.0


def top_folder(path: str) -> str:
    return path.split("/", 1)[0] if "/" in path else ""


class CallGraph:
    """The undirected weighted call graph, with each node's top-level folder."""

    def __init__(self, ids: list[str], folders: list[str], edges: list[tuple[int, int, float]]):
        import igraph  # noqa: PLC0415

        self.ids = ids
        self.index = {node_id: i for i, node_id in enumerate(ids)}
        self.folders = folders
        self.graph = igraph.Graph(n=len(ids), edges=[(u, v) for u, v, _ in edges], directed=False)
        self.graph.es["weight"] = [w for _, _, w in edges]

    def membership(self, communities: list[list[int]]) -> list[int]:
        """Nodes outside every listed community are communities of their own."""
        member = [-1] * len(self.ids)
        for c, nodes in enumerate(communities):
            for node in nodes:
                member[node] = c
        following = len(communities)
        for node, c in enumerate(member):
            if c < 0:
                member[node] = following
                following += 1
        return member

    def row(self, name: str, communities: list[list[int]], seconds: float) -> dict:
        groups = [nodes for nodes in communities if len(nodes) >= 2]
        connected = sum(1 for nodes in groups if self.graph.induced_subgraph(nodes).is_connected())
        one_folder = sum(1 for nodes in groups if len({self.folders[n] for n in nodes}) == 1)
        count = max(len(groups), 1)
        return {
            "method": name,
            "modularity": self.graph.modularity(self.membership(communities), weights="weight",
                                                resolution=RESOLUTION),
            "seconds": seconds,
            "communities": len(groups),
            "largest": max((len(nodes) for nodes in groups), default=0),
            "connected": connected / count,
            "one_folder": one_folder / count,
        }

    def igraph_rows(self) -> list[dict]:
        g = self.graph
        rows = []
        start = time.perf_counter()
        multilevel = g.community_multilevel(weights="weight", resolution=RESOLUTION)
        rows.append(self.row("igraph louvain", [list(c) for c in multilevel], time.perf_counter() - start))
        start = time.perf_counter()
        leiden = g.community_leiden(objective_function="modularity", weights="weight", resolution=RESOLUTION)
        leiden_seconds = time.perf_counter() - start
        rows.append(self.row("igraph leiden", [list(c) for c in leiden], leiden_seconds))
        start = time.perf_counter()
        capped = self.divided(list(leiden))
        rows.append(self.row(f"igraph leiden {LIMIT}", capped, leiden_seconds + time.perf_counter() - start))
        return rows

    def divided(self, communities: list[list[int]]) -> list[list[int]]:
        """Each community above the limit divided by igraph's Leiden inside it (at
        doubled resolutions while it does not divide), again while above it."""
        out = []
        pending = [list(c) for c in reversed(communities)]
        while pending:
            nodes = pending.pop()
            if len(nodes) <= LIMIT:
                out.append(nodes)
                continue
            sub = self.graph.induced_subgraph(nodes)
            parts = []
            resolution = RESOLUTION
            for _ in range(13):
                parts = list(sub.community_leiden(objective_function="modularity", weights="weight",
                                                  resolution=resolution))
                if len(parts) >= 2:
                    break
                resolution *= 2
            if len(parts) < 2:
                parts = [list(range(i, min(i + LIMIT, len(nodes)))) for i in range(0, len(nodes), LIMIT)]
            pending.extend(reversed([[nodes[i] for i in part] for part in parts]))
        return out


def corpus_rows(corpus: Path) -> list[dict]:
    import _vantrell_native as vn  # noqa: PLC0415

    runs = {}
    for name, algorithm, limit in (("louvain", "louvain", LIMIT), ("leiden", "leiden", LIMIT),
                                   ("leiden uncapped", "leiden", UNCAPPED)):
        config = vn.PyAnalysisConfig(community_algorithm=algorithm, max_community_size=limit, resolution=RESOLUTION)
        runs[name] = vn.analyze(str(corpus), config)
    doc = runs["louvain"]
    file_of = {s["id"]: s["file"] for s in doc["symbols"]}
    ids: list[str] = []
    index: dict[str, int] = {}
    edges = []
    for call in doc["calls"]:
        ends = []
        for node_id in (call["from"], call["to"]):
            if node_id not in index:
                index[node_id] = len(ids)
                ids.append(node_id)
            ends.append(index[node_id])
        edges.append((ends[0], ends[1], call["confidence"]))
    graph = CallGraph(ids, [top_folder(file_of.get(i, i.split(":", 1)[0])) for i in ids], edges)
    rows = []
    for name, result in runs.items():
        communities = [[index[m] for m in c["members"] if m in index] for c in result["communities"]]
        rows.append(graph.row(name, communities, result["metadata"]["phase_timings"]["communities"]))
    print(f"   ({len(ids):,} nodes, {len(edges):,} calls)")
    return rows + graph.igraph_rows()


def synthetic_rows(tool: Path, symbols: int, calls: int) -> list[dict]:
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp)
        graph = None
        for name, algorithm, limit in (("louvain", "louvain", LIMIT), ("leiden", "leiden", LIMIT),
                                       ("leiden uncapped", "leiden", UNCAPPED)):
            proc = subprocess.run([str(tool), str(symbols), str(calls), algorithm, str(limit), tmp],
                                  check=True, capture_output=True, text=True)
            seconds = float(proc.stdout.split("communities phase ")[1].split(" s")[0])
            if graph is None:
                ids = [line.split("\t")[1] for line in (out / "nodes.tsv").read_text().splitlines()]
                edges = []
                for line in (out / "edges.tsv").read_text().splitlines():
                    u, v, w = line.split("\t")
                    edges.append((int(u), int(v), float(w)))
                graph = CallGraph(ids, [top_folder(i.split(":", 1)[0]) for i in ids], edges)
            communities = [[int(x) for x in line.split("\t")]
                           for line in (out / "communities.tsv").read_text().splitlines() if line]
            rows.append(graph.row(name, communities, seconds))
        rows += graph.igraph_rows()
    return rows


def show(title: str, rows: list[dict]) -> None:
    print(f"== {title}")
    print(f"   {'method':<18} {'modularity':>10} {'seconds':>9} {'communities':>11} {'largest':>8} "
          f"{'connected':>9} {'one folder':>10}")
    for r in rows:
        print(f"   {r['method']:<18} {r['modularity']:>10.4f} {r['seconds']:>9.3f} {r['communities']:>11,} "
              f"{r['largest']:>8,} {r['connected']:>9.1%} {r['one_folder']:>10.1%}")
    sys.stdout.flush()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, action="append",
                        help="a directory to analyse, repeatable (default: each language folder of the fetched corpus)")
    parser.add_argument("--no-corpus", action="store_true", help="only the synthetic graph")
    parser.add_argument("--no-synthetic", action="store_true", help="only the corpus folders")
    parser.add_argument("--symbols", type=int, default=200_000, help="symbols of the synthetic graph")
    parser.add_argument("--calls", type=int, default=1_000_000, help="calls of the synthetic graph")
    parser.add_argument("--tool", type=Path, default=HERE.parent / "build" / "bench" / "synthetic_communities",
                        help="the synthetic graph's tool (built by run_bench.py)")
    args = parser.parse_args()

    if not args.no_corpus:
        corpora = args.corpus
        if not corpora:
            sys.path.insert(0, str(HERE))
            from corpus import ensure_corpus, languages  # noqa: PLC0415

            corpora = languages(ensure_corpus())
        for corpus in corpora:
            print(f"== {corpus.name}: analysing")
            show(corpus.name, corpus_rows(corpus))
    if not args.no_synthetic:
        if not args.tool.exists():
            print(f"synthetic graph: {args.tool} not built (bench/run_bench.py --communities builds it)")
            return 1
        show(f"synthetic: {args.symbols:,} symbols, {args.calls:,} calls",
             synthetic_rows(args.tool, args.symbols, args.calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
