"""Compares result documents: the same corpus analysed with different thread
counts must give identical documents (apart from the time stamp and timings), and
an earlier engine, built from a git revision, must give the same document too,
apart from the differences a listed behaviour change explains.

    python bench/compare_documents.py [--corpus DIR] [--threads 1,2,4] [--against REV]

With --against, the module is built from REV into build/compare/<rev> (once) and
run on the same corpus. Documents that match exactly are reported so; otherwise
the only change this tool accounts for is the calls phase's rule for files that
are not entirely UTF-8: an earlier engine dropped every call of such a file.
Calls made from those files are set aside and counted; everything else must
match exactly.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
SOURCE_EXTENSIONS = {"py", "ts", "tsx", "js", "jsx", "rs", "go", "c", "h", "cpp", "cxx", "cc", "hpp", "hxx", "hh",
                     "java", "cs", "vb"}

CHILD = r"""
import json, sys
import _vantrell_native as v
if hasattr(v, "_analyze_json"):
    sys.stdout.write(v._analyze_json(sys.argv[1]))
else:
    json.dump(v.analyze(sys.argv[1]), sys.stdout, ensure_ascii=False, separators=(",", ":"))
"""


def document(corpus: Path, threads: int, module_dir: Path | None = None) -> dict:
    env = dict(os.environ, VANTRELL_THREADS=str(threads))
    if module_dir is not None:
        env["PYTHONPATH"] = str(module_dir)
    out = subprocess.run([sys.executable, "-c", CHILD, str(corpus)], check=True, capture_output=True, text=True,
                         env=env)
    doc = json.loads(out.stdout)
    for key in ("analysed_at", "analysis_duration_ms", "phase_timings"):
        doc["metadata"].pop(key)
    return doc


def build_revision(rev: str) -> Path:
    """The extension module of an earlier revision, built once into build/compare/."""
    commit = subprocess.run(["git", "rev-parse", "--short=12", rev], cwd=REPO, check=True, capture_output=True,
                            text=True).stdout.strip()
    base = REPO / "build" / "compare" / commit
    module_dir = base / "module"
    if list(module_dir.glob("_vantrell_native*.so")):
        return module_dir
    source = base / "src"
    if not source.exists():
        source.mkdir(parents=True)
        archive = subprocess.run(["git", "archive", commit], cwd=REPO, check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", str(source)], input=archive, check=True)
        # The revision pins the same third-party sources; reuse the fetched copy.
        (source / "third_party" / "node_modules").symlink_to(REPO / "third_party" / "node_modules")
    build = base / "build"
    subprocess.run(["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    f"-DPython3_EXECUTABLE={sys.executable}"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", str(build), "_vantrell_native"], check=True, stdout=subprocess.DEVNULL)
    module_dir.mkdir(parents=True, exist_ok=True)
    for so in build.glob("_vantrell_native*.so"):
        (module_dir / so.name).write_bytes(so.read_bytes())
    return module_dir


def non_utf8_sources(corpus: Path, doc: dict) -> set[str]:
    out = set()
    for f in doc["structure"]["files"]:
        if f["language"] is None or f["path"].rsplit(".", 1)[-1] not in SOURCE_EXTENSIONS:
            continue
        try:
            (corpus / f["path"]).read_bytes().decode("utf-8")
        except (UnicodeDecodeError, OSError):
            out.add(f["path"])
    return out


def differing_sections(a: dict, b: dict) -> list[str]:
    """Top-level sections that differ; metadata by key (a commit made between two
    runs changes commit_hash, for instance)."""
    out = [key for key in a if key != "metadata" and a[key] != b.get(key)]
    out += [f"metadata.{key}" for key in a["metadata"] if a["metadata"][key] != b["metadata"].get(key)]
    return out


def compare_threads(corpus: Path, counts: list[int]) -> dict:
    docs = {t: document(corpus, t) for t in counts}
    first = docs[counts[0]]
    for t in counts[1:]:
        diff = differing_sections(first, docs[t])
        verdict = "identical" if not diff else "DIFFERENT in " + ", ".join(diff)
        print(f"  {counts[0]} thread(s) vs {t}: {verdict}")
    return first


def compare_revision(corpus: Path, new: dict, module_dir: Path, rev: str) -> None:
    old = document(corpus, 1, module_dir)
    if not differing_sections(old, new):
        print(f"  against {rev}: identical")
        return
    special = non_utf8_sources(corpus, new)
    symbols_of = {s["id"]: s["file"] for s in new["symbols"]}
    set_aside = [c for c in new["calls"] if symbols_of.get(c["from"]) in special]
    kept = [c for c in new["calls"] if symbols_of.get(c["from"]) not in special]
    print(f"  against {rev}: {len(special)} source files not entirely UTF-8, "
          f"{len(set_aside)} calls made from them (an earlier engine dropped them)")
    new_cmp = dict(new, calls=kept, stats=dict(new["stats"], calls=len(kept)))
    diff = differing_sections(old, new_cmp)
    if set_aside:
        # Extra calls may move communities and flows; say so rather than hide it.
        for key in ("communities", "processes"):
            if key in diff:
                diff.remove(key)
                print(f"    {key}: differ (the set-aside calls take part in them)")
    print("    everything else: " + ("identical" if not diff else "DIFFERENT in " + ", ".join(diff)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--corpus", type=Path, help="one directory (default: each language folder of the corpus)")
    parser.add_argument("--threads", default="1,2,4", help="thread counts to compare (default 1,2,4)")
    parser.add_argument("--against", metavar="REV", help="also compare with the engine built from this revision")
    args = parser.parse_args()

    sys.path.insert(0, str(HERE))
    from corpus import ensure_corpus, languages  # noqa: PLC0415

    corpora = [args.corpus] if args.corpus else languages(ensure_corpus())
    counts = [int(t) for t in args.threads.split(",")]
    module_dir = build_revision(args.against) if args.against else None
    for corpus in corpora:
        print(f"== {corpus}")
        doc = compare_threads(corpus, counts)
        if module_dir is not None:
            compare_revision(corpus, doc, module_dir, args.against)
    return 0


if __name__ == "__main__":
    sys.exit(main())
