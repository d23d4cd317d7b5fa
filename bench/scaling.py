"""Times the shapes of input that once made the analysis quadratic, at growing
sizes, so that their growth can be read off: call resolution through an
interface whose member name is shared by many namesake classes, many namesakes
in one file, calls whose caller is known only by name elsewhere, and a dense
knot of functions that all call each other (entry-point scoring).

    .venv/bin/python bench/scaling.py [--sizes 1000,10000,50000] [--knots 500,1000,2000]

Each line gives the size, the seconds of the whole analyze() call, the calls
phase and the processes phase, and the seconds per thousand units; linear
growth keeps the last column flat.
"""

from __future__ import annotations

import argparse
import shutil
import tempfile
import time
from pathlib import Path

import _vantrell_native as vn


def interface_namesakes(root: Path, n: int) -> None:
    """n files, each with a class named like the interface whose member every file calls."""
    (root / "iface.ts").write_text("export interface IRunner { run(): void; }\n")
    for i in range(n):
        (root / f"r{i}.ts").write_text(
            'import { IRunner } from "./iface";\n'
            "export class IRunner { run(): void {} }\n"
            f"export function go{i}(r: IRunner) {{ r.run(); }}\n")


def namesakes_in_one_file(root: Path, n: int) -> None:
    """One file of n functions f that each call f; one f elsewhere."""
    (root / "many.py").write_text("def f():\n    f()\n\n" * n)
    (root / "other.py").write_text("def f():\n    pass\n")


def callers_by_name(root: Path, n: int) -> None:
    """n files defining run, and one file whose calls sit in a caller the
    in-file lookup does not know (a method called like the namesakes)."""
    per_file = 50
    for i in range(n // per_file):
        (root / f"m{i}.py").write_text("".join(f"def run():\n    helper{i}_{k}()\n\n" for k in range(per_file)))
    (root / "helpers.py").write_text("".join(f"def helper{i}_{k}():\n    pass\n\n"
                                             for i in range(n // per_file) for k in range(per_file)))


def dense_knot(root: Path, n: int) -> None:
    """n functions, one per file, each calling all the others."""
    calls = "; ".join(f"f{j}()" for j in range(n))
    for i in range(n):
        (root / f"f{i}.py").write_text(f"def f{i}():\n    {calls}\n")


CASES = {"interface namesakes": interface_namesakes, "namesakes in one file": namesakes_in_one_file,
         "callers by name": callers_by_name}


def measure(make, n: int) -> tuple[float, dict]:
    root = Path(tempfile.mkdtemp(prefix="vantrell-scaling-"))
    try:
        make(root, n)
        config = vn.PyAnalysisConfig(max_file_size=50_000_000)
        start = time.perf_counter()
        doc = vn.analyze(str(root), config)
        return time.perf_counter() - start, doc
    finally:
        shutil.rmtree(root, ignore_errors=True)


HEADER = f"  {'size':>10} {'analyze s':>10} {'calls s':>9} {'processes s':>12} {'calls':>9} {'s per 1k':>9}"


def report(name: str, sizes: list[int], make, units=lambda n: n) -> None:
    """One line per size; the last column is the time per thousand units."""
    print(name)
    print(HEADER)
    for n in sizes:
        seconds, doc = measure(make, n)
        timings = doc["metadata"]["phase_timings"]
        print(f"  {n:>10} {seconds:>10.2f} {timings['calls']:>9.2f} {timings['processes']:>12.2f} "
              f"{doc['stats']['calls']:>9} {seconds / units(n) * 1000:>9.4f}", flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="1000,10000,50000", help="sizes of the call-resolution cases")
    parser.add_argument("--knots", default="500,1000,2000", help="functions of the dense knot (edges: the square)")
    options = parser.parse_args()
    for name, make in CASES.items():
        report(name, [int(s) for s in options.sizes.split(",")], make)
    report("dense knot (size: functions; the last column per thousand edges)",
           [int(s) for s in options.knots.split(",")], dense_knot, units=lambda n: n * n)


if __name__ == "__main__":
    main()
