"""Benchmark: analyses a corpus of real code and prints per-phase seconds,
throughput and peak memory, beside a parse-only baseline (reading and parsing the
same files once with the same grammars and nothing else).

    python bench/run_bench.py [--corpus DIR] [--runs N] [--synthetic] [--instructions [SUBDIR ...]]
    python bench/run_bench.py --grammar-speed [--runs N]

The figures of interest are the ratios of the parsing, imports and calls phases
to the baseline: each of those phases reads and parses every source file once.
Wall-clock figures on a shared machine vary by a fifth from run to run, so
--instructions also counts instructions (valgrind's callgrind, repeatable) of each
phase and of the baseline on a few corpus subdirectories.

Every run ends with the parse speed of our own VB.NET grammar beside the C#
grammar's, each on a file of about 1 MB made by repeating sample programs (the
VB.NET grammar's example files, and bench/samples, the same programs in C#);
--grammar-speed prints only that.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
BUILD = REPO / "build" / "bench"
# Sample programs per extension, repeated into files of about SAMPLE_BYTES.
GRAMMAR_SAMPLES = {"vb": REPO / "grammars" / "vbnet" / "test" / "examples", "cs": HERE / "samples"}
SAMPLE_BYTES = 1_000_000

CHILD = r"""
import json, resource, sys, time
import _vantrell_native as v
marks = []
def progress(key, message):
    marks.append((key, time.process_time()))
start = time.perf_counter()
doc = v.analyze(sys.argv[1], progress=progress)
end_cpu = time.process_time()
wall = time.perf_counter() - start
cpu = {}
for i, (key, t0) in enumerate(marks):
    t1 = marks[i + 1][1] if i + 1 < len(marks) else None
    cpu[key] = (t1 if t1 is not None else end_cpu) - t0
# The last phase's CPU figure also holds document building and JSON loading.
files = [f["path"] for f in doc["structure"]["files"] if f["language"] is not None]
sizes = sum(f["size"] for f in doc["structure"]["files"] if f["language"] is not None)
tiers = {}
for c in doc["calls"]:
    tiers[c["reason"]] = tiers.get(c["reason"], 0) + 1
json.dump({
    "timings": doc["metadata"]["phase_timings"],
    "cpu": cpu,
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


def instruction_counts(root: Path) -> dict:
    """Callgrind instruction counts of each parsing phase and of the baseline over `root`."""
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = Path(tmp_name)
        listing = tmp / "files.txt"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={tmp / 'analysis.out'}",
                        str(BUILD / "analysis_driver"), str(root), str(listing)], check=True, capture_output=True)
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={tmp / 'baseline.out'}",
                        str(BUILD / "parse_baseline"), str(root), str(listing)], check=True, capture_output=True)
        counts = {}
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", str(tmp / "analysis.out")],
                                   check=True, capture_output=True, text=True).stdout
        for key in ("parsing", "imports", "calls"):
            match = re.search(r"^\s*([\d,]+) .*run_" + key + r"_phase", annotated, re.MULTILINE)
            counts[key] = int(match.group(1).replace(",", "")) if match else 0
        baseline_text = subprocess.run(["callgrind_annotate", str(tmp / "baseline.out")], check=True,
                                       capture_output=True, text=True).stdout
        match = re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", baseline_text, re.MULTILINE)
        counts["baseline"] = int(match.group(1).replace(",", "")) if match else 0
        counts["files"] = len(listing.read_text().split())
    return counts


def grammar_speed(runs: int) -> None:
    """Prints the MB/s of the VB.NET and the C# grammar on files of about 1 MB."""
    out_dir = BUILD / "grammar-speed"
    out_dir.mkdir(parents=True, exist_ok=True)
    files = []
    for ext, folder in GRAMMAR_SAMPLES.items():
        text = "".join(path.read_text(encoding="utf-8") for path in sorted(folder.glob(f"*.{ext}")))
        copies = -(-SAMPLE_BYTES // len(text.encode("utf-8")))
        target = out_dir / f"sample.{ext}"
        target.write_text(text * copies, encoding="utf-8")
        files.append(str(target))
    out = subprocess.run([str(BUILD / "grammar_speed"), str(max(1, runs)), *files], check=True,
                         capture_output=True, text=True)
    results = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
    print(f"grammar speed, best of {max(1, runs)} parses: " + ", ".join(
        f"{r['language']} {r['mb_per_s']:.1f} MB/s ({r['bytes'] / 1e6:.2f} MB{', with errors' if r['errors'] else ''})"
        for r in results))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, help="directory to analyse (default: the fetched corpus)")
    parser.add_argument("--runs", type=int, default=3, help="analyses to run; the best time per phase counts")
    parser.add_argument("--synthetic", action="store_true", help="also time communities on a synthetic call graph")
    parser.add_argument("--grammar-speed", action="store_true",
                        help="only compare the VB.NET and C# grammars' parse speed")
    parser.add_argument("--instructions", nargs="*", metavar="SUBDIR",
                        help="count instructions with callgrind on corpus subdirectories "
                             "(default: lodash and django/django/db)")
    args = parser.parse_args()

    if args.grammar_speed:
        build_tools()
        grammar_speed(args.runs)
        return 0

    if args.corpus is None:
        sys.path.insert(0, str(HERE))
        from corpus import ensure_corpus  # noqa: PLC0415

        args.corpus = ensure_corpus()
    build_tools()

    # Analyses and baselines alternate so that a slow spell of a shared machine
    # weighs on both; the best figure of each counts.
    runs, bases = [], []
    for _ in range(max(1, args.runs)):
        runs.append(analyse(args.corpus))
        bases.append(baseline(args.corpus, runs[0]["source_files"], 1))
    best = {key: min(r["timings"][key] for r in runs) for key in runs[0]["timings"]}
    best_cpu = {key: min(r["cpu"][key] for r in runs) for key in runs[0]["cpu"]}
    first = runs[0]
    base = min(bases, key=lambda b: b["seconds"])
    base_cpu = min(b["cpu_seconds"] for b in bases)
    mb = first["source_bytes"] / 1e6
    files = len(first["source_files"])

    print(f"corpus: {args.corpus}")
    print(f"source files: {files}, {mb:.1f} MB; best of {len(runs)} runs")
    print(f"parse-only baseline: {base['seconds']:.3f} s wall, {base_cpu:.3f} s CPU ({base['files']} files, "
          f"{base['bytes'] / 1e6 / base['seconds']:.1f} MB/s)")
    print(f"{'phase':<12} {'seconds':>9} {'CPU s':>8} {'files/s':>9} {'MB/s':>8} {'x base':>7} {'x base CPU':>11}")
    for key in ["structure", "parsing", "imports", "calls", "communities", "processes"]:
        secs = best[key]
        parses = key in ("parsing", "imports", "calls")
        ratio = f"{secs / base['seconds']:.2f}" if parses else ""
        ratio_cpu = f"{best_cpu[key] / base_cpu:.2f}" if parses else ""
        rate_f = f"{files / secs:.0f}" if secs > 0 else "-"
        rate_m = f"{mb / secs:.1f}" if secs > 0 else "-"
        print(f"{key:<12} {secs:9.3f} {best_cpu[key]:8.3f} {rate_f:>9} {rate_m:>8} {ratio:>7} {ratio_cpu:>11}")
    print(f"total analysis: {min(r['duration_ms'] for r in runs) / 1000:.3f} s; "
          f"peak RSS {max(r['peak_rss_kb'] for r in runs) / 1024:.0f} MiB")
    stats = first["stats"]
    print("counts: " + ", ".join(f"{k}={stats[k]}" for k in
                                 ["files", "folders", "symbols", "imports", "calls", "communities", "processes"]))
    print("languages: " + json.dumps(stats["languages"], sort_keys=True))
    print("resolved calls by reason: " + json.dumps(first["call_reasons"], sort_keys=True))

    if args.instructions is not None:
        if shutil.which("valgrind") is None:
            print("instruction counts: valgrind not found")
        for sub in args.instructions or ["lodash", "django/django/db"]:
            counts = instruction_counts(args.corpus / sub)
            base_count = counts["baseline"] or 1
            print(f"instructions, {sub} ({counts['files']} files): baseline {counts['baseline']:,}; " +
                  ", ".join(f"{k} {counts[k] / base_count:.3f}x" for k in ("parsing", "imports", "calls")))

    if args.synthetic:
        synthetic = BUILD / "synthetic_communities"
        if synthetic.exists():
            print("synthetic call graph:")
            subprocess.run([str(synthetic)], check=True)
        else:
            print("synthetic call graph: tool not built")
    grammar_speed(args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
