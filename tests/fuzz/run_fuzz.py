"""Runs the libFuzzer targets of build/fuzz: first over their regression inputs
(tests/fuzz/regressions/<target>/, every past finding), then fuzzing each for a
while from seeds drawn from the repository's own samples and, where fetched,
the benchmark corpus. Prints executions and coverage per target; exits non-zero
on any finding, whose input is kept under build/fuzz/findings/<target>/.

    run_fuzz.py --seconds 10        # per target (./dev test)
    run_fuzz.py --seconds 3600 --runs 1000000   # per target (./dev fuzz)
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "fuzz"
REGRESSIONS = ROOT / "tests" / "fuzz" / "regressions"

# The extraction target's first byte picks the language in registry order, the
# second the extension among the language's own (see extract_fuzz.cpp).
LANGUAGE_ORDER = ["cs", "ts", "py", "java", "go", "rs", "c", "cpp", "vb"]
EXTENSIONS = {"cs": ["cs"], "ts": ["ts", "tsx", "js", "jsx"], "py": ["py"], "java": ["java"], "go": ["go"],
              "rs": ["rs"], "c": ["c", "h"], "cpp": ["cpp", "cxx", "cc", "hpp", "hxx", "hh"], "vb": ["vb"]}
SEED_DIRS = [ROOT / "bench" / "samples", ROOT / "grammars" / "vbnet" / "test" / "examples", ROOT / "bench" / "corpus",
             ROOT / "tests"]
SEEDS_PER_LANGUAGE = 150
# Parsing dominates the extraction target: shorter inputs, more executions.
MAX_LEN = {"extract_fuzz": 1024, "glob_fuzz": 256}
MAX_SEED_BYTES = 4096


def source_files():
    for base in SEED_DIRS:
        if base.is_dir():
            for path in sorted(base.rglob("*")):
                if path.is_file() and not path.is_symlink():
                    yield path


def extraction_seeds(dest: Path) -> None:
    taken: dict[str, int] = {}
    for path in source_files():
        ext = path.suffix[1:]
        for index, language in enumerate(LANGUAGE_ORDER):
            if ext in EXTENSIONS[language] and taken.get(language, 0) < SEEDS_PER_LANGUAGE:
                data = path.read_bytes()[:MAX_SEED_BYTES]
                prefix = bytes([index, EXTENSIONS[language].index(ext)])
                (dest / f"{language}-{taken.get(language, 0)}").write_bytes(prefix + data)
                taken[language] = taken.get(language, 0) + 1


def project_seeds(dest: Path) -> None:
    for n, path in enumerate(p for p in source_files() if p.suffix in (".csproj", ".vbproj")):
        (dest / f"project-{n}").write_bytes(path.read_bytes()[:MAX_SEED_BYTES])
    (dest / "project-min").write_bytes(
        b'<Project><PropertyGroup><RootNamespace>App.Core</RootNamespace></PropertyGroup><ItemGroup>'
        b'<ProjectReference Include="..\\Lib\\Lib.csproj" /><PackageReference Include="Serilog" Version="3.1.0" />'
        b"</ItemGroup></Project>")


def script_project_seeds(dest: Path) -> None:
    names = ("tsconfig.json", "jsconfig.json", "package.json")
    for n, path in enumerate(p for p in source_files() if p.name in names or p.name.startswith("tsconfig.")):
        if n >= 100:
            break
        (dest / f"settings-{n}").write_bytes(path.read_bytes()[:MAX_SEED_BYTES])
    (dest / "settings-min").write_bytes(
        b'{\n  // shared\n  "extends": ["./base", "@a/b"], "name": "@a/b", "main": "dist/i.js",\n'
        b'  "exports": {".": {"types": "./dist/i.d.ts"}, "./x/*": ["./lib/x/*.js"]},\n'
        b'  "compilerOptions": {"baseUrl": "s\\u0063", "paths": {"@app/*": ["src/*",],},},\n}\n')


def pipeline_seeds(dest: Path) -> None:
    small = [p for p in source_files() if p.suffix in (".py", ".ts", ".cs", ".vb") and p.stat().st_size < 1500]
    for n, path in enumerate(small[:60]):
        (dest / f"tree-{n}").write_bytes(bytes([n % 6, n % 3]) + path.read_bytes())


def document_seeds(dest: Path) -> None:
    # A kept document's payload: the format, a table of one text, the counts, one
    # file naming that text, and every other list empty.
    (dest / "document-min").write_bytes(bytes([1, 1, 1, ord("a")] + [0] * 8 + [1, 0, 0, 0, 0] + [0] * 9))


SEEDERS = {"extract_fuzz": extraction_seeds, "project_fuzz": project_seeds, "pipeline_fuzz": pipeline_seeds,
           "script_projects_fuzz": script_project_seeds, "document_codec_fuzz": document_seeds}


def run_target(target: Path, seconds: int, runs: int, work: Path) -> dict:
    name = target.name
    corpus = work / "corpus" / name
    seeds = work / "seeds" / name
    findings = work / "findings" / name
    for d in (corpus, seeds, findings):
        d.mkdir(parents=True, exist_ok=True)
    if name in SEEDERS and not any(seeds.iterdir()):
        SEEDERS[name](seeds)
    regression_dir = REGRESSIONS / name
    if regression_dir.is_dir() and any(regression_dir.iterdir()):
        replay = subprocess.run([str(target), *sorted(map(str, regression_dir.iterdir()))],
                                capture_output=True, text=True, check=False)
        if replay.returncode != 0:
            print(replay.stderr[-4000:], file=sys.stderr)
            return {"target": name, "ok": False, "why": "a regression input fails again"}
    args = [str(target), str(corpus), str(seeds), f"-max_total_time={seconds}", "-print_final_stats=1",
            "-timeout=60", "-rss_limit_mb=3072", f"-max_len={MAX_LEN.get(name, 4096)}", f"-artifact_prefix={findings}/",
            "-close_fd_mask=3" if name == "pipeline_fuzz" else "-close_fd_mask=1"]
    if runs:
        args.append(f"-runs={runs}")
    started = time.monotonic()
    done = subprocess.run(args, capture_output=True, text=True, check=False)
    seconds = max(1, round(time.monotonic() - started))
    stats = dict(re.findall(r"^stat::(\w+):\s*(\d+)", done.stderr, re.MULTILINE))
    last = re.findall(r"cov: (\d+) ft: (\d+)", done.stderr)
    result = {"target": name, "ok": done.returncode == 0, "execs": int(stats.get("number_of_executed_units", 0)),
              "seconds": seconds, "cov": int(last[-1][0]) if last else 0, "ft": int(last[-1][1]) if last else 0}
    if not result["ok"]:
        result["why"] = "finding kept in " + str(findings)
        print(done.stderr[-6000:], file=sys.stderr)
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=10, help="fuzzing time per target (at most)")
    parser.add_argument("--runs", type=int, default=0, help="stop a target after this many executions")
    parser.add_argument("targets", nargs="*", help="only these targets (default: all in build/fuzz)")
    options = parser.parse_args()
    targets = sorted(p for p in BUILD.glob("*_fuzz") if p.is_file() and os.access(p, os.X_OK))
    if options.targets:
        targets = [t for t in targets if t.name in options.targets]
    if not targets:
        print("no fuzz targets in build/fuzz", file=sys.stderr)
        return 1
    failed = 0
    print(f"{'target':<16}{'executions':>12}{'exec/s':>9}{'cov':>8}{'ft':>8}  result")
    for target in targets:
        r = run_target(target, options.seconds, options.runs, BUILD)
        rate = r.get("execs", 0) // max(1, r.get("seconds", 1))
        print(f"{r['target']:<16}{r.get('execs', 0):>12}{rate:>9}{r.get('cov', 0):>8}{r.get('ft', 0):>8}  "
              f"{'ok' if r['ok'] else r['why']}", flush=True)
        failed += not r["ok"]
    print(f"fuzz: {len(targets) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
