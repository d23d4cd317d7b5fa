"""Rust's binding rules, case by case, in precise mode: each case is a small
repository and the call edges rustc would make, written from the language's
rules (paths through the module tree that `mod` items lay out, `use` trees,
inherent methods before trait methods, `Self`, a trait method called through
a trait object reaching the impls), not from what the engine does.

Symbols are written "file:name" or "file:Parent.name" (a method's type or
trait); a file's own top-level code is "file:<module>". For every caller a
case lists, the document's edges from it, apart from dispatch to impls, must
be exactly the listed callees; "dispatch" lists impls that must be among a
caller's dispatch edges."""

import pytest

from binding_cases import check_case

CARGO = '[package]\nname = "{}"\nversion = "0.1.0"\n'

CASES = {
    "use trees: aliases, lists, self and globs": {
        "files": {
            "Cargo.toml": CARGO.format("demo"),
            "src/lib.rs": "pub mod util;\npub mod app;\n",
            "src/util.rs": "pub fn parse() {}\npub fn render() {}\npub fn check() {}\npub fn load() {}\n",
            "src/app.rs": """
                use crate::util::{self, parse as p};
                use crate::util::*;
                use super::util::check;

                pub fn run() {
                    p();
                    util::render();
                    load();
                    check();
                }
            """,
        },
        "edges": {
            "src/app.rs:run": ["src/util.rs:parse", "src/util.rs:render", "src/util.rs:load", "src/util.rs:check"],
        },
    },
    "mod files, nested folders, #[path] and super": {
        "files": {
            "Cargo.toml": CARGO.format("demo"),
            "src/main.rs": '#[path = "platform/linux.rs"]\nmod sys;\nmod net;\n\nfn main() { net::http::get(); sys::id(); }\n',
            "src/platform/linux.rs": "pub fn id() {}\n",
            "src/net/mod.rs": "pub mod http;\npub fn shared() {}\n",
            "src/net/http.rs": "pub fn get() { super::shared(); crate::helper(); }\n",
            "src/helper.rs": "",
        },
        "edges": {
            "src/main.rs:main": ["src/net/http.rs:get", "src/platform/linux.rs:id"],
            "src/net/http.rs:get": ["src/net/mod.rs:shared"],
        },
    },
    "impl blocks: Type::f, Self::f, self.f() and a constructed value": {
        "files": {
            "Cargo.toml": CARGO.format("demo"),
            "src/lib.rs": "pub mod counter;\npub mod user;\n",
            "src/counter.rs": """
                pub struct Counter { n: u32 }

                impl Counter {
                    pub fn new() -> Self { Self::start() }
                    fn start() -> Counter { Counter { n: 0 } }
                    pub fn bump(&mut self) { self.add(1); }
                    fn add(&mut self, k: u32) { self.n += k; }
                }
            """,
            "src/user.rs": """
                use crate::counter::Counter;

                pub fn count(given: &mut Counter) {
                    let mut c = Counter::new();
                    c.bump();
                    let d = Counter { n: 1 };
                    d.bump();
                    given.bump();
                }
            """,
        },
        "edges": {
            "src/counter.rs:Counter.new": ["src/counter.rs:Counter.start"],
            "src/counter.rs:Counter.bump": ["src/counter.rs:Counter.add"],
            "src/user.rs:count": ["src/counter.rs:Counter.new", "src/counter.rs:Counter.bump"],
        },
    },
    "traits: the trait's member, and the impls as dispatch": {
        "files": {
            "Cargo.toml": CARGO.format("demo"),
            "src/lib.rs": """
                pub mod shapes;

                pub trait Shape {
                    fn area(&self) -> f64;
                    fn twice(&self) -> f64 { self.area() * 2.0 }
                }

                pub fn measure(s: &dyn Shape) -> f64 { s.area() + s.twice() }
            """,
            "src/shapes.rs": """
                use crate::Shape;

                pub struct Square(pub f64);
                pub struct Circle(pub f64);

                impl Shape for Square {
                    fn area(&self) -> f64 { self.0 * self.0 }
                }
                impl Shape for Circle {
                    fn area(&self) -> f64 { 3.0 * self.0 }
                }
            """,
        },
        "edges": {
            "src/lib.rs:measure": ["src/lib.rs:Shape.area", "src/lib.rs:Shape.twice"],
            "src/lib.rs:Shape.twice": ["src/lib.rs:Shape.area"],
        },
        "dispatch": {
            "src/lib.rs:measure": ["src/shapes.rs:Square.area", "src/shapes.rs:Circle.area"],
            "src/lib.rs:Shape.twice": ["src/shapes.rs:Square.area", "src/shapes.rs:Circle.area"],
        },
    },
    "workspace crates by their package names, through pub use": {
        "files": {
            "Cargo.toml": '[workspace]\nmembers = ["core", "cli"]\n',
            "core/Cargo.toml": CARGO.format("my-core"),
            "core/src/lib.rs": "mod engine;\npub use engine::start;\n",
            "core/src/engine.rs": "pub fn start() {}\n",
            "cli/Cargo.toml": CARGO.format("cli"),
            "cli/src/main.rs": "use my_core::start;\n\nfn main() { start(); my_core::start(); }\n",
        },
        "edges": {"cli/src/main.rs:main": ["core/src/engine.rs:start"]},
    },
    "a test module's use super::* and outside crates": {
        "files": {
            "Cargo.toml": CARGO.format("demo") + '\n[dependencies]\nserde = "1"\nserde-json = { version = "1" }\n',
            "src/lib.rs": """
                use serde::Serialize;

                pub fn work() -> Vec<u8> { let v = Vec::new(); v.len(); serde_json::to_vec(&1).unwrap_or_default() }

                #[cfg(test)]
                mod tests {
                    use super::*;

                    #[test]
                    fn works() { work(); }
                }
            """,
        },
        "edges": {"src/lib.rs:work": [], "src/lib.rs:tests.works": ["src/lib.rs:work"]},
        "resolved": ["src/lib.rs:work"],
    },
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_binding(case, tmp_path):
    check_case(CASES[case], tmp_path)
