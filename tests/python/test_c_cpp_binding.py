"""C's and C++'s binding rules, case by case, in precise mode: each case is a
small repository and the call edges the compiler and the linker would make,
written from the languages' rules (a `static` name is its translation unit's
own, every other function has one external definition a declaration leads to;
C++ looks a name up in the class of the member function first, calls virtual
members through the object's dynamic type), not from what the engine does.

Symbols are written "file:name" or "file:Parent.name" (a member's class, a
namespace's function); a file's own top-level code is "file:<module>". For
every caller a case lists, the document's edges from it, apart from dispatch
to overrides, must be exactly the listed callees; "dispatch" lists overrides
that must be among a caller's dispatch edges."""

import os
import time

import pytest

import _vantrell_native as vn

from binding_cases import check_case, write_files

CASES = {
    "a static function belongs to its own translation unit": {
        "files": {
            "a.c": "static int helper(int x) { return x + 1; }\nint fa(int x) { return helper(x); }\n",
            "b.c": "static int helper(int x) { return x * 2; }\nint fb(int x) { return helper(x); }\n",
        },
        "edges": {"a.c:fa": ["a.c:helper"], "b.c:fb": ["b.c:helper"]},
    },
    "a header's declaration leads to the one external definition": {
        "files": {
            "include/api.h": "int api(int x);\nint unused(void);\n",
            "src/api.c": '#include "api.h"\nint api(int x) { return x; }\n',
            "src/main.c": '#include "api.h"\nint main(void) { return api(1) + unused(); }\n',
        },
        "edges": {"src/main.c:main": ["src/api.c:api"]},
        "unresolved": [("src/main.c", 2, "unused")],
    },
    "a static inline function of an included header, through another header": {
        "files": {
            "inline.h": "static inline int twice(int x) { return 2 * x; }\n",
            "wrap.h": '#include "inline.h"\n',
            "other.c": "int twice(int x) { return x; }\n",
            "user.c": '#include "wrap.h"\nint use(int x) { return twice(x); }\n',
        },
        "edges": {"user.c:use": ["inline.h:twice"]},
    },
    "a parameter or local hides the function of its name": {
        "files": {
            "cb.c": """
                int cb(int x) { return x; }
                int apply(int (*cb)(int), int x) { return cb(x); }
                int direct(int x) { return cb(x); }
            """,
        },
        "edges": {"cb.c:apply": [], "cb.c:direct": ["cb.c:cb"]},
    },
    "two programs each define a name: the caller's own folder": {
        "files": {
            "one/usage.c": "void usage(void) {}\n",
            "one/main.c": "void usage(void);\nint main(void) { usage(); return 0; }\n",
            "two/usage.c": "void usage(void) {}\n",
            "two/main.c": "void usage(void);\nint main(void) { usage(); return 0; }\n",
        },
        "edges": {"one/main.c:main": ["one/usage.c:usage"], "two/main.c:main": ["two/usage.c:usage"]},
    },
    "a library function or macro binds outside the project": {
        "files": {
            "io.c": """
                #include <stdio.h>
                #define LOG(x) puts(x)
                void report(const char* s) { LOG(s); strlen(s); }
            """,
        },
        "edges": {"io.c:report": []},
        "resolved": ["io.c:report"],
    },
    "templates' classes and functions are symbols of their namespace": {
        "files": {
            "box.hpp": """
                namespace util {
                template <typename T>
                class Box {
                public:
                    T get() const { return check(value_); }
                    T check(T v) const { return v; }
                private:
                    T value_;
                };
                template <typename T>
                T twice(T x) { return x + x; }
                }
            """,
            "use.cpp": """
                #include "box.hpp"
                int use(util::Box<int>& b) { return util::twice(b.get()); }
            """,
        },
        "edges": {"box.hpp:Box.get": ["box.hpp:Box.check"], "use.cpp:use": ["box.hpp:util.twice", "box.hpp:Box.get"]},
    },
    "compile_commands.json gives each file its include folders": {
        "files": {
            "compile_commands.json": """
                [{"directory": "/build/proj", "file": "/build/proj/src/main.c",
                  "arguments": ["cc", "-I/build/proj/gen/linux", "-c", "src/main.c"]}]
            """,
            "gen/linux/defs.h": "static inline int probe(void) { return 1; }\n",
            "gen/win/defs.h": "static inline int probe(void) { return 2; }\n",
            "src/main.c": '#include "defs.h"\nint main(void) { return probe(); }\n',
        },
        "edges": {"src/main.c:main": ["gen/linux/defs.h:probe"]},
    },
    "members written in the class body and out of line": {
        "files": {
            "counter.hpp": """
                class Counter {
                public:
                    void add(int n);
                    int get() const { return value_; }
                    void reset() { add(-get()); }
                private:
                    int value_;
                };
            """,
            "counter.cpp": '#include "counter.hpp"\nvoid Counter::add(int n) { value_ += n; get(); }\n',
        },
        "edges": {
            "counter.hpp:Counter.reset": ["counter.cpp:Counter.add", "counter.hpp:Counter.get"],
            "counter.cpp:Counter.add": ["counter.hpp:Counter.get"],
        },
    },
    "namespaces, qualified calls and using": {
        "files": {
            "math.hpp": "namespace math {\nint square(int x);\nint cube(int x);\n}\n",
            "math.cpp": """
                #include "math.hpp"
                namespace math {
                int square(int x) { return x * x; }
                int cube(int x) { return square(x) * x; }
                }
            """,
            "main.cpp": """
                #include "math.hpp"
                using math::cube;
                int main() { return math::square(2) + cube(3); }
            """,
        },
        "edges": {
            "math.cpp:math.cube": ["math.cpp:math.square"],
            "main.cpp:main": ["math.cpp:math.square", "math.cpp:math.cube"],
        },
    },
    "this, fields, parameters and locals by their declared types": {
        "files": {
            "engine.hpp": "struct Engine { void start(); };\nstruct Wheel { void spin(); };\n",
            "engine.cpp": '#include "engine.hpp"\nvoid Engine::start() {}\nvoid Wheel::spin() {}\n',
            "car.cpp": """
                #include "engine.hpp"
                class Car {
                public:
                    void drive(Wheel& front) {
                        this->engine_.start();
                        spare_->spin();
                        front.spin();
                        Wheel back;
                        back.spin();
                        honk();
                    }
                    void honk() {}
                private:
                    Engine engine_;
                    Wheel* spare_;
                };
            """,
        },
        "edges": {"car.cpp:Car.drive": ["engine.cpp:Engine.start", "engine.cpp:Wheel.spin", "car.cpp:Car.honk"]},
    },
    "constructors: new, a temporary, and auto": {
        "files": {
            "point.hpp": "class Point {\npublic:\n    Point(int x, int y);\n    int norm() const;\n};\n",
            "point.cpp": '#include "point.hpp"\nPoint::Point(int x, int y) {}\nint Point::norm() const { return 0; }\n',
            "use.cpp": """
                #include "point.hpp"
                int make() {
                    auto p = new Point(1, 2);
                    return p->norm() + Point(3, 4).norm();
                }
            """,
        },
        "edges": {"use.cpp:make": ["point.cpp:Point.Point", "point.cpp:Point.norm"]},
    },
    "virtual members: the declared member, and the overrides as dispatch": {
        "files": {
            "shape.hpp": """
                class Shape {
                public:
                    virtual double area() const = 0;
                    double twice() const { return area() * 2; }
                };
                class Circle : public Shape {
                public:
                    double area() const override { return 3.0; }
                };
                class Square : public Shape {
                public:
                    double area() const override;
                    double base() const { return Shape::twice(); }
                };
            """,
            "square.cpp": '#include "shape.hpp"\ndouble Square::area() const { return 4.0; }\n',
            "use.cpp": '#include "shape.hpp"\ndouble total(Shape* s) { return s->area(); }\n',
        },
        "edges": {
            "use.cpp:total": ["shape.hpp:Shape.area"],
            "shape.hpp:Shape.twice": ["shape.hpp:Shape.area"],
            "shape.hpp:Square.base": ["shape.hpp:Shape.twice"],
        },
        "dispatch": {
            "use.cpp:total": ["shape.hpp:Circle.area", "square.cpp:Square.area"],
            "shape.hpp:Shape.twice": ["shape.hpp:Circle.area", "square.cpp:Square.area"],
        },
    },
    "a free function and a member of the same name": {
        "files": {
            "run.cpp": """
                int run() { return 0; }
                class Task {
                public:
                    int run() { return 1; }
                    int go() { return run() + ::run(); }
                };
                int main() { Task t; return t.run() + run(); }
            """,
        },
        "edges": {"run.cpp:Task.go": ["run.cpp:Task.run", "run.cpp:run"], "run.cpp:main": ["run.cpp:Task.run", "run.cpp:run"]},
    },
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_binding(case, tmp_path):
    check_case(CASES[case], tmp_path)


def test_names_mode_keeps_class_bodies_closed(tmp_path):
    """Members become symbols in precise mode only: names mode's document stays as it was."""
    write_files(tmp_path, CASES["members written in the class body and out of line"]["files"])
    names = vn.analyze(str(tmp_path), vn.PyAnalysisConfig())
    precise = vn.analyze(str(tmp_path), vn.PyAnalysisConfig(precise=True))
    assert not [s for s in names["symbols"] if s.get("parent") == "Counter"]
    assert {s["name"] for s in precise["symbols"] if s.get("parent") == "Counter"} == {"add", "get", "reset"}


def test_cached_extractions_keep_the_linkage(tmp_path):
    """A warm run binds as a cold one: the cache keeps which functions are
    defined and which are their file's own."""
    root = tmp_path / "repo"
    for case in ("a static function belongs to its own translation unit",
                 "virtual members: the declared member, and the overrides as dispatch"):
        write_files(root, CASES[case]["files"])
    past = time.time() - 3600
    for path in root.rglob("*"):
        os.utime(path, (past, past))

    def run(cache):
        config = vn.PyAnalysisConfig(precise=True, cache_dir=None if cache is None else str(cache))
        doc, notes = vn._analyze_with_notes(str(root), config)
        for key in ("analysed_at", "analysis_duration_ms", "phase_timings"):
            doc["metadata"].pop(key)
        return doc, notes

    plain, _ = run(None)
    run(tmp_path / "cache")
    warm, notes = run(tmp_path / "cache")
    assert notes["cache_hits"] == 5
    assert warm == plain
