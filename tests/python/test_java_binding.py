"""Java's binding rules, case by case, in precise mode: each case is a small
repository and the declarations javac would bind its invocations and `new`
expressions to, written from the language's rules (packages and imports,
simple names of types, fields before types, implicit `this`, the members a
class inherits, overloads, constructors), not from what the engine does.

Symbols are written "file:Class.member" (a constructor is named as its
class, later overloads with "_N" as the document numbers them) or "file:Class"
for a class. For every caller a case lists, the document's edges from it
(apart from dispatch) must be exactly the listed callees; "dispatch" lists
what dispatch must add at least."""

import pytest

import _vantrell_native as vn

from binding_cases import check_case, edges_of, key_by_id, write_files

M = "src/main/java/"
T = "src/test/java/"

CASES = {
    "packages, imports and the package split between main and test roots": {
        "files": {
            M + "com/acme/util/Strings.java": """
                package com.acme.util;

                public final class Strings {
                    public static String trim(String s) { return s; }
                }
            """,
            M + "com/acme/Service.java": """
                package com.acme;

                import com.acme.util.Strings;

                public class Service {
                    public String run(String s) { return Strings.trim(s); }
                }
            """,
            # Same package, another source root: no import needed.
            T + "com/acme/ServiceTest.java": """
                package com.acme;

                class ServiceTest {
                    void check() { new Service().run("x"); }
                }
            """,
        },
        "edges": {
            M + "com/acme/Service.java:Service.run": [M + "com/acme/util/Strings.java:Strings.trim"],
            T + "com/acme/ServiceTest.java:ServiceTest.check": [M + "com/acme/Service.java:Service",
                                                              M + "com/acme/Service.java:Service.run"],
        },
    },
    "static imports, single and on demand, and wildcard type imports": {
        "files": {
            "a/Checks.java": """
                package a;

                public class Checks {
                    public static void notNull(Object o) {}
                    public static void positive(int n) {}
                }
            """,
            "a/Box.java": "package a;\n\npublic class Box {\n    public void open() {}\n}\n",
            "b/User.java": """
                package b;

                import static a.Checks.notNull;
                import static a.Checks.*;
                import a.*;

                class User {
                    void use(Box box) {
                        notNull(box);
                        positive(1);
                        box.open();
                    }
                }
            """,
        },
        "edges": {
            "b/User.java:User.use": ["a/Checks.java:Checks.notNull", "a/Checks.java:Checks.positive",
                                     "a/Box.java:Box.open"],
        },
    },
    "declared types of fields, parameters and locals; var; generics by erasure": {
        "files": {
            "p/Engine.java": """
                package p;

                public class Engine {
                    public void start() {}
                    public Engine copy() { return this; }
                }
            """,
            "p/Car.java": """
                package p;

                import java.util.List;

                public class Car {
                    private Engine engine;
                    private List<Engine> spares;

                    void drive(Engine other) {
                        engine.start();
                        this.engine.start();
                        other.copy().start();
                        var fresh = new Engine();
                        fresh.start();
                        var copied = engine.copy();
                        copied.start();
                        spares.get(0);
                    }
                }
            """,
        },
        "edges": {
            "p/Car.java:Car.drive": ["p/Engine.java:Engine.start", "p/Engine.java:Engine.copy", "p/Engine.java:Engine"],
        },
    },
    "implicit this reaches inherited and outer members; a local hides a field": {
        "files": {
            "q/Base.java": "package q;\n\npublic class Base {\n    protected void log() {}\n}\n",
            "q/Outer.java": """
                package q;

                public class Outer extends Base {
                    void helper() {}

                    class Inner {
                        void work() {
                            helper();
                            log();
                        }
                    }
                }
            """,
        },
        "edges": {
            "q/Outer.java:Inner.work": ["q/Outer.java:Outer.helper", "q/Base.java:Base.log"],
        },
    },
    "nested classes of one name in two files of a package stay apart": {
        "files": {
            "n/Alpha.java": """
                package n;

                public class Alpha {
                    public static class Builder {
                        public Builder name() { return this; }
                        public Alpha build() { return new Alpha(); }
                    }
                }
            """,
            "n/Beta.java": """
                package n;

                public class Beta {
                    public static class Builder {
                        public Builder name() { return this; }
                        public Beta build() { return new Beta(); }
                    }

                    static Beta make() {
                        Builder b = new Builder();
                        return b.name().build();
                    }
                }
            """,
        },
        "edges": {
            "n/Beta.java:Beta.make": ["n/Beta.java:Beta.Builder", "n/Beta.java:Builder.name", "n/Beta.java:Builder.build"],
        },
    },
    "overloads by argument count and by argument type": {
        "files": {
            "o/Printer.java": """
                package o;

                public class Printer {
                    public void print(String s) {}
                    public void print(int n) {}
                    public void print(String s, int n) {}
                    public void print(Printer p) {}
                }
            """,
            "o/Use.java": """
                package o;

                class Use {
                    void go(Printer printer) {
                        printer.print("a");
                    }

                    void count(Printer printer) {
                        printer.print(2);
                    }

                    void both(Printer printer) {
                        printer.print("a", 2);
                    }

                    void self(Printer printer) {
                        printer.print(printer);
                    }

                    void unknown(Printer printer, java.util.List<Object> items) {
                        printer.print(items.get(0));
                    }
                }
            """,
        },
        "edges": {
            "o/Use.java:Use.go": ["o/Printer.java:Printer.print"],
            "o/Use.java:Use.count": ["o/Printer.java:Printer.print_1"],
            "o/Use.java:Use.both": ["o/Printer.java:Printer.print_2"],
            "o/Use.java:Use.self": ["o/Printer.java:Printer.print_3"],
            # Three overloads take one argument and nothing tells its type: no guess.
            "o/Use.java:Use.unknown": [],
        },
    },
    "constructors, this(...) and super(...) chaining": {
        "files": {
            "c/Shape.java": """
                package c;

                public abstract class Shape {
                    protected Shape(String name) {}
                    protected Shape(String name, int sides) {}
                }
            """,
            "c/Square.java": """
                package c;

                public class Square extends Shape {
                    public Square() { this(4); }
                    public Square(int side) { super("square", side); }
                }
            """,
            "c/Plain.java": """
                package c;

                class Plain {
                    static Square make() {
                        new Plain();
                        return new Square(2);
                    }
                }
            """,
        },
        "edges": {
            "c/Square.java:Square.Square": ["c/Square.java:Square.Square_1"],
            "c/Square.java:Square.Square_1": ["c/Shape.java:Shape.Shape_1"],
            # A class without a constructor of its own stands for the one javac supplies.
            "c/Plain.java:Plain.make": ["c/Plain.java:Plain", "c/Square.java:Square.Square_1"],
        },
    },
    "interface and abstract members: the declared member, then dispatch": {
        "files": {
            "i/Handler.java": "package i;\n\npublic interface Handler {\n    void handle();\n}\n",
            "i/Loud.java": "package i;\n\npublic class Loud implements Handler {\n    public void handle() {}\n}\n",
            "i/Quiet.java": "package i;\n\npublic class Quiet implements Handler {\n    public void handle() {}\n}\n",
            "i/Bus.java": """
                package i;

                class Bus {
                    void fire(Handler h) { h.handle(); }
                    void direct(Loud l) { l.handle(); }
                }
            """,
        },
        "edges": {
            "i/Bus.java:Bus.fire": ["i/Handler.java:Handler.handle"],
            "i/Bus.java:Bus.direct": ["i/Loud.java:Loud.handle"],
        },
        "dispatch": {"i/Bus.java:Bus.fire": ["i/Loud.java:Loud.handle", "i/Quiet.java:Quiet.handle"]},
    },
    "super calls, enum constants and calls outside the project": {
        "files": {
            "e/Animal.java": "package e;\n\npublic class Animal {\n    public String sound() { return \"\"; }\n}\n",
            "e/Dog.java": """
                package e;

                import java.util.ArrayList;

                public class Dog extends Animal {
                    public String sound() { return super.sound() + new ArrayList<String>().size(); }
                }
            """,
            "e/Level.java": """
                package e;

                public enum Level {
                    LOW(1), HIGH(2);

                    Level(int n) {}

                    public int weight() { return 0; }

                    static int top() { return Level.HIGH.weight(); }
                }
            """,
        },
        "edges": {
            "e/Dog.java:Dog.sound": ["e/Animal.java:Animal.sound"],
            "e/Level.java:Level": ["e/Level.java:Level.Level"],
            "e/Level.java:Level.top": ["e/Level.java:Level.weight"],
        },
    },
    "static imports in a cycle end, and what they cannot give stays unbound": {
        "files": {
            "r/A.java": """
                package r;

                import static r.B.*;
                import static r.A.*;

                public class A {
                    static B b;

                    static void f() {
                        b.g();
                        missing();
                    }
                }
            """,
            "r/B.java": """
                package r;

                import static r.A.*;

                public class B {
                    static A a;

                    void g() { a.b.h(); }
                    void h() { f(); }
                }
            """,
        },
        "edges": {
            "r/A.java:A.f": ["r/B.java:B.g"],
            "r/B.java:B.g": ["r/B.java:B.h"],
            "r/B.java:B.h": ["r/A.java:A.f"],
        },
        "unresolved": [("r/A.java", 11, "missing")],
    },
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_binding(case, tmp_path):
    check_case(CASES[case], tmp_path, key_by_id)


def test_a_warm_cache_keeps_what_binds_java(tmp_path):
    """Arities, argument types and packages come back from the extraction cache."""
    root = tmp_path / "repo"
    write_files(root, {**CASES["overloads by argument count and by argument type"]["files"],
                  **CASES["packages, imports and the package split between main and test roots"]["files"]})
    config = vn.PyAnalysisConfig(precise=True, cache_dir=str(tmp_path / "cache"))
    cold = vn.analyze(str(root), config)
    warm, notes = vn._analyze_with_notes(str(root), config)
    assert notes["cache_hits"] == 5
    assert edges_of(warm, key_by_id)[1] == edges_of(cold, key_by_id)[1]
    assert edges_of(cold, key_by_id)[1]["o/Use.java:Use.self"] == {"o/Printer.java:Printer.print_3"}
