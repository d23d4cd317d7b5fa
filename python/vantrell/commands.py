"""The subcommands of the command line and the extra outputs of an analysis.

    vantrell report DOCUMENT [-o FILE]        the HTML report of a saved document
    vantrell store DOCUMENT DATABASE           the document as a SQLite database
    vantrell query DATABASE QUESTION ARGUMENT... [--limit N] [--depth N] [--min-tier T] [--json]
                                               callers NAME | callees NAME | flow ID | symbol NAME |
                                               path FROM TO | search TEXT | outline FILE | community NAME
    vantrell impact DATABASE [--since REV | FILE...] [--symbol NAME]... [--depth N] [--json]
                                               what calls what changed, and the flows it is part of
    vantrell mcp [PATH | --db FILE]            the graph served over stdio (Model Context Protocol)

Exit status: 0 answered, 1 failed (an unusable database, a file that cannot be
written), 2 a usage error, 3 the question names something the store does not
hold (or a name several symbols share).

A subcommand is recognised only as the very first argument. To analyse a
directory that happens to be called like one, write it as ./report (or put
it after --: vantrell -- report).
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sqlite3
import sys
from pathlib import Path

from .document import DocumentError, load_document
from .outputs import OutputError, check_outputs, identity, shown
from .graph import MAX_LIMIT, Graph, GraphError, StoreUnusable
from .query import _printable, DEFAULT_LIMIT, GRAPH_QUESTIONS, QUESTIONS, QueryError, answer, ask, render
from .report import ReportError, write_report
from .store import StoreError, write_store

SUBCOMMANDS = ("report", "store", "query", "impact", "mcp")

# What a failed report, store or query is reported as: one line, exit status 1.
_FAILURES = (OSError, ValueError, KeyError, TypeError, ReportError, StoreError, StoreUnusable, sqlite3.Error)
# A question about something the store does not hold.
NOT_FOUND = 3

INT64_MAX = 2**63 - 1


def whole_number(low: int, high: int):
    """An argparse type: a whole number from LOW to HIGH, in ASCII digits only.

    int() would also take '٣', '1_000' and ' 7 ', which a user never means as a count."""

    def parse(text: str) -> int:
        if not re.fullmatch(r"-?[0-9]+", text):
            raise argparse.ArgumentTypeError(f"not a whole number from {low} to {high}: {text!r}")
        value = int(text)
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"must be from {low} to {high}, not {text}")
        return value

    return parse


def write_outputs(doc: dict, html: str | None, database: str | None, quiet: bool) -> int:
    """Writes the --html and --db outputs of an analysis; returns the exit status."""
    for target, write, what in ((html, write_report, "report"), (database, write_store, "store")):
        if not target:
            continue
        try:
            write(doc, target)
        except _FAILURES as exc:
            print(f"vantrell: writing the {what} failed: {_message(exc)}", file=sys.stderr)
            return 1
        if not quiet:
            print(f"{what} written to {shown(target)}", file=sys.stderr)
    return 0


def write_stdout(text: str) -> int:
    """Writes TEXT to stdout; returns the exit status. A reader that went away
    (`| head`) is not a failure; a stdout that cannot take the text is."""
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except BrokenPipeError:
        _silence_stdout()
        return 0
    except OSError as exc:
        _silence_stdout()
        print(f"vantrell: cannot write to stdout: {exc.strerror or exc}", file=sys.stderr)
        return 1
    return 0


def _silence_stdout() -> None:
    # Keeps the interpreter's last flush of what is still buffered from failing again.
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="vantrell", description="Look at and query a saved result document.")
    sub = p.add_subparsers(dest="command", required=True)
    report = sub.add_parser("report", help="write the HTML report of a result document")
    report.add_argument("document", help="result document (JSON), or - for stdin")
    report.add_argument("-o", "--output", metavar="FILE",
                        help="HTML file to write (default: the document's name with .html)")
    store = sub.add_parser("store", help="write a result document into a SQLite database")
    store.add_argument("document", help="result document (JSON), or - for stdin")
    store.add_argument("database", help="SQLite file to write (replaced if it exists)")
    # Taken before or after the question; SUPPRESS keeps the question's parser
    # from overwriting a value given before it with its default.
    limit = argparse.ArgumentParser(add_help=False)
    limit.add_argument("--limit", type=whole_number(0, INT64_MAX), metavar="N", default=argparse.SUPPRESS,
                       help=f"rows shown in each table, 0 for all (default: {DEFAULT_LIMIT} for the tables of callers, "
                            "callees, flow and symbol; the MCP tool's own for the other questions, --depth, "
                            "--min-tier and --json); the answer says how many more there are")
    graph = argparse.ArgumentParser(add_help=False)
    graph.add_argument("--json", action="store_true", default=argparse.SUPPRESS,
                       help="print the answer as one JSON document, in the shape the MCP tools return")
    graph.add_argument("--depth", type=whole_number(1, 50), metavar="N", default=argparse.SUPPRESS,
                       help="callers, callees: follow calls N steps away (default: 1); path: most calls on a "
                            "path (default: 6); impact: callers up to N steps away (default: 3)")
    graph.add_argument("--min-tier", choices=("A", "B", "C"), default=argparse.SUPPRESS,
                       help="follow only calls of this tier or surer (A is the surest; default: C, all)")
    query = sub.add_parser("query", parents=[limit, graph],
                           help="answer a question from a SQLite database written by store or --db")
    query.add_argument("database")
    questions = query.add_subparsers(dest="question", required=True, metavar="QUESTION")
    for name, (argument, _, summary) in QUESTIONS.items():
        questions.add_parser(name, help=summary, parents=[limit, graph]).add_argument("arguments", nargs=1,
                                                                                      metavar=argument)
    for name, (arguments, summary) in GRAPH_QUESTIONS.items():
        question = questions.add_parser(name, help=summary, parents=[limit, graph])
        for argument in arguments:
            question.add_argument("arguments", nargs=1, action="extend", metavar=argument)
    impact = sub.add_parser("impact", parents=[limit, graph],
                            help="what a change reaches: the changed symbols, what calls them, their flows and "
                                 "communities")
    impact.add_argument("database")
    impact.add_argument("files", nargs="*", metavar="FILE", help="files that changed, relative to the repository")
    impact.add_argument("--since", metavar="REV",
                        help="the changes git shows for REV: a range (HEAD~3..HEAD), or one revision against the "
                             "working tree (HEAD: what is not committed yet)")
    impact.add_argument("--symbol", action="append", default=[], metavar="NAME", help="a symbol that changed "
                                                                                       "(repeatable)")
    impact.add_argument("--root", metavar="DIR", help="the repository's root, for git (default: the analysed "
                                                      "directory recorded in the store)")
    return p


def _graph_question(args: argparse.Namespace) -> int:
    """query and impact through graph.Graph: text tables, or one JSON document with --json."""
    as_json = getattr(args, "json", False)
    depth, min_tier = getattr(args, "depth", None), getattr(args, "min_tier", None)
    limit = getattr(args, "limit", None)
    limit = MAX_LIMIT if limit == 0 else None if limit is None else min(limit, MAX_LIMIT)
    graph = Graph(args.database, root=getattr(args, "root", None))
    try:
        if args.command == "impact":
            if args.since and args.files:
                raise GraphError("invalid", "give --since REV or FILE..., not both")
            question = "impact"
            result = graph.impact(symbols=args.symbol, files=args.files, since=args.since, depth=depth,
                                  min_tier=min_tier, limit=limit)
        else:
            question = args.question
            result = ask(graph, question, args.arguments, depth, min_tier, limit)
    except GraphError as exc:
        if as_json:
            write_stdout(json.dumps(exc.as_dict(), ensure_ascii=False) + "\n")
        print(f"vantrell {args.command}: {_printable(exc.text())}", file=sys.stderr)
        return 2 if exc.kind == "invalid" else NOT_FOUND
    finally:
        graph.close()
    if as_json:
        return write_stdout(json.dumps(result, ensure_ascii=False, indent=2) + "\n")
    return write_stdout(render(question, result) + "\n")


def _legacy(args: argparse.Namespace) -> bool:
    """Whether a query is answered by the tables of query.answer (one table per symbol a name names)."""
    return (args.command == "query" and args.question in QUESTIONS and not getattr(args, "json", False)
            and getattr(args, "depth", 1) == 1 and not hasattr(args, "min_tier"))


def run_subcommand(argv: list[str]) -> int:
    if argv[0] == "mcp":
        from .mcp_server import main as serve

        return serve(argv[1:])
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.command == "query" and _legacy(args):
            limit = getattr(args, "limit", DEFAULT_LIMIT)
            text = answer(args.database, args.question, args.arguments[0], limit or None)
            return write_stdout(text + "\n")
        if args.command in ("query", "impact"):
            walks = args.command == "impact" or args.question in ("callers", "callees", "path")
            for option in ("depth", "min_tier"):
                if hasattr(args, option) and not walks:
                    parser.error(f"--{option.replace('_', '-')} applies to callers, callees, path and impact, "
                                 f"not to {args.question}")
            return _graph_question(args)
        source = 0 if args.document == "-" else args.document  # stdin is compared by what it is
        if args.command == "report":
            output = args.output
            if output is None:
                if args.document == "-":
                    parser.error("report: -o FILE is needed when the document comes from stdin")
                output = str(Path(args.document).with_suffix(".html"))
                if identity(output) is not None and identity(output) == identity(source):
                    raise OutputError(output, "the report would replace the document itself; name it with -o FILE")
            write, target, what = write_report, output, "report"
        else:
            write, target, what = write_store, args.database, "store"
        # Before the document is read: a large one takes a while.
        check_outputs([target], inputs=[source])
        doc = load_document(args.document)
        try:
            write(doc, target)
        except DocumentError as exc:
            raise DocumentError(f"{'stdin' if source == 0 else shown(args.document)} is {exc}") from None
        print(f"{what} written to {shown(target)}", file=sys.stderr)
        return 0
    except QueryError as exc:
        print(f"vantrell {args.command}: {_message(exc)}", file=sys.stderr)
        return NOT_FOUND
    except _FAILURES as exc:
        print(f"vantrell {args.command}: {_message(exc)}", file=sys.stderr)
        return 1


def _message(exc: BaseException) -> str:
    if isinstance(exc, OSError) and exc.strerror and exc.filename:
        return f"{shown(exc.filename)}: {exc.strerror}"
    if isinstance(exc, KeyError):
        return f"not a result document: missing {exc}"
    return str(exc).splitlines()[0] if str(exc) else type(exc).__name__
