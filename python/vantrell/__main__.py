"""Command line: ``python -m vantrell PATH [options]``.

Progress and the summary go to stderr; the result document goes to the file
named by -o/--output, or to stdout when -o is "-" or stdout is not a terminal
(on a terminal, without -o, only the summary is shown). The document is
pretty-printed (two-space indent, UTF-8) unless --compact is given.
"""

from __future__ import annotations

import argparse
import errno
import json
import math
import os
import re
import signal
import stat
import sys
import threading
import time
from typing import NoReturn, TextIO

import platformdirs
from _vantrell_native import PyAnalysisConfig, _analyze_with_notes, version

from .commands import SUBCOMMANDS, run_subcommand, whole_number, write_outputs
from .outputs import OutputError, check_outputs, replacing, shown
from .progress import Progress

# The engine's display names, which it matches in any ASCII case; the command
# line hands them on as spelt here. JavaScript names the TypeScript support's
# .js, .jsx, .mjs and .cjs files.
LANGUAGES = ("C", "C++", "C#", "Go", "Java", "JavaScript", "Python", "Rust", "TypeScript", "VB.NET")
STDOUT = "-"
_U64_MAX = 2**64 - 1
COMMUNITY_ALGORITHMS = ("louvain", "leiden")


class _Parser(argparse.ArgumentParser):
    """Usage errors as one line on stderr, exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.exit(2, f"{self.prog}: error: {message} (see --help)\n")


_count = whole_number(0, _U64_MAX)
_threads = whole_number(1, 1024)

# A decimal number in ASCII: float() would also take '٣', '1_0', 'nan' and 'inf'.
_DECIMAL = re.compile(r"-?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?")


def _resolution(text: str) -> float:
    if not _DECIMAL.fullmatch(text):
        raise argparse.ArgumentTypeError(f"not a number above 0: {text!r}")
    value = float(text)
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
    if not names:
        # An empty list would be taken as "no language": an analysis of nothing.
        raise argparse.ArgumentTypeError(f"names no language: {text!r} (known: {', '.join(LANGUAGES)})")
    return names


# The whole-number settings: (setting, metavar, help); the option is --setting-name.
_COUNT_OPTIONS = (
    ("max_processes", "N", "most execution flows to keep"),
    ("max_depth", "N", "most steps of one execution flow"),
    ("max_branching", "N", "callees followed at each step of a flow"),
    ("min_steps", "N", "fewest steps of a kept execution flow"),
    ("max_file_size", "BYTES", "skip larger files"),
    ("max_community_size", "N", "split larger communities"),
)


def default_cache_dir() -> str:
    """The per-user folder of the extraction cache: the platform's cache directory."""
    return os.path.join(platformdirs.user_cache_dir("vantrell", appauthor=False), "extractions")


def add_cache_options(p: argparse.ArgumentParser, defaults: PyAnalysisConfig) -> None:
    cache = p.add_mutually_exclusive_group()
    cache.add_argument("--cache", metavar="DIR", default=None,
                       help="keep each file's extraction in DIR between runs, so that files seen before are not "
                            "parsed again; the document is the same (default: " + shown(default_cache_dir()) + ")")
    cache.add_argument("--no-cache", action="store_true", help="parse every file, and keep nothing (default: the cache is used)")
    p.add_argument("--cache-max-bytes", type=_count, default=defaults.cache_max_bytes, metavar="BYTES",
                   help="the cache's size limit; the least recently used entries are dropped (default: %(default)s)")


def add_analysis_options(p: argparse.ArgumentParser, defaults: PyAnalysisConfig) -> None:
    """The options that shape an analysis, shared by the command line and `vantrell watch`."""
    _analysis_options_rest(p, defaults)


def _parser() -> argparse.ArgumentParser:
    # The engine's own defaults, so that --help cannot drift from them.
    defaults = PyAnalysisConfig()
    p = _Parser(prog="vantrell", description="Analyse a source-code repository.",
                epilog="Also: vantrell watch|report|store|query ... (see vantrell watch --help); "
                       "a directory named like one of these is analysed when written as ./NAME.")
    p.add_argument("path", nargs="?", default=".", help="repository root directory (default: the current directory)")
    add_analysis_options(p, defaults)
    p.add_argument("-o", "--output", metavar="FILE",
                   help="write the JSON document to FILE, or to stdout with '-' (default: stdout when it is not a "
                        "terminal; none on a terminal, where the summary is shown, nor with --html or --db)")
    p.add_argument("--compact", action="store_true", help="compact JSON (default: indented by two spaces)")
    p.add_argument("-q", "--quiet", action="store_true",
                   help="no progress and no summary on stderr (default: both are shown)")
    p.add_argument("--html", metavar="FILE", help="also write the HTML report to FILE (default: none)")
    p.add_argument("--db", metavar="FILE", help="also write the SQLite store to FILE (default: none)")
    p.add_argument("--force", action="store_true",
                   help="let -o, --html and --db write inside the analysed directory (default: refused there)")
    p.add_argument("--version", action="version", version=f"vantrell {version()}")
    return p


def _analysis_options_rest(p: argparse.ArgumentParser, defaults: PyAnalysisConfig) -> None:
    p.add_argument("--exclude", action="append", default=[], metavar="PATTERN",
                   help="also skip every file and directory named PATTERN, at any depth: an exact name, or a glob "
                        "(* ? [...]) matched against names, or, when it holds a '/', against paths from the root, "
                        "where ** spans folders ('*_test.go', 'vendor/**'); repeatable; a pattern that matched "
                        "nothing is named in the summary (default: only the built-in names such as .git and "
                        "node_modules)")
    p.add_argument("--languages", action="append", type=_language_list, metavar="NAMES",
                   help=f"analyse only these languages, a comma list, repeatable, in any case; any of "
                        f"{', '.join(LANGUAGES)} (JavaScript: the .js, .jsx, .mjs and .cjs files that the "
                        "TypeScript support reads) (default: all)")
    p.add_argument("--resolution", type=_resolution, default=defaults.resolution, metavar="F",
                   help="community resolution, above 0; higher gives smaller communities (default: %(default)s)")
    p.add_argument("--communities", choices=COMMUNITY_ALGORITHMS, default=defaults.community_algorithm,
                   help="how communities are found: louvain, or leiden (every community connected, flows "
                        "without repeats) (default: %(default)s)")
    mode = p.add_mutually_exclusive_group()
    mode.add_argument("--precise", dest="precise", action="store_const", const=True, default=True,
                      help="bind calls as the language does (scopes, imports, receiver types), and list the "
                           "call sites that could not be bound (default: on)")
    mode.add_argument("--names", dest="precise", action="store_const", const=False,
                      help="match calls by name instead, as analyze() does by default (default: off)")
    for setting, metavar, text in _COUNT_OPTIONS:
        p.add_argument("--" + setting.replace("_", "-"), type=_count, default=getattr(defaults, setting),
                       metavar=metavar, help=text + " (default: %(default)s)")
    p.add_argument("--threads", type=_threads, metavar="N",
                   help="threads that parse files; 1 = no extra threads (default: VANTRELL_THREADS, else every core)")
    add_cache_options(p, defaults)


def _directory_problem(path: str) -> str | None:
    """Why PATH cannot be analysed, or None. The engine itself would quietly
    analyse an empty tree instead."""
    try:
        st = os.stat(path)
    except OSError as exc:
        if exc.errno == errno.ELOOP:
            return "too many levels of symbolic links (a symlink loop?)"
        if exc.errno in (errno.ENOENT, errno.ENOTDIR):
            return "no such directory"
        return f"cannot reach the directory ({exc.strerror})"
    if not stat.S_ISDIR(st.st_mode):
        return "not a directory"
    try:
        with os.scandir(path) as entries:
            next(entries, None)
    except OSError as exc:
        return f"cannot read the directory ({exc.strerror})"
    if not os.access(path, os.X_OK):
        return "cannot read the directory (no search permission)"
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


class _Stopped(KeyboardInterrupt):
    """SIGTERM or SIGHUP, raised where the signal lands so that temporary files
    are removed on the way out, as they are for Ctrl-C. A KeyboardInterrupt,
    so that the engine ends the analysis for it as it does for Ctrl-C."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


def _stop(signum: int, frame: object) -> None:
    raise _Stopped(signum)


def main(argv: list[str] | None = None) -> int:
    handled = (signal.SIGTERM, signal.SIGHUP)
    previous = {}
    if threading.current_thread() is threading.main_thread():
        for signum in handled:
            # A signal the caller ignores (nohup) stays ignored.
            if signal.getsignal(signum) == signal.SIG_DFL:
                previous[signum] = signal.signal(signum, _stop)
    try:
        return _run(argv)
    except KeyboardInterrupt as exc:
        signum = exc.signum if isinstance(exc, _Stopped) else signal.SIGINT
    finally:
        for restored, handler in previous.items():
            signal.signal(restored, handler)
    # Every temporary file is gone by now. Say so in one line, and end as the
    # signal would have ended the process, so that a shell or a supervisor sees
    # what happened (a shell reports 130 for Ctrl-C).
    what = "interrupted" if signum == signal.SIGINT else f"stopped by {signal.Signals(signum).name}"
    print(f"vantrell: {what}", file=sys.stderr)
    sys.stderr.flush()
    if threading.current_thread() is threading.main_thread():
        signal.signal(signum, signal.SIG_DFL)
        os.kill(os.getpid(), signum)
    return 128 + signum


def _lossy(text: str) -> str:
    """TEXT with undecodable bytes replaced, as the engine reads names."""
    return os.fsencode(text).decode("utf-8", "replace")


def _run(argv: list[str] | None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "watch":
        return _run_watch(argv[1:])
    if argv and argv[0] in SUBCOMMANDS:
        return run_subcommand(argv)
    args = _parser().parse_args(argv)
    if _refused(args):
        return 1
    config = config_from_args(args)

    shown_progress = None if args.quiet else Progress(sys.stderr)
    started = time.monotonic()
    try:
        doc, notes = _analyze_with_notes(args.path, config, shown_progress and shown_progress.phase,
                                         file_progress=shown_progress and shown_progress.files)
    except (RuntimeError, ValueError) as exc:
        print(f"vantrell: analysis failed: {exc}", file=sys.stderr)
        return 1
    elapsed = time.monotonic() - started
    report_cache_problems(notes)

    # A terminal gets the summary: tens of megabytes of JSON are no use there.
    to_stdout = args.output == STDOUT or (args.output is None and not (args.html or args.db)
                                          and not _is_terminal(sys.stdout))
    if args.output and args.output != STDOUT:
        try:
            with replacing(args.output) as temporary, open(temporary, "w", encoding="utf-8") as out:
                _write_document(doc, out, args.compact)
        except OutputError as exc:
            print(f"vantrell: cannot write {exc}", file=sys.stderr)
            return 1
        except OSError as exc:
            print(f"vantrell: cannot write {shown(args.output)}: {exc.strerror or exc}", file=sys.stderr)
            return 1
    elif to_stdout:
        try:
            _write_document(doc, sys.stdout, args.compact)
            sys.stdout.flush()
        except BrokenPipeError:
            # The reader went away (say, `| head`): stop quietly, and keep the
            # interpreter's final flush from failing again.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            return 1
        except OSError as exc:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            print(f"vantrell: cannot write the document to stdout: {exc.strerror or exc}", file=sys.stderr)
            return 1
    if write_outputs(doc, args.html, args.db, args.quiet) != 0:
        return 1

    if not args.quiet:
        print(_summary(doc, elapsed), file=sys.stderr)
        for pattern in notes["unmatched_exclusions"]:
            print(f"--exclude {pattern!r} matched nothing", file=sys.stderr)
        if args.output and args.output != STDOUT:
            print(f"written to {shown(args.output)}", file=sys.stderr)
        elif not to_stdout and not (args.html or args.db):
            print("the document was not written (stdout is a terminal): give -o FILE, or -o - for stdout",
                  file=sys.stderr)
    return 0


def _run_watch(argv: list[str]) -> int:
    defaults = PyAnalysisConfig()
    p = _Parser(prog="vantrell watch",
                description="Analyse a repository, then again each time its files change, replacing the outputs "
                            "after each run and printing one line per run on stderr; Ctrl-C ends it. Files "
                            "unchanged since the last run are taken from the extraction cache.")
    p.add_argument("path", nargs="?", default=".", help="repository root directory (default: the current directory)")
    add_analysis_options(p, defaults)
    p.add_argument("--db", metavar="FILE", help="keep the SQLite store in FILE")
    p.add_argument("--html", metavar="FILE", help="keep the HTML report in FILE")
    p.add_argument("-o", "--output", metavar="FILE", help="keep the JSON document in FILE")
    p.add_argument("--compact", action="store_true", help="compact JSON (default: indented by two spaces)")
    p.add_argument("--force", action="store_true",
                   help="let the outputs be written inside the watched directory (default: refused there)")
    p.add_argument("--debounce", type=whole_number(50, 3_600_000), default=1600, metavar="MS",
                   help="changes that keep coming are gathered for at most this long before a run; a run starts "
                        "sooner once no change came for 0.1 s (default: %(default)s)")
    args = p.parse_args(argv)
    args.quiet = True
    if not (args.db or args.html or args.output):
        p.error("give at least one of --db FILE, --html FILE and -o FILE")
    if args.output == STDOUT:
        p.error("-o needs a file: the document is rewritten after every run")
    if _refused(args):
        return 1
    from .watch import watch  # noqa: PLC0415

    return watch(args.path, config_from_args(args), args.output, args.html, args.db,
                 lambda doc, out: _write_document(doc, out, args.compact), args.debounce)


def _refused(args: argparse.Namespace) -> bool:
    """Sets the thread count, then checks the analysed directory and the
    outputs (before the analysis, which may take minutes, and before anything
    is written); says why on stderr and returns True when either is refused."""
    if args.threads is not None:
        # The engine reads its thread count from the environment at each analysis.
        os.environ["VANTRELL_THREADS"] = str(args.threads)
    problem = _directory_problem(args.path)
    if problem:
        print(f"vantrell: {shown(args.path)}: {problem}", file=sys.stderr)
        return True
    try:
        check_outputs([path for path in (args.output, args.html, args.db) if path and path != STDOUT],
                      tree=args.path, force=args.force)
    except OutputError as exc:
        print(f"vantrell: {exc}", file=sys.stderr)
        return True
    return False


def config_from_args(args: argparse.Namespace) -> PyAnalysisConfig:
    """The engine's settings from the analysis options."""
    languages = None if args.languages is None else [name for names in args.languages for name in names]
    return PyAnalysisConfig(
        exclude_patterns=[_lossy(name) for name in args.exclude if not _is_glob(name)],
        exclude_globs=[_lossy(name) for name in args.exclude if _is_glob(name)],
        output_path=None if args.output in (None, STDOUT) else _lossy(args.output),
        languages=languages,
        resolution=args.resolution,
        max_processes=args.max_processes,
        max_depth=args.max_depth,
        max_branching=args.max_branching,
        min_steps=args.min_steps,
        max_file_size=args.max_file_size,
        max_community_size=args.max_community_size,
        community_algorithm=args.communities,
        precise=args.precise,
        quiet=args.quiet,
        cache_dir=None if args.no_cache else _lossy(args.cache or default_cache_dir()),
        cache_max_bytes=args.cache_max_bytes,
    )


def report_cache_problems(notes: dict) -> None:
    """The cache's problems, each once, on stderr: the run went on without what failed."""
    for line in notes["cache_problems"]:
        print(f"vantrell: {line}", file=sys.stderr)


def _is_glob(pattern: str) -> bool:
    """Whether an --exclude value is a glob rather than a name."""
    return any(c in pattern for c in "*?[")


def _is_terminal(stream: TextIO) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


if __name__ == "__main__":
    sys.exit(main())
