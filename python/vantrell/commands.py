"""The subcommands of the command line and the extra outputs of an analysis.

    vantrell report DOCUMENT [-o FILE]        the HTML report of a saved document
    vantrell store DOCUMENT DATABASE           the document as a SQLite database
    vantrell query DATABASE QUESTION ARGUMENT [--limit N]
                                               callers NAME | callees NAME | flow ID | symbol NAME

A subcommand is recognised only as the very first argument. To analyse a
directory that happens to be called like one, write it as ./report (or put
it after --: vantrell -- report).
"""

from __future__ import annotations

import argparse
import os
import re
import sqlite3
import sys
from pathlib import Path

from .document import DocumentError, load_document
from .outputs import OutputError, check_outputs, identity, shown
from .query import DEFAULT_LIMIT, QUESTIONS, QueryError, answer
from .report import ReportError, write_report
from .store import StoreError, write_store

SUBCOMMANDS = ("report", "store", "query")

# What a failed report, store or query is reported as: one line, exit status 1.
_FAILURES = (OSError, ValueError, KeyError, TypeError, ReportError, StoreError, QueryError, sqlite3.Error)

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
                       help=f"rows shown in each table, 0 for all (default: {DEFAULT_LIMIT}); "
                            "the answer says how many more there are")
    query = sub.add_parser("query", parents=[limit],
                           help="answer a question from a SQLite database written by store or --db")
    query.add_argument("database")
    questions = query.add_subparsers(dest="question", required=True, metavar="QUESTION")
    for name, (argument, _, summary) in QUESTIONS.items():
        questions.add_parser(name, help=summary, parents=[limit]).add_argument("argument", metavar=argument)
    return p


def run_subcommand(argv: list[str]) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.command == "query":
            limit = getattr(args, "limit", DEFAULT_LIMIT)
            text = answer(args.database, args.question, args.argument, limit or None)
            return write_stdout(text + "\n")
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
    except _FAILURES as exc:
        print(f"vantrell {args.command}: {_message(exc)}", file=sys.stderr)
        return 1


def _message(exc: BaseException) -> str:
    if isinstance(exc, OSError) and exc.strerror and exc.filename:
        return f"{shown(exc.filename)}: {exc.strerror}"
    if isinstance(exc, KeyError):
        return f"not a result document: missing {exc}"
    return str(exc).splitlines()[0] if str(exc) else type(exc).__name__
