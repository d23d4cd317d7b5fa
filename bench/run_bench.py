"""Benchmark: analyses each language folder of a corpus of real code and prints,
beside a single-threaded parse-only baseline (the same files, each read whole and
parsed once with ts_parser_parse_string by the same grammars, with tree-sitter's
own allocator, and nothing else), the engine's own parse path alone (its
allocator, time budget and stop checks), and the whole analyze() call (in
process, the returned dict included) with one thread and with every core, its
phases and its peak memory.

    python bench/run_bench.py [--corpus DIR] [--runs N] [--synthetic] [--instructions [SUBDIR ...]]
    python bench/run_bench.py --grammar-speed [--runs N]
    python bench/run_bench.py --communities [--corpus DIR]
    python bench/run_bench.py --only mcp [--corpus DIR] [--runs N]
    python bench/run_bench.py --cache [--corpus DIR] [--runs N]

Every run also times the extraction cache on the Python, TypeScript and
JavaScript folders (--cache: only that): a cold run into an empty cache (the
best of --runs, each into a cache of its own), a warm run with nothing changed
and a warm run after one file was edited (its functions renamed), each with one
thread on a copy of the folder, and checks that every warm document equals the
document a run without the cache gives for the same tree.

Wall-clock figures on a shared machine vary by a fifth from run to run, so
--instructions also counts instructions (valgrind's callgrind, repeatable) of a
one-thread analysis and of the baseline on a few corpus subdirectories.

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
PHASES = ["structure", "parsing", "imports", "calls", "communities", "processes"]
# Corpus folders whose languages bind calls in precise mode: their precise
# analysis is timed beside the default one.
BOUND_LANGUAGES = {"python", "typescript", "javascript", "go", "java", "csharp", "vbnet", "c", "cpp", "rust"}
# Sample programs per extension, repeated into files of about SAMPLE_BYTES.
GRAMMAR_SAMPLES = {"vb": REPO / "grammars" / "vbnet" / "test" / "examples", "cs": HERE / "samples"}
SAMPLE_BYTES = 1_000_000

CHILD = r"""
import json, sys, time
import _vantrell_native as v
marks = []
def progress(key, message):
    marks.append((key, time.process_time()))
start = time.perf_counter()
cpu_start = time.process_time()
doc = v.analyze(sys.argv[1], v.PyAnalysisConfig(precise=sys.argv[2] == "precise"), progress=progress)
wall = time.perf_counter() - start
cpu_total = time.process_time() - cpu_start
files = [f["path"] for f in doc["structure"]["files"] if f["language"] is not None]
sizes = sum(f["size"] for f in doc["structure"]["files"] if f["language"] is not None)
reasons = {}
for c in doc["calls"]:
    reasons[c["reason"]] = reasons.get(c["reason"], 0) + 1
# The high-water mark of this image: ru_maxrss would carry over the parent's peak
# across exec.
with open("/proc/self/status") as status:
    peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
json.dump({
    "timings": doc["metadata"]["phase_timings"],
    "duration_ms": doc["metadata"]["analysis_duration_ms"],
    "wall": wall,
    "cpu": cpu_total,
    "stats": doc["stats"],
    "source_files": files,
    "source_bytes": sizes,
    "call_reasons": reasons,
    "peak_rss_kb": peak_kb,
    "unresolved": len(doc.get("unresolved_calls", [])),
}, sys.stdout)
"""


def build_tools() -> None:
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(BUILD), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVANTRELL_BUILD_MODULE=OFF", "-DVANTRELL_BUILD_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", str(BUILD)], check=True, stdout=subprocess.DEVNULL)


def analyse(corpus: Path, threads: int, precise: bool = False) -> dict:
    env = dict(os.environ, VANTRELL_THREADS=str(threads))
    out = subprocess.run([sys.executable, "-c", CHILD, str(corpus), "precise" if precise else "names"], check=True,
                         capture_output=True, text=True, env=env)
    return json.loads(out.stdout)


def baseline(corpus: Path, files: list[str], runs: int, mode: str = "plain") -> dict:
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as fh:
        fh.write("\n".join(files))
        list_path = fh.name
    try:
        out = subprocess.run([str(BUILD / "parse_baseline"), str(corpus), list_path, str(runs), mode], check=True,
                             capture_output=True, text=True)
    finally:
        os.unlink(list_path)
    return json.loads(out.stdout)


def instruction_counts(root: Path) -> dict:
    """Callgrind instruction counts of a one-thread analysis and its phases, and of the baseline."""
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
        for key in PHASES:
            match = re.search(r"^\s*([\d,]+) .*run_" + key + r"_phase", annotated, re.MULTILINE)
            counts[key] = int(match.group(1).replace(",", "")) if match else 0
        match = re.search(r"^\s*([\d,]+) .*Pipeline::run", annotated, re.MULTILINE)
        counts["pipeline"] = int(match.group(1).replace(",", "")) if match else 0
        baseline_text = subprocess.run(["callgrind_annotate", str(tmp / "baseline.out")], check=True,
                                       capture_output=True, text=True).stdout
        match = re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", baseline_text, re.MULTILINE)
        counts["baseline"] = int(match.group(1).replace(",", "")) if match else 0
        counts["files"] = len(listing.read_text().split())
    return counts


def bench_corpus(corpus: Path, runs: int, cores: int) -> None:
    # One-thread analyses, all-core analyses and baselines alternate so that a
    # slow spell of a shared machine weighs on all three; the best figure counts.
    ones, alls, bases, engine_parses, precise = [], [], [], [], []
    for _ in range(max(1, runs)):
        ones.append(analyse(corpus, 1))
        if not ones[0]["source_files"]:
            print(f"== {corpus.name}: no source files, nothing to time")
            return
        if corpus.name in BOUND_LANGUAGES:
            precise.append(analyse(corpus, 1, precise=True))
        alls.append(analyse(corpus, cores))
        bases.append(baseline(corpus, ones[0]["source_files"], 1))
        engine_parses.append(baseline(corpus, ones[0]["source_files"], 1, "engine"))
    first = ones[0]
    base = min(bases, key=lambda b: b["seconds"])
    base_cpu = min(b["cpu_seconds"] for b in bases)
    one = min(r["wall"] for r in ones)
    many = min(r["wall"] for r in alls)
    mb = first["source_bytes"] / 1e6
    files = len(first["source_files"])
    best = {key: min(r["timings"][key] for r in ones) for key in PHASES}

    print(f"== {corpus.name}: {files} source files, {mb:.1f} MB; best of {len(ones)} runs")
    engine_parse = min(engine_parses, key=lambda b: b["seconds"])
    print(f"parse-only baseline, plain parse (1 thread): {base['seconds']:.3f} s wall, {base_cpu:.3f} s CPU, "
          f"{base['bytes'] / 1e6 / base['seconds']:.1f} MB/s")
    print(f"the engine's parse path alone (1 thread):    {engine_parse['seconds']:.3f} s wall = "
          f"{engine_parse['seconds'] / base['seconds']:.2f} x baseline (its allocator, time budget and stop checks)")
    print(f"analyze(), 1 thread:   {one:8.3f} s = {one / base['seconds']:.2f} x baseline "
          f"(CPU {min(r['cpu'] for r in ones):.3f} s); peak RSS {max(r['peak_rss_kb'] for r in ones) / 1024:.0f} MiB "
          f"= {max(r['peak_rss_kb'] for r in ones) * 1024 / first['source_bytes']:.1f} x corpus")
    print(f"analyze(), {cores} threads: {many:8.3f} s = {many / base['seconds']:.2f} x baseline; "
          f"peak RSS {max(r['peak_rss_kb'] for r in alls) / 1024:.0f} MiB "
          f"= {max(r['peak_rss_kb'] for r in alls) * 1024 / first['source_bytes']:.1f} x corpus")
    print("phases, 1 thread (s): " + ", ".join(f"{key} {best[key]:.3f}" for key in PHASES) +
          f"; outside the phases (document, dict) {one - sum(best.values()):.3f}")
    best_many = {key: min(r["timings"][key] for r in alls) for key in PHASES}
    print(f"phases, {cores} threads (s): " + ", ".join(f"{key} {best_many[key]:.3f}" for key in PHASES) +
          f"; outside the phases (document, dict) {many - sum(best_many.values()):.3f}")
    stats = first["stats"]
    print("counts: " + ", ".join(f"{k}={stats[k]}" for k in
                                 ["files", "folders", "symbols", "imports", "calls", "communities", "processes"]))
    print("resolved calls by reason: " + json.dumps(first["call_reasons"], sort_keys=True))
    if precise:
        bound = min(r["wall"] for r in precise)
        print(f"precise mode, 1 thread: {bound:8.3f} s = {bound / one:.2f} x names mode's analyze(); "
              f"calls {precise[0]['stats']['calls']}, unresolved sites {precise[0]['unresolved']}; by reason: " +
              json.dumps(precise[0]["call_reasons"], sort_keys=True))


CACHE_CHILD = r"""
import hashlib, json, sys, time
import _vantrell_native as v
config = v.PyAnalysisConfig(cache_dir=sys.argv[2] or None)
start = time.perf_counter()
doc, notes = v._analyze_with_notes(sys.argv[1], config)
wall = time.perf_counter() - start
timings = doc["metadata"]["phase_timings"]
for key in ("analysed_at", "analysis_duration_ms", "phase_timings"):
    doc["metadata"].pop(key)
digest = hashlib.sha256(json.dumps(doc, sort_keys=True, ensure_ascii=False).encode()).hexdigest()
json.dump({"wall": wall, "timings": timings, "digest": digest, "hits": notes["cache_hits"],
           "unread": notes["cache_unread"], "problems": notes["cache_problems"], "stats": doc["stats"]}, sys.stdout)
"""
# Corpus folders the cache is timed on, each with its main language's extension
# (the Python folder carries JavaScript too).
CACHE_CORPORA = {"python": ".py", "typescript": ".ts", "javascript": ".js"}
# A definition's name, per extension, for the edit that renames a file's functions.
DEFINITION = {".py": re.compile(r"^(\s*def )([A-Za-z_]\w*)(\()", re.MULTILINE),
              ".ts": re.compile(r"^(\s*(?:export )?function )([A-Za-z_]\w*)(\s*[(<])", re.MULTILINE),
              ".js": re.compile(r"^(\s*(?:export )?function )([A-Za-z_]\w*)(\s*\()", re.MULTILINE)}


def cached_run(tree: Path, cache: Path | None) -> dict:
    env = dict(os.environ, VANTRELL_THREADS="1")
    out = subprocess.run([sys.executable, "-c", CACHE_CHILD, str(tree), str(cache or "")], check=True,
                         capture_output=True, text=True, env=env)
    return json.loads(out.stdout)


def edited_file(tree: Path, suffix: str) -> Path:
    """The first file (in path order) of the folder's main language with at least three functions."""
    pattern = DEFINITION[suffix]
    for path in sorted(tree.rglob("*" + suffix)):
        if path.is_file() and not path.is_symlink() and len(pattern.findall(path.read_text(
                encoding="utf-8", errors="replace"))) >= 3:
            return path
    raise SystemExit(f"cache bench: no file with three functions under {tree}")


def rename_functions(path: Path, round_: int) -> int:
    pattern = DEFINITION[path.suffix]
    text = path.read_text(encoding="utf-8")
    renamed, count = pattern.subn(lambda m: f"{m.group(1)}{m.group(2)}_edit{round_}{m.group(3)}", text)
    path.write_text(renamed, encoding="utf-8")
    return count


def bench_cache(corpus_root: Path, runs: int) -> bool:
    """Cold, warm and warm-after-an-edit runs of the extraction cache; False if a document differed."""
    ok = True
    for name, suffix in CACHE_CORPORA.items():
        source = corpus_root / name
        if not source.is_dir():
            print(f"== cache, {name}: no such corpus folder")
            continue
        with tempfile.TemporaryDirectory(prefix="vantrell-cache-bench-") as tmp_name:
            tmp = Path(tmp_name)
            tree = tmp / name
            shutil.copytree(source, tree, symlinks=True)
            load = os.getloadavg()[0]
            # Each cold run starts from an empty cache of its own; the warm runs use the last.
            colds = [cached_run(tree, tmp / f"cache-{round_}") for round_ in range(max(1, runs))]
            cache = tmp / f"cache-{max(1, runs) - 1}"
            cold = min(colds, key=lambda r: r["wall"])
            warm = min((cached_run(tree, cache) for _ in range(max(1, runs))), key=lambda r: r["wall"])
            target = edited_file(tree, suffix)
            edits = []
            for round_ in range(max(1, runs)):
                renamed = rename_functions(target, round_)
                edit = cached_run(tree, cache)
                edit["renamed"] = renamed
                edit["plain_digest"] = cached_run(tree, None)["digest"]
                edits.append(edit)
            edit = min(edits, key=lambda r: r["wall"])
            load = max(load, os.getloadavg()[0])
            same_warm = warm["digest"] == cold["digest"] and all(c["digest"] == cold["digest"] for c in colds)
            same_edit = all(e["digest"] == e["plain_digest"] for e in edits)
            ok = ok and same_warm and same_edit and not (cold["problems"] or warm["problems"] or edit["problems"])
            files = len([1 for _ in tree.rglob("*")])
            print(f"== cache, {name} ({cold['stats']['files']} files), 1 thread, best of {max(1, runs)} warm runs; "
                  f"load average up to {load:.2f} on {os.cpu_count()} cores")
            print(f"cold (empty cache):          {cold['wall']:7.3f} s (best of {len(colds)})")
            print(f"warm, nothing changed:       {warm['wall']:7.3f} s = {100 * warm['wall'] / cold['wall']:5.1f}% "
                  f"of cold; {warm['hits']} files from the cache ({warm['unread']} not read); document "
                  f"{'equals the cold one' if same_warm else 'DIFFERS from the cold one'}")
            print(f"warm, one file edited:       {edit['wall']:7.3f} s = {100 * edit['wall'] / cold['wall']:5.1f}% "
                  f"of cold; {target.relative_to(tree)}, {edit['renamed']} functions renamed; {edit['hits']} "
                  f"files from the cache; document "
                  f"{'equals a run without the cache' if same_edit else 'DIFFERS from a run without the cache'}")
            for label, run in (("warm", warm), ("edited", edit)):
                phases = run["timings"]
                outside = run["wall"] - sum(phases.values())
                print(f"  where a {label} run goes (s): " + ", ".join(f"{key} {phases[key]:.3f}" for key in PHASES) +
                      f"; document and dict {outside:.3f}")
            for problem in cold["problems"] + warm["problems"] + edit["problems"]:
                print(f"  cache problem: {problem}")
    store_comparison()
    return ok


def store_comparison() -> None:
    """The engine's SQLite store beside one file per entry (bench/cache_store_bench.cpp)."""
    tool = BUILD / "cache_store_bench"
    if not tool.exists():
        print("store comparison: tool not built")
        return
    for entries in (2_500, 10_000):
        with tempfile.TemporaryDirectory(prefix="vantrell-store-bench-") as tmp:
            out = subprocess.run([str(tool), str(entries), tmp + "/stores"], check=True, capture_output=True,
                                 text=True).stdout
        for line in out.splitlines():
            r = json.loads(line)
            print(f"store, {r['entries']:,} entries of about 12 kB: {r['store']:<20} write {r['write_s']:.3f} s, "
                  f"read back {r['read_s']:.3f} s, {r['bytes'] / 1e6:.1f} MB on disk")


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
    parser.add_argument("--corpus", type=Path, help="one directory to analyse (default: each language folder "
                                                     "of the fetched corpus)")
    parser.add_argument("--runs", type=int, default=3, help="analyses per setting; the best time counts")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)),
                        help="the many-thread setting (default: every core)")
    parser.add_argument("--synthetic", action="store_true", help="also time communities on a synthetic call graph")
    parser.add_argument("--communities", action="store_true",
                        help="only compare the communities with igraph's (bench/communities_bench.py), on the "
                             "corpus folders and a synthetic graph of 1,000,000 calls")
    parser.add_argument("--cache", action="store_true",
                        help="only time the extraction cache (cold, warm, warm after an edit) on the Python, "
                             "TypeScript and JavaScript folders, or on the folders of --corpus named so")
    parser.add_argument("--grammar-speed", action="store_true",
                        help="only compare the VB.NET and C# grammars' parse speed")
    parser.add_argument("--instructions", nargs="*", metavar="SUBDIR",
                        help="count instructions with callgrind on corpus subdirectories "
                             "(default: javascript/lodash, python/django/django/db, go/gin and rust/regex)")
    parser.add_argument("--only", choices=["mcp"],
                        help="mcp: only time the MCP tools' answers and the server's start from a store of the "
                             "corpus's python folder (bench/mcp_bench.py)")
    args = parser.parse_args()

    if args.only == "mcp":
        corpus = ["--corpus", str(args.corpus)] if args.corpus else []
        return subprocess.run([sys.executable, str(HERE / "mcp_bench.py"), "--runs", str(args.runs),
                               *corpus]).returncode
    if args.grammar_speed:
        build_tools()
        grammar_speed(args.runs)
        return 0
    if args.communities:
        build_tools()
        corpus = ["--corpus", str(args.corpus)] if args.corpus else []
        return subprocess.run([sys.executable, str(HERE / "communities_bench.py"), *corpus]).returncode

    sys.path.insert(0, str(HERE))
    from corpus import CORPUS_DIR, ensure_corpus, languages  # noqa: PLC0415

    if args.cache:
        root = args.corpus if args.corpus is not None else ensure_corpus()
        build_tools()
        return 0 if bench_cache(root, args.runs) else 1

    if args.corpus is None:
        root = ensure_corpus()
        corpora = languages(root)
    else:
        root = args.corpus
        corpora = [args.corpus]
        # A folder of the default corpus is fetched on first use like the whole corpus.
        if args.corpus.resolve().is_relative_to(CORPUS_DIR):
            ensure_corpus()
        if not args.corpus.is_dir():
            parser.error(f"--corpus {args.corpus}: no such directory")
    build_tools()

    for corpus in corpora:
        bench_corpus(corpus, args.runs, args.threads)
    cache_ok = bench_cache(root, args.runs)

    if args.instructions is not None:
        if shutil.which("valgrind") is None:
            print("instruction counts: valgrind not found")
        for sub in args.instructions or ["javascript/lodash", "python/django/django/db", "go/gin", "rust/regex"]:
            counts = instruction_counts(root / sub)
            base_count = counts["baseline"] or 1
            print(f"instructions, {sub} ({counts['files']} files): baseline {counts['baseline']:,}; "
                  f"whole pipeline {counts['pipeline'] / base_count:.3f}x; " +
                  ", ".join(f"{k} {counts[k] / base_count:.3f}x" for k in PHASES))

    if args.synthetic:
        synthetic = BUILD / "synthetic_communities"
        if synthetic.exists():
            print("synthetic call graph:")
            subprocess.run([str(synthetic)], check=True)
        else:
            print("synthetic call graph: tool not built")
    grammar_speed(args.runs)
    return 0 if cache_ok else 1


if __name__ == "__main__":
    sys.exit(main())
