"""Fetches the benchmark corpus: real, pinned code from package registries,
unpacked into bench/corpus/ (ignored by git). Nothing third-party is committed."""

from __future__ import annotations

import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

CORPUS_DIR = Path(__file__).resolve().parent / "corpus"

# Python wheels of pure-Python projects carry their full sources.
PYPI_WHEELS = ["django==5.1.4", "sympy==1.13.3"]
# npm tarballs with TypeScript sources, declaration files and JavaScript.
NPM_PACKAGES = ["rxjs@7.8.1", "typeorm@0.3.20", "lodash@4.17.21"]


def _unpack_wheel(wheel: Path, dest: Path) -> None:
    with zipfile.ZipFile(wheel) as zf:
        zf.extractall(dest)


def _unpack_tgz(archive: Path, dest: Path) -> None:
    with tarfile.open(archive) as tf:
        tf.extractall(dest, filter="data")


def ensure_corpus(root: Path = CORPUS_DIR) -> Path:
    marker = root / ".complete"
    wanted = "\n".join(PYPI_WHEELS + NPM_PACKAGES)
    if marker.exists() and marker.read_text() == wanted:
        return root
    if root.exists():
        shutil.rmtree(root)
    root.mkdir(parents=True)
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = Path(tmp_name)
        subprocess.run([sys.executable, "-m", "pip", "download", "-q", "--no-deps", "--only-binary", ":all:",
                        "-d", str(tmp / "wheels"), *PYPI_WHEELS], check=True)
        for wheel in sorted((tmp / "wheels").glob("*.whl")):
            _unpack_wheel(wheel, root / wheel.name.split("-")[0].lower())
        (tmp / "npm").mkdir()
        subprocess.run(["npm", "pack", "--silent", *NPM_PACKAGES], cwd=tmp / "npm", check=True,
                       stdout=subprocess.DEVNULL)
        for archive in sorted((tmp / "npm").glob("*.tgz")):
            _unpack_tgz(archive, root / archive.name.rsplit("-", 1)[0])
    marker.write_text(wanted)
    return root


if __name__ == "__main__":
    print(ensure_corpus())
