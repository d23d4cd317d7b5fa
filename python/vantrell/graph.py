"""The questions people and coding agents ask of a stored graph, answered as
plain data (dicts, lists, text, numbers) that `vantrell mcp` returns as it is
and `vantrell query --json` / `vantrell impact --json` print.

Every answer is bounded: each list stops at a limit and says how many more
there were ("more"), and walks through the graph stop after a fixed number of
symbols ("cut"). A name that several symbols share is refused with the
candidates; a name that no symbol has is refused with the closest ones.
Source lines are read only from files inside the repository's root.
"""

from __future__ import annotations

import codecs
import difflib
import json
import os
import re
import sqlite3
import subprocess
from dataclasses import dataclass, field
from itertools import islice
from typing import Any, Iterable

from .store import END_LINE, UNRESOLVED_CALLS, connect_readonly, damaged

# Defaults and ceilings of the limit arguments: an answer never lists more than MAX_LIMIT entries.
DEFAULT_LIMIT = 50
MAX_LIMIT = 10_000
MAX_DEPTH = 50
# A walk through callers or callees stops after reaching this many symbols.
MAX_VISITED = 50_000
# Source lines shown for a symbol, and characters shown of one line.
MAX_SOURCE_LINES = 200
MAX_LINE_CHARS = 400
MAX_TEXT = 200  # characters of a search text or a name looked up

TIERS = ("A", "B", "C")

SPANS_UNKNOWN = ("line spans are unknown here: a names-mode analysis records where a symbol starts but not where "
                 "it ends (a precise analysis records both, for the languages it binds)")
UNRESOLVED_UNKNOWN = ("unresolved call sites are unknown here: a names-mode analysis does not record the calls it "
                      "could not resolve, so 'none found' may mean 'not resolved' (a precise analysis tells them "
                      "apart, for the languages it binds)")

_SYMBOL_COLUMNS = "pos, id, name, type, file, line, end_line, visibility, exported, parent, language"


class GraphError(LookupError):
    """A question that cannot be answered as asked: an unknown or ambiguous name,
    a bad argument. KIND is 'unknown', 'ambiguous' or 'invalid'; CHOICES the
    candidates or the suggestions."""

    def __init__(self, kind: str, message: str, choices: list[dict] | None = None) -> None:
        super().__init__(message)
        self.kind = kind
        self.choices = choices or []

    def as_dict(self) -> dict:
        return {"error": {"kind": self.kind, "message": str(self), "choices": self.choices}}

    def text(self) -> str:
        """The message with the candidates, one per line."""
        lines = [str(self)]
        lines += [f"  {c['id']}  ({c['kind']}, {c['file']}:{c['line']})" if "kind" in c else f"  {c['file']}"
                  for c in self.choices]
        return "\n".join(lines)


class StoreUnusable(RuntimeError):
    """The store failed while it was read."""


def _bounded(value: int | None, default: int, high: int, what: str) -> int:
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise GraphError("invalid", f"{what} must be a whole number from 1 to {high}, not {value!r}")
    return min(value, high)


def _text(value: str, what: str) -> str:
    if not isinstance(value, str) or not value.strip():
        raise GraphError("invalid", f"{what} is empty")
    if len(value) > MAX_TEXT:
        raise GraphError("invalid", f"{what} is longer than {MAX_TEXT} characters")
    return value.strip()


def _like_escape(text: str) -> str:
    return text.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")


def _min_tier(tier: str | None) -> tuple[str, ...]:
    if tier is None:
        return TIERS
    if tier.upper() not in TIERS:
        raise GraphError("invalid", f"min_tier must be one of {', '.join(TIERS)}, not {tier!r}")
    return TIERS[:TIERS.index(tier.upper()) + 1]


@dataclass
class _Walk:
    """What a walk through calls reached: per symbol, its depth, the best
    product of confidences from the start, and the symbol it was reached from."""
    depth: dict[int, int] = field(default_factory=dict)
    confidence: dict[int, float] = field(default_factory=dict)
    via: dict[int, int] = field(default_factory=dict)
    edge: dict[int, tuple[str, float | None, int]] = field(default_factory=dict)  # tier, confidence, line
    cut: bool = False


class Graph:
    """One store, opened read-only, and the repository it describes (for source lines and git)."""

    def __init__(self, database: str | os.PathLike[str], root: str | os.PathLike[str] | None = None) -> None:
        self.database = database
        self.con = connect_readonly(database)
        self.con.row_factory = sqlite3.Row
        try:
            keys = {row[0] for row in self.con.execute("SELECT key FROM document_keys")}
            run = dict(self.con.execute("SELECT key, value FROM run").fetchall())
        except sqlite3.DatabaseError as exc:
            self.con.close()
            raise damaged(database, exc) from None
        # Spans and unresolved sites are known for the symbols a precise analysis bound, which
        # have a last line; a names-mode store has neither.
        self.spans_known = END_LINE in keys
        self.unresolved_known = UNRESOLVED_CALLS in keys
        stored_root = run.get("repo_path")
        self.root = os.fspath(root) if root is not None else stored_root if isinstance(stored_root, str) else None

    def close(self) -> None:
        self.con.close()

    def _query(self, sql: str, params: tuple | dict = ()) -> list[sqlite3.Row]:
        try:
            return self.con.execute(sql, params).fetchall()
        except sqlite3.DatabaseError as exc:
            raise StoreUnusable(str(damaged(self.database, exc))) from None

    def _precise(self, row: sqlite3.Row | dict) -> bool:
        """Whether a precise analysis bound ROW: its span and unresolved sites are known."""
        return row["end_line"] is not None

    def _notes(self, spans: Iterable[sqlite3.Row | dict] = (), unresolved: Iterable[sqlite3.Row | dict] = ()
               ) -> list[str]:
        """What cannot be known of the symbols SPANS (their spans) and UNRESOLVED (their unresolved sites)."""
        notes = []
        if not all(map(self._precise, spans)):
            notes.append(SPANS_UNKNOWN)
        unresolved = list(unresolved)
        if unresolved and not (self.unresolved_known and all(map(self._precise, unresolved))):
            notes.append(UNRESOLVED_UNKNOWN)
        return notes

    # ---- symbols by name ----

    @staticmethod
    def _ref(row: sqlite3.Row) -> dict:
        return {"id": row["id"], "name": row["name"], "kind": row["type"], "file": row["file"], "line": row["line"],
                "end_line": row["end_line"]}

    def _symbols(self, positions: Iterable[int]) -> dict[int, sqlite3.Row]:
        wanted = list(dict.fromkeys(positions))
        rows: dict[int, sqlite3.Row] = {}
        for start in range(0, len(wanted), 30_000):
            chunk = json.dumps(wanted[start:start + 30_000])
            for row in self._query(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE pos IN "
                                   "(SELECT value FROM json_each(?))", (chunk,)):
                rows[row["pos"]] = row
        return rows

    def matches(self, name: str) -> list[sqlite3.Row]:
        """The symbols NAME names: an id, else a plain name, else Parent.name; at most 21."""
        name = _text(name, "the symbol's name")
        for where in ("id = ?", "name = ?", "parent || '.' || name = ?"):
            rows = self._query(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE {where} ORDER BY pos LIMIT 21", (name,))
            if rows:
                return rows
        if "." in name:  # Parent.name where the parent is itself qualified: Outer.Inner.run
            parent, _, last = name.rpartition(".")
            rows = self._query(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE name = ? AND "
                               "(parent = ? OR parent LIKE ? ESCAPE '\\') ORDER BY pos LIMIT 21",
                               (last, parent, "%." + _like_escape(parent)))
        return rows

    def resolve(self, name: str) -> sqlite3.Row:
        """The one symbol NAME names; a GraphError lists the candidates or the closest names."""
        rows = self.matches(name)
        if len(rows) == 1:
            return rows[0]
        if rows:
            more = "more than 20" if len(rows) > 20 else str(len(rows))
            raise GraphError("ambiguous", f"{name!r} names {more} symbols; ask again with one of these ids",
                             [self._ref(r) for r in rows[:20]])
        raise GraphError("unknown", f"no symbol named {name!r}" + ("; the closest are below" if
                                                                     (close := self.closest(name)) else ""), close)

    def closest(self, name: str, limit: int = 5) -> list[dict]:
        """Symbols whose names come closest to NAME."""
        last = re.split(r"[.:]", name)[-1] or name
        found = self.search_symbols(last, limit=limit)["symbols"]
        if found:
            return [{k: s[k] for k in ("id", "name", "kind", "file", "line", "end_line")} for s in found]
        # Nothing holds its letters in order: names of about its length that start alike.
        first = last[:1]
        rows = self._query("SELECT DISTINCT name FROM symbols WHERE name >= ? AND name < ? AND length(name) BETWEEN ? "
                           "AND ? LIMIT 20000", (first, first + "\U0010ffff", len(last) - 3, len(last) + 3))
        names = difflib.get_close_matches(last, [r[0] for r in rows], n=limit, cutoff=0.6)
        out = []
        for close in names:
            row = self._query(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE name = ? ORDER BY pos LIMIT 1", (close,))
            out += [self._ref(r) for r in row]
        return out

    # ---- the tools ----

    def search_symbols(self, text: str, kind: str | None = None, language: str | None = None,
                       limit: int | None = None) -> dict:
        """Symbols whose names match TEXT: exact first, then prefix, substring, and its letters in order."""
        text = _text(text, "the search text")
        limit = _bounded(limit, 20, MAX_LIMIT, "limit")
        # LIKE is case-blind for ASCII; every better match is also a fuzzy one, so one scan ranks them all.
        fuzzy = "%" + "%".join(_like_escape(ch) for ch in text) + "%"
        where, params = ["name LIKE :fuzzy ESCAPE '\\'"], {"fuzzy": fuzzy, "text": text,
                                                          "prefix": _like_escape(text) + "%"}
        if kind:
            where.append("type = :kind COLLATE NOCASE")
            params["kind"] = kind
        if language:
            where.append("language = :language COLLATE NOCASE")
            params["language"] = language
        params["limit"] = limit
        rows = self._query(
            f"SELECT {_SYMBOL_COLUMNS}, rank, count(*) OVER () AS total FROM ("
            f"SELECT *, CASE WHEN name = :text THEN 0 WHEN name = :text COLLATE NOCASE THEN 1 "
            "WHEN name LIKE :prefix ESCAPE '\\' THEN 2 WHEN instr(lower(name), lower(:text)) THEN 3 ELSE 4 END "
            f"AS rank FROM symbols WHERE {' AND '.join(where)}) ORDER BY rank, length(name), pos LIMIT :limit",
            params)
        matches = ("exact", "exact", "prefix", "substring", "fuzzy")
        total = rows[0]["total"] if rows else 0
        return {"query": text, "symbols": [dict(self._ref(r), match=matches[r["rank"]], language=r["language"])
                                           for r in rows], "more": total - len(rows)}

    def _calls(self, pos: int, direction: str, limit: int) -> dict:
        near, far = ("callee", "caller") if direction == "callers" else ("caller", "callee")
        rows = self._query(
            f"SELECT {', '.join('s.' + c.strip() for c in _SYMBOL_COLUMNS.split(','))}, c.line AS call_line, c.tier, "
            f"c.confidence, c.reason, count(*) OVER () AS total FROM calls c JOIN symbols s ON s.pos = c.{far} "
            f"WHERE c.{near} = ? ORDER BY c.confidence DESC, s.file, c.line, c.pos LIMIT ?", (pos, limit))
        total = rows[0]["total"] if rows else 0
        return {"calls": [dict(self._ref(r), call_line=r["call_line"], tier=r["tier"], confidence=r["confidence"],
                               reason=r["reason"]) for r in rows], "more": total - len(rows)}

    def _unresolved(self, row: sqlite3.Row, direction: str, limit: int) -> dict:
        """The call sites that were not resolved: made by ROW (callees), or naming ROW's name (callers)."""
        if not (self.unresolved_known and self._precise(row)):
            return {"known": False, "sites": [], "more": 0}
        if direction == "callees":
            where, param = "u.caller = ?", row["pos"]
        else:
            where, param = "u.callee_name = ?", row["name"]
        rows = self._query(
            f"SELECT u.file, u.line, u.callee, s.id AS caller, count(*) OVER () AS total FROM unresolved_calls u "
            f"JOIN symbols s ON s.pos = u.caller WHERE {where} ORDER BY u.pos LIMIT ?", (param, limit))
        total = rows[0]["total"] if rows else 0
        return {"known": True, "sites": [{"file": r["file"], "line": r["line"], "caller": r["caller"],
                                          "callee": r["callee"]} for r in rows], "more": total - len(rows)}

    def _source(self, row: sqlite3.Row, max_lines: int) -> dict:
        start = row["line"]
        end = row["end_line"]
        note = None
        if end is None or end < start:
            end = start + max_lines - 1
            note = (f"where the symbol ends is unknown (names-mode analysis): these are up to {max_lines} lines "
                    "from its first line")
        elif end - start + 1 > max_lines:
            note = f"the symbol has {end - start + 1} lines; the first {max_lines} are shown"
            end = start + max_lines - 1
        path = self.source_path(row["file"])
        if path is None:
            return {"from": start, "to": None, "lines": [],
                    "note": f"{row['file']} cannot be read inside the repository root ({self.root or 'unknown'})"}
        try:
            with open(path, encoding="utf-8", errors="replace", newline=None) as f:
                lines = [line.rstrip("\r\n")[:MAX_LINE_CHARS] for line in islice(f, max(start - 1, 0), end)]
        except OSError as exc:
            return {"from": start, "to": None, "lines": [], "note": f"{row['file']}: {exc.strerror or exc}"}
        return {"from": start, "to": start + len(lines) - 1 if lines else None, "lines": lines, "note": note}

    def source_path(self, file: str) -> str | None:
        """FILE's real path when it lies inside the repository root, else None."""
        if self.root is None or os.path.isabs(file):
            return None
        root = os.path.realpath(self.root)
        path = os.path.realpath(os.path.join(root, file))
        if os.path.commonpath([root, path]) != root or not os.path.isfile(path):
            return None
        return path

    def symbol(self, name: str, limit: int | None = None, source_lines: int | None = None) -> dict:
        """What is known of one symbol: where it is, its code, who calls it and what it calls."""
        limit = _bounded(limit, 20, MAX_LIMIT, "limit")
        max_lines = _bounded(source_lines, 60, MAX_SOURCE_LINES, "source_lines")
        row = self.resolve(name)
        pos = row["pos"]
        community = self._query("SELECT c.id, c.label FROM community_members m JOIN communities c ON "
                                "c.pos = m.community WHERE m.symbol = ? ORDER BY c.pos LIMIT 1", (pos,))
        flows = self._query("SELECT DISTINCT p.id FROM process_steps t JOIN processes p ON p.pos = t.process "
                            "WHERE t.symbol = ? ORDER BY p.pos LIMIT ?", (pos, limit))
        info = dict(self._ref(row), parent=row["parent"], language=row["language"], visibility=row["visibility"],
                    exported=bool(row["exported"]),
                    community={"id": community[0][0], "label": community[0][1]} if community else None)
        return {
            "symbol": info,
            "source": self._source(row, max_lines),
            "callers": self._calls(pos, "callers", limit),
            "callees": self._calls(pos, "callees", limit),
            "unresolved_calls": self._unresolved(row, "callees", limit),
            "flows": [r[0] for r in flows],
            "notes": self._notes(spans=[row], unresolved=[row]),
        }

    def _walk(self, starts: Iterable[int], direction: str, depth: int, tiers: tuple[str, ...]) -> _Walk:
        """Breadth first from STARTS along calls (towards callers or callees) up to DEPTH steps."""
        near, far = ("callee", "caller") if direction == "callers" else ("caller", "callee")
        walk = _Walk()
        frontier = list(dict.fromkeys(starts))
        for pos in frontier:
            walk.depth[pos], walk.confidence[pos] = 0, 1.0
        tier_filter = "" if tiers == TIERS else f" AND tier IN ({', '.join('?' * len(tiers))})"
        for level in range(1, depth + 1):
            if not frontier:
                break
            reached: list[int] = []
            for start in range(0, len(frontier), 30_000):
                rows = self._query(
                    f"SELECT {near}, {far}, tier, confidence, line FROM calls WHERE {near} IN "
                    f"(SELECT value FROM json_each(?)){tier_filter} ORDER BY pos",
                    (json.dumps(frontier[start:start + 30_000]), *(tiers if tier_filter else ())))
                for here, there, tier, confidence, line in rows:
                    through = walk.confidence[here] * (1.0 if confidence is None else confidence)
                    seen = walk.depth.get(there)
                    if seen is None:
                        if len(walk.depth) >= MAX_VISITED:
                            walk.cut = True
                            continue
                        walk.depth[there] = level
                        reached.append(there)
                    elif seen != level or through <= walk.confidence[there]:
                        continue
                    walk.confidence[there] = through
                    walk.via[there] = here
                    walk.edge[there] = (tier, confidence, line)
            frontier = reached
        return walk

    def _walked(self, walk: _Walk, starts: set[int], limit: int) -> tuple[list[dict], int]:
        found = [pos for pos in walk.depth if pos not in starts]
        found.sort(key=lambda pos: (-walk.confidence[pos], walk.depth[pos], pos))
        shown = found[:limit]
        rows = self._symbols(shown + [walk.via[pos] for pos in shown])
        out = []
        for pos in shown:
            tier, confidence, line = walk.edge[pos]
            out.append(dict(self._ref(rows[pos]), depth=walk.depth[pos], confidence=round(walk.confidence[pos], 6),
                            via=rows[walk.via[pos]]["id"], tier=tier, call_line=line))
        return out, len(found) - len(shown)

    def _related(self, direction: str, name: str, depth: int | None, min_tier: str | None,
                 limit: int | None) -> dict:
        depth = _bounded(depth, 1, MAX_DEPTH, "depth")
        limit = _bounded(limit, DEFAULT_LIMIT, MAX_LIMIT, "limit")
        tiers = _min_tier(min_tier)
        row = self.resolve(name)
        walk = self._walk([row["pos"]], direction, depth, tiers)
        found, more = self._walked(walk, {row["pos"]}, limit)
        return {"symbol": self._ref(row), "direction": direction, "depth": depth, "min_tier": tiers[-1],
                direction: found, "more": more, "cut": walk.cut,
                "unresolved_calls": self._unresolved(row, direction, limit),
                "notes": self._notes(unresolved=[row])}

    def callers(self, name: str, depth: int | None = None, min_tier: str | None = None,
                limit: int | None = None) -> dict:
        """Everything that calls NAME within DEPTH steps, best path's confidence first."""
        return self._related("callers", name, depth, min_tier, limit)

    def callees(self, name: str, depth: int | None = None, min_tier: str | None = None,
                limit: int | None = None) -> dict:
        """Everything NAME calls within DEPTH steps, best path's confidence first."""
        return self._related("callees", name, depth, min_tier, limit)

    def path(self, source: str, target: str, depth: int | None = None, min_tier: str | None = None,
             limit: int | None = None) -> dict:
        """The shortest call paths from SOURCE to TARGET, at most DEPTH calls long, best confidence first."""
        depth = _bounded(depth, 6, MAX_DEPTH, "depth")
        limit = _bounded(limit, 10, 1000, "limit")
        tiers = _min_tier(min_tier)
        start, goal = self.resolve(source), self.resolve(target)
        # Every edge that ends a shortest route to a symbol: parents[symbol] = [(caller, tier, confidence, line)].
        parents: dict[int, list[tuple[int, str, float, int]]] = {}
        seen = {start["pos"]: 0}
        frontier = [start["pos"]]
        tier_filter = "" if tiers == TIERS else f" AND tier IN ({', '.join('?' * len(tiers))})"
        cut = False
        level = 0
        while frontier and goal["pos"] not in parents and level < depth and start["pos"] != goal["pos"]:
            level += 1
            reached = []
            rows = self._query(
                f"SELECT caller, callee, tier, max(coalesce(confidence, 1.0)) AS confidence, line FROM calls WHERE "
                f"caller IN (SELECT value FROM json_each(?)){tier_filter} GROUP BY caller, callee",
                (json.dumps(frontier), *(tiers if tier_filter else ())))
            for caller, callee, tier, confidence, line in rows:
                if callee not in seen:
                    if len(seen) >= MAX_VISITED:
                        cut = True
                        continue
                    seen[callee] = level
                    reached.append(callee)
                if seen[callee] == level:
                    parents.setdefault(callee, []).append((caller, tier, confidence, line))
            frontier = reached
        paths: list[tuple[float, list[tuple[int, str | None, float | None, int | None]]]] = []
        if start["pos"] == goal["pos"]:
            paths.append((1.0, [(start["pos"], None, None, None)]))
        elif goal["pos"] in parents:
            # Back from the goal; the number of shortest paths can grow quickly, so stop at a bound.
            stack: list[tuple[int, list]] = [(goal["pos"], [])]
            bound = max(limit * 20, 200)
            while stack and len(paths) < bound:
                pos, tail = stack.pop()
                if pos == start["pos"]:
                    steps = [(pos, None, None, None)] + tail
                    product = 1.0
                    for _, _, confidence, _ in tail:
                        product *= confidence
                    paths.append((product, steps))
                    continue
                for caller, tier, confidence, line in parents[pos]:
                    stack.append((caller, [(pos, tier, confidence, line)] + tail))
            cut = cut or bool(stack)
        paths.sort(key=lambda p: (-p[0], [s[0] for s in p[1]]))
        rows = self._symbols(pos for _, steps in paths[:limit] for pos, *_ in steps)
        shown = [{"confidence": round(product, 6), "length": len(steps) - 1,
                  "steps": [dict(self._ref(rows[pos]), tier=tier, confidence=confidence, call_line=line)
                            for pos, tier, confidence, line in steps]} for product, steps in paths[:limit]]
        return {"from": self._ref(start), "to": self._ref(goal), "depth": depth, "min_tier": tiers[-1],
                "paths": shown, "more": max(len(paths) - limit, 0), "cut": cut}

    def flows(self, name: str | None = None, limit: int | None = None) -> dict:
        """The execution flows, or those that pass through NAME, with their steps."""
        limit = _bounded(limit, 20, MAX_LIMIT, "limit")
        through = None
        if name:
            through = self.resolve(name)
            rows = self._query("SELECT p.pos, p.id, p.type, p.total_confidence, min(t.step) AS at, "
                               "count(*) OVER () AS total FROM process_steps t JOIN processes p ON p.pos = t.process "
                               "WHERE t.symbol = ? GROUP BY p.pos ORDER BY p.pos LIMIT ?", (through["pos"], limit))
        else:
            rows = self._query("SELECT pos, id, type, total_confidence, NULL AS at, count(*) OVER () AS total "
                               "FROM processes ORDER BY pos LIMIT ?", (limit,))
        return {"through": self._ref(through) if through else None, "flows": self._describe_flows(rows),
                "more": (rows[0]["total"] - len(rows)) if rows else 0}

    def _describe_flows(self, rows: list[sqlite3.Row]) -> list[dict]:
        out = []
        for r in rows:
            steps = self._query("SELECT s.id FROM process_steps t JOIN symbols s ON s.pos = t.symbol WHERE "
                                "t.process = ? ORDER BY t.step LIMIT 101", (r["pos"],))
            flow = {"id": r["id"], "type": r["type"], "total_confidence": r["total_confidence"],
                    "steps": [s[0] for s in steps[:100]]}
            if len(steps) > 100:
                flow["more_steps"] = True
            if r["at"] is not None:
                flow["step"] = r["at"]
            out.append(flow)
        return out

    def community(self, name: str, limit: int | None = None) -> dict:
        """The community NAME belongs to: its members and how many calls link it to each other community."""
        limit = _bounded(limit, DEFAULT_LIMIT, MAX_LIMIT, "limit")
        row = self.resolve(name)
        found = self._query("SELECT c.pos, c.id, c.label, c.cohesion, c.primary_language FROM community_members m "
                            "JOIN communities c ON c.pos = m.community WHERE m.symbol = ? ORDER BY c.pos LIMIT 1",
                            (row["pos"],))
        if not found:
            return {"symbol": self._ref(row), "community": None, "members": [], "more": 0, "links": [],
                    "note": "the symbol belongs to no community (communities group symbols that call each other)"}
        c = found[0]
        members = self._query(f"SELECT {', '.join('s.' + x.strip() for x in _SYMBOL_COLUMNS.split(','))}, "
                              "count(*) OVER () AS total FROM community_members m JOIN symbols s ON s.pos = m.symbol "
                              "WHERE m.community = ? ORDER BY m.pos LIMIT ?", (c["pos"], limit))
        total = members[0]["total"] if members else 0
        links = self._query(
            "SELECT o.id, o.label, sum(out) AS calls_out, sum(inn) AS calls_in FROM ("
            " SELECT m2.community AS other, count(*) AS out, 0 AS inn FROM community_members m1"
            " JOIN calls k ON k.caller = m1.symbol JOIN community_members m2 ON m2.symbol = k.callee"
            " WHERE m1.community = :c AND m2.community != :c GROUP BY m2.community"
            " UNION ALL"
            " SELECT m2.community, 0, count(*) FROM community_members m1"
            " JOIN calls k ON k.callee = m1.symbol JOIN community_members m2 ON m2.symbol = k.caller"
            " WHERE m1.community = :c AND m2.community != :c GROUP BY m2.community"
            ") JOIN communities o ON o.pos = other GROUP BY other ORDER BY calls_out + calls_in DESC, other LIMIT :n",
            {"c": c["pos"], "n": limit})
        return {"symbol": self._ref(row),
                "community": {"id": c["id"], "label": c["label"], "cohesion": c["cohesion"],
                              "primary_language": c["primary_language"], "size": total},
                "members": [self._ref(m) for m in members], "more": total - len(members),
                "links": [{"community": r["id"], "label": r["label"], "calls_out": r["calls_out"],
                           "calls_in": r["calls_in"]} for r in links]}

    def _file(self, file: str) -> str:
        file = _text(file, "the file")
        if self._query("SELECT 1 FROM files WHERE path = ?", (file,)):
            return file
        if self.root and os.path.isabs(file):
            relative = os.path.relpath(file, self.root).replace(os.sep, "/")
            if self._query("SELECT 1 FROM files WHERE path = ?", (relative,)):
                return relative
        rows = self._query("SELECT path FROM files WHERE path LIKE ? ESCAPE '\\' ORDER BY length(path), pos LIMIT 21",
                           ("%" + _like_escape(file.lstrip("./")),))
        if len(rows) == 1:
            return rows[0][0]
        if rows:
            raise GraphError("ambiguous", f"{file!r} ends several files' paths; ask again with one of these",
                             [{"file": r[0]} for r in rows[:20]])
        base = os.path.basename(file)
        paths = [r[0] for r in self._query("SELECT path FROM files ORDER BY pos LIMIT 100000")]
        close = difflib.get_close_matches(base, [os.path.basename(p) for p in paths], n=5, cutoff=0.6)
        choices = [{"file": p} for p in paths if os.path.basename(p) in close][:5]
        raise GraphError("unknown", f"no file {file!r} in the store" + ("; the closest are below" if choices else ""),
                         choices)

    def file_outline(self, file: str, limit: int | None = None) -> dict:
        """A file's symbols in the order they appear, each under the symbol that holds it."""
        limit = _bounded(limit, 500, MAX_LIMIT, "limit")
        path = self._file(file)
        rows = self._query(f"SELECT {_SYMBOL_COLUMNS}, count(*) OVER () AS total FROM symbols WHERE file = ? "
                           "ORDER BY line, pos LIMIT ?", (path, limit))
        by_qualified: dict[str, dict] = {}
        top: list[dict] = []
        for r in rows:
            node = dict(self._ref(r), visibility=r["visibility"], children=[])
            qualified = f"{r['parent']}.{r['name']}" if r["parent"] else r["name"]
            holder = by_qualified.get(r["parent"]) if r["parent"] else None
            (holder["children"] if holder is not None else top).append(node)
            by_qualified.setdefault(qualified, node)
        total = rows[0]["total"] if rows else 0
        return {"file": path, "symbols": top, "more": total - len(rows), "notes": self._notes(spans=rows)}

    # ---- change impact ----

    def changed_lines(self, since: str) -> dict[str, list[tuple[int, int]]]:
        """The lines (of the newer side) that git says changed, per file relative to the root.
        SINCE is a range A..B, or one revision compared with the working tree."""
        since = _text(since, "the revision")
        if since.startswith("-") or "\0" in since:
            raise GraphError("invalid", f"not a revision: {since!r}")
        if not self.root or not os.path.isdir(self.root):
            raise GraphError("invalid", f"the repository root is not a directory here ({self.root}); give it with "
                                        "--root")
        try:
            proc = subprocess.run(
                # Only git's own diff: no external diff, text conversion or file-system monitor
                # that the repository's configuration might name.
                ["git", "-c", "core.quotePath=false", "-c", "core.fsmonitor=false", "-C", self.root, "diff",
                 "--no-color", "--no-ext-diff", "--no-textconv", "--no-renames", "--relative", "-U0", since, "--"],
                capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired) as exc:
            raise GraphError("invalid", f"git diff could not run: {exc}") from None
        if proc.returncode != 0:
            message = proc.stderr.decode("utf-8", "replace").strip().splitlines()
            raise GraphError("invalid", f"git diff {since}: {message[0] if message else 'failed'}")
        return parse_diff(proc.stdout.decode("utf-8", "replace"))

    def _changed(self, lines: dict[str, list[tuple[int, int]]]) -> tuple[list[dict], list[str]]:
        """The symbols whose lines changed: the innermost symbol around each changed line in a file
        whose symbols have spans, else the symbols whose first line changed; and the files without spans."""
        changed: dict[int, dict] = {}
        without_spans = []
        for file, ranges in lines.items():
            rows = self._query(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE file = ? ORDER BY line, pos", (file,))
            spans = all(map(self._precise, rows))
            if rows and not spans:
                without_spans.append(file)
            for low, high in ranges:
                if spans:
                    inside = [r for r in rows if r["end_line"] is not None and r["line"] <= high and
                              r["end_line"] >= low]
                    # Each changed line is the innermost symbol's around it: a symbol changed when some
                    # changed line of its span lies in none of the symbols nested inside it.
                    for r in inside:
                        nested = sorted((o["line"], o["end_line"]) for o in inside if o is not r and
                                        r["line"] <= o["line"] and o["end_line"] <= r["end_line"] and
                                        (o["line"], o["end_line"]) != (r["line"], r["end_line"]))
                        first, last = max(low, r["line"]), min(high, r["end_line"])
                        for a, b in nested:
                            if a > first:
                                break
                            first = max(first, b + 1)
                        if first <= last:
                            changed.setdefault(r["pos"], {"row": r, "lines": []})["lines"].append([low, high])
                else:
                    for r in rows:
                        if low <= r["line"] <= high:
                            changed.setdefault(r["pos"], {"row": r, "lines": []})["lines"].append([low, high])
        return list(changed.values()), without_spans

    def impact(self, symbols: list[str] | None = None, files: list[str] | None = None, since: str | None = None,
               depth: int | None = None, min_tier: str | None = None, limit: int | None = None) -> dict:
        """What a change reaches: the changed symbols, everything that calls them within DEPTH steps (best
        path's confidence first), and the flows and communities they are part of."""
        depth = _bounded(depth, 3, MAX_DEPTH, "depth")
        limit = _bounded(limit, DEFAULT_LIMIT, MAX_LIMIT, "limit")
        tiers = _min_tier(min_tier)
        if not (symbols or files or since):
            raise GraphError("invalid", "name what changed: symbols, files, or a git revision range")
        changed: dict[int, dict] = {}
        for name in symbols or []:
            row = self.resolve(name)
            changed.setdefault(row["pos"], {"symbol": self._ref(row), "why": "named"})
        for file in files or []:
            path = self._file(file)
            for row in self._query(f"SELECT {_SYMBOL_COLUMNS} FROM symbols WHERE file = ? ORDER BY line, pos",
                                   (path,)):
                changed.setdefault(row["pos"], {"symbol": self._ref(row), "why": f"in {path}"})
        changed_files: list[dict] = []
        without_spans: list[str] = []
        if since:
            lines = self.changed_lines(since)
            known = {r[0] for r in self._query("SELECT path FROM files WHERE path IN (SELECT value FROM json_each(?))",
                                               (json.dumps(list(lines)),))}
            changed_files = [{"file": f, "lines": [list(r) for r in ranges], "in_store": f in known}
                             for f, ranges in sorted(lines.items())]
            hits, without_spans = self._changed(lines)
            for hit in hits:
                why = "lines " + ", ".join(f"{a}-{b}" for a, b in hit["lines"])
                changed.setdefault(hit["row"]["pos"], {"symbol": self._ref(hit["row"]), "why": why})
        starts = set(changed)
        walk = self._walk(starts, "callers", depth, tiers)
        affected, more = self._walked(walk, starts, limit)
        touched = list(starts)
        flows = self._query(
            "SELECT p.pos, p.id, p.type, p.total_confidence, min(t.step) AS at, count(*) OVER () AS total "
            "FROM process_steps t JOIN processes p ON p.pos = t.process WHERE t.symbol IN "
            "(SELECT value FROM json_each(?)) GROUP BY p.pos ORDER BY p.total_confidence DESC, p.pos LIMIT ?",
            (json.dumps(touched), limit))
        reached = touched + [pos for pos in walk.depth if pos not in starts]
        communities = self._query(
            "SELECT c.id, c.label, sum(m.symbol IN (SELECT value FROM json_each(:changed))) AS changed, count(*) AS "
            "reached, count(*) OVER () AS total FROM community_members m JOIN communities c ON c.pos = m.community "
            "WHERE m.symbol IN (SELECT value FROM json_each(:reached)) GROUP BY c.pos "
            "ORDER BY changed DESC, reached DESC, c.pos LIMIT :n",
            {"changed": json.dumps(touched), "reached": json.dumps(reached), "n": limit})
        ordered = sorted(changed.values(), key=lambda c: (c["symbol"]["file"], c["symbol"]["line"]))
        notes = self._notes(unresolved=[c["symbol"] for c in changed.values()])
        if without_spans:
            notes.insert(0, SPANS_UNKNOWN)
            notes.append(f"in {len(without_spans)} changed file(s) without spans ({', '.join(without_spans[:5])}"
                         f"{', ...' if len(without_spans) > 5 else ''}), changed symbols are those whose first line "
                         "changed: a change inside a body is found only with spans")
        return {
            "since": since, "depth": depth, "min_tier": tiers[-1],
            "changed_files": changed_files[:limit], "more_changed_files": max(len(changed_files) - limit, 0),
            "changed": ordered[:limit], "more_changed": max(len(ordered) - limit, 0),
            "callers": affected, "more": more, "cut": walk.cut,
            "flows": self._describe_flows(flows), "more_flows": (flows[0]["total"] - len(flows)) if flows else 0,
            "communities": [{"community": r["id"], "label": r["label"], "changed": r["changed"],
                             "reached": r["reached"]} for r in communities],
            "more_communities": (communities[0]["total"] - len(communities)) if communities else 0,
            "notes": notes,
        }

    def flow(self, process_id: str, limit: int | None = None) -> dict:
        """One execution flow's steps, entry first (ID like process_0, or 0)."""
        limit = _bounded(limit, 100, MAX_LIMIT, "limit")
        process_id = _text(process_id, "the flow's id")
        rows = self._query("SELECT pos, id, type, total_confidence FROM processes WHERE id = ? OR id = ?",
                           (process_id, f"process_{process_id}" if process_id.isdigit() else process_id))
        if not rows:
            count = self._query("SELECT count(*) FROM processes")[0][0]
            raise GraphError("unknown", f"no flow {process_id!r} (the store holds {count}"
                             + (f", process_0 to process_{count - 1})" if count else ")"))
        p = rows[0]
        steps = self._query(f"SELECT {', '.join('s.' + c.strip() for c in _SYMBOL_COLUMNS.split(','))}, "
                            "count(*) OVER () AS total FROM process_steps t JOIN symbols s ON s.pos = t.symbol "
                            "WHERE t.process = ? ORDER BY t.step LIMIT ?", (p["pos"], limit))
        total = steps[0]["total"] if steps else 0
        return {"id": p["id"], "type": p["type"], "total_confidence": p["total_confidence"],
                "steps": [self._ref(s) for s in steps], "more": total - len(steps)}


_HUNK = re.compile(r"^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@")


def _diff_path(text: str) -> str | None:
    # git ends a name holding a space with a tab, as patch expects.
    text = text.rstrip("\n").removesuffix("\t")
    if text == "/dev/null":
        return None
    if text.startswith('"') and text.endswith('"'):
        # C-style quoting of an unusual name: octal escapes of its UTF-8 bytes.
        try:
            text = codecs.escape_decode(text[1:-1].encode("utf-8"))[0].decode("utf-8", "replace")
        except ValueError:
            text = text[1:-1]
    return text[2:] if text.startswith("b/") else text


def parse_diff(text: str) -> dict[str, list[tuple[int, int]]]:
    """Per file of the newer side, the line ranges that `git diff -U0` shows as changed. A deletion
    touches the lines on both sides of where it was."""
    out: dict[str, list[tuple[int, int]]] = {}
    current: str | None = None
    for line in text.splitlines():
        if line.startswith("+++ "):
            current = _diff_path(line[4:])
            if current is not None:
                out.setdefault(current, [])
        elif current is not None and (m := _HUNK.match(line)):
            start, count = int(m.group(1)), int(m.group(2) if m.group(2) is not None else 1)
            out[current].append((start, start + count - 1) if count else (max(start, 1), start + 1))
    return out
