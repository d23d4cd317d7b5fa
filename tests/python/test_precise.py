"""Calls bound as the language binds them (precise=True), end to end through
analyze: each case is a small repository with the edges its language's rules
give, written from those rules, and the call sites nothing in the repository
can bind. Hostile inputs end with no invented edge."""

import pytest

import _vantrell_native as vn


def analyze_precise(path, **settings):
    return vn.analyze(str(path), vn.PyAnalysisConfig(precise=True, **settings))


def edges(doc):
    return {(c["from"], c["to"], c["reason"]) for c in doc["calls"]}


def unresolved(doc):
    return {(u["caller"], u["callee"]) for u in doc["unresolved_calls"]}


CASES = {
    "typescript": {
        "files": {
            "src/lib/base.ts": (
                "export interface Greeter { greet(name: string): string; }\n"
                "export class Helper { fmt(s: string): string { return s.trim(); } }\n"
                "export class Hello implements Greeter {\n"
                "  constructor(private helper: Helper) {}\n"
                "  greet(name: string): string { return this.helper.fmt(name); }\n"
                "}\n"
                "export class Loud extends Hello {\n"
                "  greet(name: string): string { return super.greet(name).toUpperCase(); }\n"
                "}\n"
                "export default function make(): Hello { return new Hello(new Helper()); }\n"
            ),
            "src/lib/index.ts": "export * from './base';\nexport { default as build } from './base';\n",
            "src/main.ts": (
                "import * as lib from './lib';\n"
                "import { build } from './lib/index';\n"
                "import make from './lib/base';\n"
                "import { readFileSync } from 'fs';\n"
                "function main() {\n"
                "  const h = build();\n"
                "  h.greet('a');\n"
                "  const g: lib.Greeter = make();\n"
                "  g.greet('b');\n"
                "  new lib.Helper().fmt('c');\n"
                "  readFileSync('x');\n"
                "  [1, 2].map(String);\n"
                "  mystery.run();\n"
                "}\n"
                "main();\n"
            ),
        },
        "edges": {
            ("src/lib/base.ts:Hello.greet", "src/lib/base.ts:Helper.fmt", "member-bound"),
            ("src/lib/base.ts:Loud.greet", "src/lib/base.ts:Hello.greet", "member-bound"),
            ("src/lib/base.ts:make", "src/lib/base.ts:Hello.constructor", "bound"),
            ("src/lib/base.ts:make", "src/lib/base.ts:Helper", "bound"),
            ("src/main.ts:main", "src/lib/base.ts:make", "bound"),
            ("src/main.ts:main", "src/lib/base.ts:Hello.greet", "member-bound"),
            # Through the interface: its declared member, its implementations, and an override of one.
            ("src/main.ts:main", "src/lib/base.ts:Greeter.greet", "member-bound"),
            ("src/main.ts:main", "src/lib/base.ts:Hello.greet", "dispatch"),
            ("src/main.ts:main", "src/lib/base.ts:Loud.greet", "dispatch"),
            ("src/main.ts:main", "src/lib/base.ts:Helper", "bound"),
            ("src/main.ts:main", "src/lib/base.ts:Helper.fmt", "member-bound"),
            ("src/main.ts:<module>", "src/main.ts:main", "bound"),
        },
        # A member of what a super call returns: no path names its receiver.
        "unresolved": {("src/main.ts:main", "mystery.run"), ("src/lib/base.ts:Loud.greet", "(...).toUpperCase")},
    },
    "typescript callbacks": {
        "files": {
            "ops.ts": (
                "export class Sink { next(v: number): void {} }\n"
                "export function operate(init: (source: number[], sink: Sink) => void): void {}\n"
                "export function map() {\n"
                "  operate((source, sink) => { sink.next(1); });\n"
                "  [1].forEach((item) => item.next(2));\n"
                "}\n"
                "export function twice() {\n"
                "  operate((source, sink) => { sink.next(3); });\n"
                "  [1].forEach((sink) => sink.next(4));\n"
                "}\n"
            ),
        },
        "edges": {
            ("ops.ts:map", "ops.ts:operate", "bound"),
            # The callback's second parameter is what operate's signature passes there.
            ("ops.ts:map", "ops.ts:Sink.next", "member-bound"),
            ("ops.ts:twice", "ops.ts:operate", "bound"),
        },
        # forEach declares nothing here; and where two callbacks of one definition
        # name a parameter alike, neither is typed (no guess between them).
        "unresolved": {("ops.ts:map", "item.next"), ("ops.ts:twice", "sink.next")},
    },
    "typescript constructors, namespaces and assertions": {
        "files": {
            "stream.ts": (
                "export class Subscriber { complete(): void {} }\n"
                "export class Stream {\n"
                "  constructor(subscribe?: (this: Stream, subscriber: Subscriber) => void) {}\n"
                "}\n"
                "export interface Source { each(visit: (item: Subscriber) => void): void; }\n"
                "export namespace Arrays {\n"
                "  export function last(xs: number[]) { return index(xs); }\n"
                "  export function index(xs: number[]) { return xs.length - 1; }\n"
                "}\n"
                "export function build(source: Source, raw: unknown) {\n"
                "  new Stream((subscriber) => subscriber.complete());\n"
                "  source.each((item) => item.complete());\n"
                "  const sub = raw as Subscriber;\n"
                "  sub.complete();\n"
                "  const loose = raw as any;\n"
                "  loose.complete();\n"
                "  index([]);\n"
                "}\n"
            ),
            "layout.ts": (
                "import { Subscriber } from './stream';\n"
                "export class Layout {\n"
                "  private _sub: Subscriber;\n"
                "  get sub(): Subscriber { return this._sub; }\n"
                "  restore() { this.sub.complete(); Layout.parse(); }\n"
                "}\n"
                "export namespace Layout {\n"
                "  export function parse() { check(); }\n"
                "  export function check() {}\n"
                "}\n"
            ),
        },
        "edges": {
            # A function given to a constructor, or to an interface's member, has
            # its parameters typed by the declared signature.
            ("stream.ts:build", "stream.ts:Stream.constructor", "bound"),
            ("stream.ts:build", "stream.ts:Subscriber.complete", "member-bound"),
            ("stream.ts:build", "stream.ts:Source.each", "member-bound"),
            # A namespace's members call each other by bare name; outside it the
            # name is not in scope.
            ("stream.ts:Arrays.last", "stream.ts:Arrays.index", "bound"),
            # A getter, read, gives what it returns; a namespace merged with the
            # class of its name shares one set of members.
            ("layout.ts:Layout.restore", "stream.ts:Subscriber.complete", "member-bound"),
            ("layout.ts:Layout.restore", "layout.ts:Layout.parse", "member-bound"),
            ("layout.ts:Layout.parse", "layout.ts:Layout.check", "bound"),
        },
        "unresolved": {("stream.ts:build", "loose.complete"), ("stream.ts:build", "index")},
    },
    "typescript project settings": {
        "files": {
            # Comments and a trailing comma, as TypeScript accepts them.
            "tsconfig.base.json": (
                "{\n  // shared by every package\n  \"compilerOptions\": {\n    \"baseUrl\": \".\",\n"
                "    \"paths\": {\"@app/*\": [\"apps/web/src/*\"], \"~utils\": [\"libs/utils/index.ts\"],},\n"
                "  },\n}\n"
            ),
            "apps/web/tsconfig.json": '{"extends": "../../tsconfig.base.json"}\n',
            "apps/web/src/helpers.ts": "export function helper() {}\n",
            "apps/web/src/main.ts": (
                "import { helper } from '@app/helpers';\n"
                "import { util } from '~utils';\n"
                "import { plain } from 'libs/plain';\n"
                "import { widget } from '@acme/widgets';\n"
                "import { deep } from '@acme/widgets/deep';\n"
                "import { render } from 'react';\n"
                "export function main() { helper(); util(); plain(); widget(); deep(); render(); }\n"
            ),
            "libs/utils/index.ts": "export function util() {}\n",
            "libs/plain.ts": "export function plain() {}\n",
            # A workspace package: its entry points name the build's output,
            # the tree holds the sources.
            "libs/widgets/package.json": (
                '{"name": "@acme/widgets", "main": "dist/index.js",\n'
                ' "exports": {".": {"types": "./dist/index.d.ts", "default": "./dist/index.js"},'
                ' "./deep": "./dist/deep/index.js"}}\n'
            ),
            "libs/widgets/src/index.ts": "export function widget() {}\n",
            "libs/widgets/src/deep/index.ts": "export function deep() {}\n",
        },
        "edges": {
            ("apps/web/src/main.ts:main", "apps/web/src/helpers.ts:helper", "bound"),
            ("apps/web/src/main.ts:main", "libs/utils/index.ts:util", "bound"),
            ("apps/web/src/main.ts:main", "libs/plain.ts:plain", "bound"),
            ("apps/web/src/main.ts:main", "libs/widgets/src/index.ts:widget", "bound"),
            ("apps/web/src/main.ts:main", "libs/widgets/src/deep/index.ts:deep", "bound"),
        },
        # A package the tree does not hold is outside the project.
        "unresolved": set(),
    },
    "go": {
        "files": {
            "go.mod": "module example.com/app\n\ngo 1.22\n",
            "render/render.go": (
                "package render\n\n"
                "type Render interface {\n\tRender() error\n}\n\n"
                "type JSON struct{ Data any }\n\n"
                "func (r JSON) Render() error { writeJSON(r.Data); return nil }\n\n"
                "type Page struct {\n\tJSON\n}\n\n"
                "func writeJSON(v any) {}\n\n"
                "func New() (*JSON, error) { return &JSON{}, nil }\n"
            ),
            "main.go": (
                "package main\n\n"
                'import (\n\t"fmt"\n\n\t"example.com/app/render"\n)\n\n'
                "type Server struct {\n\tr render.Render\n\tp render.Page\n}\n\n"
                "func (s *Server) Serve() {\n"
                "\ts.r.Render()\n"
                "\ts.p.Render()\n"
                "\tj, _ := render.New()\n"
                "\tj.Render()\n"
                '\tfmt.Println("x")\n'
                "\tgo func() { helper() }()\n"
                "}\n\n"
                "func helper() {}\n\n"
                "func main() {\n\ts := &Server{}\n\ts.Serve()\n\tunknown.Do()\n}\n"
            ),
        },
        "edges": {
            ("main.go:Server.Serve", "render/render.go:JSON.Render", "dispatch"),
            ("main.go:Server.Serve", "render/render.go:JSON.Render", "member-bound"),
            ("main.go:Server.Serve", "render/render.go:New", "bound"),
            ("main.go:Server.Serve", "main.go:helper", "bound"),
            ("main.go:main", "main.go:Server.Serve", "member-bound"),
            ("render/render.go:JSON.Render", "render/render.go:writeJSON", "bound"),
        },
        "unresolved": {("main.go:main", "unknown.Do")},
    },
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_calls_bind_as_the_language_binds_them(make_repo, name):
    case = CASES[name]
    doc = analyze_precise(make_repo(case["files"], name=name))
    assert edges(doc) == case["edges"]
    assert unresolved(doc) == case["unresolved"]


def test_methods_have_their_type_as_parent_and_every_symbol_its_span(make_repo):
    doc = analyze_precise(make_repo(CASES["go"]["files"]))
    by_id = {s["id"]: s for s in doc["symbols"]}
    assert by_id["render/render.go:JSON.Render"]["parent"] == "JSON"
    assert by_id["main.go:Server.Serve"]["end_line"] - by_id["main.go:Server.Serve"]["line"] == 7
    modules = [s for s in doc["symbols"] if s["type"] == "Module"]
    assert {s["id"] for s in modules} == {"main.go:<module>", "render/render.go:<module>"}
    assert all(s["line"] == 1 and s["name"] == "<module>" for s in modules)
    assert by_id["main.go:<module>"]["end_line"] == CASES["go"]["files"]["main.go"].count("\n")
    assert all("end_line" in s for s in doc["symbols"])


def test_the_default_document_has_nothing_of_precise_mode(make_repo):
    doc = vn.analyze(str(make_repo(CASES["go"]["files"])))
    assert "unresolved_calls" not in doc
    assert all("end_line" not in s and s["type"] != "Module" for s in doc["symbols"])


HOSTILE = {
    "python import and wildcard cycles, self-inheriting classes": {
        "a.py": "from b import *\nfrom b import f as g\nclass A(A):\n    def m(self):\n        self.n()\n        g()\n",
        "b.py": "from a import *\nfrom a import g as f\nclass B(C):\n    pass\nclass C(B):\n    def k(self):\n"
                "        self.k2()\n",
        "c.py": "x = x()\ny = z()\nz = y()\ny.run()\n",
    },
    "script re-export cycles": {
        "a.ts": "export * from './b';\nexport { q as p } from './b';\nimport { p } from './b';\np();\n",
        "b.ts": "export * from './a';\nexport { p as q } from './a';\n",
    },
    "c and c++ include cycles, self-deriving classes": {
        "a.h": '#include "b.h"\nstatic int f(void);\n',
        "b.h": '#include "a.h"\n',
        "c.cpp": '#include "a.h"\nclass A : public A { void m() { this->n(); g(); } };\nclass B : public C {};\n'
                 "class C : public B { void k() { k2(); } };\nint main() { return f(); }\n",
    },
    "rust module and glob cycles, self-implementing traits": {
        "Cargo.toml": '[package]\nname = "x"\n',
        "src/lib.rs": "mod a;\nmod b;\npub use a::*;\n",
        "src/a.rs": "pub use super::b::*;\npub use crate::*;\ntrait T {}\nimpl T for T {}\n",
        "src/b.rs": "pub use super::a::*;\nfn run() { crate::a::b::a::nothing(); super::super::x(); }\n",
    },
}


@pytest.mark.parametrize("name", sorted(HOSTILE))
def test_cycles_end_without_invented_edges(make_repo, name):
    doc = analyze_precise(make_repo(HOSTILE[name]))
    assert edges(doc) == set()


def test_a_long_alias_chain_ends(make_repo):
    # Each name exports the one before it: far beyond any chain real code has.
    links = 200_000
    lines = ["export function a0() {}"] + [f"export {{ a{i} as a{i + 1} }};" for i in range(links)]
    lines.append(f"a{links}();")
    repo = make_repo({"chain.ts": "\n".join(lines) + "\n"})
    doc = analyze_precise(repo)
    assert edges(doc) <= {("chain.ts:<module>", "chain.ts:a0", "bound")}
