"""`vantrell watch`: analyses a tree, then again whenever its files change,
keeping a SQLite store, an HTML report and/or a JSON document current.

Changes are gathered by the system's file notifications (through watchfiles)
and debounced: a run starts once no change came for a moment, or after
--debounce at the latest while changes keep coming. With the extraction cache,
a run re-parses only the files that changed. Each output is replaced whole
(written beside it, then renamed), so a reader sees the previous run's or the
new one's, never a mixture. One line per run goes to stderr.

When the system's limit on watched folders is reached (Linux:
fs.inotify.max_user_watches), the watcher says so once and polls the tree for
changes instead, which costs more CPU on a large tree but misses nothing.
"""

from __future__ import annotations

import errno
import os
import sys
import time
from collections.abc import Callable
from typing import TextIO

from _vantrell_native import PyAnalysisConfig, _analyze_with_notes

from .commands import write_outputs
from .outputs import OutputError, replacing, shown

# Temporary outputs (outputs.replacing) start so: their coming and going is never a change to analyse.
_TEMPORARY_PREFIX = ".vantrell-"
# Folders whose changes never alter a document: the engine skips them by name.
_SKIPPED_FOLDERS = frozenset({".git", ".hg", ".svn", "node_modules", "__pycache__", ".venv", ".mypy_cache",
                              ".pytest_cache", ".tox"})
POLL_DELAY_MS = 2000


class _Relevant:
    """The watchfiles filter: drops what this watcher writes itself and what the engine never reads."""

    def __init__(self, outputs: list[str]) -> None:
        self._outputs = {os.path.realpath(path) for path in outputs}

    def __call__(self, change: object, path: str) -> bool:
        name = os.path.basename(path)
        if name.startswith(_TEMPORARY_PREFIX):
            return False
        if os.path.realpath(path) in self._outputs:
            return False
        parts = path.split(os.sep)
        return not any(part in _SKIPPED_FOLDERS for part in parts)


def _limit_reached(exc: BaseException) -> bool:
    text = str(exc).lower()
    return (isinstance(exc, OSError) and exc.errno in (errno.ENOSPC, errno.EMFILE)) or "watch limit" in text \
        or "max_user_watches" in text or "no space left" in text or "too many open files" in text


def watch(path: str, config: PyAnalysisConfig, output: str | None, html: str | None, db: str | None,
          write_document: Callable[[dict, TextIO], None], debounce_ms: int, stream: TextIO = sys.stderr) -> int:
    """Runs until Ctrl-C; returns the exit status (0 when stopped by Ctrl-C)."""
    import watchfiles  # noqa: PLC0415  (only this subcommand needs it)

    runs = 0

    def say(text: str) -> None:
        print(text, file=stream, flush=True)

    def run(changed: int | None) -> None:
        nonlocal runs
        runs += 1
        started = time.monotonic()
        try:
            doc, notes = _analyze_with_notes(path, config)
        except (RuntimeError, ValueError) as exc:
            say(f"run {runs}: analysis failed: {exc}")
            return
        for line in notes["cache_problems"]:
            say(f"vantrell: {line}")
        failed = False
        if output:
            try:
                with replacing(output) as temporary, open(temporary, "w", encoding="utf-8") as out:
                    write_document(doc, out)
            except (OutputError, OSError) as exc:
                say(f"vantrell: cannot write {shown(output)}: {exc}")
                failed = True
        if write_outputs(doc, html, db, True) != 0:
            failed = True
        stats = doc["stats"]
        what = "first run" if changed is None else f"{changed} file{'s' if changed != 1 else ''} changed"
        say(f"run {runs}: {what}; {time.monotonic() - started:.2f} s; files {stats['files']}, symbols "
            f"{stats['symbols']}, calls {stats['calls']}, communities {stats['communities']}, processes "
            f"{stats['processes']}; {notes['cache_hits']} files from the cache"
            + ("; an output was not written (see above)" if failed else ""))

    relevant = _Relevant([p for p in (output, html, db) if p])
    polling = False
    try:
        run(None)
        while True:
            try:
                for changes in watchfiles.watch(path, watch_filter=relevant, debounce=debounce_ms, step=100,
                                                force_polling=polling, poll_delay_ms=POLL_DELAY_MS,
                                                ignore_permission_denied=True):
                    run(len({changed for _, changed in changes}))
                return 0
            except (OSError, RuntimeError) as exc:
                if polling or isinstance(exc, FileNotFoundError) or not _limit_reached(exc):
                    say(f"vantrell watch: cannot watch {shown(path)}: {exc}")
                    return 1
                polling = True
                say(f"vantrell watch: the system's limit on watched folders was reached ({exc}); polling every "
                    f"{POLL_DELAY_MS / 1000:g} s instead (raise fs.inotify.max_user_watches to avoid it)")
    except KeyboardInterrupt as exc:
        if getattr(exc, "signum", None) is not None:
            raise  # SIGTERM or SIGHUP: ended as the command line ends for them
        say(f"vantrell watch: stopped after {runs} run{'s' if runs != 1 else ''}")
        return 0
