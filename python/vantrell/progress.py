"""What the command line shows while an analysis runs: the phase names, and
during parsing a line with the files done of the total, the speed and the
elapsed time. On a terminal the line is redrawn in place; elsewhere (a pipe, a
log file) it is written as plain lines, a few at most, never redrawn."""

from __future__ import annotations

import time
from typing import TextIO

# Plain lines go out at most this often, besides the last one.
PLAIN_INTERVAL = 2.0


def _clock(seconds: float) -> str:
    minutes, secs = divmod(int(seconds), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}" if hours else f"{minutes:02d}:{secs:02d}"


class Progress:
    """The two callables analyze() takes, writing to `out`."""

    def __init__(self, out: TextIO, clock=time.monotonic) -> None:
        self._out = out
        self._clock = clock
        self._terminal = out.isatty()
        self._started = clock()
        self._parsing_started = self._started
        self._last_plain = None
        self._drawn = False

    def phase(self, key: str, message: str) -> None:
        self._end_line()
        if key == "parsing":
            self._parsing_started = self._clock()
        self._out.write(f"[{key}] {message}\n")
        self._out.flush()

    def files(self, done: int, total: int, nbytes: int) -> None:
        now = self._clock()
        last = done >= total
        if not self._terminal and not last and self._last_plain is not None and now - self._last_plain < PLAIN_INTERVAL:
            return
        spent = now - self._parsing_started
        speed = nbytes / 1e6 / spent if spent > 0 else 0.0
        line = f"  parsing: {done:,} of {total:,} files, {speed:.1f} MB/s, {_clock(now - self._started)}"
        if self._terminal:
            # Back to the line's start and clear it, then redraw.
            self._out.write(f"\r\x1b[K{line}")
            self._drawn = not last
            if last:
                self._out.write("\n")
        else:
            self._out.write(line + "\n")
            self._last_plain = now
        self._out.flush()

    def _end_line(self) -> None:
        if self._drawn:
            self._out.write("\n")
            self._drawn = False
