"""Checks that an sdist carries everything a build from it needs, so that a
release never depends on what else happened to run in the checkout.

    python tools/check_sdist.py SDIST

Every file of the checkout that git tracks must be in it (but what the project
excludes from the sdist), and so must the fetched sources that are compiled or
inlined: the tree-sitter core and its manifest, each grammar's generated parser
and scanner, re2, SQLite, xxHash, the report's JavaScript libraries named in their manifest, and
the licence of each. Prints what is missing and exits 1; prints nothing and
exits 0 when all is there.
"""

from __future__ import annotations

import json
import pathlib
import subprocess
import sys
import tarfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
THIRD_PARTY = "third_party/node_modules"
REPORT = "third_party/report"
# Folders the project keeps out of the sdist (pyproject.toml, sdist.exclude).
EXCLUDED_TRACKED = ("bench/corpus/", "bench/results/")


def tracked_files() -> list[str]:
    out = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True, check=True).stdout
    return [name for name in out.decode("utf-8", "surrogateescape").split("\0") if name]


def compiled_sources() -> list[str]:
    """The fetched files the build reads, as the checkout that made the sdist has them."""
    modules = ROOT / THIRD_PARTY
    if not (modules / "tree-sitter").is_dir():
        raise SystemExit(f"check_sdist: {THIRD_PARTY} is not fetched in {ROOT}")
    required = [
        f"{THIRD_PARTY}/tree-sitter/package.json",
        f"{THIRD_PARTY}/tree-sitter/LICENSE",
        f"{THIRD_PARTY}/tree-sitter/vendor/tree-sitter/lib/src/lib.c",
        f"{THIRD_PARTY}/tree-sitter/vendor/tree-sitter/lib/include/tree_sitter/api.h",
        f"{THIRD_PARTY}/re2/vendor/LICENSE",
        f"{THIRD_PARTY}/re2/vendor/re2/re2.cc",
        f"{THIRD_PARTY}/re2/vendor/util/rune.cc",
        f"{THIRD_PARTY}/re2/vendor/util/strutil.cc",
        f"{THIRD_PARTY}/better-sqlite3/LICENSE",
        f"{THIRD_PARTY}/better-sqlite3/deps/sqlite3/sqlite3.c",
        f"{THIRD_PARTY}/better-sqlite3/deps/sqlite3/sqlite3.h",
        f"{THIRD_PARTY}/xxhash-addon/LICENSE",
        f"{THIRD_PARTY}/xxhash-addon/xxHash/xxhash.h",
    ]
    for grammar in sorted(modules.glob("tree-sitter-*")):
        required.append(f"{THIRD_PARTY}/{grammar.name}/LICENSE")
        for source in sorted(grammar.rglob("src/*.c")):
            required.append(source.relative_to(ROOT).as_posix())
    manifest = json.loads((ROOT / REPORT / "package.json").read_text(encoding="utf-8"))
    for package, asset in manifest["vantrellAssets"].items():
        required.append(f"{REPORT}/node_modules/{package}/{asset}")
        required.append(f"{REPORT}/node_modules/{package}/LICENSE")
    return required


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print("usage: check_sdist.py SDIST", file=sys.stderr)
        return 2
    with tarfile.open(argv[1]) as archive:
        carried = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
    wanted = [name for name in tracked_files() if not name.startswith(EXCLUDED_TRACKED)] + compiled_sources()
    missing = [name for name in wanted if name not in carried]
    for name in missing:
        print(f"check_sdist: {argv[1]} lacks {name}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
