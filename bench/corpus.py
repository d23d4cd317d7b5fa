"""Fetches the benchmark corpus: real, pinned code from package registries,
unpacked into bench/corpus/<language>/<package>/ (ignored by git), one folder per
language so that each can be analysed on its own. Nothing third-party is committed."""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

CORPUS_DIR = Path(__file__).resolve().parent / "corpus"


def _unpack_zip(archive: Path, dest: Path) -> None:
    with zipfile.ZipFile(archive) as zf:
        zf.extractall(dest)


def _unpack_tgz(archive: Path, dest: Path) -> None:
    with tarfile.open(archive) as tf:
        tf.extractall(dest, filter="data")


def fetch_pypi_wheels(specs: list[str], dest: Path, tmp: Path) -> None:
    """Pure-Python wheels carry their full sources."""
    subprocess.run([sys.executable, "-m", "pip", "download", "-q", "--no-deps", "--only-binary", ":all:",
                    "-d", str(tmp / "wheels"), *specs], check=True)
    for wheel in sorted((tmp / "wheels").glob("*.whl")):
        _unpack_zip(wheel, dest / wheel.name.split("-")[0].lower())


def fetch_npm_packages(specs: list[str], dest: Path, tmp: Path) -> None:
    """npm tarballs, unpacked without running anything of theirs. A spec is
    "name@version", or "name@version:member" to keep only that folder of the
    package: many ship their hand-written sources beside compiled copies of them,
    which would otherwise be measured as a second, generated corpus."""
    members: dict[str, list[str]] = {}
    for spec in specs:
        package, _, member = spec.partition(":")
        members.setdefault(package, []).append(member)
    (tmp / "npm").mkdir()
    out = subprocess.run(["npm", "pack", "--json", *members], cwd=tmp / "npm", check=True, capture_output=True,
                         text=True).stdout
    for package, packed in zip(members, json.loads(out), strict=True):
        archive = tmp / "npm" / packed["filename"]
        target = dest / packed["name"].removeprefix("@").replace("/", "-")
        if "" in members[package]:
            _unpack_tgz(archive, target)
            continue
        # Whatever the tarball's top folder is called, members are named below it.
        with tarfile.open(archive) as tf:
            chosen = [m for m in tf if any(m.name.partition("/")[2].startswith(member + "/")
                                          for member in members[package])]
            tf.extractall(target, members=chosen, filter="data")


def fetch_maven_sources(specs: list[str], dest: Path, tmp: Path) -> None:
    """The sources jars that Maven artifacts publish beside their classes, by
    group:artifact:version."""
    (tmp / "maven").mkdir()
    for spec in specs:
        subprocess.run(["mvn", "-q", "-B", "dependency:copy", f"-Dartifact={spec}:jar:sources",
                        f"-DoutputDirectory={tmp / 'maven'}"], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
    for jar in sorted((tmp / "maven").glob("*-sources.jar")):
        _unpack_zip(jar, dest / jar.name.removesuffix("-sources.jar").rsplit("-", 1)[0])


def fetch_go_modules(specs: list[str], dest: Path, tmp: Path) -> None:
    """Go modules (module@version) as the go command downloads them, into a module
    cache of their own; each module's tree is copied under its last path element."""
    env = dict(os.environ, GOMODCACHE=str(tmp / "gomodcache"), GOFLAGS="-mod=mod -modcacherw")
    out = subprocess.run(["go", "mod", "download", "-json", *specs], cwd=tmp, env=env, check=True,
                         capture_output=True, text=True).stdout
    # The go command prints one JSON object per module, one after the other.
    decoder = json.JSONDecoder()
    position = 0
    while out[position:].strip():
        info, end = decoder.raw_decode(out, out.index("{", position))
        position = end
        # A major version's suffix (/v2) would name every such module alike.
        parts = info["Path"].split("/")
        if len(parts) > 1 and re.fullmatch(r"v\d+", parts[-1]):
            parts.pop()
        shutil.copytree(info["Dir"], dest / parts[-1])


def fetch_crates(specs: list[str], dest: Path, tmp: Path) -> None:
    """Crates (name@version) as cargo vendors them for a throwaway package that
    depends on exactly these versions; their dependencies are left out."""
    project = tmp / "crates"
    (project / "src").mkdir(parents=True)
    (project / "src" / "lib.rs").touch()
    pinned = [spec.split("@") for spec in specs]
    dependencies = "".join(f'{name} = "={version}"\n' for name, version in pinned)
    (project / "Cargo.toml").write_text('[package]\nname = "corpus"\nversion = "0.0.0"\nedition = "2021"\n\n'
                                        "[dependencies]\n" + dependencies)
    subprocess.run(["cargo", "vendor", "--quiet", "--versioned-dirs", str(tmp / "vendor")], cwd=project,
                   check=True, stdout=subprocess.DEVNULL)
    for name, version in pinned:
        shutil.copytree(tmp / "vendor" / f"{name}-{version}", dest / name)


C_FAMILY_SUFFIXES = (".c", ".h", ".cpp", ".cxx", ".cc", ".hpp", ".hxx", ".hh")


def _apt_download(spec: str, into: Path) -> Path:
    """One Debian package at its exact version; the package lists are refreshed once
    if the version is not known yet."""
    into.mkdir(parents=True, exist_ok=True)
    # apt's unprivileged downloader must be able to reach and write this folder.
    into.parent.chmod(0o755)
    into.chmod(0o777)
    command = ["apt-get", "download", "-q", spec]
    if subprocess.run(command, cwd=into, stdout=subprocess.DEVNULL).returncode != 0:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run([*sudo, "apt-get", "update", "-q"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(command, cwd=into, check=True, stdout=subprocess.DEVNULL)
    return next(into.glob(spec.split("=", 1)[0] + "_*.deb"))


def _wanted(name: str, members: list[str]) -> bool:
    return name.endswith(C_FAMILY_SUFFIXES) and any(name == m or name.startswith(m + "/") for m in members)


def fetch_debian_sources(specs: list[str], dest: Path, tmp: Path) -> None:
    """C and C++ sources shipped in Debian packages, taken by exact version and
    unpacked without running anything of theirs. A spec is
    "package=version:member" or "package=version:archive:member": a file or
    directory of the package, or of a source tarball the package carries. Only C
    and C++ files are kept, under dest/<member>."""
    by_package: dict[str, dict[str, list[str]]] = {}
    for spec in specs:
        package, *rest = spec.split(":")
        archive = rest[0] if len(rest) == 2 else ""
        by_package.setdefault(package, {}).setdefault(archive, []).append(rest[-1])
    for package, archives in by_package.items():
        unpacked = tmp / "unpacked" / package.split("=", 1)[0]
        unpacked.mkdir(parents=True)
        subprocess.run(["dpkg-deb", "-x", str(_apt_download(package, tmp / "debs")), str(unpacked)], check=True)
        for archive, members in archives.items():
            if not archive:
                for member in members:
                    base = unpacked / member
                    files = [base] if base.is_file() else sorted(p for p in base.rglob("*") if p.is_file())
                    for path in files:
                        name = path.relative_to(unpacked).as_posix()
                        if _wanted(name, members):
                            target = dest / name
                            target.parent.mkdir(parents=True, exist_ok=True)
                            shutil.copyfile(path, target)
                continue
            with tarfile.open(unpacked / archive) as tf:
                chosen = [m for m in tf if m.isfile() and _wanted(m.name, members)]
                tf.extractall(dest, members=chosen, filter="data")


# language folder -> (fetcher, pinned packages)
CORPORA = {
    "python": (fetch_pypi_wheels, ["django==5.1.4", "sympy==1.13.3"]),
    # TypeScript as its authors wrote it: the packages' src folders, not the
    # JavaScript and declarations compiled from them.
    "typescript": (fetch_npm_packages, ["effect@4.2.1:src", "rxjs@7.8.1:src", "@theia/core@1.75.0:src"]),
    # Hand-written JavaScript (lodash whole; the others' source folders, not their bundles).
    "javascript": (fetch_npm_packages, ["lodash@4.17.21", "phaser@4.2.1:src", "three@0.187.0:src",
                                        "plotly.js@4.1.2:src", "eslint@10.17.0:lib", "mongoose@9.13.4:lib"]),
    "java": (fetch_maven_sources, ["com.fasterxml.jackson.core:jackson-databind:2.23.0",
                                   "org.apache.lucene:lucene-core:9.12.3",
                                   "org.apache.commons:commons-math3:3.6.1",
                                   "org.apache.commons:commons-compress:1.28.0"]),
    # Unity packages published to npm ship their C# sources; edge-js ships the
    # .NET half of a bridge with its project files, and the AutoRest generator the
    # shared sources it compiles into every client it writes. Little C# is
    # published as source on the registries the fetchers reach.
    "csharp": (fetch_npm_packages, ["com.cysharp.unitask@2.2.5", "com.neuecc.unirx@7.1.0", "edge-js@26.1.0",
                                    "com.crowdin.unity-plugin@0.12.0",
                                    "@autorest/csharp@3.0.0-beta.20251203.1:Generator.Shared"]),
    # The VB.NET compiler plug-in of the edge bridge: the only VB.NET found
    # published as source there, a few kilobytes.
    "vbnet": (fetch_npm_packages, ["edge-vb@1.0.0:src"]),
    # Modules with their test data (some of it deliberately broken Go).
    "go": (fetch_go_modules, ["github.com/gin-gonic/gin@v1.12.0", "golang.org/x/tools@v0.52.0",
                              "golang.org/x/net@v0.62.0", "go.etcd.io/bbolt@v1.5.0",
                              "github.com/nats-io/nats-server/v2@v2.15.2"]),
    "rust": (fetch_crates, ["tokio@1.54.1", "serde@1.0.230", "regex@1.13.2", "regex-automata@0.4.19",
                            "syn@3.0.10", "cranelift-codegen@0.135.11", "naga@31.0.1", "diesel@2.4.1",
                            "gimli@0.33.0"]),
    # GNU binutils: macro-heavy C, with generated opcode tables of several megabytes.
    "c": (fetch_debian_sources, [
        f"binutils-source=2.40-2:usr/src/binutils/binutils-2.40.tar.xz:binutils-2.40/{member}"
        for member in ["bfd", "binutils", "gas", "include", "ld", "libiberty", "opcodes/i386-tbl.h",
                       "opcodes/aarch64-dis-2.c", "opcodes/m32c-desc.c"]
    ]),
    # Template-heavy Boost headers and the gold linker's plain C++ (with C headers).
    "cpp": (fetch_debian_sources, [
        *(f"libboost1.81-dev=1.81.0-5+deb12u1:usr/include/boost/{member}"
          for member in ["asio", "beast", "geometry", "graph", "spirit"]),
        "binutils-source=2.40-2:usr/src/binutils/binutils-2.40.tar.xz:binutils-2.40/gold",
    ]),
}


def ensure_corpus(root: Path = CORPUS_DIR) -> Path:
    """Fetches every language folder whose pinned list changed; returns the root."""
    root.mkdir(parents=True, exist_ok=True)
    for language, (fetch, specs) in CORPORA.items():
        dest = root / language
        marker = dest / ".complete"
        wanted = "\n".join(specs)
        if marker.exists() and marker.read_text() == wanted:
            continue
        if dest.exists():
            shutil.rmtree(dest)
        dest.mkdir(parents=True)
        with tempfile.TemporaryDirectory() as tmp_name:
            fetch(specs, dest, Path(tmp_name))
        marker.write_text(wanted)
    return root


def languages(root: Path = CORPUS_DIR) -> list[Path]:
    """The language folders of a fetched corpus, in table order."""
    return [root / language for language in CORPORA if (root / language).is_dir()]


if __name__ == "__main__":
    print(ensure_corpus())
