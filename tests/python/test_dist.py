"""The wheel and the sdist of ./dev dist, installed where neither the checkout,
npm nor a system regex library can help. ./dev test-dist builds them and runs
these tests with VANTRELL_DIST_DIR set; ./dev test skips them."""

import importlib.resources
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tomllib

import pytest

DIST_DIR = os.environ.get("VANTRELL_DIST_DIR")
pytestmark = pytest.mark.skipif(not DIST_DIR, reason="run by ./dev test-dist, which builds dist/ first")

# The fixture repository lives under pytest's temporary directory, outside the
# checkout, and so do the environments: nothing may be found by accident.
REPO = {
    "pkg/__init__.py": "",
    "pkg/mod.py": "from .util import format_total\n\nclass Service:\n    def run(self):\n        return format_total(3)\n",
    "pkg/util.py": "def format_total(n):\n    return str(n)\n",
    "web/main.ts": "import { helper } from './helper';\nexport function main() { return helper(); }\n",
    "web/helper.ts": "export function helper() { return 1; }\n",
}


def only(pattern):
    [path] = pathlib.Path(DIST_DIR).glob(pattern)
    return path


def run(args, **kwargs):
    proc = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    assert proc.returncode == 0, f"{args}\n{proc.stdout}\n{proc.stderr}"
    return proc


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
    env.update(extra)
    return env


def fresh_environment(root: pathlib.Path) -> pathlib.Path:
    run([sys.executable, "-m", "venv", root])
    return root / "bin"


def analyse_there(bin_dir: pathlib.Path, tmp_path: pathlib.Path):
    repo = tmp_path / "repo"
    for rel, text in REPO.items():
        (repo / rel).parent.mkdir(parents=True, exist_ok=True)
        (repo / rel).write_text(text, encoding="utf-8")
    out = tmp_path / "result.json"
    report = tmp_path / "report.html"
    run([bin_dir / "vantrell", repo, "-o", out, "--html", report, "-q"], cwd=tmp_path, env=clean_env())
    doc = json.loads(out.read_text(encoding="utf-8"))
    # The report's libraries travel inside the package and are inlined.
    assert "cytoscape" in report.read_text(encoding="utf-8")
    assert doc["stats"]["languages"] == {"Python": 3, "TypeScript": 2}
    assert doc["stats"]["calls"] >= 2
    assert doc["processes"], "entry-point scoring (re2) found no flow"
    # The MCP server is an extra: without its SDK the command says in one line how to get it.
    proc = subprocess.run([bin_dir / "vantrell", "mcp", "--db", tmp_path / "none.sqlite"], capture_output=True,
                          text=True, cwd=tmp_path, env=clean_env(), timeout=120)
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == "vantrell mcp needs the MCP SDK: pip install 'vantrell[mcp]'\n"


def installed_files(bin_dir: pathlib.Path, cwd: pathlib.Path):
    script = "import _vantrell_native, vantrell; print(_vantrell_native.__file__); print(vantrell.__file__)"
    module, package = run([bin_dir / "python", "-c", script], cwd=cwd, env=clean_env()).stdout.split()
    return pathlib.Path(module), pathlib.Path(package).parent


def policy_libraries(policy: str) -> set[str]:
    policies = json.loads((importlib.resources.files("auditwheel.policy") / "manylinux-policy.json").read_text())
    [entry] = [p for p in policies if p["name"] == policy or policy in p["aliases"]]
    return set(entry["lib_whitelist"])


def test_wheel_needs_only_the_policy_libraries_and_runs_in_a_fresh_environment(tmp_path):
    wheel = only("*.whl")
    match = re.search(r"-(manylinux_\d+_\d+)_x86_64\.whl$", wheel.name)
    assert match, wheel.name
    policy = match.group(1)
    show = run([pathlib.Path(sys.executable).parent / "auditwheel", "show", wheel]).stdout
    assert re.search(r'consistent\s+with\s+the\s+following\s+platform\s+tag:\s+"' + policy, show), show

    bin_dir = fresh_environment(tmp_path / "env")
    run([bin_dir / "python", "-m", "pip", "install", "-q", "--no-index", "--no-deps", wheel], env=clean_env())
    # Its dependencies, by the exact versions the project pins, from the package index.
    with open(pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml", "rb") as fh:
        dependencies = tomllib.load(fh)["project"]["dependencies"]
    run([bin_dir / "python", "-m", "pip", "install", "-q", *dependencies], env=clean_env())
    module, package = installed_files(bin_dir, tmp_path)
    site = module.parent
    assert site == package.parent and tmp_path in site.parents

    # Every library ldd resolves is either allowed by the policy or shipped in
    # the wheel (auditwheel puts those beside the package); the loader and the
    # kernel's vdso are no libraries of the wheel's choosing.
    allowed = policy_libraries(policy)
    ldd = run(["ldd", module]).stdout
    for line in ldd.splitlines():
        name, _, target = line.strip().partition(" => ")
        name = name.split(" (")[0]
        assert "not found" not in target, line
        if name.startswith("linux-vdso") or "/ld-linux" in name:
            continue
        resolved = pathlib.Path(target.split(" (")[0])
        assert name in allowed or site in resolved.parents, line
    assert "re2" not in ldd

    # The licences of the code compiled into the module travel with it.
    licences = {p.relative_to(site).as_posix() for p in site.glob("vantrell-*.dist-info/licenses/**/LICENSE")}
    licensed = {re.search(r"node_modules/([^/]+)/", name).group(1) for name in licences}
    assert {"re2", "tree-sitter", "tree-sitter-python", "tree-sitter-typescript", "better-sqlite3",
            "xxhash-addon"} <= licensed, licences

    # Type information travels with the module.
    stub = (site / "_vantrell_native.pyi").read_text(encoding="utf-8")
    assert (site / "_vantrell_native-stubs" / "__init__.pyi").read_text(encoding="utf-8") == stub
    assert (package / "py.typed").is_file()

    analyse_there(bin_dir, tmp_path)


def test_sdist_carries_only_what_compiles(tmp_path):
    with tarfile.open(only("*.tar.gz")) as archive:
        names = [name.split("/", 1)[1] for name in archive.getnames() if "/" in name]
    assert "python/_vantrell_native.pyi" in names
    assert "python/vantrell/py.typed" in names
    third_party = [n for n in names if n.startswith("third_party/node_modules/")]
    packages = {n.split("/")[2] for n in third_party}
    assert packages == {
        "re2", "tree-sitter", "tree-sitter-c", "tree-sitter-cpp", "tree-sitter-c-sharp", "tree-sitter-go",
        "tree-sitter-java", "tree-sitter-javascript", "tree-sitter-json", "tree-sitter-python", "tree-sitter-rust",
        "tree-sitter-typescript", "better-sqlite3", "xxhash-addon",
    }
    for name in third_party:
        # The core's manifest carries the version the build checks the tree walk against.
        assert name.endswith((".c", ".cc", ".h", "/LICENSE")) or name == "third_party/node_modules/tree-sitter/package.json", name
    for package in packages - {"re2"}:
        assert f"third_party/node_modules/{package}/LICENSE" in names
    assert "third_party/node_modules/re2/vendor/LICENSE" in names
    # Grammars of our own are committed source: they travel as they are.
    root = pathlib.Path(__file__).resolve().parents[2]
    for path in sorted((root / "grammars").rglob("*")) if (root / "grammars").is_dir() else []:
        if path.is_file():
            assert path.relative_to(root).as_posix() in names
    # The report's JavaScript libraries travel too, so that a build needs no npm.
    report_libs = [n for n in names if n.startswith("third_party/report/node_modules/")]
    assert any(n.endswith("cytoscape.min.js") for n in report_libs), report_libs
    assert all(n.endswith((".min.js", "/LICENSE")) for n in report_libs), report_libs
    for excluded in ("build/", "dist/", ".venv/", "bench/corpus/"):
        assert not any(n.startswith(excluded) for n in names), excluded


def test_sdist_builds_and_runs_without_npm(tmp_path):
    sdist = only("*.tar.gz")
    fake_bin = tmp_path / "fake-bin"
    fake_bin.mkdir()
    called = tmp_path / "npm-was-called"
    npm = fake_bin / "npm"
    npm.write_text(f"#!/bin/sh\ntouch '{called}'\nexit 1\n", encoding="utf-8")
    npm.chmod(0o755)
    env = clean_env(PATH=f"{fake_bin}{os.pathsep}{os.environ['PATH']}")
    assert shutil.which("npm", path=env["PATH"]) == str(npm)

    bin_dir = fresh_environment(tmp_path / "env")
    # A build in isolation, as a user's pip does it: scikit-build-core comes from
    # the package index, the pinned sources from the sdist.
    run([bin_dir / "python", "-m", "pip", "install", "-q", "--no-cache-dir", sdist], cwd=tmp_path, env=env,
        timeout=3600)
    assert not called.exists(), "the build called npm"
    module, _ = installed_files(bin_dir, tmp_path)
    assert tmp_path in module.parents
    assert "re2" not in run(["ldd", module]).stdout
    analyse_there(bin_dir, tmp_path)
