"""A synthetic result document of the size of a large repository, for benchmarks.

Symbols come in groups of 30 methods of one class in one file, 200 files to a
folder; nine calls in ten stay inside the caller's group and the rest go
anywhere, as in synthetic_communities.cpp. Each group is one community, and
flows are walks along the calls from a few entry points.

    python bench/synthetic_document.py [--symbols N] [--calls N] -o FILE
"""

from __future__ import annotations

import argparse
import json
import random

GROUP = 30
LANGUAGES = ("Python", "TypeScript", "Go", "Rust", "Java", "C++", "C#", "C", "VB.NET")


def make_document(symbols: int = 200_000, calls: int = 1_000_000, processes: int = 75, seed: int = 20240601) -> dict:
    rng = random.Random(seed)
    groups = (symbols + GROUP - 1) // GROUP
    # Languages by group, the first one dominant, as in a mostly one-language repository.
    group_language = [LANGUAGES[0] if g % 4 else LANGUAGES[(g // 4) % len(LANGUAGES)] for g in range(groups)]
    files = [
        {"path": f"pkg{g // 200}/mod{g}.py", "language": group_language[g], "size": 4000, "lines": 1000}
        for g in range(groups)
    ]
    folders = [{"path": f"pkg{f}", "file_count": min(200, groups - f * 200)} for f in range((groups + 199) // 200)]
    symbol_list = []
    for i in range(symbols):
        g = i // GROUP
        symbol_list.append({
            "id": f"pkg{g // 200}/mod{g}.py:Service{g}.fn{i}", "name": f"fn{i}", "type": "Method",
            "file": files[g]["path"], "line": i % 1000 + 1, "visibility": "public", "exported": True,
            "parent": f"Service{g}", "language": group_language[g],
        })
    ids = [s["id"] for s in symbol_list]
    call_list = []
    callees: list[list[int]] = [[] for _ in range(symbols)]
    for _ in range(calls):
        caller = rng.randrange(symbols)
        if rng.randrange(10) < 9:
            callee = min(symbols - 1, caller - caller % GROUP + rng.randrange(GROUP))
        else:
            callee = rng.randrange(symbols)
        callees[caller].append(callee)
        call_list.append({
            "from": ids[caller], "to": ids[callee], "confidence": 0.5 + rng.randrange(5) * 0.1,
            "tier": "A", "reason": "import-resolved", "line": rng.randrange(1, 1000),
        })
    communities = [
        {"id": f"community_{g}", "label": f"Service{g}", "members": ids[g * GROUP:(g + 1) * GROUP],
         "cohesion": round(rng.uniform(0.6, 1.0), 3), "primary_language": group_language[g]}
        for g in range(groups)
    ]
    process_list = []
    for p in range(processes):
        step = rng.randrange(symbols)
        steps = [step]
        while len(steps) < 2 + p % 9 and callees[step]:
            step = callees[step][0]
            if step in steps:
                break
            steps.append(step)
        if len(steps) < 2:
            continue
        process_list.append({
            "id": f"process_{len(process_list)}", "entry": ids[steps[0]], "terminal": ids[steps[-1]],
            "steps": [ids[s] for s in steps],
            "type": "intra_community" if steps[0] // GROUP == steps[-1] // GROUP else "cross_community",
            "total_confidence": round(0.7 * (len(steps) - 1), 4),
        })
    languages: dict[str, int] = {}
    for f in files:
        languages[f["language"]] = languages.get(f["language"], 0) + 1
    return {
        "version": "1.0",
        "metadata": {
            "repo_name": "synthetic", "repo_path": "/synthetic", "analysed_at": "2024-06-01T12:00:00+00:00",
            "vantrell_version": "0.3.3", "commit_hash": None, "analysis_duration_ms": 60000.0,
            "phase_timings": {"calls": 20.0, "communities": 9.0, "imports": 4.0, "parsing": 24.0,
                              "processes": 1.0, "structure": 2.0},
        },
        "stats": {
            "files": len(files), "folders": len(folders), "symbols": symbols, "calls": calls, "imports": 0,
            "communities": len(communities), "processes": len(process_list),
            "languages": dict(sorted(languages.items())),
        },
        "structure": {"files": files, "folders": folders},
        "symbols": symbol_list,
        "imports": {"file_imports": [], "project_references": [], "package_references": []},
        "calls": call_list,
        "communities": communities,
        "processes": process_list,
    }


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--symbols", type=int, default=200_000)
    parser.add_argument("--calls", type=int, default=1_000_000)
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    with open(args.output, "w", encoding="utf-8") as out:
        json.dump(make_document(args.symbols, args.calls), out, separators=(",", ":"))


if __name__ == "__main__":
    main()
