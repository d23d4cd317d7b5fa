"""C and C++ repositories end to end through analyze: symbols with their
languages, includes resolved beside the file and from the root, call edges."""

import _vantrell_native as vn


def analyse(repo):
    doc = vn.analyze(str(repo))
    languages = {f["path"]: f["language"] for f in doc["structure"]["files"]}
    symbols = {s["id"]: s for s in doc["symbols"]}
    imports = [(i["from"], i["to"], i["statement"]) for i in doc["imports"]["file_imports"]]
    calls = [(c["from"], c["to"], c["tier"], c["reason"], c["confidence"], c["line"]) for c in doc["calls"]]
    return doc, languages, symbols, imports, calls


C_REPO = {
    "src/main.c": (
        '#include "util.h"\n'
        '#include "include/log.h"\n'
        "#include <stdio.h>\n"
        "#include <util.h>\n"
        "static int step(void) { return 0; }\n"
        "int main(void) {\n"
        '    printf("x");\n'
        "    log_line(helper(step()));\n"
        "    return 0;\n"
        "}\n"
    ),
    "src/util.h": (
        "#ifndef UTIL_H\n"
        "#define UTIL_H\n"
        '#include "../include/log.h"\n'
        "typedef struct { int x; } Point;\n"
        "int helper(int x);\n"
        "#endif\n"
    ),
    "src/util.c": '#include "util.h"\nint helper(int x) { return x + 1; }\n',
    "include/log.h": "void log_line(int n);\n",
    "stdio.h": "int printf(const char *f, ...);\n",
}


def test_c_symbols_includes_and_calls(make_repo):
    _, languages, symbols, imports, calls = analyse(make_repo(C_REPO))
    assert set(languages.values()) == {"C"}
    assert {(i, s["type"], s["line"]) for i, s in symbols.items()} == {
        ("src/main.c:step", "Function", 5),
        ("src/main.c:main", "Function", 6),
        ("src/util.h:Point", "Typedef", 4),
        ("src/util.h:helper", "Function", 5),
        ("src/util.c:helper", "Function", 2),
        ("include/log.h:log_line", "Function", 1),
        ("stdio.h:printf", "Function", 1),
    }
    assert all(s["visibility"] == "public" and s["exported"] and s["language"] == "C" for s in symbols.values())
    # Beside the file first, then from the root; angle brackets never resolve;
    # the include inside the header guard is not an include of the file.
    by_file = {}
    for source, target, statement in imports:
        by_file.setdefault(source, []).append((target, statement))
    assert by_file == {
        "src/main.c": [("src/util.h", '#include "util.h"'), ("include/log.h", '#include "include/log.h"')],
        "src/util.c": [("src/util.h", '#include "util.h"')],
    }
    # printf is a C builtin: no edge to the repository's own printf. The
    # prototype in the included header is the namesake the import finds.
    assert calls == [
        ("src/main.c:main", "include/log.h:log_line", "A", "import-resolved", 0.9, 8),
        ("src/main.c:main", "src/util.h:helper", "A", "import-resolved", 0.9, 8),
        ("src/main.c:main", "src/main.c:step", "B", "same-file", 0.85, 8),
    ]


CPP_REPO = {
    "src/engine.cpp": (
        '#include "engine.hpp"\n'
        "namespace app {\n"
        "class Engine { void start(); };\n"
        "void boot() { run_all(); }\n"
        "}\n"
        "void Engine::start() { boot(); }\n"
        "int main() {\n"
        "    app::boot();\n"
        "    std::move(1);\n"
        '    printf("x");\n'
        "    return 0;\n"
        "}\n"
    ),
    "src/engine.hpp": "namespace app { void boot(); }\n",
    "src/tasks.cc": "void run_all() {}\nint printf(const char *f) { return 0; }\n",
    "lib/move.cxx": "void move(int v) {}\n",
    "lib/shapes.hh": "struct Shape { int sides; };\nclass Circle;\n",
    "lib/api.h": "namespace hidden { }\nint api_version(void);\n",
}


def test_cpp_symbols_and_calls(make_repo):
    doc, languages, _, imports, calls = analyse(make_repo(CPP_REPO))
    assert languages == {"src/engine.cpp": "C++", "src/engine.hpp": "C++", "src/tasks.cc": "C++",
                         "lib/move.cxx": "C++", "lib/shapes.hh": "C++", "lib/api.h": "C"}
    by_file = {}
    for s in doc["symbols"]:
        by_file.setdefault(s["file"], []).append((s["id"], s["type"], s["parent"], s["language"]))
    assert by_file["src/engine.cpp"] == [
        ("src/engine.cpp:main", "Function", None, "C++"),
        ("src/engine.cpp:app", "Namespace", None, "C++"),
        ("src/engine.cpp:app.boot", "Function", "app", "C++"),
        ("src/engine.cpp:app.Engine", "Class", "app", "C++"),
    ]
    assert by_file["lib/shapes.hh"] == [
        ("lib/shapes.hh:Shape", "Struct", None, "C++"),
        ("lib/shapes.hh:Circle", "Class", None, "C++"),
    ]
    # A header is C: the namespace is not one there.
    assert by_file["lib/api.h"] == [
        ("lib/api.h:hidden", "Function", None, "C"),
        ("lib/api.h:api_version", "Function", None, "C"),
    ]
    assert imports == [("src/engine.cpp", "src/engine.hpp", '#include "engine.hpp"')]
    # Engine::start has no plain name, so its call of boot has no caller. The
    # qualifiers app and std play no part in resolution, and printf is no builtin
    # of C++.
    assert calls == [
        ("src/engine.cpp:app.boot", "src/tasks.cc:run_all", "C", "fuzzy-unique", 0.5, 4),
        ("src/engine.cpp:main", "src/engine.hpp:app.boot", "A", "import-resolved", 0.9, 8),
        ("src/engine.cpp:main", "lib/move.cxx:move", "C", "fuzzy-unique", 0.5, 9),
        ("src/engine.cpp:main", "src/tasks.cc:printf", "C", "fuzzy-unique", 0.5, 10),
    ]
