"""Measures the call edges of the analysis against what compilers say.

TypeScript's type checker resolves every call and `new` expression of pinned
npm packages' sources to its declaration; Go's callgraph tool (static
algorithm, plus VTA for calls through interfaces and function values) does the
same for pinned Go modules; javac (its Compiler Tree API, JavaCalls.java)
attributes the sources jars of pinned Maven artifacts against their
dependency jars and names every invocation's and `new` expression's
declaration; clang's JSON AST gives each call of a named function in a pinned
C project, bound to its definition as the linker binds it. Both ends of every
such edge are mapped to the
document's symbols, and the document's edges, in names mode and in precise
mode, are compared with them as sets of (caller, callee) pairs. Run by
`./dev truth`; nothing here is part of the tests.

    ./dev truth [--only NAME ...] [--json FILE]
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from collections import Counter, defaultdict
from dataclasses import dataclass, field
from pathlib import Path

import _vantrell_native as vn

HERE = Path(__file__).resolve().parent
WORK = HERE / "work"

# npm packages that ship their TypeScript sources: (name, package@version,
# the tarball's sha512 integrity, the folder of sources analysed, a tsconfig
# written into that folder or None).
TS_PROJECTS = [
    ("rxjs", "rxjs@7.8.1",
     "sha512-AA3TVj+0A2iuIoQkWEK/tqFjBq2j+6PO6Y0zJcvzLAFhEFIO3HL0vls9hWLncZbAAbK0mar7oZ4V079I/qPMxg==", "src", None),
    # Nearly every module is imported as a namespace (`import * as Option from "./Option.js"`).
    ("effect", "effect@3.22.6",
     "sha512-9BPRUonaI5QXfm7Ce64XuNtLGuCnOnc/1WtNohCArIPm2MWI9B4X7H4rbcF1hGxRb7pC0l9+7qoftkOfW0zfeg==", "src", None),
    # Every public module is a namespace over its internal one
    # (`import * as internal from "./internal/httpClient.js"`).
    ("effect-platform", "@effect/platform@0.97.2",
     "sha512-fof9J+pId374/b1WAt0P1H8QmvulzpHTjS6SUHiG20U/sFjkBUS5vGMy1/XfdTAVKX1IY+Z87dFhi/RFDfgBPQ==", "src", None,
     # Its dependencies' types, so that the checker resolves what their values are.
     ["effect@3.22.6", "find-my-way-ts@0.1.6", "msgpackr@1.12.0", "multipasta@0.2.9"]),
    # Over 500 files; classes, interfaces and decorators throughout.
    ("theia-core", "@theia/core@1.75.0",
     "sha512-ywAQmsCuwKgf3+HId8/ic4WEzftNoukxVpFJXeVgJj64Ze16A0ixyFdmBTyjfngol4PLjs27Bx2/nk/eJYuuYg==", "src", None),
]

# Go modules: (name, module, version, the go command's h1 checksum of the module).
GO_PROJECTS = [
    ("gin", "github.com/gin-gonic/gin", "v1.12.0", "h1:b3YAbrZtnf8N//yjKeU2+MQsh2mY5htkZidOM7O0wG8="),
    ("bbolt", "go.etcd.io/bbolt", "v1.5.0", "h1:S7GAl7Fxv12yohbwFfIbQCGDWbQbtDGPET4P/bD4lxU="),
]

# Maven artifacts whose sources jar is analysed: (name, group:artifact:version,
# the sources jar's sha256). Their dependencies come from Maven by the
# artifact's own pom, at the versions it names.
JAVA_PROJECTS = [
    ("jackson-databind", "com.fasterxml.jackson.core:jackson-databind:2.23.0",
     "1f2f827e0e75c4dc2ee7d43a3cdafeb92d994a58dcab3a1a1b64ce0976c977ab"),
    # Over 1,000 files.
    ("poi", "org.apache.poi:poi:5.5.1", "674fe87f9a3367063b31279646d5791736ea3f009d5d6875df79fed88b079780"),
]
MAVEN_DEPENDENCY_PLUGIN = "org.apache.maven.plugins:maven-dependency-plugin:3.6.1"
# C projects that compile without configuration, from the C sources a Rust crate
# vendors: (name, crate, version, the crate's sha256 as the lock file records it,
# the folder of sources analysed within the crate).
C_PROJECTS = [
    ("lua", "lua-src", "548.1.2", "bdc4e1aff422ad5f08cffb4719603dcdbc2be2307f4c1510d7aab74b7fa88ca8", "lua-5.4.8"),
]
CLANG_INSTALL = "apt-get install -y clang"

DISPATCH_REASON = re.compile(r"dispatch|override|implement", re.IGNORECASE)


def log(message: str) -> None:
    print(f"truth: {message}", file=sys.stderr, flush=True)


def run(command: list[str], cwd: Path | None = None, env: dict | None = None, stdout=None) -> str:
    result = subprocess.run(command, cwd=cwd, env=env, text=True, stdout=stdout or subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise SystemExit(f"truth: {' '.join(command[:4])} failed:\n{result.stderr[-4000:]}")
    return result.stdout if stdout is None else ""


# ---------------------------------------------------------------- fetching

def fetch_ts(name: str, spec: str, integrity: str, source: str, tsconfig: dict | None,
             dependencies: list[str] | None = None) -> Path:
    dest = WORK / "ts" / name
    marker = dest.parent / f"{name}.complete"
    stamp = " ".join([integrity, *(dependencies or [])])
    if marker.exists() and marker.read_text() == stamp:
        return dest
    with tempfile.TemporaryDirectory() as tmp:
        run(["npm", "pack", "--silent", spec], cwd=Path(tmp))
        archive = next(Path(tmp).glob("*.tgz"))
        algorithm, _, expected = integrity.partition("-")
        digest = base64.b64encode(hashlib.new(algorithm, archive.read_bytes()).digest()).decode()
        if digest != expected:
            raise SystemExit(f"truth: {spec} does not match its pinned checksum")
        with tarfile.open(archive) as tf:
            tf.extractall(tmp, filter="data")
        if dest.exists():
            shutil.rmtree(dest)
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copytree(Path(tmp) / "package" / source, dest)
    if tsconfig is not None:
        (dest / "tsconfig.json").write_text(json.dumps(tsconfig, indent=2) + "\n")
    if dependencies:
        # Installed beside the sources, where the checker looks for them; the
        # analysis skips node_modules and the checker never reports calls into it.
        deps = WORK / "ts" / f"{name}-dependencies"
        if deps.exists():
            shutil.rmtree(deps)
        deps.mkdir(parents=True)
        (deps / "package.json").write_text(json.dumps({"private": True}) + "\n")
        run(["npm", "install", "--silent", "--ignore-scripts", "--no-audit", "--no-fund", "--save-exact", *dependencies],
            cwd=deps)
        (dest / "node_modules").symlink_to(deps / "node_modules", target_is_directory=True)
    marker.write_text(stamp)
    return dest


def go_env() -> dict:
    return dict(os.environ, GOFLAGS="-mod=mod", GOWORK="off")


def fetch_go(name: str, module: str, version: str, checksum: str) -> Path:
    dest = WORK / "go" / name
    marker = dest.parent / f"{name}.complete"
    if marker.exists() and marker.read_text() == checksum:
        return dest
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(go_env(), GOMODCACHE=str(Path(tmp) / "modcache"), GOFLAGS="-mod=mod -modcacherw")
        info = json.loads(run(["go", "mod", "download", "-json", f"{module}@{version}"], cwd=Path(tmp), env=env))
        if info.get("Sum") != checksum:
            raise SystemExit(f"truth: {module}@{version} does not match its pinned checksum")
        if dest.exists():
            shutil.rmtree(dest)
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copytree(info["Dir"], dest)
    run(["go", "mod", "download"], cwd=dest, env=go_env())
    marker.write_text(checksum)
    return dest


def fetch_java(name: str, coordinates: str, sha256: str) -> tuple[Path, str]:
    """The artifact's sources, unpacked, and the class path of its dependencies."""
    dest = WORK / "java" / name
    marker = dest.parent / f"{name}.complete"
    classpath_file = dest.parent / f"{name}.classpath"
    if marker.exists() and marker.read_text() == sha256 and classpath_file.exists():
        return dest, classpath_file.read_text().strip()
    group, artifact, version = coordinates.split(":")
    with tempfile.TemporaryDirectory() as tmp:
        tmp_path = Path(tmp)
        run(["mvn", "-q", "-B", f"{MAVEN_DEPENDENCY_PLUGIN}:copy", f"-Dartifact={coordinates}:jar:sources",
             f"-DoutputDirectory={tmp_path}", "-Dmdep.useBaseVersion=true"], cwd=tmp_path)
        jar = tmp_path / f"{artifact}-{version}-sources.jar"
        if hashlib.sha256(jar.read_bytes()).hexdigest() != sha256:
            raise SystemExit(f"truth: {coordinates} sources do not match their pinned checksum")
        (tmp_path / "pom.xml").write_text(
            '<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>'
            '<groupId>truth</groupId><artifactId>dependencies</artifactId><version>1</version><dependencies>'
            f'<dependency><groupId>{group}</groupId><artifactId>{artifact}</artifactId><version>{version}</version>'
            '</dependency></dependencies></project>\n')
        out = tmp_path / "classpath.txt"
        run(["mvn", "-q", "-B", f"{MAVEN_DEPENDENCY_PLUGIN}:build-classpath", f"-Dmdep.outputFile={out}",
             f"-DexcludeArtifactIds={artifact}"], cwd=tmp_path)
        if dest.exists():
            shutil.rmtree(dest)
        dest.mkdir(parents=True)
        with zipfile.ZipFile(jar) as zf:
            for member in zf.namelist():
                if member.endswith(".java") and not member.startswith("META-INF/") and ".." not in member:
                    zf.extract(member, dest)
        classpath_file.write_text(out.read_text().strip() + "\n")
    marker.write_text(sha256)
    return dest, classpath_file.read_text().strip()


def fetch_c(name: str, crate: str, version: str, checksum: str, source: str) -> Path:
    dest = WORK / "c" / name
    marker = dest.parent / f"{name}.complete"
    if marker.exists() and marker.read_text() == checksum:
        return dest
    if shutil.which("cargo") is None:
        raise SystemExit(f"truth: {name} is fetched with cargo (the crate {crate} vendors its C sources); "
                         "install Rust's toolchain first")
    with tempfile.TemporaryDirectory() as tmp:
        project = Path(tmp)
        (project / "src").mkdir()
        (project / "src" / "lib.rs").write_text("")
        (project / "Cargo.toml").write_text(
            f'[package]\nname = "truth-fetch"\nversion = "0.0.0"\nedition = "2021"\n\n'
            f'[dependencies]\n{crate} = "={version}"\n')
        env = dict(os.environ, CARGO_HOME=str(project / "cargo-home"))
        run(["cargo", "generate-lockfile", "--quiet"], cwd=project, env=env)
        lock = (project / "Cargo.lock").read_text()
        found = re.search(r'name = "' + re.escape(crate) + r'"\nversion = "' + re.escape(version) +
                          r'"\nsource = "[^"]*"\nchecksum = "([0-9a-f]+)"', lock)
        if not found or found.group(1) != checksum:
            raise SystemExit(f"truth: {crate} {version} does not match its pinned checksum")
        run(["cargo", "vendor", "--quiet", "--locked", "vendor"], cwd=project, env=env)
        if dest.exists():
            shutil.rmtree(dest)
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copytree(project / "vendor" / crate / source, dest)
    marker.write_text(checksum)
    return dest


# ---------------------------------------------------------------- truth

@dataclass(frozen=True)
class Decl:
    """A declaration as the compiler places it: the document's symbol for it is
    the one of that file and name whose line lies between the first line of
    the declaration's node (decorators and modifiers included) and the line of
    its name."""
    file: str
    name: str
    name_line: int
    start_line: int
    kind: str = ""
    parent: str | None = None
    nested: bool = False  # written inside a function's body


@dataclass
class Site:
    file: str
    line: int
    callers: list  # Decl or None (an anonymous function), innermost first
    callee: Decl
    alt: Decl | None = None  # what `new X()` stands for when the document has no constructor symbol
    form: str = ""
    via: str = ""
    dynamic: bool = False


def ts_truth(root: Path, out: Path) -> tuple[list[Site], set[str], dict]:
    summary = json.loads(run(["node", str(HERE / "ts_calls.js"), str(root), str(out)]).strip().splitlines()[-1])

    def decl(d: dict) -> Decl:
        return Decl(d["file"], d["name"], d["name_line"], d["start_line"], d.get("kind", ""), d.get("parent"),
                    d.get("nested", False))

    sites = []
    with out.open() as f:
        for line in f:
            r = json.loads(line)
            callers = [None if c.get("anonymous") else decl(c) for c in r["caller"]]
            callee = r["callee"]
            sites.append(Site(r["file"], r["line"], callers, decl(callee),
                              decl(callee["alt"]) if callee.get("alt") else None, r["form"], r["via"]))
    covered = {p.relative_to(root).as_posix() for p in root.rglob("*")
               if p.suffix in (".ts", ".tsx", ".mts", ".cts") and not p.name.endswith(".d.ts")}
    return sites, covered, summary


_GO_FORMAT = ('{{define "top"}}{{if .Parent}}{{template "top" .Parent}}{{else}}{{posn .}}\t{{.}}{{end}}{{end}}'
              '{{.Dynamic}}\t{{.Filename}}:{{.Line}}\t{{posn .Caller}}\t{{.Caller}}\t{{template "top" .Caller}}\t'
              '{{posn .Callee}}\t{{.Callee}}\t{{.Description}}')


def java_truth(root: Path, classpath: str, out: Path) -> tuple[list[Site], set[str], dict]:
    summary = json.loads(run(["java", str(HERE / "JavaCalls.java"), str(root), classpath, str(out)])
                         .strip().splitlines()[-1])

    def decl(d: dict) -> Decl:
        return Decl(d["file"], d["name"], d["name_line"], d["start_line"], d.get("kind", ""), d.get("parent"))

    sites = []
    with out.open() as f:
        for line in f:
            r = json.loads(line)
            callee = r["callee"]
            sites.append(Site(r["file"], r["line"], [decl(c) for c in r["caller"]], decl(callee),
                              decl(callee["alt"]) if callee.get("alt") else None, r["form"], r["via"]))
    covered = {p.relative_to(root).as_posix() for p in root.rglob("*.java")}
    return sites, covered, summary


def _strip_brackets(text: str) -> str:
    out, depth = [], 0
    for ch in text:
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def go_function(text: str) -> tuple[str | None, str | None]:
    """(name, receiver type) of a function as ssa prints it; no name for closures
    and synthetic functions."""
    text = _strip_brackets(text)
    if "$" in text:
        return None, None
    receiver = None
    if text.startswith("("):
        close = text.rfind(")")
        receiver = text[1:close].lstrip("*").rsplit(".", 1)[-1]
        name = text[close + 2:]
    else:
        name = text.rsplit("/", 1)[-1].split(".", 1)[-1]
    return name.split("#", 1)[0], receiver


def go_truth(root: Path, tool: Path) -> tuple[list[Site], list[Site], set[str], dict]:
    prefix = str(root) + os.sep

    def position(text: str) -> tuple[str, int] | None:
        if not text.startswith(prefix):
            return None
        path, line, *_ = text[len(prefix):].rsplit(":", 2) + ["0"]
        return path, int(line)

    def decl(posn: str, text: str) -> Decl | None:
        name, receiver = go_function(text)
        where = position(posn)
        if name is None or where is None:
            return None
        return Decl(where[0], name, where[1], where[1], "method" if receiver else "function", receiver)

    def callers(posn: str, text: str, top_posn: str, top: str) -> list:
        own = decl(posn, text)
        if own is not None:
            return [own]
        outer = decl(top_posn, top)
        return [None] + ([outer] if outer else [])

    static, dynamic, dropped = [], [], Counter()
    for algo in ("static", "vta"):
        output = run([str(tool), "-test", f"-algo={algo}", f"-format={_GO_FORMAT}", "./..."], cwd=root,
                     env=go_env())
        for line in output.splitlines():
            parts = line.split("\t")
            if len(parts) != 9:
                continue
            kind, site, caller_posn, caller, top_posn, top, callee_posn, callee, description = parts
            where = position(site)
            if where is None:
                continue
            if algo == "static" and kind == "dynamic":
                continue
            # The static algorithm follows static calls only from package-level functions and
            # methods, so a closure passed as a value is never visited: VTA's run, which visits
            # every function, adds the static calls written in those.
            target = decl(callee_posn, callee)
            if target is None:
                dropped["outside the tree" if position(callee_posn) is None and "$" not in callee
                        else "anonymous callee"] += 1
                continue
            form = "x.f()" if "method" in description else "f()"
            site_record = Site(where[0], where[1], callers(caller_posn, caller, top_posn, top), target,
                               None, form, description, kind == "dynamic")
            (dynamic if site_record.dynamic else static).append(site_record)
    listing = run(["go", "list", "-e", "-f",
                   '{{$d := .Dir}}{{range .GoFiles}}{{$d}}/{{.}}\n{{end}}{{range .CgoFiles}}{{$d}}/{{.}}\n{{end}}'
                   '{{range .TestGoFiles}}{{$d}}/{{.}}\n{{end}}{{range .XTestGoFiles}}{{$d}}/{{.}}\n{{end}}', "./..."],
                  cwd=root, env=go_env())
    covered = {Path(p).relative_to(root).as_posix() for p in listing.split() if p.startswith(prefix)}
    return static, dynamic, covered, {"dropped": dict(dropped)}


def clang_available() -> None:
    if shutil.which("clang") is None:
        raise SystemExit(f"truth: the C projects need Debian's clang; install it with: {CLANG_INSTALL}")


def _located(tree: dict) -> tuple[list, list]:
    """Walks a translation unit's JSON AST in the order clang wrote it (a
    location leaves out the file and line it shares with the one before),
    writing each location's file and line into it as "_file" and "_line".
    Gives the function definitions and every call with the definition around it."""
    definitions, calls = [], []
    state = {"file": "", "line": 0}
    stack = [(tree, None)]
    while stack:
        value, function = stack.pop()
        if isinstance(value, list):
            stack.extend((item, function) for item in reversed(value))
            continue
        if not isinstance(value, dict):
            continue
        if "offset" in value and ("col" in value or "line" in value or "file" in value):
            state["file"] = value.get("file", state["file"])
            state["line"] = value.get("line", state["line"])
            value["_file"], value["_line"] = state["file"], state["line"]
        kind = value.get("kind")
        if kind == "FunctionDecl" and any(c.get("kind") == "CompoundStmt" for c in value.get("inner", ())):
            definitions.append(value)
            function = value
        elif kind == "CallExpr":
            calls.append((value, function))
        stack.extend((child, function) for key, child in reversed(value.items())
                     if isinstance(child, (dict, list)))
    return definitions, calls


def _where(loc: dict) -> tuple[str, int, str]:
    """(file, line, how) where a location's text is written: plain source, a
    macro's argument (written at the use), or a macro's body."""
    if "spellingLoc" in loc:
        expansion = loc.get("expansionLoc", {})
        if expansion.get("isMacroArgExpansion"):
            spelling = loc["spellingLoc"]
            return spelling.get("_file", ""), spelling.get("_line", 0), "macro argument"
        return expansion.get("_file", ""), expansion.get("_line", 0), "macro body"
    return loc.get("_file", ""), loc.get("_line", 0), "source"


def _called_function(call: dict) -> str | None:
    """The function a call names directly (through casts and parentheses)."""
    node = (call.get("inner") or [None])[0]
    for _ in range(16):
        if not isinstance(node, dict):
            return None
        if node.get("kind") == "DeclRefExpr":
            ref = node.get("referencedDecl", {})
            return ref.get("name") if ref.get("kind") == "FunctionDecl" else None
        if node.get("kind") not in ("ImplicitCastExpr", "ParenExpr", "UnaryOperator"):
            return None
        node = (node.get("inner") or [None])[0]
    return None


def c_truth(root: Path) -> tuple[list[Site], set[str], dict]:
    """Each call of a named function in every .c file, bound to the definition
    the linker picks: a static one of the same translation unit, else the one
    external definition. Calls that macros write (not in the source text) are
    counted apart: the engine reads the text, not what the preprocessor makes."""
    clang_available()

    def relative(path: str) -> str | None:
        full = (root / path).resolve() if not os.path.isabs(path) else Path(path).resolve()
        try:
            return full.relative_to(root.resolve()).as_posix()
        except ValueError:
            return None

    def decl(node: dict) -> Decl | None:
        file, line, _ = _where(node.get("loc", {}))
        start_file, start, _ = _where(node.get("range", {}).get("begin", {}))
        rel = relative(file) if file else None
        if rel is None or not node.get("name"):
            return None
        return Decl(rel, node["name"], line, start if start_file == file and start <= line else line, "function")

    units = []
    external: dict[str, set[Decl]] = defaultdict(set)
    for source in sorted(root.rglob("*.c")):
        tree = json.loads(run(["clang", "-Xclang", "-ast-dump=json", "-fsyntax-only", "-w",
                               source.relative_to(root).as_posix()], cwd=root))
        definitions, calls = _located(tree)
        statics: dict[str, Decl] = {}
        for node in definitions:
            d = decl(node)
            if d is None:
                continue
            if node.get("storageClass") == "static":
                statics[d.name] = d
            else:
                external[d.name].add(d)
        sites = []
        for call, function in calls:
            name = _called_function(call)
            if name is None:
                continue
            file, line, how = _where(call.get("range", {}).get("begin", {}))
            # f(x) whose parentheses a macro's body writes (the name came in as an argument).
            if _where(call.get("range", {}).get("end", {}))[2] == "macro body":
                how = "macro body"
            sites.append((relative(file) if file else None, line, how, name, decl(function) if function else None))
        units.append((statics, sites))
        del tree
    out, counts = [], Counter()
    for statics, sites in units:
        for file, line, how, name, caller in sites:
            if name in statics:
                callee, via = statics[name], "static"
            elif len(external.get(name, ())) == 1:
                callee, via = next(iter(external[name])), "external"
            else:
                counts["outside the project" if name not in external else "several external definitions"] += 1
                continue
            if file is None or caller is None:
                counts["not in the project's text"] += 1
                continue
            if how == "macro body":
                counts["written in a macro's body"] += 1
                continue
            out.append(Site(file, line, [caller], callee, None, "f()" if how == "source" else "f() in a macro argument",
                            via))
    covered = {p.relative_to(root).as_posix() for p in root.rglob("*") if p.suffix in (".c", ".h")}
    return out, covered, {"dropped": dict(counts)}


# ---------------------------------------------------------------- comparison

class SymbolIndex:
    def __init__(self, doc: dict):
        self.by_name: dict[tuple[str, str], list[dict]] = defaultdict(list)
        self.modules: dict[str, str] = {}
        self.by_id = {s["id"]: s for s in doc["symbols"]}
        for s in doc["symbols"]:
            if s.get("type") == "Module":
                self.modules[s["file"]] = s["id"]
            else:
                self.by_name[(s["file"], s["name"])].append(s)

    def find(self, d: Decl | None) -> str | None:
        if d is None:
            return None
        best = None
        for s in self.by_name.get((d.file, d.name), ()):
            line = s.get("line") or 0
            if d.start_line <= line <= d.name_line or (s.get("end_line") and line <= d.name_line <= s["end_line"]):
                distance = abs(d.name_line - line)
                if best is None or distance < best[0]:
                    best = (distance, s["id"])
        return best[1] if best else None

    def caller(self, site: Site) -> tuple[str | None, str]:
        for c in site.callers:
            found = self.find(c)
            if found:
                return found, ""
        if site.file in self.modules:
            return self.modules[site.file], ""
        if not site.callers:
            return None, "caller at file level"
        if all(c is None for c in site.callers):
            return None, "anonymous caller"
        return None, "caller not a symbol of the document"


@dataclass
class Figures:
    truth: int = 0
    found: int = 0
    edges: int = 0
    true_edges: int = 0
    dispatch_edges: int = 0
    dispatch_true: int = 0
    declared_member_edges: int = 0
    dynamic_truth: int = 0
    dynamic_found: int = 0
    nested: int = 0
    recursive: int = 0
    seconds: float = 0.0
    misses: Counter = field(default_factory=Counter)
    false_edges: Counter = field(default_factory=Counter)
    examples: dict = field(default_factory=lambda: defaultdict(list))

    def note(self, counter: Counter, cause: str, example: str) -> None:
        counter[cause] += 1
        if len(self.examples[cause]) < 3:
            self.examples[cause].append(example)

    def as_json(self) -> dict:
        out = {k: v for k, v in self.__dict__.items() if not isinstance(v, (Counter, dict))}
        out["precision"] = self.precision
        out["recall"] = self.recall
        out["dynamic_recall"] = self.dynamic_recall
        out["misses"] = [[cause, n, self.examples[cause]] for cause, n in self.misses.most_common(10)]
        out["false_edges"] = [[cause, n, self.examples[cause]] for cause, n in self.false_edges.most_common(10)]
        return out

    @property
    def precision(self) -> float | None:
        return self.true_edges / self.edges if self.edges else None

    @property
    def recall(self) -> float | None:
        return self.found / self.truth if self.truth else None

    @property
    def dynamic_recall(self) -> float | None:
        return self.dynamic_found / self.dynamic_truth if self.dynamic_truth else None


def compare(doc: dict, sites: list[Site], dynamic: list[Site], covered: set[str]) -> Figures:
    index = SymbolIndex(doc)
    fig = Figures()
    doc_pairs: dict[tuple[str, str], dict] = {}
    bound_at: dict[tuple[str, int], set[str]] = defaultdict(set)
    for c in doc["calls"]:
        doc_pairs.setdefault((c["from"], c["to"]), c)
        caller = index.by_id.get(c["from"])
        if caller:
            bound_at[(caller["file"], c.get("line"))].add(c["to"])

    # Truth edges, one per (caller, callee) pair; mapped to the document's ids.
    truth_pairs: set[tuple[str, str]] = set()
    seen = set()
    truth_sites: dict[tuple[str, int], set[str]] = defaultdict(set)
    for site in sites:
        caller, why = index.caller(site)
        callee = index.find(site.callee) or index.find(site.alt)
        key = (caller or (site.file, site.callers[0] if site.callers else None), site.callee)
        if callee:
            truth_sites[(site.file, site.line)].add(callee)
        if key in seen:
            continue
        seen.add(key)
        if not callee and site.callee.nested:
            # A definition inside a function's body is part of that function
            # in the document: a call to it is no edge of its own.
            fig.nested += 1
            continue
        if caller and caller == callee:
            # The document has no edge from a symbol to itself.
            fig.recursive += 1
            continue
        fig.truth += 1
        if caller and callee:
            truth_pairs.add((caller, callee))
            if (caller, callee) in doc_pairs:
                fig.found += 1
                continue
            status = ("bound elsewhere" if bound_at.get((site.file, site.line)) else "no edge at the site")
        else:
            status = why if not caller else "callee not a symbol of the document"
        same = "same file" if site.file == site.callee.file else "cross-file"
        fig.note(fig.misses, f"{status}; {site.form}; {site.callee.kind}; {site.via}; {same}",
                 f"{site.file}:{site.line} -> {site.callee.file}:{site.callee.name_line} {site.callee.name}")

    dynamic_pairs: set[tuple[str, str]] = set()
    dynamic_names: dict[tuple[str, int], set[str]] = defaultdict(set)
    for site in dynamic:
        caller, _ = index.caller(site)
        callee = index.find(site.callee)
        dynamic_names[(site.file, site.line)].add(site.callee.name)
        if caller and callee:
            dynamic_pairs.add((caller, callee))
    fig.dynamic_truth = len(dynamic_pairs)
    fig.dynamic_found = len(dynamic_pairs & set(doc_pairs))

    interfaces = {s["name"] for s in doc["symbols"] if s.get("type") == "Interface"}
    for pair, c in doc_pairs.items():
        caller, callee = index.by_id.get(pair[0]), index.by_id.get(pair[1])
        if caller is None or callee is None or caller["file"] not in covered:
            continue
        if DISPATCH_REASON.search(c.get("reason") or ""):
            fig.dispatch_edges += 1
            fig.dispatch_true += pair in truth_pairs or pair in dynamic_pairs
            continue
        if (pair not in truth_pairs and callee.get("parent") in interfaces
                and callee["name"] in dynamic_names.get((caller["file"], c.get("line")), ())):
            fig.declared_member_edges += 1  # the interface member a dynamic call names
            continue
        fig.edges += 1
        if pair in truth_pairs or pair in dynamic_pairs:
            fig.true_edges += 1
            continue
        at_site = truth_sites.get((caller["file"], c.get("line")))
        status = "site binds elsewhere" if at_site else "no in-tree call at the site"
        same = "same file" if caller["file"] == callee["file"] else "cross-file"
        fig.note(fig.false_edges, f"{status}; {c.get('tier')} {c.get('reason')}; to {callee.get('type')}; {same}",
                 f"{caller['file']}:{c.get('line')} {pair[0]} -> {pair[1]}")
    return fig


def analyse(root: Path, precise: bool) -> tuple[dict, float]:
    start = time.perf_counter()
    doc = vn.analyze(str(root), vn.PyAnalysisConfig(precise=precise))
    return doc, time.perf_counter() - start


def measure(name: str, root: Path, sites, dynamic, covered) -> dict:
    result = {}
    for mode, precise in (("names", False), ("precise", True)):
        doc, seconds = analyse(root, precise)
        fig = compare(doc, sites, dynamic, covered)
        fig.seconds = round(seconds, 2)
        result[mode] = fig
    return result


def fmt(value: float | None) -> str:
    return "   -  " if value is None else f"{value:6.3f}"


def print_project(name: str, language: str, figures: dict, extra: dict) -> None:
    names, precise = figures["names"], figures["precise"]
    print(f"\n== {name} ({language}): {extra.get('files', '?')} files, {names.truth} truth edges")
    print(f"   {'':28}{'names':>10}{'precise':>10}")
    rows = [("precision", fmt(names.precision), fmt(precise.precision)),
            ("recall", fmt(names.recall), fmt(precise.recall)),
            ("edges judged", names.edges, precise.edges),
            ("truth edges found", names.found, precise.found),
            ("dispatch edges (apart)", names.dispatch_edges, precise.dispatch_edges),
            ("  of them in the truth", names.dispatch_true, precise.dispatch_true),
            ("interface member edges", names.declared_member_edges, precise.declared_member_edges),
            ("calls to nested functions", names.nested, precise.nested),
            ("recursive calls", names.recursive, precise.recursive),
            ("analysis seconds", names.seconds, precise.seconds)]
    if names.dynamic_truth or precise.dynamic_truth:
        rows.insert(2, ("dynamic-call recall", fmt(names.dynamic_recall), fmt(precise.dynamic_recall)))
    for label, a, b in rows:
        print(f"   {label:28}{a!s:>10}{b!s:>10}")
    for mode, fig in (("names", names), ("precise", precise)):
        print(f"   {mode} mode, ten most frequent causes of misses:")
        for cause, count in fig.misses.most_common(10):
            print(f"     {count:7}  {cause}")
        print(f"   {mode} mode, ten most frequent causes of false edges:")
        for cause, count in fig.false_edges.most_common(10):
            print(f"     {count:7}  {cause}")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", action="append", help="measure only this project (repeatable)")
    parser.add_argument("--json", type=Path, help="also write the figures to this file as JSON")
    args = parser.parse_args(argv)
    wanted = set(args.only or [])
    known = ({p[0] for p in TS_PROJECTS} | {p[0] for p in GO_PROJECTS} | {p[0] for p in JAVA_PROJECTS}
             | {p[0] for p in C_PROJECTS})
    if wanted - known:
        parser.error(f"unknown project(s): {', '.join(sorted(wanted - known))}; known: {', '.join(sorted(known))}")
    WORK.mkdir(exist_ok=True)
    report = {}
    for name, *spec in TS_PROJECTS:
        if wanted and name not in wanted:
            continue
        log(f"{name}: fetching and asking the TypeScript checker")
        root = fetch_ts(name, *spec)
        sites, covered, summary = ts_truth(root, WORK / "ts" / f"{name}.calls.jsonl")
        figures = measure(name, root, sites, [], covered)
        extra = {"files": len(covered), "checker": summary}
        print_project(name, "TypeScript", figures, extra)
        report[name] = {"language": "TypeScript", **extra, **{m: f.as_json() for m, f in figures.items()}}
    go_projects = [p for p in GO_PROJECTS if not wanted or p[0] in wanted]
    if go_projects:
        tool = WORK / "bin" / "callgraph"
        log("building Go's callgraph tool")
        run(["go", "build", "-o", str(tool), "golang.org/x/tools/cmd/callgraph"], cwd=HERE / "go",
            env=dict(os.environ, GOFLAGS="-mod=readonly", GOWORK="off"))
        for name, *spec in go_projects:
            log(f"{name}: fetching and asking Go's callgraph")
            root = fetch_go(name, *spec)
            static, dynamic, covered, summary = go_truth(root, tool)
            figures = measure(name, root, static, dynamic, covered)
            extra = {"files": len(covered), "callgraph": summary}
            print_project(name, "Go", figures, extra)
            report[name] = {"language": "Go", **extra, **{m: f.as_json() for m, f in figures.items()}}
    for name, *spec in JAVA_PROJECTS:
        if wanted and name not in wanted:
            continue
        log(f"{name}: fetching and asking javac")
        root, classpath = fetch_java(name, *spec)
        sites, covered, summary = java_truth(root, classpath, WORK / "java" / f"{name}.calls.jsonl")
        figures = measure(name, root, sites, [], covered)
        extra = {"files": len(covered), "javac": summary}
        print_project(name, "Java", figures, extra)
        report[name] = {"language": "Java", **extra, **{m: f.as_json() for m, f in figures.items()}}
    for name, *spec in C_PROJECTS:
        if wanted and name not in wanted:
            continue
        clang_available()
        log(f"{name}: fetching and asking clang")
        root = fetch_c(name, *spec)
        sites, covered, summary = c_truth(root)
        figures = measure(name, root, sites, [], covered)
        extra = {"files": len(covered), "clang": summary}
        print_project(name, "C", figures, extra)
        print(f"   calls clang finds that are no truth edge: {summary['dropped']}")
        report[name] = {"language": "C", **extra, **{m: f.as_json() for m, f in figures.items()}}
    if args.json:
        args.json.write_text(json.dumps(report, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
