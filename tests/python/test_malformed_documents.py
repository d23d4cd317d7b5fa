"""Malformed documents given to `report` and `store`: both refuse the same
documents, each with one line naming the fault and exit status 1, and neither
leaves an output behind."""

import json
import subprocess
import sys

import pytest

from documents import small_document

LIMIT = 120


def vantrell(*args):
    return subprocess.run([sys.executable, "-m", "vantrell", *args], capture_output=True, text=True, timeout=LIMIT)


def edited(change):
    doc = small_document()
    change(doc)
    return json.dumps(doc, allow_nan=True)


def text_with(change, old, new):
    """The small document's JSON text with one spelling replaced, for what json.dumps cannot write."""
    text = edited(change)
    assert old in text
    return text.replace(old, new, 1)


# (case, the document's text, what the one line says after the document's name)
CASES = [
    ("nested 200,000 deep", "[" * 200_000 + "]" * 200_000, "is nested too deeply to be a result document"),
    ("a list", "[]", "is not a result document: it is a list, not an object"),
    ("not JSON", "{'symbols': []}", "is not a JSON document (Expecting property name"),
    ("integer of 2^63", edited(lambda d: d["calls"][0].update(line=2**63)),
     "is not a result document: calls[0].line is the integer 9223372036854775808, "
     "out of range (0 to 9223372036854775807)"),
    ("integer of 5,000 digits", text_with(lambda d: d["calls"][0].update(line=123456789), "123456789", "9" * 5000),
     "holds an integer of more than 4300 digits, far too large for a result document"),
    ("negative count", edited(lambda d: d["structure"]["files"][1].update(size=-1)),
     "is not a result document: structure.files[1].size is the integer -1, out of range (0 to 9223372036854775807)"),
    ("section of the wrong type", edited(lambda d: d.update(metadata=[])),
     "is not a result document: metadata is a list, not an object"),
    ("list of the wrong type", edited(lambda d: d.update(calls={})),
     "is not a result document: calls is an object, not a list"),
    ("entry of the wrong type", edited(lambda d: d["symbols"].__setitem__(2, "app/main.py:stop")),
     "is not a result document: symbols[2] is the text 'app/main.py:stop', not an object"),
    ("missing section", edited(lambda d: d["imports"].pop("file_imports")), "missing 'imports.file_imports'"),
    ("line number as a string", edited(lambda d: d["symbols"][0].update(line="3")),
     "is not a result document: symbols[0].line is the text '3', not a whole number from 0 to 9223372036854775807"),
    ("boolean as a count", edited(lambda d: d["stats"].update(files=True)),
     "is not a result document: stats.files is true, not a whole number"),
    ("NaN", edited(lambda d: d["calls"][2].update(confidence=float("nan"))),
     "is not a result document: calls[2].confidence is NaN, not a finite number or null"),
    ("infinity", edited(lambda d: d["communities"][1].update(cohesion=float("-inf"))),
     "is not a result document: communities[1].cohesion is infinite, not a finite number or null"),
    ("dangling call", edited(lambda d: d["calls"][4].update(to="nowhere.py:ghost")),
     "is not a result document: calls[4].to names a symbol that is not in the document: 'nowhere.py:ghost'"),
    ("dangling flow step", edited(lambda d: d["processes"][1]["steps"].append("nowhere.py:ghost")),
     "is not a result document: processes[1].steps[3] names a symbol that is not in the document"),
    ("duplicate symbol id", edited(lambda d: d["symbols"].append(dict(d["symbols"][5], line=99))),
     "is not a result document: symbols[8].id repeats symbols[5].id: 'lib/util.py:helper'"),
    ("duplicate file path", edited(lambda d: d["structure"]["files"].append(d["structure"]["files"][0])),
     "is not a result document: structure.files[4].path repeats structure.files[0].path: 'app/main.py'"),
    ("unpaired surrogate", text_with(lambda d: None, '"name": "helper"', '"name": "help\\udcff"'),
     "is not a result document: symbols[5].name holds an unpaired surrogate (\\udcff), which is not text"),
]


@pytest.mark.parametrize("text, message", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_report_and_store_refuse_alike_in_one_line(tmp_path, text, message):
    document = tmp_path / "doc.json"
    document.write_text(text, encoding="utf-8")
    lines = {}
    for command, output in (("report", "out.html"), ("store", "out.db")):
        proc = vantrell(command, str(document), *(["-o"] if command == "report" else []), str(tmp_path / output))
        assert proc.returncode == 1, (command, proc.stderr)
        assert proc.stdout == ""
        [line] = proc.stderr.splitlines()
        prefix = f"vantrell {command}: {document} "
        assert line.startswith(prefix), line
        lines[command] = line[len(prefix):]
    assert lines["report"] == lines["store"]
    assert message in lines["report"], lines["report"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["doc.json"]


def test_document_from_stdin_is_named_so(tmp_path):
    missing = tmp_path / "missing" / "x.db"
    proc = subprocess.run([sys.executable, "-m", "vantrell", "store", "-", str(missing)],
                          input="[]", capture_output=True, text=True, timeout=LIMIT)
    assert proc.returncode == 1
    assert proc.stderr == f"vantrell store: {missing}: no such directory for the output file\n"
    proc = subprocess.run([sys.executable, "-m", "vantrell", "report", "-", "-o", str(tmp_path / "x.html")],
                          input="[]", capture_output=True, text=True, timeout=LIMIT)
    assert proc.returncode == 1
    assert proc.stderr == "vantrell report: stdin is not a result document: it is a list, not an object\n"
    assert list(tmp_path.iterdir()) == []


def test_extra_keys_are_ignored_and_every_value_kind_passes(tmp_path):
    # The document format's own optional values (nulls, integers where a
    # number is expected) and keys it does not know are accepted by both.
    doc = small_document()
    doc["extra"] = {"anything": [1, "two"]}
    doc["symbols"][0]["note"] = "kept aside"
    doc["calls"][0]["confidence"] = 1
    doc["metadata"]["host"] = "ci-7"
    document = tmp_path / "doc.json"
    document.write_text(json.dumps(doc), encoding="utf-8")
    assert vantrell("report", str(document), "-o", str(tmp_path / "out.html")).returncode == 0
    assert vantrell("store", str(document), str(tmp_path / "out.db")).returncode == 0
