"""A Java repository end to end through analyze: declarations with access and
nesting, imports through package paths and class file names, and calls with
their tiers, including one through an interface to its implementation."""

import pytest

import _vantrell_native as vn

ROOT = "src/main/java/com/acme"

JAVA_REPO = {
    f"{ROOT}/api/Runner.java": (
        "package com.acme.api;\n"
        "\n"
        "public interface Runner {\n"
        "    void run();\n"
        "}\n"
    ),
    f"{ROOT}/work/Worker.java": (
        "package com.acme.work;\n"
        "\n"
        "import com.acme.api.Runner;\n"
        "\n"
        "public class Worker implements Runner {\n"
        "    @Override\n"
        "    public void run() {\n"
        "        step();\n"
        "    }\n"
        "\n"
        "    private void step() {}\n"
        "}\n"
    ),
    f"{ROOT}/util/Strings.java": (
        "package com.acme.util;\n"
        "\n"
        "public final class Strings {\n"
        "    private Strings() {}\n"
        "\n"
        "    public static String shout(String s) {\n"
        "        return s.toUpperCase();\n"
        "    }\n"
        "\n"
        "    static class Cache {\n"
        "        void clear() {}\n"
        "    }\n"
        "}\n"
    ),
    f"{ROOT}/app/Main.java": (
        "package com.acme.app;\n"
        "\n"
        "import com.acme.api.Runner;\n"
        "import com.acme.util.Strings;\n"
        "import static com.acme.util.Strings.shout;\n"
        "import java.util.*;\n"
        "import org.demo.Tool;\n"
        "\n"
        "public class Main {\n"
        "    private final String banner = Strings.shout(\"x\");\n"
        "\n"
        "    public static void main(String[] args) {\n"
        "        new Main().start(new com.acme.work.Worker());\n"
        "        System.out.println(Strings.shout(\"hi\"));\n"
        "        Tool.use();\n"
        "    }\n"
        "\n"
        "    void start(Runner runner) {\n"
        "        runner.run();\n"
        "        helper();\n"
        "    }\n"
        "\n"
        "    private void helper() {}\n"
        "}\n"
    ),
    # The package path from the repository root wins over a namesake elsewhere.
    "org/demo/Tool.java": "package org.demo;\n\npublic class Tool {\n    public static void use() {}\n}\n",
    f"{ROOT}/other/Tool.java": "package com.acme.other;\n\nclass Tool {\n    static void use() {}\n}\n",
}

MAIN = f"{ROOT}/app/Main.java"
RUNNER = f"{ROOT}/api/Runner.java"
WORKER = f"{ROOT}/work/Worker.java"
STRINGS = f"{ROOT}/util/Strings.java"


@pytest.fixture(scope="module")
def java_doc(tmp_path_factory):
    root = tmp_path_factory.mktemp("java")
    for rel, text in JAVA_REPO.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text(text, encoding="utf-8")
    return vn.analyze(str(root))


def symbols_of(doc, path):
    return [(s["type"], s["name"], s["parent"], s["visibility"], s["exported"], s["line"])
            for s in doc["symbols"] if s["file"] == path]


def test_files_are_java(java_doc):
    assert java_doc["stats"]["languages"] == {"Java": len(JAVA_REPO)}
    assert all(s["language"] == "Java" for s in java_doc["symbols"])


def test_declarations_with_access_nesting_and_lines(java_doc):
    assert symbols_of(java_doc, STRINGS) == [
        ("Class", "Strings", None, "public", True, 3),
        ("Constructor", "Strings", "Strings", "private", False, 4),
        ("Method", "shout", "Strings", "public", True, 6),
        ("Class", "Cache", "Strings", "internal", False, 10),
        ("Method", "clear", "Cache", "internal", False, 11),
    ]
    assert symbols_of(java_doc, RUNNER) == [
        ("Interface", "Runner", None, "public", True, 3),
        ("Method", "run", "Runner", "internal", False, 4),
    ]
    # An annotated method starts at its annotation.
    assert symbols_of(java_doc, WORKER) == [
        ("Class", "Worker", None, "public", True, 5),
        ("Method", "run", "Worker", "public", True, 6),
        ("Method", "step", "Worker", "private", False, 11),
    ]
    ids = {s["id"] for s in java_doc["symbols"]}
    assert {f"{STRINGS}:Strings", f"{STRINGS}:Strings.Strings", f"{STRINGS}:Cache.clear", f"{MAIN}:Main.main"} <= ids


def test_imports_through_package_paths_and_class_file_names(java_doc):
    imports = {(i["from"], i["to"], i["statement"]) for i in java_doc["imports"]["file_imports"]}
    assert imports == {
        # The package path does not match the layout: the class file name does.
        (MAIN, RUNNER, "import com.acme.api.Runner"),
        (MAIN, STRINGS, "import com.acme.util.Strings"),
        (WORKER, RUNNER, "import com.acme.api.Runner"),
        # The package path from the root names one file of two namesakes.
        (MAIN, "org/demo/Tool.java", "import org.demo.Tool"),
    }
    # A static member, a wildcard package and the JDK name no file.
    assert len(java_doc["imports"]["file_imports"]) == 4


def test_calls_with_tiers_reasons_and_lines(java_doc):
    calls = {(c["from"], c["to"], c["tier"], c["reason"], c["confidence"], c["line"]) for c in java_doc["calls"]}
    assert calls == {
        (f"{MAIN}:Main.main", f"{MAIN}:Main", "B", "same-file", 0.85, 13),
        (f"{MAIN}:Main.main", f"{MAIN}:Main.start", "B", "same-file", 0.85, 13),
        (f"{MAIN}:Main.main", f"{STRINGS}:Strings.shout", "A", "import-resolved", 0.9, 14),
        (f"{MAIN}:Main.main", "org/demo/Tool.java:Tool.use", "A", "import-resolved", 0.9, 15),
        # Main imports only the interface; the call reaches the implementation.
        (f"{MAIN}:Main.start", f"{WORKER}:Worker.run", "A", "impl-resolved", 0.85, 19),
        (f"{MAIN}:Main.start", f"{MAIN}:Main.helper", "B", "same-file", 0.85, 20),
        (f"{WORKER}:Worker.run", f"{WORKER}:Worker.step", "B", "same-file", 0.85, 8),
    }
    # The field initialiser's call belongs to no method; the qualified creation
    # and System.out.println give no call site.
    assert len(java_doc["calls"]) == 7
