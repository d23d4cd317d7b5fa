"""The result document as a SQLite database, and back.

``write_store`` puts every list of the document into its own table, keeping
each list's order in a ``pos`` column, and turns the symbol ids that calls,
community members and flow steps name into references to ``symbols.pos``.
The database is written in one transaction into a temporary file beside the
target and renamed into place after the commit, so a failed write never leaves
a half database behind. ``read_document`` rebuilds the document from it.
The schema is described in docs/store.md.
"""

from __future__ import annotations

import errno
import os
import re
import sqlite3
from dataclasses import dataclass
from operator import itemgetter
from typing import Any, Callable
from urllib.parse import quote

from .document import DocumentError, check_document
from .outputs import replacing, shown

SCHEMA_VERSION = 2

# Also printed in docs/store.md; a test keeps the two the same.
SCHEMA = """\
CREATE TABLE run (
    key   TEXT PRIMARY KEY,  -- 'version' (of the document format) and each metadata key
    value                    -- text, number or NULL, as in the document
);
CREATE TABLE phase_timings (
    phase   TEXT PRIMARY KEY,
    seconds REAL NOT NULL
);
CREATE TABLE stats (
    key   TEXT PRIMARY KEY,  -- files, folders, symbols, calls, imports, communities, processes
    value INTEGER NOT NULL
);
CREATE TABLE language_files (
    language TEXT PRIMARY KEY,
    files    INTEGER NOT NULL
);
CREATE TABLE files (
    pos      INTEGER PRIMARY KEY,  -- position in the document's list, from 0
    path     TEXT NOT NULL UNIQUE,
    language TEXT,
    size     INTEGER NOT NULL,
    lines    INTEGER NOT NULL
);
CREATE TABLE folders (
    pos        INTEGER PRIMARY KEY,
    path       TEXT NOT NULL UNIQUE,
    file_count INTEGER NOT NULL
);
CREATE TABLE symbols (
    pos        INTEGER PRIMARY KEY,
    id         TEXT NOT NULL UNIQUE,  -- e.g. 'pkg/mod.py:Service.run'
    name       TEXT NOT NULL,
    type       TEXT NOT NULL,         -- 'Function', 'Method', 'Class', ...
    file       TEXT NOT NULL,
    line       INTEGER NOT NULL,
    end_line   INTEGER,               -- last line, NULL unless the analysis was precise
    visibility TEXT NOT NULL,
    exported   INTEGER NOT NULL,      -- 0 or 1
    parent     TEXT,
    language   TEXT
);
CREATE TABLE file_imports (
    pos       INTEGER PRIMARY KEY,
    from_file TEXT NOT NULL,
    to_file   TEXT NOT NULL,
    statement TEXT NOT NULL
);
CREATE TABLE project_references (
    pos          INTEGER PRIMARY KEY,
    from_project TEXT NOT NULL,
    to_project   TEXT NOT NULL,
    type         TEXT NOT NULL
);
CREATE TABLE package_references (
    pos     INTEGER PRIMARY KEY,
    project TEXT NOT NULL,
    package TEXT NOT NULL,
    version TEXT NOT NULL
);
CREATE TABLE calls (
    pos        INTEGER PRIMARY KEY,
    caller     INTEGER NOT NULL REFERENCES symbols(pos),
    callee     INTEGER NOT NULL REFERENCES symbols(pos),
    confidence REAL,
    tier       TEXT NOT NULL,
    reason     TEXT NOT NULL,
    line       INTEGER NOT NULL       -- line of the call in the caller's file
);
CREATE TABLE unresolved_calls (
    pos         INTEGER PRIMARY KEY,
    file        TEXT NOT NULL,
    line        INTEGER NOT NULL,
    caller      INTEGER NOT NULL REFERENCES symbols(pos),
    callee      TEXT NOT NULL,         -- the callee as written at the call site
    callee_name TEXT NOT NULL          -- its last name: 'save' for 'self.db.save'
);
CREATE TABLE document_keys (
    key TEXT PRIMARY KEY  -- the optional keys the document had: 'end_line' (of some symbols), 'unresolved_calls'
);
CREATE TABLE communities (
    pos              INTEGER PRIMARY KEY,
    id               TEXT NOT NULL UNIQUE,
    label            TEXT NOT NULL,
    cohesion         REAL,
    primary_language TEXT
);
CREATE TABLE community_members (
    community INTEGER NOT NULL REFERENCES communities(pos),
    pos       INTEGER NOT NULL,       -- order within the community, from 0
    symbol    INTEGER NOT NULL REFERENCES symbols(pos),
    PRIMARY KEY (community, pos)
) WITHOUT ROWID;
CREATE TABLE processes (
    pos              INTEGER PRIMARY KEY,
    id               TEXT NOT NULL UNIQUE,
    entry            INTEGER NOT NULL REFERENCES symbols(pos),
    terminal         INTEGER NOT NULL REFERENCES symbols(pos),
    type             TEXT NOT NULL,
    total_confidence REAL
);
CREATE TABLE process_steps (
    process INTEGER NOT NULL REFERENCES processes(pos),
    step    INTEGER NOT NULL,         -- 0 is the entry point
    symbol  INTEGER NOT NULL REFERENCES symbols(pos),
    PRIMARY KEY (process, step)
) WITHOUT ROWID;
CREATE INDEX symbols_by_name ON symbols(name);
CREATE INDEX symbols_by_file ON symbols(file, line);
CREATE INDEX calls_by_caller ON calls(caller);
CREATE INDEX calls_by_callee ON calls(callee);
CREATE INDEX file_imports_by_from ON file_imports(from_file);
CREATE INDEX file_imports_by_to ON file_imports(to_file);
CREATE INDEX unresolved_calls_by_caller ON unresolved_calls(caller);
CREATE INDEX unresolved_calls_by_name ON unresolved_calls(callee_name);
CREATE INDEX community_members_by_symbol ON community_members(symbol);
CREATE INDEX process_steps_by_symbol ON process_steps(symbol);
"""


class StoreError(ValueError):
    """The document cannot be stored as it is (for example a call names an unknown symbol),
    or a database is not a store that can be read."""


class _RefusedDocument(StoreError, DocumentError):
    """A document that report would refuse as well."""


# How a document value becomes a column value; the reverse is applied on reading.
# An optional value may be missing from an entry (NULL), and is left out again on
# reading; a last name is derived from the entry and not read back.
_PLAIN, _BOOL, _SYMBOL, _OPTIONAL, _LAST_NAME = "plain", "bool", "symbol", "optional", "last name"

# The optional keys of a document that the store keeps, and whether it had them.
END_LINE, UNRESOLVED_CALLS = "end_line", "unresolved_calls"


@dataclass(frozen=True)
class _Children:
    table: str
    key: str  # document key of the list of symbol ids
    parent_column: str
    order_column: str


@dataclass(frozen=True)
class _List:
    table: str
    path: tuple[str, ...]  # where the list sits in the document
    columns: tuple[tuple[str, str, str], ...]  # (column, document key, kind)
    children: _Children | None = None
    optional: bool = False  # a list that only some documents have


_LISTS = (
    _List("files", ("structure", "files"),
          (("path", "path", _PLAIN), ("language", "language", _PLAIN), ("size", "size", _PLAIN),
           ("lines", "lines", _PLAIN))),
    _List("folders", ("structure", "folders"), (("path", "path", _PLAIN), ("file_count", "file_count", _PLAIN))),
    _List("symbols", ("symbols",),
          (("id", "id", _PLAIN), ("name", "name", _PLAIN), ("type", "type", _PLAIN), ("file", "file", _PLAIN),
           ("line", "line", _PLAIN), ("end_line", END_LINE, _OPTIONAL), ("visibility", "visibility", _PLAIN),
           ("exported", "exported", _BOOL),
           ("parent", "parent", _PLAIN), ("language", "language", _PLAIN))),
    _List("file_imports", ("imports", "file_imports"),
          (("from_file", "from", _PLAIN), ("to_file", "to", _PLAIN), ("statement", "statement", _PLAIN))),
    _List("project_references", ("imports", "project_references"),
          (("from_project", "from", _PLAIN), ("to_project", "to", _PLAIN), ("type", "type", _PLAIN))),
    _List("package_references", ("imports", "package_references"),
          (("project", "project", _PLAIN), ("package", "package", _PLAIN), ("version", "version", _PLAIN))),
    _List("calls", ("calls",),
          (("caller", "from", _SYMBOL), ("callee", "to", _SYMBOL), ("confidence", "confidence", _PLAIN),
           ("tier", "tier", _PLAIN), ("reason", "reason", _PLAIN), ("line", "line", _PLAIN))),
    _List("unresolved_calls", (UNRESOLVED_CALLS,),
          (("file", "file", _PLAIN), ("line", "line", _PLAIN), ("caller", "caller", _SYMBOL),
           ("callee", "callee", _PLAIN), ("callee_name", "callee", _LAST_NAME)), optional=True),
    _List("communities", ("communities",),
          (("id", "id", _PLAIN), ("label", "label", _PLAIN), ("cohesion", "cohesion", _PLAIN),
           ("primary_language", "primary_language", _PLAIN)),
          _Children("community_members", "members", "community", "pos")),
    _List("processes", ("processes",),
          (("id", "id", _PLAIN), ("entry", "entry", _SYMBOL), ("terminal", "terminal", _SYMBOL),
           ("type", "type", _PLAIN), ("total_confidence", "total_confidence", _PLAIN)),
          _Children("process_steps", "steps", "process", "step")),
)


def _at(doc: dict, path: tuple[str, ...]) -> Any:
    for key in path:
        doc = doc[key]
    return doc


_NAME_SEPARATORS = re.compile(r"(?:\.|::|->|:|\\)")


def last_name(callee: str) -> str:
    """The name a call site's callee text ends with: 'save' for 'self.db.save'
    and for 'Db::save', 'run' for 'run<T>'; what a symbol of that name is matched by."""
    text = callee.split("(", 1)[0].split("<", 1)[0].strip()
    return _NAME_SEPARATORS.split(text)[-1].strip()


def _rows(mapping: _List, entries: list, symbol_pos: Callable[[str, str], int]):
    """(pos, column values...) for each entry; plain values are fetched in one step."""
    required = [i for i, (_, _, kind) in enumerate(mapping.columns) if kind != _OPTIONAL]
    fetch = itemgetter(*(mapping.columns[i][1] for i in required))
    if len(required) != len(mapping.columns):
        fetch_required = fetch
        optional = [(i, key) for i, (_, key, kind) in enumerate(mapping.columns) if kind == _OPTIONAL]

        def fetch(entry: dict) -> list:
            values = list(fetch_required(entry))
            for i, key in optional:
                values.insert(i, entry.get(key))
            return values
    converters = []
    for i, (column, _, kind) in enumerate(mapping.columns):
        if kind == _SYMBOL:
            what = f"{mapping.table}.{column}"
            converters.append((i, lambda value, what=what: symbol_pos(value, what)))
        elif kind == _BOOL:
            converters.append((i, lambda value: 1 if value else 0))
        elif kind == _LAST_NAME:
            converters.append((i, last_name))
    for pos, entry in enumerate(entries):
        values = fetch(entry)
        if converters:
            values = list(values)
            for i, convert in converters:
                values[i] = convert(values[i])
        yield (pos, *values)


def _insert_list(con: sqlite3.Connection, mapping: _List, entries: list, symbol_pos) -> None:
    names = ", ".join(["pos"] + [column for column, _, _ in mapping.columns])
    marks = ", ".join("?" * (len(mapping.columns) + 1))
    con.executemany(f"INSERT INTO {mapping.table} ({names}) VALUES ({marks})", _rows(mapping, entries, symbol_pos))
    child = mapping.children
    if child is not None:
        what = f"{child.table}.symbol"
        con.executemany(
            f"INSERT INTO {child.table} ({child.parent_column}, {child.order_column}, symbol) VALUES (?, ?, ?)",
            ((pos, order, symbol_pos(symbol, what))
             for pos, entry in enumerate(entries) for order, symbol in enumerate(entry[child.key])),
        )


def _fill(con: sqlite3.Connection, doc: dict) -> None:
    positions: dict[str, int] = {}
    for pos, symbol in enumerate(doc["symbols"]):
        positions.setdefault(symbol["id"], pos)

    def symbol_pos(symbol_id: str, what: str) -> int:
        try:
            return positions[symbol_id]
        except (KeyError, TypeError):
            raise StoreError(f"{what} names a symbol that is not in the document: {symbol_id!r}") from None

    metadata = dict(doc["metadata"])
    timings = metadata.pop("phase_timings", None) or {}
    con.executemany("INSERT INTO run (key, value) VALUES (?, ?)", [("version", doc["version"]), *metadata.items()])
    con.executemany("INSERT INTO phase_timings (phase, seconds) VALUES (?, ?)", timings.items())
    stats = dict(doc["stats"])
    languages = stats.pop("languages", None) or {}
    con.executemany("INSERT INTO stats (key, value) VALUES (?, ?)", stats.items())
    con.executemany("INSERT INTO language_files (language, files) VALUES (?, ?)", languages.items())
    keys = [UNRESOLVED_CALLS] if UNRESOLVED_CALLS in doc else []
    # A precise analysis gives a last line to the symbols of the languages it binds.
    if any(END_LINE in symbol for symbol in doc["symbols"]):
        keys.append(END_LINE)
    con.executemany("INSERT INTO document_keys (key) VALUES (?)", [(key,) for key in keys])
    for mapping in _LISTS:
        if mapping.optional and mapping.path[0] not in doc:
            continue
        _insert_list(con, mapping, _at(doc, mapping.path), symbol_pos)


def write_store(doc: dict, target: str | os.PathLike[str]) -> None:
    """Writes the document into a new SQLite database at target, replacing any file there."""
    try:
        check_document(doc)
    except DocumentError as exc:
        raise _RefusedDocument(str(exc)) from None
    with replacing(target) as temporary:
        con = sqlite3.connect(temporary, isolation_level=None)
        try:
            # The temporary file is thrown away on any failure, so nothing needs
            # to survive a crash before the rename; the file is synced before it.
            con.execute("PRAGMA journal_mode = MEMORY")
            con.execute("PRAGMA synchronous = OFF")
            con.execute("PRAGMA cache_size = -131072")
            con.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")
            con.execute("BEGIN")
            # Tables first, indexes after the rows: building an index once is
            # much cheaper than keeping it up to date row by row.
            tables, _, indexes = SCHEMA.partition("CREATE INDEX")
            # One statement at a time: executescript would commit the open transaction.
            for statement in _statements(tables):
                con.execute(statement)
            _fill(con, doc)
            for statement in _statements("CREATE INDEX" + indexes):
                con.execute(statement)
            con.execute("COMMIT")
        except sqlite3.IntegrityError as exc:
            raise StoreError(f"the document cannot be stored: {exc}") from None
        except sqlite3.OperationalError as exc:
            raise StoreError(_write_failure(exc, target, temporary)) from None
        finally:
            con.close()


# SQLite's primary result codes for a full disk and for a failed read or write.
_SQLITE_FULL, _SQLITE_IOERR = 13, 10


def _write_failure(exc: sqlite3.Error, target: str | os.PathLike[str], temporary: os.PathLike[str]) -> str:
    """What went wrong while the database was written, told as a user can act on it.
    SQLite reports a full disk as "disk I/O error" whenever the write that
    failed was not one that grows the file."""
    code = getattr(exc, "sqlite_errorcode", 0) & 0xFF
    folder = os.path.dirname(os.fspath(temporary))
    if code in (_SQLITE_FULL, _SQLITE_IOERR):
        try:
            fs = os.statvfs(folder)
            full = fs.f_bavail * fs.f_frsize < 1 << 20 or (fs.f_files and fs.f_favail == 0)
        except OSError:
            full = code == _SQLITE_FULL
        if full:
            beside = folder == os.path.dirname(os.path.realpath(target))
            where = "" if beside else f" (in {shown(folder)}, where it is put together)"
            return f"{shown(target)}: {os.strerror(errno.ENOSPC)}{where}"
    return f"{shown(target)}: {exc}"


def _statements(script: str) -> list[str]:
    return [s.strip() for s in script.split(";") if s.strip()]


def _reader(kind: str, symbol_ids: list[str]):
    if kind == _SYMBOL:
        return lambda value: symbol_ids[value]
    if kind == _BOOL:
        return bool
    return None


def read_document(path: str | os.PathLike[str]) -> dict:
    """Rebuilds the result document from a database that write_store wrote."""
    con = connect_readonly(path)
    try:
        return _read_document(con)
    except sqlite3.DatabaseError as exc:
        raise damaged(path, exc) from None
    finally:
        con.close()


def _read_document(con: sqlite3.Connection) -> dict:
    run = dict(con.execute("SELECT key, value FROM run"))
    version = run.pop("version")
    run["phase_timings"] = dict(con.execute("SELECT phase, seconds FROM phase_timings ORDER BY phase"))
    stats = dict(con.execute("SELECT key, value FROM stats"))
    stats["languages"] = dict(con.execute("SELECT language, files FROM language_files ORDER BY language"))
    doc: dict[str, Any] = {
        "version": version,
        "metadata": run,
        "stats": stats,
        "structure": {},
        "symbols": [],
        "imports": {},
    }
    symbol_ids = [row[0] for row in con.execute("SELECT id FROM symbols ORDER BY pos")]
    present = {row[0] for row in con.execute("SELECT key FROM document_keys")}
    for mapping in _LISTS:
        if mapping.optional and mapping.path[0] not in present:
            continue
        columns = [c for c in mapping.columns if c[2] != _LAST_NAME]
        keys = [key for _, key, _ in columns]
        readers = [_reader(kind, symbol_ids) for _, _, kind in columns]
        names = ", ".join(column for column, _, _ in columns)
        entries = []
        for row in con.execute(f"SELECT {names} FROM {mapping.table} ORDER BY pos"):
            entry = {k: (r(v) if r else v) for k, r, v in zip(keys, readers, row)}
            if entry.get(END_LINE, 0) is None:
                del entry[END_LINE]
            entries.append(entry)
        child = mapping.children
        if child is not None:
            for entry in entries:
                entry[child.key] = []
            for parent, symbol in con.execute(
                    f"SELECT {child.parent_column}, symbol FROM {child.table} "
                    f"ORDER BY {child.parent_column}, {child.order_column}"):
                entries[parent][child.key].append(symbol_ids[symbol])
        container = doc
        for key in mapping.path[:-1]:
            container = container.setdefault(key, {})
        container[mapping.path[-1]] = entries
    return doc


# The tables a store has; a database without them was written by something else.
_TABLES = frozenset(mapping.table for mapping in _LISTS) | {"run", "stats", "document_keys"}


def connect_readonly(path: str | os.PathLike[str]) -> sqlite3.Connection:
    """Opens an existing store for reading; a missing file is an error, not a
    new database, and a file that is not a store is a StoreError."""
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such database: {shown(path)}")
    con = sqlite3.connect(f"file:{_uri_path(path)}?mode=ro", uri=True)
    try:
        version = con.execute("PRAGMA user_version").fetchone()[0]
        tables = {row[0] for row in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    except sqlite3.DatabaseError as exc:
        con.close()
        raise damaged(path, exc) from None
    if version != SCHEMA_VERSION or not _TABLES <= tables:
        con.close()
        raise StoreError(f"{shown(path)} is not a store written by vantrell store or --db"
                         + (f" (its schema version is {version}, not {SCHEMA_VERSION})" if version else ""))
    return con


def damaged(path: str | os.PathLike[str], exc: sqlite3.DatabaseError) -> StoreError:
    """The error for a store that fails while it is read."""
    if str(exc).startswith("Could not decode to UTF-8"):
        # SQLite's text then quotes the undecodable bytes, which may be anything.
        return StoreError(f"{shown(path)} is damaged: a text in it is not UTF-8")
    if type(exc) is sqlite3.DatabaseError:  # "file is not a database", "database disk image is malformed"
        return StoreError(f"{shown(path)} is damaged or not a SQLite database ({exc})")
    return StoreError(f"{shown(path)}: {exc}")  # "database is locked", "disk I/O error"


def _uri_path(path: str | os.PathLike[str]) -> str:
    # From bytes, so that a name that is not UTF-8 reaches SQLite as it is.
    return quote(os.fsencode(os.path.abspath(path)))
