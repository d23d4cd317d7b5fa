"""A small hand-made result document whose names try to break out of every
context they are shown in: HTML, a script element, JSON and a terminal."""

EVIL = '</script><img src=x onerror="window.pwned=1">'
LINE_SEPARATORS = "fmt\u2028line\u2029para"
TERMINAL = "log\x1b[31mred"


def _symbol(file, name, parent=None, line=1, kind="Function", language="Python"):
    qualified = f"{parent}.{name}" if parent else name
    return {"id": f"{file}:{qualified}", "name": name, "type": kind, "file": file, "line": line,
            "visibility": "public", "exported": parent is None, "parent": parent, "language": language}


def _call(caller, callee, line, tier="A", confidence=0.9, reason="import-resolved"):
    return {"from": caller["id"], "to": callee["id"], "confidence": confidence, "tier": tier, "reason": reason,
            "line": line}


def small_document():
    main = _symbol("app/main.py", "main", line=3)
    run = _symbol("app/main.py", "run", parent="Service", line=10, kind="Method")
    stop = _symbol("app/main.py", "stop", parent="Service", line=20, kind="Method")
    evil = _symbol("app/<!--x-->.py", EVIL, line=1)
    evil_twin = _symbol("app/<!--x-->.py", "twin & <b>", line=9, language=None)
    helper = _symbol("lib/util.py", "helper", line=2)
    fmt = _symbol("lib/util.py", LINE_SEPARATORS, line=8)
    log = _symbol("lib/util.py", TERMINAL, line=14)
    symbols = [main, run, stop, evil, evil_twin, helper, fmt, log]
    calls = [
        _call(main, run, 4), _call(main, stop, 5, tier="B", confidence=0.85, reason="same-file"),
        _call(main, helper, 6), _call(main, helper, 7),
        _call(run, helper, 11), _call(run, evil, 12, tier="C", confidence=0.5, reason="fuzzy-unique"),
        _call(evil, evil_twin, 2, tier="B", confidence=0.85, reason="same-file"), _call(evil_twin, helper, 10),
        _call(helper, fmt, 3, tier="B", confidence=0.85, reason="same-file"),
        _call(fmt, log, 9, tier="B", confidence=0.85, reason="same-file"), _call(stop, log, 21),
    ]
    communities = [
        {"id": "community_0", "label": "app", "members": [main["id"], run["id"], stop["id"]], "cohesion": 0.667,
         "primary_language": "Python"},
        {"id": "community_1", "label": EVIL, "members": [evil["id"], evil_twin["id"]], "cohesion": None,
         "primary_language": "Python"},
        {"id": "community_2", "label": "lib & <b>co</b>", "members": [helper["id"], fmt["id"], log["id"]],
         "cohesion": 1.0, "primary_language": "Python"},
    ]
    processes = [
        {"id": "process_0", "entry": main["id"], "terminal": fmt["id"],
         "steps": [main["id"], run["id"], helper["id"], fmt["id"]], "type": "cross_community",
         "total_confidence": 2.7},
        {"id": "process_1", "entry": main["id"], "terminal": log["id"], "steps": [main["id"], stop["id"], log["id"]],
         "type": "cross_community", "total_confidence": 1.75},
    ]
    files = [
        {"path": "app/main.py", "language": "Python", "size": 400, "lines": 25},
        {"path": "app/<!--x-->.py", "language": "Python", "size": 90, "lines": 10},
        {"path": "lib/util.py", "language": "Python", "size": 300, "lines": 22},
        {"path": "README", "language": None, "size": 12, "lines": 1},
    ]
    return {
        "version": "1.0",
        "metadata": {
            "repo_name": EVIL, "repo_path": "/src/" + EVIL, "analysed_at": "2024-06-01T12:00:00.120+00:00",
            "vantrell_version": "0.3.3", "commit_hash": None, "analysis_duration_ms": 12.4,
            "phase_timings": {"calls": 0.004, "communities": 0.001, "imports": 0.002, "parsing": 0.005,
                              "processes": 0.0005, "structure": 0.0002},
        },
        "stats": {"files": 4, "folders": 2, "symbols": len(symbols), "calls": len(calls), "imports": 1,
                  "communities": 3, "processes": 2, "languages": {"Python": 3}},
        "structure": {"files": files, "folders": [{"path": "app", "file_count": 2}, {"path": "lib", "file_count": 1}]},
        "symbols": symbols,
        "imports": {
            "file_imports": [{"from": "app/main.py", "to": "lib/util.py", "statement": "from lib.util import helper"}],
            "project_references": [{"from": "App.csproj", "to": "Lib.csproj", "type": "ProjectReference"}],
            "package_references": [{"project": "App.csproj", "package": "Newtonsoft.Json", "version": "13.0.1"}],
        },
        "calls": calls,
        "communities": communities,
        "processes": processes,
    }


# Last lines of the small document's symbols, as a precise analysis gives them.
_SPANS = {"main": 8, "run": 15, "stop": 25, "helper": 6, "twin & <b>": 12}


def precise_document():
    """The small document as a precise analysis writes it: each symbol with its
    last line, a class around the methods, a module symbol per file, and the call
    sites that were not resolved."""
    doc = small_document()
    lines = {"app/main.py": 30, "app/<!--x-->.py": 12, "lib/util.py": 16}
    for symbol in doc["symbols"]:
        symbol["end_line"] = _SPANS.get(symbol["name"], symbol["line"] + 3)
    service = dict(_symbol("app/main.py", "Service", line=9, kind="Class"), end_line=26)
    modules = [dict(_symbol(path, "<module>", line=1, kind="Module"), end_line=last) for path, last in lines.items()]
    doc["symbols"] += [service, *modules]
    doc["unresolved_calls"] = [
        {"file": "app/main.py", "line": 13, "caller": "app/main.py:Service.run", "callee": "self.db.helper"},
        {"file": "app/main.py", "line": 22, "caller": "app/main.py:Service.stop", "callee": "shutdown"},
        {"file": "app/main.py", "line": 29, "caller": "app/main.py:<module>", "callee": "Service().run"},
    ]
    return doc
