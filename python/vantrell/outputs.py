"""Where an output file goes, and how it is written so that nothing is lost.

Every output is written in full to a temporary file first and only then put
at its target, so a failed or interrupted write (an error, a full disk, a file
size limit, Ctrl-C, and SIGTERM or SIGHUP, which the command line raises as
exceptions as Python raises Ctrl-C) leaves whatever was there as it was. How
the finished file is put there depends on what the target is:

- nothing yet, or a regular file with no other name: the temporary file sits
  beside the target, takes the old file's owner and mode (a new file gets the
  mode the umask gives) and is renamed over it in one step;
- a regular file with other hard links, one whose owner we cannot give the
  new file, or one we may write in a folder we may not: its content is
  rewritten in place once the new content is complete, so that every name
  still shares one file, owned as it was;
- a character device or a FIFO (/dev/null, /dev/stdout, a shell's process
  substitution): the finished content is written through to it and the node
  itself is never replaced; the temporary file then lives in the system's
  temporary folder, never beside a device;
- a symlink is followed to the file it names, which is then treated as above;
- a directory, a block device or a socket is refused: writing a report over a
  disk is never what was meant.

Every message names the path as the user gave it, never a temporary file.
"""

from __future__ import annotations

import contextlib
import errno
import os
import secrets
import shutil
import stat
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Iterator


def shown(path: str | bytes | os.PathLike) -> str:
    """A path as text for a message: bytes that are not UTF-8 appear as \\xNN."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


class OutputError(ValueError):
    """An output cannot be written where it was asked for; the text names the given path."""

    def __init__(self, given: str | os.PathLike, problem: str) -> None:
        super().__init__(f"{shown(given)}: {problem}")
        self.given = given
        self.problem = problem


# What is at a target.
NEW, FILE, STREAM = "new", "file", "stream"


@dataclass(frozen=True)
class Target:
    given: str  # as the user wrote it
    path: str  # symlinks followed: where the bytes go
    kind: str  # NEW, FILE or STREAM
    identity: tuple  # the same for two names of one file


def _problem(exc: OSError) -> str:
    if exc.errno == errno.ELOOP:
        return "too many levels of symbolic links (a symlink loop?)"
    if exc.errno in (errno.ENOENT, errno.ENOTDIR):
        return "no such directory for the output file"
    return exc.strerror or str(exc)


def identity(path: str | os.PathLike) -> tuple | None:
    """What tells two names of one existing file apart from two files; None if nothing is there."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return ("inode", st.st_dev, st.st_ino)


def locate(given: str | os.PathLike) -> Target:
    """What the output at GIVEN would write to; raises OutputError if it must not be written."""
    given = os.fspath(given)
    try:
        st = os.stat(given)
    except FileNotFoundError:
        st = None
    except OSError as exc:
        raise OutputError(given, _problem(exc)) from None
    path = os.path.realpath(given)
    if st is None:
        try:
            parent = os.stat(os.path.dirname(path) or ".")
        except OSError as exc:
            raise OutputError(given, _problem(exc)) from None
        if not stat.S_ISDIR(parent.st_mode):
            raise OutputError(given, "no such directory for the output file")
        return Target(given, path, NEW, ("path", path))
    mode = st.st_mode
    if stat.S_ISDIR(mode):
        raise OutputError(given, "is a directory")
    if stat.S_ISBLK(mode) or stat.S_ISSOCK(mode):
        what = "a block device" if stat.S_ISBLK(mode) else "a socket"
        raise OutputError(given, f"is {what}; outputs go to regular files, character devices and FIFOs only")
    if stat.S_ISREG(mode):
        return Target(given, path, FILE, ("inode", st.st_dev, st.st_ino))
    # Opened by the name given, as a shell would: /dev/stdout or /dev/fd/63 name
    # a pipe through /proc, where no resolved path leads back to it.
    return Target(given, given, STREAM, ("inode", st.st_dev, st.st_ino))


def check_writable(target: Target) -> None:
    """Raises OutputError unless the target could be written now, without writing it."""
    if target.kind != NEW and not os.access(target.path, os.W_OK):
        raise OutputError(target.given, os.strerror(errno.EACCES))
    if target.kind == STREAM:
        return
    # Creating the temporary file is the one sure test (a read-only mount, a
    # full inode table, a folder the user may not write to).
    probe = _beside(target.path)
    try:
        os.close(_create(probe))
    except OSError as exc:
        if target.kind == FILE and exc.errno == errno.EACCES:
            return  # a writable file in a folder that is not: rewritten in place
        raise OutputError(target.given, f"cannot write there ({exc.strerror})") from None
    os.unlink(probe)


def _beside(path: str) -> str:
    folder, name = os.path.split(path)
    # Within the system's 255 bytes for a name, however long the target's is.
    short = os.fsdecode(os.fsencode(name)[:200])
    return os.path.join(folder, f".{short}.{secrets.token_hex(6)}.tmp")


def _create(path: str) -> int:
    # Private until it is complete; it is given its final mode just before it takes the target's place.
    return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)


def check_outputs(outputs: Iterable[str], inputs: Iterable[str | os.PathLike] = (),
                  tree: str | os.PathLike | None = None, force: bool = False) -> list[Target]:
    """Every check that can be made before any work: each output can be written,
    none is an input or another output, and none lies inside TREE unless FORCE.
    Raises OutputError for the first that fails."""
    targets = [locate(given) for given in outputs]
    for target in targets:
        check_writable(target)
    input_identities = {identity(path) for path in inputs} - {None}
    seen: dict[tuple, Target] = {}
    for target in targets:
        if target.identity in input_identities:
            raise OutputError(target.given, "is an input of this command; it would be overwritten")
        earlier = seen.setdefault(target.identity, target)
        if earlier is not target:
            raise OutputError(target.given, f"is also the output {shown(earlier.given)}; give each output its own file")
    if tree is not None and not force:
        root = os.path.realpath(tree)
        for target in targets:
            if target.kind != STREAM and os.path.commonpath([root, target.path]) == root:
                # Absolute: the folder is often "." or not given at all.
                raise OutputError(target.given, f"lies inside the analysed folder {shown(os.path.abspath(tree))}; "
                                                "write it elsewhere, or give --force")
    return targets


def _umask() -> int:
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _copy_into(source: str, fd: int) -> int:
    """Writes the whole of SOURCE to FD; returns its size."""
    with open(source, "rb") as data, os.fdopen(fd, "wb", closefd=False) as out:
        shutil.copyfileobj(data, out, 1 << 20)
        return data.tell()


def _write_through(source: str, path: str) -> None:
    # No O_TRUNC: a device or FIFO has nothing to truncate; opening a FIFO
    # waits for its reader, as a shell's redirection does.
    fd = os.open(path, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        _copy_into(source, fd)
    finally:
        os.close(fd)


def _rewrite_in_place(source: str, path: str) -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
    try:
        size = _copy_into(source, fd)
        os.ftruncate(fd, size)
        os.fsync(fd)
    finally:
        os.close(fd)


def _put_in_place(temporary: str, target: Target, in_place: bool) -> None:
    try:
        st = os.stat(target.path)
    except FileNotFoundError:
        st = None
    if st is not None and (stat.S_ISCHR(st.st_mode) or stat.S_ISFIFO(st.st_mode)):
        _write_through(temporary, target.path)
        os.unlink(temporary)
        return
    if st is not None and not stat.S_ISREG(st.st_mode):
        raise OutputError(target.given, "is no longer a regular file")
    if target.kind == STREAM:
        # The device went away and something else (or nothing) took its
        # place: never create a file where a device was asked for.
        raise OutputError(target.given, "is no longer a character device or FIFO")
    if st is not None and (in_place or st.st_nlink > 1):
        _rewrite_in_place(temporary, target.path)
        os.unlink(temporary)
        return
    fd = os.open(temporary, os.O_RDONLY | os.O_CLOEXEC)
    try:
        if st is not None:
            # The owner first: changing it clears set-id bits that the mode then restores.
            try:
                os.fchown(fd, st.st_uid, st.st_gid)
            except PermissionError:
                # Someone else's file that we may write: a new file would be
                # ours, so its content is replaced instead, as a shell's > does.
                _rewrite_in_place(temporary, target.path)
                os.unlink(temporary)
                return
            os.fchmod(fd, stat.S_IMODE(st.st_mode))
        else:
            os.fchmod(fd, 0o666 & ~_umask())
        os.fsync(fd)
    finally:
        os.close(fd)
    os.replace(temporary, target.path)


@contextlib.contextmanager
def replacing(where: Target | str | os.PathLike) -> Iterator[Path]:
    """Yields a fresh empty temporary file to write the whole output into.

    When the block ends normally the file is put at the target as the module
    says; when it raises (KeyboardInterrupt included), the temporary file is
    removed and the target stays as it was. Errors name the target as given.
    """
    target = where if isinstance(where, Target) else locate(where)
    in_place = target.kind == STREAM
    if not in_place:
        temporary = _beside(target.path)
        try:
            fd = _create(temporary)
        except OSError as exc:
            # A file the user may write in a folder they may not: its content
            # is replaced instead, as a shell's > would.
            in_place = target.kind == FILE and exc.errno == errno.EACCES and os.access(target.path, os.W_OK)
            if not in_place:
                raise OutputError(target.given, f"cannot write there ({exc.strerror})") from None
    if in_place:
        try:
            fd, temporary = tempfile.mkstemp(prefix=".vantrell-", suffix=".tmp")
        except OSError as exc:
            raise OutputError(target.given, f"cannot put it together in {shown(tempfile.gettempdir())} "
                                            f"({exc.strerror})") from None
    os.close(fd)
    try:
        try:
            yield Path(temporary)
        except OSError as exc:
            if exc.strerror and in_place:
                # The target was not touched yet: the folder that failed is the temporary one.
                raise OutputError(target.given, f"{exc.strerror} (in {shown(os.path.dirname(temporary))}, "
                                                "where it is put together)") from None
            raise
        _put_in_place(temporary, target, in_place)
    except BaseException as exc:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
        # A write that failed on the temporary file (a full disk, a size
        # limit) is told as a failure to write the target the user named.
        if isinstance(exc, OSError) and exc.strerror and exc.filename in (None, temporary, target.path):
            raise OutputError(target.given, exc.strerror) from None
        raise
