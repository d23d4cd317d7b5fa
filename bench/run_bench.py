"""Benchmark: analyses a corpus of real code and prints per-phase seconds,
throughput and peak memory, beside a parse-only baseline (reading and parsing the
same files once with the same grammars and nothing else).

    python bench/run_bench.py [--corpus DIR] [--runs N] [--synthetic]

The figures of interest are the ratios of the parsing, imports and calls phases
to the baseline: each of those phases reads and parses every source file once.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
BUILD = REPO / "build" / "bench"

CHILD = r"""
import json, resource, sys, time
import _vantrell_native as v
start = time.perf_counter()
doc = v.analyze(sys.argv[1])
wall = time.perf_counter() - start
files = [f["path"] for f in doc["structure"]["files"] if f["language"] is not None]
sizes = sum(f["size"] for f in doc["structure"]["files"] if f["language"] is not None)
tiers = {}
for c in doc["calls"]:
    tiers[c["reason"]] = tiers.get(c["reason"], 0) + 1
json.dump({
    "timings": doc["metadata"]["phase_timings"],
    "duration_ms": doc["metadata"]["analysis_duration_ms"],
    "wall": wall,
    "stats": doc["stats"],
    "source_files": files,
    "source_bytes": sizes,
    "call_reasons": tiers,
    "project_references": len(doc["imports"]["project_references"]),
    "peak_rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
}, sys.stdout)
"""


def build_tools() -> None:
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(BUILD), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVANTRELL_BUILD_MODULE=OFF", "-DVANTRELL_BUILD_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", str(BUILD)], check=True, stdout=subprocess.DEVNULL)


def analyse(corpus: Path) -> dict:
    out = subprocess.run([sys.executable, "-c", CHILD, str(corpus)], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def baseline(corpus: Path, files: list[str], runs: int) -> dict:
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as fh:
        fh.write("\n".join(files))
        list_path = fh.name
    try:
        out = subprocess.run([str(BUILD / "parse_baseline"), str(corpus), list_path, str(runs)], check=True,
                             capture_output=True, text=True)
    finally:
        os.unlink(list_path)
    return json.loads(out.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, help="directory to analyse (default: the fetched corpus)")
    parser.add_argument("--runs", type=int, default=3, help="analyses to run; the best time per phase counts")
    parser.add_argument("--synthetic", action="store_true", help="also time communities on a synthetic call graph")
    args = parser.parse_args()

    if args.corpus is None:
        sys.path.insert(0, str(HERE))
        from corpus import ensure_corpus  # noqa: PLC0415

        args.corpus = ensure_corpus()
    build_tools()

    runs = [analyse(args.corpus) for _ in range(max(1, args.runs))]
    best = {key: min(r["timings"][key] for r in runs) for key in runs[0]["timings"]}
    first = runs[0]
    base = baseline(args.corpus, first["source_files"], max(1, args.runs))
    mb = first["source_bytes"] / 1e6
    files = len(first["source_files"])

    print(f"corpus: {args.corpus}")
    print(f"source files: {files}, {mb:.1f} MB; best of {len(runs)} runs")
    print(f"parse-only baseline: {base['seconds']:.3f} s ({base['files']} files, "
          f"{base['bytes'] / 1e6 / base['seconds']:.1f} MB/s)")
    print(f"{'phase':<12} {'seconds':>9} {'files/s':>9} {'MB/s':>8} {'x baseline':>11}")
    for key in ["structure", "parsing", "imports", "calls", "communities", "processes"]:
        secs = best[key]
        ratio = f"{secs / base['seconds']:.2f}" if key in ("parsing", "imports", "calls") else ""
        rate_f = f"{files / secs:.0f}" if secs > 0 else "-"
        rate_m = f"{mb / secs:.1f}" if secs > 0 else "-"
        print(f"{key:<12} {secs:9.3f} {rate_f:>9} {rate_m:>8} {ratio:>11}")
    print(f"total analysis: {min(r['duration_ms'] for r in runs) / 1000:.3f} s; "
          f"peak RSS {max(r['peak_rss_kb'] for r in runs) / 1024:.0f} MiB")
    stats = first["stats"]
    print("counts: " + ", ".join(f"{k}={stats[k]}" for k in
                                 ["files", "folders", "symbols", "imports", "calls", "communities", "processes"]))
    print("languages: " + json.dumps(stats["languages"], sort_keys=True))
    print("resolved calls by reason: " + json.dumps(first["call_reasons"], sort_keys=True))

    if args.synthetic:
        synthetic = BUILD / "synthetic_communities"
        if synthetic.exists():
            print("synthetic call graph:")
            subprocess.run([str(synthetic)], check=True)
        else:
            print("synthetic call graph: tool not built")
    return 0


if __name__ == "__main__":
    sys.exit(main())
