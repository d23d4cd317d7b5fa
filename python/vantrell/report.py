"""The result document as one self-contained HTML page.

The page draws the communities (not the symbols) as a graph and keeps the
symbols and calls as embedded data that it parses only when a community, a
symbol or a search first needs them, so it stays usable on repositories of
hundreds of thousands of symbols. The JavaScript libraries are inlined from the
copies installed with the package (fetched by exact version from
third_party/report); the page loads nothing from anywhere.
"""

from __future__ import annotations

import html
import json
import math
import os
import re
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from .document import check_document
from .outputs import replacing

_PAGE = Path(__file__).with_name("report_page")
_INSTALLED_LIBRARIES = Path(__file__).with_name("report_libs")
# A source checkout (an editable install, or the tests run from the tree) finds
# the libraries where npm put them.
_SOURCE_LIBRARIES = Path(__file__).resolve().parents[2] / "third_party" / "report"

# The map draws at most this many communities, the largest; the others are
# reached through search and through their neighbours' panels. Beyond a few
# thousand nodes a drawing is neither readable nor quick to lay out.
DRAWN_COMMUNITIES = 1500
# Above this many links between drawn communities only the heaviest few of each
# community are drawn; the side panel still lists every neighbour.
EDGE_LIMIT = 4000
EDGES_PER_COMMUNITY = 2


class ReportError(RuntimeError):
    """The report cannot be written (for example the JavaScript libraries are missing)."""


@dataclass(frozen=True)
class Library:
    name: str
    version: str
    license: str
    code: str


def libraries() -> list[Library]:
    """The JavaScript libraries in the order the page loads them."""
    for root, installed in ((_INSTALLED_LIBRARIES, True), (_SOURCE_LIBRARIES, False)):
        manifest_path = root / "package.json"
        if not manifest_path.is_file():
            continue
        manifest = json.loads(manifest_path.read_text(encoding="utf-8"))
        found = []
        for name, file in manifest["vantrellAssets"].items():
            if installed:
                code_path, license_path = root / f"{name}.js", root / f"{name}.LICENSE"
            else:
                code_path, license_path = root / "node_modules" / name / file, root / "node_modules" / name / "LICENSE"
            if not (code_path.is_file() and license_path.is_file()):
                break
            found.append(Library(name, manifest["dependencies"][name], license_path.read_text(encoding="utf-8"),
                                 code_path.read_text(encoding="utf-8")))
        else:
            return found
    raise ReportError(
        "the JavaScript libraries of the HTML report are missing; reinstall vantrell (pip install .), "
        "which fetches them with npm, or run 'npm ci' in third_party/report of a source checkout")


# Bidirectional controls in a name reorder what follows them on the screen (a
# folder "\u202egpj.exe" reads as "exe.jpg"): the page shows each as its code
# point. report.js holds the same list.
_BIDI_CONTROLS = re.compile("[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]")


def visible_controls(text: str) -> str:
    """TEXT with each bidirectional control written as [U+XXXX]."""
    return _BIDI_CONTROLS.sub(lambda m: f"[U+{ord(m.group()):04X}]", text)


def _script_text(text: str) -> str:
    """Text that cannot end or confuse the script element it is placed in."""
    return re.sub(r"<(/?script|!--)", r"<\\\1", text, flags=re.IGNORECASE)


def _json_for_script(value: Any) -> str:
    # ASCII-only JSON escapes U+2028, U+2029 and lone surrogates; '<', '>' and
    # '&' only ever occur inside JSON strings, where \u escapes mean the same.
    text = json.dumps(value, ensure_ascii=True, separators=(",", ":"), allow_nan=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def _finite(value: Any) -> float | None:
    return value if isinstance(value, (int, float)) and math.isfinite(value) else None


class _Interner:
    def __init__(self) -> None:
        self.values: list[Any] = []
        self._index: dict[Any, int] = {}

    def __call__(self, value: Any) -> int:
        index = self._index.get(value)
        if index is None:
            index = self._index[value] = len(self.values)
            self.values.append(value)
        return index


def _drawn(sizes: list[int], weights: dict[tuple[int, int], int]) -> tuple[list[int], list[list[int]]]:
    """The communities to draw, largest first, and the links between them to draw, heaviest first."""
    drawn = sorted(range(len(sizes)), key=lambda c: (-sizes[c], c))[:DRAWN_COMMUNITIES]
    shown = set(drawn)
    edges = sorted(((pair, w) for pair, w in weights.items() if pair[0] in shown and pair[1] in shown),
                   key=lambda item: (-item[1], item[0]))
    if len(edges) <= EDGE_LIMIT:
        return drawn, [[a, b, w] for (a, b), w in edges]
    kept: dict[int, int] = {}
    chosen = []
    for (a, b), w in edges:
        if kept.get(a, 0) < EDGES_PER_COMMUNITY or kept.get(b, 0) < EDGES_PER_COMMUNITY:
            kept[a] = kept.get(a, 0) + 1
            kept[b] = kept.get(b, 0) + 1
            chosen.append([a, b, w])
    return drawn, chosen


def build_data(doc: dict) -> tuple[dict, dict]:
    """Splits the document into the small part the page draws at once and the detail it parses on demand."""
    symbols = doc["symbols"]
    position = {s["id"]: i for i, s in reversed(list(enumerate(symbols)))}
    files, kinds, parents, tiers, reasons = _Interner(), _Interner(), _Interner(), _Interner(), _Interner()
    detail_symbols = {
        "name": [s["name"] for s in symbols],
        "parent": [-1 if s["parent"] is None else parents(s["parent"]) for s in symbols],
        "kind": [kinds(s["type"]) for s in symbols],
        "file": [files(s["file"]) for s in symbols],
        "line": [s["line"] for s in symbols],
    }

    community_of: dict[int, int] = {}
    members = []
    for c, community in enumerate(doc["communities"]):
        indexes = [position[m] for m in community["members"] if m in position]
        members.append(indexes)
        for i in indexes:
            community_of.setdefault(i, c)

    calls = {"from": [], "to": [], "tier": [], "reason": [], "confidence": [], "line": []}
    internal = [0] * len(members)
    weights: dict[tuple[int, int], int] = {}
    for call in doc["calls"]:
        caller, callee = position.get(call["from"]), position.get(call["to"])
        if caller is None or callee is None:
            continue
        calls["from"].append(caller)
        calls["to"].append(callee)
        calls["tier"].append(tiers(call["tier"]))
        calls["reason"].append(reasons(call["reason"]))
        calls["confidence"].append(_finite(call["confidence"]))
        calls["line"].append(call["line"])
        a, b = community_of.get(caller), community_of.get(callee)
        if a is None or b is None:
            continue
        if a == b:
            internal[a] += 1
        else:
            pair = (a, b) if a < b else (b, a)
            weights[pair] = weights.get(pair, 0) + 1

    def step(symbol_id: str) -> list:
        i = position.get(symbol_id)
        if i is None:
            return [-1, symbol_id, "", "", 0]
        s = symbols[i]
        label = s["name"] if s["parent"] is None else f"{s['parent']}.{s['name']}"
        return [i, label, s["type"], s["file"], s["line"]]

    drawn, edges = _drawn([len(m) for m in members], weights)
    summary = {
        "metadata": doc["metadata"],
        "stats": doc["stats"],
        "communities": [
            [c["id"], c["label"], len(members[n]), c["primary_language"], _finite(c["cohesion"]), internal[n]]
            for n, c in enumerate(doc["communities"])
        ],
        "drawn": drawn,
        "edges": edges,
        "edge_total": len(weights),
        "processes": [
            {"id": p["id"], "type": p["type"], "total_confidence": _finite(p["total_confidence"]),
             "steps": [step(s) for s in p["steps"]]}
            for p in doc["processes"]
        ],
    }
    detail = {
        "files": files.values, "kinds": kinds.values, "parents": parents.values,
        "tiers": tiers.values, "reasons": reasons.values,
        "symbols": detail_symbols, "calls": calls, "members": members,
    }
    return summary, detail


def render_report(doc: dict) -> str:
    """The whole page as text; raises DocumentError if DOC is not a result document."""
    check_document(doc)
    summary, detail = build_data(doc)
    scripts = "\n".join(
        f"<script>/*! {lib.name} {lib.version}\n{_script_text(lib.license.replace('*/', '* /'))}*/\n"
        f"{_script_text(lib.code)}</script>"
        for lib in libraries()
    )
    parts = {
        "TITLE": html.escape(visible_controls(f"{doc['metadata'].get('repo_name') or 'repository'} - vantrell report")),
        "STYLE": (_PAGE / "report.css").read_text(encoding="utf-8"),
        "SUMMARY": _json_for_script(summary),
        "DETAIL": _json_for_script(detail),
        "LIBRARIES": scripts,
        "APP": _script_text((_PAGE / "report.js").read_text(encoding="utf-8")),
    }
    template = (_PAGE / "report.html").read_text(encoding="utf-8")
    # One pass, so that nothing inserted is ever read as a placeholder.
    return re.sub(r"\{\{([A-Z]+)\}\}", lambda m: parts[m.group(1)], template)


def write_report(doc: dict, target: str | os.PathLike[str]) -> None:
    """Writes the page to target, replacing any file there only once it is complete."""
    text = render_report(doc)
    with replacing(target) as temporary:
        with open(temporary, "w", encoding="utf-8") as out:
            out.write(text)
