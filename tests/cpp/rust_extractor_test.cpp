// Rust extractors: items with pub-based export, impl blocks and inline modules
// as parents, use declarations, and call sites of functions, methods, scoped
// paths and macros.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::describe_all;
using testing::extract_all;
using testing::Extracted;
using testing::parse_snippet;
using testing::spoil;

// Every test reaches the Rust support through this one lookup by display name.
const LanguageSupport& rust() { return testing::language_named("Rust"); }

// Every extraction in this file is given this path; the described records below do not show it.
constexpr std::string_view kPath = "src/graph/mod.rs";

using Case = testing::SourceCase;

// ---------------------------------------------------------------- symbols

TEST(RustSymbols, Table) {
    // Each case has a label, source text and the expected descriptions, which read as kind, name,
    // optional parent, visibility, exported or local, and the 1-based start line. The generic impl
    // "impl<T> Foo<T>" records neither itself nor g. In nested modules, an impl takes its module
    // as parent, while its functions take the impl's name. Functions declared inside trait bodies,
    // such as sig, are not listed.
    const std::vector<Case> cases = {
        {"pub decides export", "pub struct Config;\nstruct Inner { a: u8 }\n",
         {"Struct Config public exported L1", "Struct Inner private local L2"}},
        {"functions of an impl follow it with the type as parent",
         "impl Config {\n"
         "    pub fn new() -> Self { Self }\n"
         "    fn validate(&self) {}\n"
         "}\n",
         {"Impl Config private local L1", "Function new parent=Config public exported L2",
          "Function validate parent=Config private local L3"}},
        {"a trait impl is named by the trait", "impl Display for Config {\n    fn fmt(&self) {}\n}\n",
         {"Impl Display private local L1", "Function fmt parent=Display private local L2"}},
        // A generic self type has no plain type name, so nothing of it is recorded;
        // a qualified trait leaves the plain self type after "for" as the name.
        {"generic and qualified impls",
         "impl<T> Foo<T> { fn g() {} }\n"
         "impl fmt::Display for Bar { fn fmt(&self) {} }\n"
         "impl<T> fmt::Debug for Wrapper<T> { fn fmt(&self) {} }\n"
         "impl<T> Clone for Wrapper<T> { fn clone(&self) {} }\n",
         {"Impl Bar private local L2", "Function fmt parent=Bar private local L2", "Impl Clone private local L4",
          "Function clone parent=Clone private local L4"}},
        {"inline modules nest, declared ones are items too",
         "mod tests { fn case_one() {} }\n"
         "pub mod outer;\n"
         "pub mod a {\n"
         "    pub mod b {\n"
         "        pub fn c() {}\n"
         "    }\n"
         "    impl X { fn y() {} }\n"
         "}\n",
         {"Module tests private local L1", "Function case_one parent=tests private local L1",
          "Module outer public exported L2", "Module a public exported L3", "Module b parent=a public exported L4",
          "Function c parent=b public exported L5", "Impl X parent=a private local L7",
          "Function y parent=X private local L7"}},
        {"every item kind; any form of pub exports",
         "pub enum Mode { A, B }\n"
         "pub(crate) trait Store { fn get(&self); fn dflt(&self) {} }\n"
         "const LIMIT: u8 = 1;\n"
         "pub static NAME: &str = \"x\";\n"
         "type Id = u64;\n"
         "macro_rules! square { ($x:expr) => { $x * $x } }\n"
         "pub(super) fn helper() {}\n"
         "pub(in crate::a) struct Scoped;\n",
         {"Enum Mode public exported L1", "Trait Store public exported L2", "Constant LIMIT private local L3",
          "Static NAME public exported L4", "TypeAlias Id private local L5", "Macro square private local L6",
          "Function helper public exported L7", "Struct Scoped public exported L8"}},
        {"bodies of functions, traits and types are not searched",
         "fn outer() {\n    fn inner() {}\n    struct Local;\n}\n"
         "trait T { fn sig(&self); const K: u8; type Out; }\n",
         {"Function outer private local L1", "Trait T private local L5"}},
        {"uses, externs, attributes and item macros declare nothing",
         "use std::fmt;\n"
         "extern crate alloc;\n"
         "extern \"C\" { fn ext(); }\n"
         "lazy_static! { static ref X: u8 = 1; }\n"
         "#[derive(Debug)]\n"
         "pub struct Tagged;\n"
         "union U { a: u8 }\n",
         {"Struct Tagged public exported L6"}},
        {"async, const and unsafe functions", "pub async fn a() {}\nconst fn b() {}\nunsafe fn c() {}\n",
         {"Function a public exported L1", "Function b private local L2", "Function c private local L3"}},
        {"items after a syntax error", "fn ) = = (\npub fn fine() {}\nstruct S;\n",
         {"Function fine public exported L2", "Struct S private local L3"}},
        {"empty file", "", {}},
    };
    // &Extracted::symbols chooses which part of each case's extraction is compared with the
    // expected list.
    testing::expect_table(rust(), kPath, cases, &Extracted::symbols);
}

// The expected list shows that an item whose name cannot be decoded is dropped together with
// everything it holds. Qfn goes, hidden goes with Qimpl and gone goes with Qmod. Inside Kept, only
// Qinner is dropped, and Kept and shown remain.
TEST(RustSymbols, UndecodableNameSkipsTheItemAndWhatItHolds) {
    const std::string clean =
        "fn Qfn() {}\n"
        "impl Qimpl { fn hidden() {} }\n"
        "mod Qmod { fn gone() {} }\n"
        "impl Kept { fn Qinner() {} fn shown() {} }\n";
    // The tree is parsed from the clean text, so only the source text given to extraction is
    // spoiled, not the tree's structure.
    const TreePtr tree = parse_snippet(rust().grammar(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    // The markers are spoiled one after another on the same string, so all four are applied
    // together.
    for (const char* m : {"Qfn", "Qimpl", "Qmod", "Qinner"}) source = spoil(source, m);
    EXPECT_EQ(describe_all(rust().extract_symbols(tree.get(), source, kPath)),
              (std::vector<std::string>{"Impl Kept private local L4", "Function shown parent=Kept private local L4"}));
}

// ---------------------------------------------------------------- imports

TEST(RustImports, Table) {
    // Imports are described as path, then statement text without its semicolon, then start line. A
    // rename with "as" or a top-level braced list produces no record. A multi-line list keeps its
    // newlines, and the space before ";" in "use x::y ;" is trimmed. Uses inside functions or
    // modules are ignored. The attribute line is left out, so the record starts at L2.
    const std::vector<Case> cases = {
        {"a scoped path without its semicolon", "use crate::graph::scoring;\n",
         {"crate::graph::scoring | use crate::graph::scoring | L1"}},
        {"renames and top-level braced lists have no path",
         "use std::io as stdio;\nuse {a, b};\nuse crate::x::Y as Z;\n", {}},
        {"lists, wildcards and plain names keep their text",
         "use std::collections::{HashMap, HashSet};\n"
         "use super::*;\n"
         "pub use foo;\n"
         "pub(crate) use self::inner::Thing;\n",
         {"std::collections::{HashMap, HashSet} | use std::collections::{HashMap, HashSet} | L1",
          "super::* | use super::* | L2", "foo | pub use foo | L3",
          "self::inner::Thing | pub(crate) use self::inner::Thing | L4"}},
        {"a multi-line list and spacing before the semicolon",
         "use crate::{\n    a,\n    b::c,\n};\nuse x::y ;\n",
         {"crate::{\n    a,\n    b::c,\n} | use crate::{\n    a,\n    b::c,\n} | L1", "x::y | use x::y | L5"}},
        {"only the file's top level",
         "fn f() { use inner::A; }\nmod m { use nested::B; }\nuse top::C;\n", {"top::C | use top::C | L3"}},
        {"attributes stay out of the statement", "#[cfg(test)]\nuse crate::testing;\n",
         {"crate::testing | use crate::testing | L2"}},
    };
    // Only the import records of each case are compared.
    testing::expect_table(rust(), kPath, cases, &Extracted::imports);
}

TEST(RustImports, UndecodableTextSkipsTheRecord) {
    const std::string clean = "use crate::Qbad::x;\nuse crate::good;\n";
    const TreePtr tree = parse_snippet(rust().grammar(), clean);
    ASSERT_TRUE(tree);
    // Only the import whose text holds the spoiled marker is dropped; the other keeps its own
    // line, L2.
    EXPECT_EQ(describe_all(rust().extract_imports(tree.get(), spoil(clean, "Qbad"), kPath)),
              std::vector<std::string>{"crate::good | use crate::good | L2"});
}

// ---------------------------------------------------------------- calls

TEST(RustCalls, Table) {
    // Calls are described as caller, then callee, then start line. A call inside println! is not
    // reported, and neither are vec! or log::info!, while my_macro and matches are. A path callee
    // keeps only its last two segments joined with a dot, as in Config::load giving Config.load,
    // or only the last one: std::fs::read gives read, self.load gives load and a.b.c gives c. In
    // f()(), only the inner f is named, and a turbofish callee such as foo::<u8>() is dropped.
    const std::vector<Case> cases = {
        {"builtin macros hide the calls in their token trees", "fn run() {\n    println!(\"{}\", compute());\n}\n",
         {}},
        {"a macro of the crate is a call without its bang",
         "fn run() {\n    my_macro!(x);\n    matches!(a, B);\n    vec![1];\n    log::info!(\"x\");\n}\n",
         {"run -> my_macro L2", "run -> matches L3"}},
        {"builtin constructors and paths are dropped",
         "fn run() {\n"
         "    Some(x); Ok(v); HashMap::new(); Vec::new(); String::from(\"a\");\n"
         "    parser.parse(input);\n"
         "}\n",
         {"run -> parser.parse L3"}},
        {"scoped and field callees",
         "fn run() {\n"
         "    Config::load();\n"
         "    std::fs::read(p);\n"
         "    config.load();\n"
         "    self.load();\n"
         "    a.b.c();\n"
         "    <T as Tr>::f();\n"
         "    Foo::<u8>::bar();\n"
         "}\n",
         {"run -> Config.load L2", "run -> read L3", "run -> config.load L4", "run -> load L5", "run -> c L6",
          "run -> f L7", "run -> bar L8"}},
        {"turbofish and closure callees have no name",
         "fn run() {\n    foo::<u8>();\n    xs.iter().collect::<Vec<_>>();\n    (make)();\n    f()();\n}\n",
         {"run -> xs.iter L3", "run -> f L5"}},
        {"closures belong to their function; nested functions to themselves",
         "fn outer() {\n"
         "    let f = |x| inner(x);\n"
         "    fn nested() { a(); }\n"
         "    b();\n"
         "}\n",
         {"outer -> inner L2", "nested -> a L3", "outer -> b L4"}},
        {"functions of impls are callers by their own name",
         "impl Service {\n    fn run(&self) {\n        self.step();\n        helper();\n    }\n}\n",
         {"run -> step L3", "run -> helper L4"}},
        {"outside any function the caller is the module",
         "static X: Lazy<u8> = Lazy::new(|| make());\nlazy_static! { static ref Y: u8 = 1; }\n",
         {"<module> -> Lazy.new L1", "<module> -> make L1", "<module> -> lazy_static L2"}},
        {"outer call before its arguments; a multi-line call has its start line",
         "fn f() {\n    foo(bar(x));\n    client\n        .send(req)\n        .await;\n}\n",
         {"f -> foo L2", "f -> bar L2", "f -> client.send L3"}},
        {"calls around a syntax error", "fn a() { before(); }\nfn b( {\n}\nfn c() { after(); }\n",
         {"a -> before L1", "c -> after L4"}},
    };
    // Only the call records of each case are compared.
    testing::expect_table(rust(), kPath, cases, &Extracted::calls);
}

// When the enclosing function's name cannot be decoded, its calls are attributed to "<module>".
// Calls whose own names fail are dropped, as with Qcall and Qmac. obj.Qfield() is kept as the
// receiver "obj" alone.
TEST(RustCalls, UndecodableNamesSkipTheCallOrFallBackToModule) {
    const std::string clean =
        "fn Qouter() {\n"
        "    work();\n"
        "    Qcall();\n"
        "    obj.Qfield();\n"
        "    Qmac!(x);\n"
        "}\n";
    const TreePtr tree = parse_snippet(rust().grammar(), clean);
    ASSERT_TRUE(tree);
    std::string source = clean;
    for (const char* m : {"Qouter", "Qcall", "Qfield", "Qmac"}) source = spoil(source, m);
    // The expected list shows the outcome: work stays at L2 under "<module>", obj is kept at L4,
    // and Qcall and Qmac leave no record.
    EXPECT_EQ(describe_all(rust().extract_calls(tree.get(), source, kPath)),
              (std::vector<std::string>{"<module> -> work L2", "<module> -> obj L4"}));
}

// ---------------------------------------------------------------- robustness

TEST(RustRobustness, DeepNestingAndUnclosedBrackets) {
    // The first three inputs are 100000 levels deep. The only thing checked is that extraction
    // returns, with no imports.
    constexpr std::size_t depth = 100000;
    const std::string parens = "const V: u8 = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";\n";
    const std::string brackets = "fn f() { let v = " + std::string(depth, '[') + std::string(depth, ']') + "; }\n";
    // There are 200000 unclosed parentheses and 200000 unclosed braces after g(, so the parse ends
    // with nothing closed.
    const std::string unclosed = "fn f() { g(" + std::string(2 * depth, '(') + std::string(2 * depth, '{') + "\n";
    for (const std::string* source : {&parens, &brackets, &unclosed}) {
        const Extracted e = extract_all(rust(), kPath, *source);
        EXPECT_TRUE(e.imports.empty());
    }
    std::string calls = "fn top() { ";
    for (std::size_t i = 0; i < depth; ++i) calls += "f(";
    calls += std::string(depth, ')') + "; }\n";
    const Extracted e = extract_all(rust(), kPath, calls);
    // Nesting f( 100000 times gives exactly one call per level.
    ASSERT_EQ(e.calls.size(), depth);
    // The outer call is recorded before its arguments, so the last record is the innermost call,
    // and it is still attributed to top.
    EXPECT_EQ(e.calls.back().caller, "top");
}

// There are 20000 nested modules, one per line, with the function leaf inside them. That gives
// depth module symbols plus one function.
TEST(RustRobustness, DeeplyNestedModulesAndBlocks) {
    constexpr std::size_t depth = 20000;
    std::string modules;
    for (std::size_t i = 0; i < depth; ++i) modules += "pub mod m {\n";
    modules += "fn leaf() {}\n" + std::string(depth, '}') + "\n";
    const Extracted m = extract_all(rust(), kPath, modules);
    ASSERT_EQ(m.symbols.size(), depth + 1);
    EXPECT_EQ(describe_all(std::vector<SymbolRecord>{m.symbols.back()}),
              std::vector<std::string>{"Function leaf parent=m private local L" + std::to_string(depth + 1)});

    std::string blocks = "fn deep() {\n";
    for (std::size_t i = 0; i < depth; ++i) blocks += "if x { let c = || {\n";
    blocks += "work();\n";
    for (std::size_t i = 0; i < depth; ++i) blocks += "}; }\n";
    blocks += "}\n";
    const Extracted b = extract_all(rust(), kPath, blocks);
    EXPECT_EQ(describe_all(b.calls), std::vector<std::string>{"deep -> work L" + std::to_string(depth + 2)});
}

}  // namespace
}  // namespace vantrell
