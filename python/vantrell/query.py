"""Everyday questions answered from a store: who calls a symbol, what it calls,
the steps of a flow, and what is known about a symbol. Each answer is a table.

A NAME is looked up as a symbol id first ('pkg/mod.py:Service.run'), then as a
plain name ('run'), then as parent and name ('Service.run'); a name that several
symbols share answers for each of them.
"""

from __future__ import annotations

import sqlite3
from typing import Callable, Sequence

from .store import connect_readonly

_SYMBOL_COLUMNS = "pos, id, name, type, file, line, visibility, exported, parent, language"


class QueryError(LookupError):
    """The question names something the store does not hold."""


def _printable(value: object) -> str:
    # Names come from the analysed repository: never let them drive the terminal.
    text = "" if value is None else str(value)
    return "".join(ch if ch.isprintable() else ch.encode("unicode_escape").decode("ascii") for ch in text)


def table(headers: Sequence[str], rows: Sequence[Sequence[object]]) -> str:
    """Rows under their headers, in columns as wide as their widest cell."""
    cells = [[_printable(h) for h in headers]] + [[_printable(v) for v in row] for row in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(headers))]
    lines = ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip() for row in cells]
    lines.insert(1, "  ".join("-" * width for width in widths))
    return "\n".join(lines)


def _confidence(value: float | None) -> str:
    return "-" if value is None else f"{value:.2f}"


def find_symbols(con: sqlite3.Connection, name: str) -> list[sqlite3.Row]:
    for where in ("id = ?", "name = ?", "parent || '.' || name = ?"):
        rows = con.execute(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE {where} ORDER BY pos", (name,)).fetchall()
        if rows:
            return rows
    raise QueryError(f"no symbol named {name!r}")


def _heading(title: str, symbol: sqlite3.Row) -> str:
    return _printable(f"{title} {symbol['id']}  ({symbol['type']}, {symbol['file']}:{symbol['line']})")


def _call_tables(con: sqlite3.Connection, name: str, title: str, query: str, headers: Sequence[str]) -> str:
    # Each query ends with the confidence and the reason.
    out = []
    for symbol in find_symbols(con, name):
        rows = con.execute(query, (symbol["pos"],)).fetchall()
        out.append(_heading(title, symbol))
        out.append(table(headers, [(*r[:-2], _confidence(r[-2]), r[-1]) for r in rows]) if rows else "(none)")
    return "\n\n".join(out)


def callers(con: sqlite3.Connection, name: str) -> str:
    return _call_tables(
        con, name, "callers of",
        "SELECT s.id, s.file || ':' || c.line, c.tier, c.confidence, c.reason FROM calls c "
        "JOIN symbols s ON s.pos = c.caller WHERE c.callee = ? ORDER BY s.file, c.line, c.pos",
        ("caller", "called at", "tier", "confidence", "reason"))


def callees(con: sqlite3.Connection, name: str) -> str:
    return _call_tables(
        con, name, "callees of",
        "SELECT s.id, c.line, s.file || ':' || s.line, c.tier, c.confidence, c.reason FROM calls c "
        "JOIN symbols s ON s.pos = c.callee WHERE c.caller = ? ORDER BY c.line, c.pos",
        ("callee", "call line", "defined at", "tier", "confidence", "reason"))


def flow(con: sqlite3.Connection, process_id: str) -> str:
    process = con.execute("SELECT pos, id, type, total_confidence FROM processes WHERE id = ?",
                          (process_id,)).fetchone()
    if process is None and process_id.isdigit():
        process = con.execute("SELECT pos, id, type, total_confidence FROM processes WHERE id = ?",
                              (f"process_{process_id}",)).fetchone()
    if process is None:
        count = con.execute("SELECT count(*) FROM processes").fetchone()[0]
        raise QueryError(f"no flow {process_id!r} (the store holds {count}, process_0 to process_{count - 1})"
                         if count else f"no flow {process_id!r} (the store holds none)")
    steps = con.execute(
        "SELECT p.step, s.id, s.type, s.file || ':' || s.line FROM process_steps p "
        "JOIN symbols s ON s.pos = p.symbol WHERE p.process = ? ORDER BY p.step", (process["pos"],)).fetchall()
    head = _printable(f"{process['id']}  ({process['type']}, {len(steps)} steps, "
                      f"total confidence {_confidence(process['total_confidence'])})")
    return head + "\n" + table(("step", "symbol", "type", "at"), steps)


def symbol(con: sqlite3.Connection, name: str) -> str:
    out = []
    for s in find_symbols(con, name):
        pos = s["pos"]
        community = con.execute(
            "SELECT c.id, c.label FROM community_members m JOIN communities c ON c.pos = m.community "
            "WHERE m.symbol = ? ORDER BY c.pos LIMIT 1", (pos,)).fetchone()
        flows = [r[0] for r in con.execute(
            "SELECT DISTINCT p.id FROM process_steps t JOIN processes p ON p.pos = t.process "
            "WHERE t.symbol = ? ORDER BY p.pos", (pos,))]
        n_callers = con.execute("SELECT count(*) FROM calls WHERE callee = ?", (pos,)).fetchone()[0]
        n_callees = con.execute("SELECT count(*) FROM calls WHERE caller = ?", (pos,)).fetchone()[0]
        shown_flows = ", ".join(flows[:10]) + (f" and {len(flows) - 10} more" if len(flows) > 10 else "")
        rows = [
            ("id", s["id"]), ("name", s["name"]), ("type", s["type"]), ("at", f"{s['file']}:{s['line']}"),
            ("parent", s["parent"] or "-"), ("language", s["language"] or "-"), ("visibility", s["visibility"]),
            ("exported", "yes" if s["exported"] else "no"),
            ("community", f"{community[0]}  {community[1]}" if community else "-"),
            ("callers", n_callers), ("callees", n_callees), ("flows", shown_flows or "-"),
        ]
        out.append(table(("field", "value"), rows))
    return "\n\n".join(out)


QUESTIONS: dict[str, tuple[str, Callable[[sqlite3.Connection, str], str], str]] = {
    "callers": ("NAME", callers, "the symbols that call NAME, with tier and confidence"),
    "callees": ("NAME", callees, "the symbols that NAME calls, with tier and confidence"),
    "flow": ("ID", flow, "the steps of an execution flow, entry point first (ID like process_0, or 0)"),
    "symbol": ("NAME", symbol, "where NAME is defined, its community, its flows and its call counts"),
}


def answer(database: str, question: str, argument: str) -> str:
    con = connect_readonly(database)
    con.row_factory = sqlite3.Row
    try:
        return QUESTIONS[question][1](con, argument)
    finally:
        con.close()
