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
import posixpath
import re
from collections import Counter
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


# A community's own label names at most this many of its classes or files.
LABEL_NAMES = 2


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


def _folder_tail(folder: str) -> str:
    # The last two folders say where code lives; the full path is in the panel.
    return "/".join(folder.split("/")[-2:]) if folder else "(top level)"


def community_label(files: list[str], owners: list[str]) -> tuple[str, str, str]:
    """The folder most members live in, a label naming it with the classes
    (or, for free functions, the files) there that hold most of its members,
    and those names alone.

    FILES and OWNERS are one entry per member: its file, and its class or, if
    it has none, its file's name without extension. The names are taken in the
    folder only: a class from elsewhere with more members than any one file of
    the folder would give a label that names two places and describes neither.
    """
    if not files:
        return "", "(empty)", "(empty)"
    folder = min(Counter(posixpath.dirname(f) for f in files).items(), key=lambda item: (-item[1], item[0]))[0]
    there = [owner for f, owner in zip(files, owners) if posixpath.dirname(f) == folder]
    ranked = sorted(Counter(there).items(), key=lambda item: (-item[1], item[0]))
    # A second name only when it holds a fair share: otherwise it is noise.
    names = [name for n, (name, count) in enumerate(ranked[:LABEL_NAMES])
             if n == 0 or count * 4 >= len(there)]
    tail = _folder_tail(folder)
    if names and tail.rsplit("/", 1)[-1] == names[0] and len(names) == 1:
        return folder, tail, names[0]
    return folder, tail + " · " + ", ".join(names), ", ".join(names)


def _owner(symbol: dict) -> str:
    if symbol["parent"]:
        return symbol["parent"]
    stem = posixpath.basename(symbol["file"])
    return stem.split(".", 1)[0] if not stem.startswith(".") else stem


def folder_tree(folders: list[str]) -> tuple[list[list], dict[str, int]]:
    """The folders holding communities and their ancestors as [name, parent index, path]
    rows, parents first; a folder with one sub-folder and no community of its
    own is merged into it, so that "src/main/java" is one region, not three.

    Returns the rows and the row of each folder in FOLDERS.
    """
    used = set(folders)
    children: dict[str, set[str]] = {"": set()}
    for folder in used:
        while folder:
            parent = posixpath.dirname(folder)
            if parent == folder:  # "/" of an absolute path
                parent = ""
            children.setdefault(folder, set())
            children.setdefault(parent, set()).add(folder)
            folder = parent
    rows: list[list] = [["", -1, ""]]
    row_of = {"": 0}
    # Iterative: a hostile document may nest folders deeper than Python recurses.
    stack = [(kid, 0, "") for kid in sorted(children[""], reverse=True)]
    while stack:
        folder, parent_row, shown_from = stack.pop()
        while folder not in used and len(children[folder]) == 1:
            folder = next(iter(children[folder]))
        row_of[folder] = len(rows)
        name = folder[len(shown_from):]
        rows.append([name[1:] if shown_from and name.startswith("/") else name, parent_row, folder])
        stack.extend((kid, row_of[folder], folder) for kid in sorted(children[folder], reverse=True))
    return rows, row_of


def flows(processes: list[dict], position: dict[str, int], callees: dict[int, set[int]], step) -> list[dict]:
    """The processes with identical step lists as one flow, ordered by reach.

    The document carries no score for an entry point; its count of distinct
    callees is a plain measure of how much it sets in motion. A flow's reach is
    that count times the calls the flow follows, so that neither a busy entry's
    two-step flows nor a long walk from a minor one crowd out the rest; ties go
    to the longer, then the more confident flow.
    """
    groups: dict[tuple[str, ...], dict] = {}
    for p in processes:
        key = tuple(p["steps"])
        group = groups.get(key)
        if group is None:
            entry = position.get(p["steps"][0]) if p["steps"] else None
            score = len(callees.get(entry, ())) if entry is not None else 0
            groups[key] = {"ids": [p["id"]], "types": [p["type"]], "total_confidence": _finite(p["total_confidence"]),
                           "entry_score": score, "reach": score * max(0, len(p["steps"]) - 1),
                           "steps": [step(s) for s in p["steps"]]}
        else:
            group["ids"].append(p["id"])
            if p["type"] not in group["types"]:
                group["types"].append(p["type"])
            confidence = _finite(p["total_confidence"])
            if confidence is not None and (group["total_confidence"] is None or confidence > group["total_confidence"]):
                group["total_confidence"] = confidence
    return sorted(groups.values(), key=lambda g: (-g["reach"], -len(g["steps"]),
                                                  -(g["total_confidence"] or 0.0), g["ids"][0]))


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
    # A view's address names a symbol by its id; the page derives the usual
    # "file:Parent.name" form and is told only the ids that differ from it.
    odd_ids = {}
    for i, s in enumerate(symbols):
        qualified = s["name"] if s["parent"] is None else f"{s['parent']}.{s['name']}"
        if s["id"] != f"{s['file']}:{qualified}":
            odd_ids[str(i)] = s["id"]
    detail_symbols["odd_ids"] = odd_ids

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
    entries = {position.get(p["steps"][0]) for p in doc["processes"] if p["steps"]}
    callees: dict[int, set[int]] = {}
    for call in doc["calls"]:
        caller, callee = position.get(call["from"]), position.get(call["to"])
        if caller is None or callee is None:
            continue
        if caller in entries:
            callees.setdefault(caller, set()).add(callee)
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
    labels = [community_label([symbols[i]["file"] for i in m], [_owner(symbols[i]) for i in m]) for m in members]
    folders, row_of = folder_tree([labels[c][0] for c in drawn])
    summary = {
        "metadata": doc["metadata"],
        "stats": doc["stats"],
        # id, document's label, members, language, cohesion, calls inside, the
        # report's own label, the row in "folders" of the folder most members
        # live in, and the label without that folder, for the folder map.
        "communities": [
            [c["id"], c["label"], len(members[n]), c["primary_language"], _finite(c["cohesion"]), internal[n],
             labels[n][1], row_of.get(labels[n][0], -1), labels[n][2]]
            for n, c in enumerate(doc["communities"])
        ],
        "folders": folders,
        "drawn": drawn,
        "edges": edges,
        "edge_total": len(weights),
        "flows": flows(doc["processes"], position, callees, step),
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
