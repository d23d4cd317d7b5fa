"""Reading a saved result document, and the one check that `report` and `store`
both apply to it, so that they accept and refuse the same documents.

A document is refused, with a message that names the first fault by its place
(``calls[3].line``), when a section is missing or of the wrong type, a value
has the wrong type (a line number given as a string, a boolean where a count
belongs), an integer does not fit in 64 bits or a count is negative, a number
is NaN or infinite, a text holds an unpaired surrogate, a call, community
member or flow step names a symbol that is not in the document, or an id or
path that must be unique repeats. A precise analysis adds keys that are checked
when present: each symbol's "end_line" (a count) and the list "unresolved_calls"
(file, line, the calling symbol, the callee as written). Keys the document format
does not know are ignored. The checks run column by column over the lists, so a document of a
million calls is checked in well under a second.
"""

from __future__ import annotations

import itertools
import json
import math
import os
import sys
from functools import partial
from operator import is_not, itemgetter
from typing import Any, Callable, Sequence

from .outputs import shown

INT64_MAX = 2**63 - 1
INT64_MIN = -(2**63)


class DocumentError(ValueError):
    """The document is not a result document that can be shown or stored."""


def load_document(path: str | os.PathLike) -> Any:
    """Parses the JSON text at PATH ('-' for stdin); raises DocumentError if it is not JSON."""
    source = "stdin" if path == "-" else shown(path)
    try:
        if path == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
        # From bytes, json tells UTF-8 from UTF-16 and UTF-32 by itself.
        return json.loads(data)
    except RecursionError:
        raise DocumentError(f"{source} is nested too deeply to be a result document") from None
    except ValueError as exc:  # JSON syntax, bytes that are not text, an integer of too many digits
        if str(exc).startswith("Exceeds the limit"):
            raise DocumentError(f"{source} holds an integer of more than {sys.get_int_max_str_digits()} digits, "
                                "far too large for a result document") from None
        raise DocumentError(f"{source} is not a JSON document ({str(exc).splitlines()[0]})") from None


# ---- the kinds of value ----

def _describe(value: Any) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        if abs(value) >= 10**30:
            return f"an integer of {value.bit_length()} bits"
        return f"the integer {value}"
    if isinstance(value, float):
        return f"the number {value}" if math.isfinite(value) else ("NaN" if math.isnan(value) else "infinite")
    if isinstance(value, str):
        return f"the text {_quoted(value)}"
    if isinstance(value, list):
        return "a list"
    if isinstance(value, dict):
        return "an object"
    return f"a {type(value).__name__}"


def _quoted(text: str) -> str:
    return repr(text if len(text) <= 60 else text[:57] + "...")


class _Kind:
    """One kind of value: what it is called in a message, and a check of a whole column."""

    def __init__(self, expected: str, types: tuple[type, ...], nullable: bool = False,
                 low: int | None = None) -> None:
        self.expected = expected + (" or null" if nullable else "")
        self.types = types
        self.nullable = nullable
        self.low = low

    def fits(self, value: Any) -> bool:
        if value is None:
            return self.nullable
        if type(value) not in self.types:  # not isinstance: a bool is no count
            return False
        if type(value) is int:
            return (self.low if self.low is not None else INT64_MIN) <= value <= INT64_MAX
        if type(value) is float:
            return math.isfinite(value)
        if type(value) is str:
            return value.isascii() or _is_text(value)
        return True

    def column_fits(self, column: Sequence[Any]) -> bool:
        """The same answer as fits() for every value, at C speed for the usual column."""
        values = list(filter(partial(is_not, None), column)) if self.nullable else column
        kinds = set(map(type, values))
        if not kinds <= set(self.types):
            return False
        if int in kinds:
            ints = values if kinds == {int} else [v for v in values if type(v) is int]
            if min(ints) < (self.low if self.low is not None else INT64_MIN) or max(ints) > INT64_MAX:
                return False
        if float in kinds:
            floats = values if kinds == {float} else [v for v in values if type(v) is float]
            if not all(map(math.isfinite, floats)):
                return False
        if str in kinds and not all(map(str.isascii, values)):
            return all(map(_is_text, values))
        return True


def _is_text(value: str) -> bool:
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


TEXT = _Kind("text", (str,))
OPT_TEXT = _Kind("text", (str,), nullable=True)
COUNT = _Kind(f"a whole number from 0 to {INT64_MAX}", (int,), low=0)
NUMBER = _Kind("a finite number", (int, float))
OPT_NUMBER = _Kind("a finite number", (int, float), nullable=True)
BOOL = _Kind("true or false", (bool,))
SCALAR = _Kind("text, a finite number", (str, int, float), nullable=True)
SYMBOL = "symbol"  # text naming a symbol of the document
SYMBOLS = "symbols"  # a list of such texts
UNIQUE = "unique"  # text that no other entry of the list repeats


class _Optional:
    """A key that an entry may leave out; when there, its value is of KIND."""

    def __init__(self, kind: _Kind) -> None:
        self.kind = kind


# A precise analysis gives each symbol its last line.
OPT_COUNT = _Optional(COUNT)


def _fault(where: str, value: Any, kind: _Kind) -> DocumentError:
    if type(value) is str and str in kind.types:
        bad = next(ch for ch in value if 0xD800 <= ord(ch) <= 0xDFFF)
        return DocumentError(f"{where} holds an unpaired surrogate ({ascii(bad)[1:-1]}), which is not text")
    if type(value) is int and type(value) in kind.types:
        low = kind.low if kind.low is not None else INT64_MIN
        return DocumentError(f"{where} is {_describe(value)}, out of range ({low} to {INT64_MAX})")
    return DocumentError(f"{where} is {_describe(value)}, not {kind.expected}")


def _check_value(where: str, value: Any, kind: _Kind) -> None:
    if not kind.fits(value):
        raise _fault(where, value, kind)


def _check_column(where: Callable[[int], str], column: Sequence[Any], kind: _Kind) -> None:
    if not kind.column_fits(column):
        i = next(i for i, v in enumerate(column) if not kind.fits(v))
        raise _fault(where(i), column[i], kind)


# ---- the document's shape ----

# (path of the list, (key, kind) of each entry's values). The symbols come
# first: every reference is checked against them.
_LISTS: tuple[tuple[tuple[str, ...], tuple[tuple[str, Any], ...]], ...] = (
    (("symbols",), (("id", UNIQUE), ("name", TEXT), ("type", TEXT), ("file", TEXT), ("line", COUNT),
                    ("end_line", OPT_COUNT), ("visibility", TEXT), ("exported", BOOL), ("parent", OPT_TEXT),
                    ("language", OPT_TEXT))),
    (("calls",), (("from", SYMBOL), ("to", SYMBOL), ("confidence", OPT_NUMBER), ("tier", TEXT), ("reason", TEXT),
                  ("line", COUNT))),
    (("communities",), (("id", UNIQUE), ("label", TEXT), ("members", SYMBOLS), ("cohesion", OPT_NUMBER),
                        ("primary_language", OPT_TEXT))),
    (("processes",), (("id", UNIQUE), ("entry", SYMBOL), ("terminal", SYMBOL), ("steps", SYMBOLS), ("type", TEXT),
                      ("total_confidence", OPT_NUMBER))),
    (("structure", "files"), (("path", UNIQUE), ("language", OPT_TEXT), ("size", COUNT), ("lines", COUNT))),
    (("structure", "folders"), (("path", UNIQUE), ("file_count", COUNT))),
    (("imports", "file_imports"), (("from", TEXT), ("to", TEXT), ("statement", TEXT))),
    (("imports", "project_references"), (("from", TEXT), ("to", TEXT), ("type", TEXT))),
    (("imports", "package_references"), (("project", TEXT), ("package", TEXT), ("version", TEXT))),
)

# Lists that only some documents have (a precise analysis writes the call sites it could not resolve).
_OPTIONAL_LISTS: tuple[tuple[tuple[str, ...], tuple[tuple[str, Any], ...]], ...] = (
    (("unresolved_calls",), (("file", TEXT), ("line", COUNT), ("caller", SYMBOL), ("callee", TEXT))),
)

_METADATA = {
    "repo_name": TEXT, "repo_path": TEXT, "analysed_at": TEXT, "vantrell_version": TEXT, "commit_hash": OPT_TEXT,
    "analysis_duration_ms": NUMBER,
}


def _section(doc: dict, path: tuple[str, ...], kind: type) -> Any:
    value: Any = doc
    for depth, key in enumerate(path):
        where = ".".join(path[:depth + 1])
        if key not in value:
            raise DocumentError(f"missing '{where}'")
        value = value[key]
        wanted = kind if depth == len(path) - 1 else dict
        if type(value) is not wanted:
            raise DocumentError(f"{where} is {_describe(value)}, not {'a list' if wanted is list else 'an object'}")
    return value


def _check_list(name: str, entries: list, columns, symbol_ids: set[str] | None) -> list[str] | None:
    """Checks one list; returns the values of its unique column, if it has one."""
    if not all(map(isinstance, entries, itertools.repeat(dict))):
        i = next(i for i, e in enumerate(entries) if not isinstance(e, dict))
        raise DocumentError(f"{name}[{i}] is {_describe(entries[i])}, not an object")
    unique = None
    for key, kind in columns:
        if isinstance(kind, _Optional):
            having = [i for i, e in enumerate(entries) if key in e]
            _check_column(lambda n, key=key: f"{name}[{having[n]}].{key}", [entries[i][key] for i in having],
                          kind.kind)
            continue
        try:
            column = list(map(itemgetter(key), entries))
        except KeyError:
            i = next(i for i, e in enumerate(entries) if key not in e)
            raise DocumentError(f"missing '{name}[{i}].{key}'") from None

        def where(i: int, key: str = key) -> str:
            return f"{name}[{i}].{key}"

        if kind == SYMBOLS:
            if not all(map(isinstance, column, itertools.repeat(list))):
                i = next(i for i, v in enumerate(column) if not isinstance(v, list))
                raise DocumentError(f"{where(i)} is {_describe(column[i])}, not a list")
            flat = list(itertools.chain.from_iterable(column))

            def flat_where(n: int, where=where, column=column) -> str:
                for i, items in enumerate(column):  # only ever run to name a fault
                    if n < len(items):
                        return f"{where(i)}[{n}]"
                    n -= len(items)
                raise IndexError(n)

            _check_column(flat_where, flat, TEXT)
            _check_references(flat_where, flat, symbol_ids)
        elif kind in (SYMBOL, UNIQUE):
            _check_column(where, column, TEXT)
            if kind == SYMBOL:
                _check_references(where, column, symbol_ids)
            elif len(set(column)) != len(column):
                first: dict[str, int] = {}
                for i, value in enumerate(column):
                    j = first.setdefault(value, i)
                    if j != i:
                        raise DocumentError(f"{where(i)} repeats {where(j)}: {_quoted(value)}")
            else:
                unique = column
        else:
            _check_column(where, column, kind)
    return unique


def _check_references(where: Callable[[int], str], column: list[str], symbol_ids: set[str] | None) -> None:
    assert symbol_ids is not None
    if not symbol_ids.issuperset(column):
        i = next(i for i, v in enumerate(column) if v not in symbol_ids)
        raise DocumentError(f"{where(i)} names a symbol that is not in the document: {_quoted(column[i])}")


def check_document(doc: Any) -> None:
    """Raises DocumentError naming the first fault of DOC as a result document."""
    try:
        _check(doc)
    except DocumentError as exc:
        raise DocumentError(f"not a result document: {exc}") from None


def _check(doc: Any) -> None:
    if not isinstance(doc, dict):
        raise DocumentError(f"it is {_describe(doc)}, not an object")
    symbol_ids: set[str] | None = None
    for path, columns in _LISTS:
        ids = _check_list(".".join(path), _section(doc, path, list), columns, symbol_ids)
        if symbol_ids is None:
            symbol_ids = set(ids or ())
    for path, columns in _OPTIONAL_LISTS:
        if path[0] in doc:
            _check_list(".".join(path), _section(doc, path, list), columns, symbol_ids)
    if "version" not in doc:
        raise DocumentError("missing 'version'")
    _check_value("version", doc["version"], TEXT)

    metadata = _section(doc, ("metadata",), dict)
    for key, value in metadata.items():
        where = f"metadata.{key}"
        if key == "phase_timings":
            timings = _section(doc, ("metadata", "phase_timings"), dict)
            for phase, seconds in timings.items():
                _check_value(f"{where}.{phase}", seconds, NUMBER)
        elif key == "version":
            # The store keeps the document's version among the metadata.
            raise DocumentError(f"{where} would clash with the document's own version")
        else:
            _check_value(where, value, _METADATA.get(key, SCALAR))

    stats = _section(doc, ("stats",), dict)
    for key, value in stats.items():
        if key == "languages":
            for language, files in _section(doc, ("stats", "languages"), dict).items():
                _check_value(f"stats.languages.{language}", files, COUNT)
        else:
            _check_value(f"stats.{key}", value, COUNT)
