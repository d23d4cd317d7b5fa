"""Command line: ``python -m vantrell PATH [options]``.

Progress and the summary go to stderr; the result document goes to the file
named by -o/--output, or to stdout unless --html or --db names another output.
The document is pretty-printed (two-space indent, UTF-8) unless --compact is
given. The subcommands report, store and query live in commands.py.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import time

from _vantrell_native import PyAnalysisConfig, analyze, version

from .commands import SUBCOMMANDS, run_subcommand, write_outputs


def _split_languages(values: list[str] | None) -> list[str] | None:
    if values is None:
        return None
    names: list[str] = []
    for value in values:
        names.extend(part.strip() for part in value.split(",") if part.strip())
    return names


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="vantrell", description="Analyse a source-code repository.",
        epilog="Also: vantrell report|store|query ... (see vantrell report --help); "
               "a directory named like one of these is analysed when written as ./NAME.")
    p.add_argument("path", nargs="?", default=".", help="repository root (default: the current directory)")
    p.add_argument("--exclude", action="append", default=[], metavar="PATTERN",
                   help="exclude pattern (repeatable)")
    p.add_argument("--languages", action="append", metavar="NAMES",
                   help='languages to analyse, e.g. "Python,C++" (repeatable)')
    p.add_argument("--resolution", type=float, default=1.0, help="community resolution (default 1.0)")
    p.add_argument("--max-processes", type=int, default=75)
    p.add_argument("--max-depth", type=int, default=10)
    p.add_argument("--max-branching", type=int, default=4)
    p.add_argument("--min-steps", type=int, default=2)
    p.add_argument("--max-file-size", type=int, default=1000000, help="bytes (default 1000000)")
    p.add_argument("--max-community-size", type=int, default=50)
    p.add_argument("--threads", type=int, metavar="N",
                   help="threads that parse files (default: VANTRELL_THREADS, else every core; 1 = no extra threads)")
    p.add_argument("-o", "--output", metavar="FILE", help="write the JSON document here instead of stdout")
    p.add_argument("--compact", action="store_true", help="write compact JSON instead of indented JSON")
    p.add_argument("--html", metavar="FILE", help="also write the HTML report here")
    p.add_argument("--db", metavar="FILE", help="also write the document into this SQLite database")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress and no summary on stderr")
    p.add_argument("--version", action="version", version=f"vantrell {version()}")
    return p


def _summary(doc: dict, elapsed: float) -> str:
    stats = doc["stats"]
    lines = [
        "files {files}, folders {folders}, symbols {symbols}, imports {imports}, calls {calls}, "
        "communities {communities}, processes {processes}".format(**stats),
    ]
    languages = stats.get("languages") or {}
    if languages:
        lines.append("languages: " + ", ".join(f"{name} {count}" for name, count in sorted(languages.items())))
    else:
        lines.append("languages: none")
    commit = doc["metadata"].get("commit_hash")
    lines.append(
        f"analysis {doc['metadata']['analysis_duration_ms']:.1f} ms (total {elapsed:.2f} s)"
        + (f", commit {commit}" if commit else "")
    )
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] in SUBCOMMANDS:
        return run_subcommand(argv)
    args = _parser().parse_args(argv)
    if args.threads is not None:
        if args.threads < 1:
            _parser().error("--threads must be 1 or more")
        # The engine reads its thread count from the environment at each analysis.
        os.environ["VANTRELL_THREADS"] = str(args.threads)
    try:
        config = PyAnalysisConfig(
            exclude_patterns=args.exclude,
            output_path=args.output,
            languages=_split_languages(args.languages),
            resolution=args.resolution,
            max_processes=args.max_processes,
            max_depth=args.max_depth,
            max_branching=args.max_branching,
            min_steps=args.min_steps,
            max_file_size=args.max_file_size,
            max_community_size=args.max_community_size,
            quiet=args.quiet,
        )
    except (TypeError, OverflowError) as exc:
        _parser().error(str(exc))

    def progress(key: str, message: str) -> None:
        print(f"[{key}] {message}", file=sys.stderr, flush=True)

    started = time.monotonic()
    try:
        doc = analyze(args.path, config, None if args.quiet else progress)
    except (RuntimeError, ValueError) as exc:
        print(f"vantrell: analysis failed: {exc}", file=sys.stderr)
        return 1
    elapsed = time.monotonic() - started

    if args.compact:
        text = json.dumps(doc, ensure_ascii=False, separators=(",", ":"))
    else:
        text = json.dumps(doc, ensure_ascii=False, indent=2)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as out:
            out.write(text)
            out.write("\n")
    elif not (args.html or args.db):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    if write_outputs(doc, args.html, args.db, args.quiet) != 0:
        return 1

    if not args.quiet:
        print(_summary(doc, elapsed), file=sys.stderr)
        if args.output:
            print(f"written to {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
