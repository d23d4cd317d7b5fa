"""Command line: ``python -m vantrell PATH [options]``.

Progress and the summary go to stderr; the result document goes to the file
named by -o/--output, or to stdout. The document is pretty-printed (two-space
indent, UTF-8) unless --compact is given.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
import time
from typing import NoReturn, TextIO

from _vantrell_native import PyAnalysisConfig, analyze, version

from .commands import SUBCOMMANDS, run_subcommand, write_outputs
from .progress import Progress

# The engine's display names. The structure phase matches them in any case but
# call resolution only as spelt here, so the command line spells them this way.
LANGUAGES = ("C", "C++", "C#", "Go", "Java", "Python", "Rust", "TypeScript", "VB.NET")
_U64_MAX = 2**64 - 1
COMMUNITY_ALGORITHMS = ("louvain", "leiden")


class _Parser(argparse.ArgumentParser):
    """Usage errors as one line on stderr, exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message} (see --help)\n")


def _count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if not 0 <= value <= _U64_MAX:
        raise argparse.ArgumentTypeError(f"must be from 0 to {_U64_MAX}, not {text}")
    return value


def _resolution(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be a number above 0, not {text}")
    return value


def _language_list(text: str) -> list[str]:
    known = {name.lower(): name for name in LANGUAGES}
    names: list[str] = []
    for part in (part.strip() for part in text.split(",")):
        if not part:
            continue
        if part.lower() not in known:
            raise argparse.ArgumentTypeError(f"unknown language {part!r} (known: {', '.join(LANGUAGES)})")
        names.append(known[part.lower()])
    return names


def _threads(text: str) -> int:
    value = _count(text)
    if not 1 <= value <= 1024:
        raise argparse.ArgumentTypeError(f"must be from 1 to 1024, not {text}")
    return value


# The whole-number settings: (setting, metavar, help); the option is --setting-name.
_COUNT_OPTIONS = (
    ("max_processes", "N", "most execution flows to keep"),
    ("max_depth", "N", "most steps of one execution flow"),
    ("max_branching", "N", "callees followed at each step of a flow"),
    ("min_steps", "N", "fewest steps of a kept execution flow"),
    ("max_file_size", "BYTES", "skip larger files"),
    ("max_community_size", "N", "split larger communities"),
)


def _parser() -> argparse.ArgumentParser:
    # The engine's own defaults, so that --help cannot drift from them.
    defaults = PyAnalysisConfig()
    p = _Parser(prog="vantrell", description="Analyse a source-code repository.",
                epilog="Also: vantrell report|store|query ... (see vantrell report --help); "
                       "a directory named like one of these is analysed when written as ./NAME.")
    p.add_argument("path", nargs="?", default=".", help="repository root directory (default: the current directory)")
    p.add_argument("--exclude", action="append", default=[], metavar="NAME",
                   help="also skip every file and directory named exactly NAME, at any depth; repeatable "
                        "(default: only the built-in names such as .git and node_modules)")
    p.add_argument("--languages", action="append", type=_language_list, metavar="NAMES",
                   help=f"analyse only these languages, a comma list, repeatable; any of {', '.join(LANGUAGES)} "
                        "(default: all)")
    p.add_argument("--resolution", type=_resolution, default=defaults.resolution, metavar="F",
                   help="community resolution, above 0; higher gives smaller communities (default: %(default)s)")
    p.add_argument("--communities", choices=COMMUNITY_ALGORITHMS, default=defaults.community_algorithm,
                   help="how communities are found: louvain, or leiden (every community connected, flows "
                        "without repeats) (default: %(default)s)")
    for setting, metavar, text in _COUNT_OPTIONS:
        p.add_argument("--" + setting.replace("_", "-"), type=_count, default=getattr(defaults, setting),
                       metavar=metavar, help=text + " (default: %(default)s)")
    p.add_argument("--threads", type=_threads, metavar="N",
                   help="threads that parse files; 1 = no extra threads (default: VANTRELL_THREADS, else every core)")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="write the JSON document to FILE (default: stdout, none with --html or --db)")
    p.add_argument("--compact", action="store_true", help="compact JSON (default: indented by two spaces)")
    p.add_argument("-q", "--quiet", action="store_true",
                   help="no progress and no summary on stderr (default: both are shown)")
    p.add_argument("--html", metavar="FILE", help="also write the HTML report to FILE (default: none)")
    p.add_argument("--db", metavar="FILE", help="also write the SQLite store to FILE (default: none)")
    p.add_argument("--version", action="version", version=f"vantrell {version()}")
    return p


def _directory_problem(path: str) -> str | None:
    """Why PATH cannot be analysed, or None. The engine itself would quietly
    analyse an empty tree instead."""
    if not os.path.exists(path):
        return "no such directory"
    if not os.path.isdir(path):
        return "not a directory"
    try:
        with os.scandir(path) as entries:
            next(entries, None)
    except OSError as exc:
        return f"cannot read the directory ({exc.strerror})"
    if not os.access(path, os.X_OK):
        return "cannot read the directory (no search permission)"
    return None


def _output_problem(path: str | None) -> str | None:
    """Why the document could not be written to PATH, found before a long analysis."""
    if path is None:
        return None
    if os.path.isdir(path):
        return "is a directory"
    if not os.path.isdir(os.path.dirname(path) or "."):
        return "no such directory for the output file"
    return None


def _write_document(doc: dict, out: TextIO, compact: bool) -> None:
    # The text goes out piece by piece, so the whole document never exists as
    # one string beside the dict.
    if compact:
        _write_compact(doc, out)
    else:
        json.dump(doc, out, ensure_ascii=False, indent=2)
    out.write("\n")


# json.dump would stream through the pure-Python encoder; encoding one list item
# at a time keeps the C encoder and still holds only a small piece of text.
_encode_compact = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode


def _write_compact(value: object, out: TextIO) -> None:
    if isinstance(value, dict):
        out.write("{")
        for i, (key, item) in enumerate(value.items()):
            out.write("," if i else "")
            out.write(_encode_compact(key) + ":")
            _write_compact(item, out)
        out.write("}")
    elif isinstance(value, list):
        out.write("[")
        for i, item in enumerate(value):
            out.write("," if i else "")
            out.write(_encode_compact(item))
        out.write("]")
    else:
        out.write(_encode_compact(value))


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
        # The engine reads its thread count from the environment at each analysis.
        os.environ["VANTRELL_THREADS"] = str(args.threads)
    for path, problem in ((args.path, _directory_problem(args.path)), (args.output, _output_problem(args.output))):
        if problem:
            print(f"vantrell: {path}: {problem}", file=sys.stderr)
            return 1
    languages = None if args.languages is None else [name for names in args.languages for name in names]
    config = PyAnalysisConfig(
        exclude_patterns=args.exclude,
        output_path=args.output,
        languages=languages,
        resolution=args.resolution,
        max_processes=args.max_processes,
        max_depth=args.max_depth,
        max_branching=args.max_branching,
        min_steps=args.min_steps,
        max_file_size=args.max_file_size,
        max_community_size=args.max_community_size,
        community_algorithm=args.communities,
        quiet=args.quiet,
    )

    shown = None if args.quiet else Progress(sys.stderr)
    started = time.monotonic()
    try:
        doc = analyze(args.path, config, shown and shown.phase, file_progress=shown and shown.files)
    except (RuntimeError, ValueError) as exc:
        print(f"vantrell: analysis failed: {exc}", file=sys.stderr)
        return 1
    elapsed = time.monotonic() - started

    if args.output:
        try:
            with open(args.output, "w", encoding="utf-8") as out:
                _write_document(doc, out, args.compact)
        except OSError as exc:
            print(f"vantrell: cannot write {args.output}: {exc.strerror or exc}", file=sys.stderr)
            return 1
    elif not (args.html or args.db):
        try:
            _write_document(doc, sys.stdout, args.compact)
            sys.stdout.flush()
        except BrokenPipeError:
            # The reader went away (say, `| head`): stop quietly, and keep the
            # interpreter's final flush from failing again.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            return 1
    if write_outputs(doc, args.html, args.db, args.quiet) != 0:
        return 1

    if not args.quiet:
        print(_summary(doc, elapsed), file=sys.stderr)
        if args.output:
            print(f"written to {args.output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
