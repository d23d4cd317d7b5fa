"""Go and Rust end to end through analyze: a small Go module and a small Rust
crate, each with its symbols, resolved imports with their statements and the
call edges with tiers, reasons, confidences and lines."""

import pytest

import _vantrell_native as vn

GO_MODULE = {
    "go.mod": "module example.com/shop\n\ngo 1.22\n",
    "main.go": (
        "package main\n"
        "\n"
        "import (\n"
        '\t"fmt"\n'
        "\n"
        '\tstore "example.com/shop/internal/store"\n'
        '\t"example.com/shop/internal/util"\n'
        ")\n"
        "\n"
        "func main() {\n"
        '\ts := store.Open("db")\n'
        "\tgo func() {\n"
        '\t\tutil.Log("started")\n'
        "\t}()\n"
        "\tfmt.Println(s)\n"
        "\trun(s)\n"
        "}\n"
        "\n"
        "func run(s *store.Store) {\n"
        "\tif err := s.Save(); err != nil {\n"
        "\t\tpanic(err)\n"
        "\t}\n"
        "}\n"
    ),
    "internal/store/store.go": (
        "package store\n"
        "\n"
        "// Store keeps orders.\n"
        "type Store struct {\n"
        "\tname string\n"
        "}\n"
        "\n"
        "func Open(name string) *Store {\n"
        "\treturn &Store{name: name}\n"
        "}\n"
        "\n"
        "func (s *Store) Save() error {\n"
        "\treturn flush(s)\n"
        "}\n"
    ),
    "internal/store/flush.go": "package store\n\nfunc flush(s *Store) error {\n\treturn nil\n}\n",
    "internal/util/log.go": (
        "package util\n"
        "\n"
        'import "fmt"\n'
        "\n"
        "const (\n"
        "\tΩmax = 3\n"
        "\tminLevel = 1\n"
        ")\n"
        "\n"
        "func Log(msg string) {\n"
        "\tfmt.Println(format(msg))\n"
        "}\n"
        "\n"
        "func format(msg string) string {\n"
        '\treturn "[shop] " + msg\n'
        "}\n"
    ),
}

# A crate whose root is the repository root: lib.rs declares the modules; config
# and util are files beside it, store a directory with mod.rs, net a file with a
# directory of its submodules.
RUST_CRATE = {
    "Cargo.toml": '[package]\nname = "shop"\nversion = "0.1.0"\nedition = "2021"\n\n[lib]\npath = "lib.rs"\n',
    "lib.rs": (
        "#[macro_use]\n"
        "mod util;\n"
        "pub mod config;\n"
        "pub mod net;\n"
        "pub mod store;\n"
        "\n"
        "use crate::store::Store;\n"
        "use crate::net::http::get;\n"
        "use std::collections::HashMap;\n"
        "\n"
        "pub fn run() {\n"
        "    let store = Store::open();\n"
        "    store.save();\n"
        "    let cfg = config::Config::load();\n"
        '    trace!("loaded");\n'
        "    let text = describe(&cfg);\n"
        '    println!("{}", text);\n'
        '    let _page = get("/orders");\n'
        "    let _seen: HashMap<String, u8> = HashMap::new();\n"
        "}\n"
        "\n"
        "fn describe(cfg: &config::Config) -> String {\n"
        "    String::from(cfg.name.as_str())\n"
        "}\n"
    ),
    "util.rs": (
        "macro_rules! trace {\n"
        "    ($msg:expr) => {\n"
        '        eprintln!("{}", $msg)\n'
        "    };\n"
        "}\n"
        "\n"
        "pub fn parse(raw: &str) -> String {\n"
        "    raw.trim().to_string()\n"
        "}\n"
    ),
    "config.rs": (
        "use crate::util::parse;\n"
        "\n"
        "pub struct Config {\n"
        "    pub name: String,\n"
        "}\n"
        "\n"
        "impl Config {\n"
        "    pub fn load() -> Config {\n"
        '        let raw = parse(" shop ");\n'
        "        Config::from_raw(raw)\n"
        "    }\n"
        "\n"
        "    fn from_raw(name: String) -> Config {\n"
        "        Config { name }\n"
        "    }\n"
        "}\n"
    ),
    "store/mod.rs": (
        "pub mod disk;\n"
        "\n"
        "use self::disk::write_all;\n"
        "use super::config::Config;\n"
        "\n"
        "pub struct Store;\n"
        "\n"
        "impl Store {\n"
        "    pub fn open() -> Store {\n"
        "        Store\n"
        "    }\n"
        "\n"
        "    pub fn save(&self) {\n"
        "        write_all(self.name());\n"
        "    }\n"
        "\n"
        "    fn name(&self) -> &'static str {\n"
        '        "store"\n'
        "    }\n"
        "}\n"
        "\n"
        "mod tests {\n"
        "    fn opens() {\n"
        "        super::Store::open();\n"
        "    }\n"
        "}\n"
    ),
    "store/disk.rs": "pub fn write_all(name: &str) {\n    let _ = name;\n}\n",
    "net.rs": "pub mod http;\n",
    "net/http.rs": "pub fn get(url: &str) -> Option<String> {\n    Some(url.to_string())\n}\n",
}

IMPORT_RESOLVED = ("A", "import-resolved", 0.9)
SAME_FILE = ("B", "same-file", 0.85)
FUZZY_UNIQUE = ("C", "fuzzy-unique", 0.5)


def symbols_of(doc):
    """(id, type, visibility, exported, parent, line) of every symbol, in document order."""
    return [(s["id"], s["type"], s["visibility"], s["exported"], s["parent"], s["line"]) for s in doc["symbols"]]


def imports_of(doc):
    return sorted((i["from"], i["to"], i["statement"]) for i in doc["imports"]["file_imports"])


def calls_of(doc):
    return sorted((c["from"], c["to"], c["line"], (c["tier"], c["reason"], c["confidence"])) for c in doc["calls"])


@pytest.fixture(scope="module")
def go_doc(tmp_path_factory):
    root = tmp_path_factory.mktemp("go")
    for rel, text in GO_MODULE.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text(text, encoding="utf-8")
    return vn.analyze(str(root))


@pytest.fixture(scope="module")
def rust_doc(tmp_path_factory):
    root = tmp_path_factory.mktemp("rust")
    for rel, text in RUST_CRATE.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text(text, encoding="utf-8")
    return vn.analyze(str(root))


def test_go_symbols_follow_the_upper_case_export_rule(go_doc):
    by_file = {}
    for s in symbols_of(go_doc):
        by_file.setdefault(s[0].split(":")[0], []).append(s)
    assert by_file == {
        "main.go": [
            ("main.go:main", "Function", "private", False, None, 10),
            ("main.go:run", "Function", "private", False, None, 19),
        ],
        "internal/store/store.go": [
            ("internal/store/store.go:Store", "Struct", "public", True, None, 4),
            ("internal/store/store.go:Open", "Function", "public", True, None, 8),
            # A method has no parent: its receiver type is not recorded.
            ("internal/store/store.go:Save", "Method", "public", True, None, 12),
        ],
        "internal/store/flush.go": [("internal/store/flush.go:flush", "Function", "private", False, None, 3)],
        "internal/util/log.go": [
            ("internal/util/log.go:Ωmax", "Constant", "public", True, None, 6),
            ("internal/util/log.go:minLevel", "Constant", "private", False, None, 7),
            ("internal/util/log.go:Log", "Function", "public", True, None, 10),
            ("internal/util/log.go:format", "Function", "private", False, None, 14),
        ],
    }
    assert {s["language"] for s in go_doc["symbols"]} == {"Go"}
    assert go_doc["stats"]["languages"] == {"Go": 4}


def test_go_imports_reach_every_file_of_the_package_without_the_alias(go_doc):
    assert imports_of(go_doc) == [
        ("main.go", "internal/store/flush.go", 'import "example.com/shop/internal/store"'),
        ("main.go", "internal/store/store.go", 'import "example.com/shop/internal/store"'),
        ("main.go", "internal/util/log.go", 'import "example.com/shop/internal/util"'),
    ]


def test_go_calls_through_packages_closures_and_files(go_doc):
    assert calls_of(go_doc) == sorted([
        ("main.go:main", "internal/store/store.go:Open", 11, IMPORT_RESOLVED),
        # Inside the closure passed to go: still main's call.
        ("main.go:main", "internal/util/log.go:Log", 13, IMPORT_RESOLVED),
        ("main.go:main", "main.go:run", 16, SAME_FILE),
        ("main.go:run", "internal/store/store.go:Save", 20, IMPORT_RESOLVED),
        # Another file of the same package is not imported: found by its unique name.
        ("internal/store/store.go:Save", "internal/store/flush.go:flush", 13, FUZZY_UNIQUE),
        ("internal/util/log.go:Log", "internal/util/log.go:format", 11, SAME_FILE),
    ])


def test_go_without_a_module_file_resolves_no_import(make_repo):
    files = dict(GO_MODULE)
    del files["go.mod"]
    doc = vn.analyze(str(make_repo(files)))
    assert doc["imports"]["file_imports"] == []
    # The imported package's functions are still found by name.
    assert ("main.go:main", "internal/store/store.go:Open", 11, FUZZY_UNIQUE) in calls_of(doc)


def test_rust_items_with_impl_and_module_parents(rust_doc):
    by_file = {}
    for s in symbols_of(rust_doc):
        by_file.setdefault(s[0].split(":")[0], []).append(s)
    assert by_file == {
        "lib.rs": [
            ("lib.rs:util", "Module", "private", False, None, 2),
            ("lib.rs:config", "Module", "public", True, None, 3),
            ("lib.rs:net", "Module", "public", True, None, 4),
            ("lib.rs:store", "Module", "public", True, None, 5),
            ("lib.rs:run", "Function", "public", True, None, 11),
            ("lib.rs:describe", "Function", "private", False, None, 22),
        ],
        "util.rs": [
            ("util.rs:trace", "Macro", "private", False, None, 1),
            ("util.rs:parse", "Function", "public", True, None, 7),
        ],
        "config.rs": [
            ("config.rs:Config", "Struct", "public", True, None, 3),
            # The impl has no pub of its own; its functions follow it with the type as parent.
            ("config.rs:Config_1", "Impl", "private", False, None, 7),
            ("config.rs:Config.load", "Function", "public", True, "Config", 8),
            ("config.rs:Config.from_raw", "Function", "private", False, "Config", 13),
        ],
        "store/mod.rs": [
            ("store/mod.rs:disk", "Module", "public", True, None, 1),
            ("store/mod.rs:Store", "Struct", "public", True, None, 6),
            ("store/mod.rs:Store_1", "Impl", "private", False, None, 8),
            ("store/mod.rs:Store.open", "Function", "public", True, "Store", 9),
            ("store/mod.rs:Store.save", "Function", "public", True, "Store", 13),
            ("store/mod.rs:Store.name", "Function", "private", False, "Store", 17),
            ("store/mod.rs:tests", "Module", "private", False, None, 22),
            ("store/mod.rs:tests.opens", "Function", "private", False, "tests", 23),
        ],
        "store/disk.rs": [("store/disk.rs:write_all", "Function", "public", True, None, 1)],
        "net.rs": [("net.rs:http", "Module", "public", True, None, 1)],
        "net/http.rs": [("net/http.rs:get", "Function", "public", True, None, 1)],
    }
    assert {s["language"] for s in rust_doc["symbols"]} == {"Rust"}


def test_rust_use_paths_resolve_through_crate_self_super_and_longest_prefix(rust_doc):
    assert imports_of(rust_doc) == sorted([
        ("lib.rs", "store/mod.rs", "use crate::store::Store"),
        # net/http/get.rs does not exist: the longest existing prefix is net/http.rs.
        ("lib.rs", "net/http.rs", "use crate::net::http::get"),
        ("config.rs", "util.rs", "use crate::util::parse"),
        ("store/mod.rs", "store/disk.rs", "use self::disk::write_all"),
        ("store/mod.rs", "config.rs", "use super::config::Config"),
    ])


def test_rust_calls_of_paths_methods_and_macros(rust_doc):
    assert calls_of(rust_doc) == sorted([
        ("lib.rs:run", "store/mod.rs:Store.open", 12, IMPORT_RESOLVED),
        ("lib.rs:run", "store/mod.rs:Store.save", 13, IMPORT_RESOLVED),
        # config::Config::load() keeps no qualifier; config.rs is not imported by a use.
        ("lib.rs:run", "config.rs:Config.load", 14, FUZZY_UNIQUE),
        # A macro of the crate is a call; println! is a builtin and hides the call in its arguments.
        ("lib.rs:run", "util.rs:trace", 15, FUZZY_UNIQUE),
        ("lib.rs:run", "lib.rs:describe", 16, SAME_FILE),
        ("lib.rs:run", "net/http.rs:get", 18, IMPORT_RESOLVED),
        ("config.rs:Config.load", "util.rs:parse", 9, IMPORT_RESOLVED),
        ("config.rs:Config.load", "config.rs:Config.from_raw", 10, SAME_FILE),
        ("store/mod.rs:Store.save", "store/disk.rs:write_all", 14, IMPORT_RESOLVED),
        ("store/mod.rs:Store.save", "store/mod.rs:Store.name", 14, SAME_FILE),
        ("store/mod.rs:tests.opens", "store/mod.rs:Store.open", 24, SAME_FILE),
    ])
