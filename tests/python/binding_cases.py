"""Shared by the binding case tables of every language: a case is a small
repository (paths to text, dedented) and the edges its language's rules give.
Symbols are named "file:Parent.name" ("file:<module>" for a file's module
symbol) or, with `by_id`, by their id within the file (later overloads as
the document numbers them, "_N")."""

import re
import textwrap

import _vantrell_native as vn

DISPATCH = re.compile(r"dispatch|override|implement", re.IGNORECASE)


def key_by_parent(symbol: dict) -> str:
    if symbol.get("type") == "Module":
        return f"{symbol['file']}:<module>"
    parent = f"{symbol['parent']}." if symbol.get("parent") else ""
    return f"{symbol['file']}:{parent}{symbol['name']}"


def key_by_id(symbol: dict) -> str:
    if symbol.get("type") == "Module":
        return f"{symbol['file']}:<module>"
    local = symbol["id"].split(":", 1)[1] if ":" in symbol["id"] else symbol["name"]
    return f"{symbol['file']}:{local}"


def write_files(root, files):
    for rel, text in files.items():
        target = root / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(textwrap.dedent(text).lstrip("\n"), encoding="utf-8")


def edges_of(doc, key=key_by_parent):
    """The symbols' names by id, and the edges by caller name: bound ones, and
    those dispatch adds."""
    keys = {s["id"]: key(s) for s in doc["symbols"]}
    edges, dispatch = {}, {}
    for call in doc["calls"]:
        caller, callee = keys.get(call["from"], call["from"]), keys.get(call["to"], call["to"])
        into = dispatch if DISPATCH.search(call.get("reason") or "") else edges
        into.setdefault(caller, set()).add(callee)
    return keys, edges, dispatch


def check_case(spec, root, key=key_by_parent):
    """Analyses the case's files in precise mode and checks its edges (exactly,
    per listed caller), its dispatch edges (at least), its unresolved sites and
    the callers all of whose sites must be resolved (bound in or outside the
    project). Returns the document."""
    write_files(root, spec["files"])
    doc = vn.analyze(str(root), vn.PyAnalysisConfig(precise=True))
    keys, edges, dispatch = edges_of(doc, key)
    for caller, callees in spec["edges"].items():
        assert caller in keys.values() or not callees, f"{caller} is not a symbol of the document"
        assert edges.get(caller, set()) == set(callees), caller
    for caller, callees in spec.get("dispatch", {}).items():
        assert set(callees) <= dispatch.get(caller, set()), caller
    unresolved = doc.get("unresolved_calls", [])
    for file, line, callee in spec.get("unresolved", []):
        listed = [u for u in unresolved if u["file"] == file and u["line"] == line]
        assert any(u["callee"].endswith(callee) for u in listed), (file, line, callee, listed)
    for caller in spec.get("resolved", []):
        assert not [u for u in unresolved if keys.get(u["caller"]) == caller], (caller, unresolved)
    return doc
