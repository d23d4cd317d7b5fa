"""Everyday questions answered from a store: who calls a symbol, what it calls,
the steps of a flow, and what is known about a symbol. Each answer is a table.

A NAME is looked up as a symbol id first ('pkg/mod.py:Service.run'), then as a
plain name ('run'), then as parent and name ('Service.run'); a name that several
symbols share answers for each of them.
"""

from __future__ import annotations

import os
import sqlite3
from typing import Callable, Sequence

from .store import connect_readonly, damaged

_SYMBOL_COLUMNS = "pos, id, name, type, file, line, visibility, exported, parent, language"


class QueryError(LookupError):
    """The question names something the store does not hold."""


def _printable(value: object) -> str:
    """VALUE as text that cannot drive the terminal or hide what it holds.

    Names come from the analysed repository. A character that is not printable
    (controls, line and paragraph separators, bidirectional controls, other
    invisible format characters) is written as its escape (\\x1b, \\u2028,
    \\u202e); a backslash is doubled where it would otherwise read as the start
    of such an escape, so a name spelt with a real backslash-u never looks like
    one holding the character itself. Other backslashes stay single: file
    names with backslashes read as they are.
    """
    text = "" if value is None else str(value)
    if text.isprintable() and "\\" not in text:
        return text
    out = []
    for i, ch in enumerate(text):
        if ch == "\\":
            after = text[i + 1:i + 2]
            out.append("\\\\" if after and (after in "\\xuU" or not after.isprintable()) else ch)
        elif ch.isprintable():
            out.append(ch)
        else:
            out.append(_escape(ch))
    return "".join(out)


def _quoted(text: str) -> str:
    return f"'{_printable(text)}'"


def _escape(ch: str) -> str:
    # Only \x, \u and \U: a tab as \x09 rather than \t keeps backslash-t in a
    # file name from needing a second backslash.
    code = ord(ch)
    return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}" if code < 0x10000 else f"\\U{code:08x}"


def table(headers: Sequence[str], rows: Sequence[Sequence[object]]) -> str:
    """Rows under their headers, in columns as wide as their widest cell."""
    cells = [[_printable(h) for h in headers]] + [[_printable(v) for v in row] for row in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(headers))]
    lines = ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip() for row in cells]
    lines.insert(1, "  ".join("-" * width for width in widths))
    return "\n".join(lines)


def _confidence(value: float | None) -> str:
    return "-" if value is None else f"{value:.2f}"


# Rows shown in each table of an answer unless --limit says otherwise: a
# symbol with a million callers must not print a million lines.
DEFAULT_LIMIT = 100


def _limited(con: sqlite3.Connection, query: str, params: tuple, limit: int | None,
             count: str, count_params: tuple) -> tuple[list[sqlite3.Row], int]:
    """The first LIMIT rows of QUERY (all when LIMIT is None) and how many more there are."""
    # One row past the limit tells whether there are more; SQLite's LIMIT is a 64-bit integer.
    fetch = -1 if limit is None or limit >= 2**62 else limit + 1
    rows = con.execute(f"{query} LIMIT ?", (*params, fetch)).fetchall()
    if limit is None or len(rows) <= limit:
        return rows, 0
    return rows[:limit], con.execute(count, count_params).fetchone()[0] - limit


def _more(more: int, what: str) -> str:
    return f"\n\n... and {more} more {what} (--limit N shows N, --limit 0 all)" if more else ""


def find_symbols(con: sqlite3.Connection, name: str, limit: int | None = None) -> tuple[list[sqlite3.Row], int]:
    """The symbols NAME names, in document order, at most LIMIT, and how many more there are."""
    for where in ("id = ?", "name = ?", "parent || '.' || name = ?"):
        rows, more = _limited(con, f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE {where} ORDER BY pos", (name,),
                              limit, f"SELECT count(*) FROM symbols WHERE {where}", (name,))
        if rows:
            return rows, more
    raise QueryError(f"no symbol named {_quoted(name)}")


def _heading(title: str, symbol: sqlite3.Row) -> str:
    return _printable(f"{title} {symbol['id']}  ({symbol['type']}, {symbol['file']}:{symbol['line']})")


def _call_tables(con: sqlite3.Connection, name: str, limit: int | None, title: str, query: str, count: str,
                 headers: Sequence[str]) -> str:
    # Each query ends with the confidence and the reason.
    out = []
    symbols, more_symbols = find_symbols(con, name, limit)
    for symbol in symbols:
        rows, more = _limited(con, query, (symbol["pos"],), limit, count, (symbol["pos"],))
        out.append(_heading(title, symbol))
        out.append(table(headers, [(*r[:-2], _confidence(r[-2]), r[-1]) for r in rows]) + _more(more, "calls")
                   if rows else "(none)")
    return "\n\n".join(out) + _more(more_symbols, f"symbols named {_quoted(name)}")


def callers(con: sqlite3.Connection, name: str, limit: int | None = DEFAULT_LIMIT) -> str:
    return _call_tables(
        con, name, limit, "callers of",
        "SELECT s.id, s.file || ':' || c.line, c.tier, c.confidence, c.reason FROM calls c "
        "JOIN symbols s ON s.pos = c.caller WHERE c.callee = ? ORDER BY s.file, c.line, c.pos",
        "SELECT count(*) FROM calls WHERE callee = ?",
        ("caller", "called at", "tier", "confidence", "reason"))


def callees(con: sqlite3.Connection, name: str, limit: int | None = DEFAULT_LIMIT) -> str:
    return _call_tables(
        con, name, limit, "callees of",
        "SELECT s.id, c.line, s.file || ':' || s.line, c.tier, c.confidence, c.reason FROM calls c "
        "JOIN symbols s ON s.pos = c.callee WHERE c.caller = ? ORDER BY c.line, c.pos",
        "SELECT count(*) FROM calls WHERE caller = ?",
        ("callee", "call line", "defined at", "tier", "confidence", "reason"))


def flow(con: sqlite3.Connection, process_id: str, limit: int | None = DEFAULT_LIMIT) -> str:
    process = con.execute("SELECT pos, id, type, total_confidence FROM processes WHERE id = ?",
                          (process_id,)).fetchone()
    if process is None and process_id.isascii() and process_id.isdigit():
        process = con.execute("SELECT pos, id, type, total_confidence FROM processes WHERE id = ?",
                              (f"process_{process_id}",)).fetchone()
    if process is None:
        count = con.execute("SELECT count(*) FROM processes").fetchone()[0]
        shown = _quoted(process_id)
        raise QueryError(f"no flow {shown} (the store holds {count}, process_0 to process_{count - 1})"
                         if count else f"no flow {shown} (the store holds none)")
    steps, more = _limited(
        con, "SELECT p.step, s.id, s.type, s.file || ':' || s.line FROM process_steps p "
        "JOIN symbols s ON s.pos = p.symbol WHERE p.process = ? ORDER BY p.step", (process["pos"],), limit,
        "SELECT count(*) FROM process_steps WHERE process = ?", (process["pos"],))
    head = _printable(f"{process['id']}  ({process['type']}, {len(steps) + more} steps, "
                      f"total confidence {_confidence(process['total_confidence'])})")
    return head + "\n" + table(("step", "symbol", "type", "at"), steps) + _more(more, "steps")


def symbol(con: sqlite3.Connection, name: str, limit: int | None = DEFAULT_LIMIT) -> str:
    out = []
    symbols, more_symbols = find_symbols(con, name, limit)
    for s in symbols:
        pos = s["pos"]
        community = con.execute(
            "SELECT c.id, c.label FROM community_members m JOIN communities c ON c.pos = m.community "
            "WHERE m.symbol = ? ORDER BY c.pos LIMIT 1", (pos,)).fetchone()
        flows, more_flows = _limited(
            con, "SELECT DISTINCT p.id FROM process_steps t JOIN processes p ON p.pos = t.process "
            "WHERE t.symbol = ? ORDER BY p.pos", (pos,), 10,
            "SELECT count(DISTINCT process) FROM process_steps WHERE symbol = ?", (pos,))
        n_callers = con.execute("SELECT count(*) FROM calls WHERE callee = ?", (pos,)).fetchone()[0]
        n_callees = con.execute("SELECT count(*) FROM calls WHERE caller = ?", (pos,)).fetchone()[0]
        shown_flows = ", ".join(r[0] for r in flows) + (f" and {more_flows} more" if more_flows else "")
        rows = [
            ("id", s["id"]), ("name", s["name"]), ("type", s["type"]), ("at", f"{s['file']}:{s['line']}"),
            ("parent", s["parent"] or "-"), ("language", s["language"] or "-"), ("visibility", s["visibility"]),
            ("exported", "yes" if s["exported"] else "no"),
            ("community", f"{community[0]}  {community[1]}" if community else "-"),
            ("callers", n_callers), ("callees", n_callees), ("flows", shown_flows or "-"),
        ]
        out.append(table(("field", "value"), rows))
    return "\n\n".join(out) + _more(more_symbols, f"symbols named {_quoted(name)}")


QUESTIONS: dict[str, tuple[str, Callable[[sqlite3.Connection, str, int | None], str], str]] = {
    "callers": ("NAME", callers, "the symbols that call NAME, with tier and confidence"),
    "callees": ("NAME", callees, "the symbols that NAME calls, with tier and confidence"),
    "flow": ("ID", flow, "the steps of an execution flow, entry point first (ID like process_0, or 0)"),
    "symbol": ("NAME", symbol, "where NAME is defined, its community, its flows and its call counts"),
}


def answer(database: str | os.PathLike[str], question: str, argument: str, limit: int | None = DEFAULT_LIMIT) -> str:
    """The answer as text; each table shows at most LIMIT rows (None: all) and says how many more there are."""
    con = connect_readonly(database)
    con.row_factory = sqlite3.Row
    try:
        return QUESTIONS[question][1](con, argument, limit)
    except sqlite3.DatabaseError as exc:
        raise damaged(database, exc) from None
    finally:
        con.close()


# ---- the graph's answers (graph.Graph) on the command line: the same data as the MCP tools ----

# question: (arguments, summary)
GRAPH_QUESTIONS: dict[str, tuple[tuple[str, ...], str]] = {
    "path": (("FROM", "TO"), "the shortest call paths from FROM to TO (--depth: most calls, default 6)"),
    "search": (("TEXT",), "symbols whose names match TEXT: exact, prefix, substring, then letters in order"),
    "outline": (("FILE",), "a file's symbols in order, nested by parent"),
    "community": (("NAME",), "the community of NAME: its members and its links to other communities"),
}


def ask(graph, question: str, arguments: list[str], depth: int | None, min_tier: str | None,
        limit: int | None) -> dict:
    """The answer of graph.Graph to a question of `vantrell query`, as data."""
    if question in ("callers", "callees"):
        return getattr(graph, question)(arguments[0], depth=depth, min_tier=min_tier, limit=limit)
    if question == "path":
        return graph.path(arguments[0], arguments[1], depth=depth, min_tier=min_tier, limit=limit)
    if question == "symbol":
        return graph.symbol(arguments[0], limit=limit)
    if question == "flow":
        return graph.flow(arguments[0], limit=limit)
    if question == "search":
        return graph.search_symbols(arguments[0], limit=limit)
    if question == "outline":
        return graph.file_outline(arguments[0], limit=limit)
    return graph.community(arguments[0], limit=limit)


def _at(s: dict) -> str:
    span = f"-{s['end_line']}" if s.get("end_line") is not None else ""
    return f"{s['file']}:{s['line']}{span}"


def _note_more(more: int, what: str) -> str:
    return f"\n\n... and {more} more {what} (--limit N shows N)" if more else ""


def _notes(answer: dict) -> str:
    notes = answer.get("notes", [])
    return "\n\n" + "\n".join(f"note: {_printable(n)}" for n in notes) if notes else ""


def render(question: str, answer: dict) -> str:
    """An answer of ask() or impact as text tables."""
    if question in ("callers", "callees"):
        rows = [(r["id"], r["depth"], _confidence(r["confidence"]), r["tier"], r["via"]) for r in answer[question]]
        head = _printable(f"{question} of {answer['symbol']['id']} within {answer['depth']} calls "
                          f"(tier {answer['min_tier']} or surer)")
        body = table(("symbol", "depth", "confidence", "tier", "via"), rows) if rows else "(none)"
        cut = "\n(the walk stopped early: too many symbols)" if answer["cut"] else ""
        return head + "\n" + body + _note_more(answer["more"], question) + cut + _notes(answer)
    if question == "path":
        out = [_printable(f"paths from {answer['from']['id']} to {answer['to']['id']}")]
        for i, p in enumerate(answer["paths"], 1):
            out.append(f"\n#{i}  {p['length']} calls, confidence {_confidence(p['confidence'])}")
            out.append(table(("step", "symbol", "at", "tier", "confidence"),
                             [(n, s["id"], _at(s), s["tier"] or "-", _confidence(s["confidence"]))
                              for n, s in enumerate(p["steps"])]))
        if not answer["paths"]:
            out.append(f"(no path within {answer['depth']} calls)")
        return "\n".join(out) + _note_more(answer["more"], "paths")
    if question == "search":
        return (table(("symbol", "kind", "at", "match"),
                      [(s["id"], s["kind"], _at(s), s["match"]) for s in answer["symbols"]])
                if answer["symbols"] else "(none)") + _note_more(answer["more"], "symbols")
    if question == "outline":
        rows: list[tuple] = []
        stack = [(s, 0) for s in reversed(answer["symbols"])]
        while stack:
            s, level = stack.pop()
            rows.append(("  " * level + s["name"], s["kind"], _at(s)))
            stack += [(c, level + 1) for c in reversed(s["children"])]
        return _printable(answer["file"]) + "\n" + table(("symbol", "kind", "at"), rows) + \
            _note_more(answer["more"], "symbols") + _notes(answer)
    if question == "community":
        c = answer["community"]
        if c is None:
            return _printable(f"{answer['symbol']['id']}: {answer['note']}")
        head = _printable(f"{c['id']}  {c['label']}  ({c['size']} members, cohesion {_confidence(c['cohesion'])})")
        members = table(("member", "kind", "at"), [(m["id"], m["kind"], _at(m)) for m in answer["members"]])
        links = table(("linked community", "label", "calls out", "calls in"),
                      [(r["community"], r["label"], r["calls_out"], r["calls_in"]) for r in answer["links"]])
        return head + "\n" + members + _note_more(answer["more"], "members") + "\n\n" + \
            (links if answer["links"] else "(no calls to other communities)")
    if question == "impact":
        out = []
        if answer["changed_files"]:
            out.append(table(("changed file", "lines", "in store"),
                             [(f["file"], ", ".join(f"{a}-{b}" for a, b in f["lines"]),
                               "yes" if f["in_store"] else "no") for f in answer["changed_files"]]))
        out.append(table(("changed symbol", "at", "why"),
                         [(c["symbol"]["id"], _at(c["symbol"]), c["why"]) for c in answer["changed"]])
                   if answer["changed"] else "(no symbol changed)")
        out[-1] += _note_more(answer["more_changed"], "changed symbols")
        rows = [(r["id"], r["depth"], _confidence(r["confidence"]), r["via"]) for r in answer["callers"]]
        out.append(table(("affected caller", "depth", "confidence", "via"), rows) if rows else "(no callers)")
        out[-1] += _note_more(answer["more"], "callers")
        out.append(table(("flow", "type", "confidence", "at step"),
                         [(f["id"], f["type"], _confidence(f["total_confidence"]), f["step"])
                          for f in answer["flows"]]) if answer["flows"] else "(no flow)")
        out.append(table(("community", "label", "changed", "reached"),
                         [(c["community"], c["label"], c["changed"], c["reached"]) for c in answer["communities"]])
                   if answer["communities"] else "(no community)")
        return "\n\n".join(out) + _notes(answer)
    raise ValueError(question)
