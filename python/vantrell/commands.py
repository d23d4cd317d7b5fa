"""The subcommands of the command line and the extra outputs of an analysis.

    vantrell report DOCUMENT [-o FILE]        the HTML report of a saved document
    vantrell store DOCUMENT DATABASE           the document as a SQLite database
    vantrell query DATABASE QUESTION ARGUMENT  callers NAME | callees NAME | flow ID | symbol NAME

A subcommand is recognised only as the very first argument. To analyse a
directory that happens to be called like one, write it as ./report (or put
it after --: vantrell -- report).
"""

from __future__ import annotations

import argparse
import json
import sqlite3
import sys
from pathlib import Path

from .query import QUESTIONS, QueryError, answer
from .report import ReportError, write_report
from .store import StoreError, write_store

SUBCOMMANDS = ("report", "store", "query")

# What a failed report, store or query is reported as: one line, exit status 1.
_FAILURES = (OSError, ValueError, KeyError, TypeError, ReportError, StoreError, QueryError, sqlite3.Error)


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
            print(f"{what} written to {target}", file=sys.stderr)
    return 0


def _load(path: str) -> dict:
    try:
        if path == "-":
            return json.load(sys.stdin)
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except json.JSONDecodeError as exc:
        raise ValueError(f"{'stdin' if path == '-' else path} is not a JSON document ({exc})") from None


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
    query = sub.add_parser("query", help="answer a question from a SQLite database written by store or --db")
    query.add_argument("database")
    questions = query.add_subparsers(dest="question", required=True, metavar="QUESTION")
    for name, (argument, _, summary) in QUESTIONS.items():
        questions.add_parser(name, help=summary).add_argument("argument", metavar=argument)
    return p


def run_subcommand(argv: list[str]) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.command == "report":
            output = args.output
            if output is None:
                if args.document == "-":
                    parser.error("report: -o FILE is needed when the document comes from stdin")
                output = str(Path(args.document).with_suffix(".html"))
            return write_outputs(_load(args.document), output, None, False)
        if args.command == "store":
            return write_outputs(_load(args.document), None, args.database, False)
        print(answer(args.database, args.question, args.argument))
    except _FAILURES as exc:
        print(f"vantrell {args.command}: {_message(exc)}", file=sys.stderr)
        return 1
    return 0


def _message(exc: BaseException) -> str:
    if isinstance(exc, OSError) and exc.strerror and exc.filename:
        return f"{exc.filename}: {exc.strerror}"
    if isinstance(exc, KeyError):
        return f"not a result document: missing {exc}"
    return str(exc).splitlines()[0] if str(exc) else type(exc).__name__
