#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "test_support.hpp"
#include "util/fs.hpp"

namespace vantrell {
namespace {

std::string language_of(const LanguageRegistry& registry, std::string_view file) {
    const auto ext = extension_of(file);
    if (ext.empty()) return "-";
    const auto* language = registry.for_extension(ext);
    return language ? std::string(language->display_name()) : "-";
}

TEST(LanguageRegistry, ExtensionLookups) {
    const LanguageRegistry registry;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Main.PY", "-"},        {"lib.d.ts", "TypeScript"}, {"index.jsx", "TypeScript"}, {"view.tsx", "TypeScript"},
        {"util.mjs", "-"},       {"util.cjs", "-"},          {".py", "-"},                {"Makefile", "-"},
        {"api.h", "C"},          {"x.cc", "C++"},            {"x.hh", "C++"},             {"A.java", "Java"},
        {"m.go", "Go"},          {"M.vb", "VB.NET"},         {"P.cs", "C#"},              {"a.py", "Python"},
        {"lib.rs", "Rust"},      {"dir.d/file", "-"},        {"a.py ", "-"},              {"src/.hidden.py", "Python"}};
    for (const auto& [file, expected] : cases) EXPECT_EQ(language_of(registry, file), expected) << file;
}

TEST(LanguageRegistry, ImplementationOrderAndGrammars) {
    const LanguageRegistry registry;
    std::vector<std::string> names;
    for (const auto& impl : registry.implementations()) names.emplace_back(impl->display_name());
    EXPECT_EQ(names, (std::vector<std::string>{"C#", "TypeScript", "Python", "Java", "Go", "Rust", "C", "C++",
                                               "VB.NET"}));
    const auto* ts = registry.for_extension("ts");
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->grammar_for_extension("ts"), tree_sitter_typescript());
    EXPECT_EQ(ts->grammar_for_extension("tsx"), tree_sitter_tsx());
    EXPECT_EQ(ts->grammar_for_extension("jsx"), tree_sitter_javascript());
    EXPECT_EQ(ts->grammar_for_extension("js"), tree_sitter_javascript());
    EXPECT_EQ(ts->grammar_for_extension("mjs"), tree_sitter_javascript());
    EXPECT_EQ(ts->grammar(), tree_sitter_typescript());
    for (const auto& impl : registry.implementations()) {
        if (const TSLanguage* g = impl->grammar()) {
            EXPECT_EQ(ts_language_version(g), 14u) << impl->display_name();
        }
    }
}

TEST(LanguageRegistry, EveryNodeKindAndFieldAnExtractorLooksUpExists) {
    // A misspelt kind would silently match nothing; each language lists the names
    // its extractors resolve that its grammars lack.
    for (const auto& impl : LanguageRegistry::shared().implementations()) {
        EXPECT_EQ(impl->unknown_grammar_names(), std::vector<std::string>{}) << impl->display_name();
    }
    const KindMap probe(tree_sitter_python(), {"call", "no_such_kind"});
    EXPECT_EQ(probe.missing(), std::vector<std::string>{"no_such_kind"});
    // Of a set of grammars, a kind only some of them have is no misspelling.
    const GrammarKinds both({tree_sitter_c(), tree_sitter_cpp()}, {"call_expression", "class_specifier", "no_such_kind"});
    EXPECT_EQ(both.missing_everywhere(), std::vector<std::string>{"no_such_kind"});
    const FieldMap fields(tree_sitter_python(), {"name", "no_such_field"});
    EXPECT_NE(fields[0], 0);
    EXPECT_EQ(fields.missing(), std::vector<std::string>{"no_such_field"});
}

// ---------------------------------------------------------------- every language

// What each language says of itself, and what the registry makes of it.
struct LanguageCase {
    const char* name;
    std::unique_ptr<LanguageSupport> (*make)();
    std::vector<std::string_view> extensions;  // claimed, in order
    const TSLanguage* grammar;
    // Extensions and the grammar that reads them, claimed or not.
    std::vector<std::pair<std::string_view, const TSLanguage*>> grammars;
    std::vector<std::string_view> unclaimed;  // near misses the registry gives nobody
    std::size_t builtin_count;
    std::vector<std::string_view> builtins;
    std::vector<std::string_view> not_builtins;
};

const std::vector<LanguageCase>& language_cases() {
    static const std::vector<LanguageCase> cases = [] {
        std::vector<LanguageCase> out;
        // C and C++ keep sets of their own: each one's names are absent from the other.
        const std::vector<std::string_view> c_names = {"printf", "snprintf", "sscanf", "calloc", "memmove", "strncat",
                                                       "fputs",  "atexit",   "assert", "sizeof", "offsetof"};
        const std::vector<std::string_view> cpp_names = {"std::cout", "std::make_unique", "std::forward",
                                                         "std::transform", "std::stof", "std::unordered_map",
                                                         "static_cast", "const_cast", "new", "delete"};
        const auto neither = [](std::vector<std::string_view> names) {
            names.insert(names.end(), {"puts", "move", "std::printf", "std.move"});
            return names;
        };
        out.push_back({"Python", make_python_support, {"py"}, tree_sitter_python(),
                       {{"py", tree_sitter_python()}}, {"PY", "py "}, 74,
                       {"print", "super", "Exception", "logging.getLogger", "os.path.dirname", "json.dumps", "locals",
                        "AttributeError"},
                       {"join", "logging", "os.path", "exit", "Print"}});
        out.push_back({"Rust", make_rust_support, {"rs"}, tree_sitter_rust(), {{"rs", tree_sitter_rust()}}, {"RS"}, 75,
                       {"println!", "include_bytes!", "debug_assert_ne!", "println", "writeln", "String::with_capacity",
                        "RwLock::new", "Option::None", "Ok", "None", "IntoIterator::into_iter", "AsMut::as_mut"},
                       {"new", "matches!", "info", "Vec::push", "String"}});
        out.push_back({"Go", make_go_support, {"go"}, tree_sitter_go(), {{"go", tree_sitter_go()}}, {"GO"}, 47,
                       {"fmt.Println", "fmt.Errorf", "log.Panicf", "len", "recover", "println", "errors.Unwrap",
                        "context.WithValue", "strings.TrimSpace", "strconv.FormatInt", "sync.WaitGroup", "time.Sleep"},
                       {"Println", "fmt", "errors.Wrap", "strings.Fields", "Len"}});
        out.push_back({"Java", make_java_support, {"java"}, tree_sitter_java(), {{"java", tree_sitter_java()}},
                       {"JAVA"}, 46,
                       {"System.out.println", "System.getProperty", "String.join", "Boolean.parseBoolean",
                        "Arrays.copyOf", "Collections.singletonList", "Objects.hash", "Optional.empty",
                        "Logger.getLogger", "toString", "getClass", "printf"},
                       {"print", "System.out", "Math.floor", "add", "Println"}});
        out.push_back({"C#", make_csharp_support, {"cs"}, tree_sitter_c_sharp(), {{"cs", tree_sitter_c_sharp()}},
                       {"CS"}, 101,
                       {"Task", "Console.Clear", "string.Compare", "Convert.ToDateTime", "Math.Ceiling",
                        "MemberwiseClone", "Trace.TraceInformation", "ValueTask.CompletedTask", "Guid.TryParse",
                        "default", "ArgumentNullException.ThrowIfNull", "SelectMany", "Close"},
                       {"WriteLine", "Console", "Math.Log", "Save", "select"}});
        // Builtin names are compared as written: VB.NET's case does not matter
        // to the language, but it does to the set.
        out.push_back({"VB.NET", make_vbnet_support, {"vb"}, tree_sitter_vbnet(), {{"vb", tree_sitter_vbnet()}},
                       {"VB"}, 36,
                       {"Console.WriteLine", "MessageBox.Show", "CStr", "CType", "DirectCast", "TryCast",
                        "Task.CompletedTask", "ArgumentNullException.ThrowIfNull", "String.Format"},
                       {"console.writeline", "WriteLine", "Console", "cstr", "ToString", "Format"}});
        // .mjs and .cjs files are read as JavaScript when asked, but not claimed;
        // any other extension gets the TypeScript grammar.
        out.push_back({"TypeScript", make_typescript_support, {"ts", "tsx", "js", "jsx"}, tree_sitter_typescript(),
                       {{"ts", tree_sitter_typescript()},
                        {"tsx", tree_sitter_tsx()},
                        {"js", tree_sitter_javascript()},
                        {"jsx", tree_sitter_javascript()},
                        {"mjs", tree_sitter_javascript()},
                        {"cjs", tree_sitter_javascript()},
                        {"TSX", tree_sitter_typescript()},
                        {"", tree_sitter_typescript()}},
                       {"mjs", "cjs", "TS"}, 43,
                       {"console.log", "console.dir", "JSON.stringify", "isFinite", "decodeURIComponent",
                        "clearInterval", "Promise.race", "Array.of", "Object.create", "Math.round",
                        "String.fromCharCode", "Number.isFinite", "require", "module.exports"},
                       {"log", "Math.sqrt"}});
        // Headers are C's.
        out.push_back({"C", make_c_support, {"c", "h"}, tree_sitter_c(),
                       {{"c", tree_sitter_c()}, {"h", tree_sitter_c()}}, {"C", "H", "c++", "hpp "}, 34, c_names, neither(cpp_names)});
        out.push_back({"C++", make_cpp_support, {"cpp", "cxx", "cc", "hpp", "hxx", "hh"}, tree_sitter_cpp(),
                       {{"cpp", tree_sitter_cpp()},
                        {"cxx", tree_sitter_cpp()},
                        {"cc", tree_sitter_cpp()},
                        {"hpp", tree_sitter_cpp()},
                        {"hxx", tree_sitter_cpp()},
                        {"hh", tree_sitter_cpp()}},
                       {"C", "H", "c++", "hpp "}, 28, cpp_names, neither(c_names)});
        return out;
    }();
    return cases;
}

TEST(EveryLanguage, TheTableCoversTheRegistry) {
    std::vector<std::string> registered;
    for (const auto& language : LanguageRegistry::shared().implementations()) {
        registered.emplace_back(language->display_name());
    }
    std::vector<std::string> described;
    for (const auto& c : language_cases()) described.emplace_back(c.name);
    std::sort(registered.begin(), registered.end());
    std::sort(described.begin(), described.end());
    EXPECT_EQ(described, registered);
}

TEST(EveryLanguage, IdentityExtensionsAndGrammars) {
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const auto language = c.make();
        EXPECT_EQ(language->display_name(), c.name);
        const auto exts = language->file_extensions();
        EXPECT_EQ(std::vector<std::string_view>(exts.begin(), exts.end()), c.extensions);
        EXPECT_EQ(language->grammar(), c.grammar);
        for (const auto& [ext, grammar] : c.grammars) {
            EXPECT_EQ(language->grammar_for_extension(ext), grammar) << '"' << ext << '"';
        }
    }
}

TEST(EveryLanguage, RegistryClaimsExactlyItsExtensions) {
    const LanguageRegistry registry;
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const LanguageSupport* language = registry.for_display_name(c.name);
        ASSERT_NE(language, nullptr);
        for (const auto ext : c.extensions) EXPECT_EQ(registry.for_extension(ext), language) << ext;
        for (const auto ext : c.unclaimed) EXPECT_EQ(registry.for_extension(ext), nullptr) << '"' << ext << '"';
    }
}

TEST(EveryLanguage, BuiltinSetIsFixedAndSharedByEveryInstance) {
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const StringSet& names = LanguageRegistry::shared().for_display_name(c.name)->builtin_names();
        EXPECT_EQ(names.size(), c.builtin_count);
        for (const auto n : c.builtins) EXPECT_TRUE(names.contains(n)) << n;
        for (const auto n : c.not_builtins) EXPECT_FALSE(names.contains(n)) << n;
        EXPECT_EQ(&c.make()->builtin_names(), &names);
    }
}

TEST(EveryLanguage, NullTreeYieldsNothing) {
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const auto language = c.make();
        const std::string path = "src/file." + std::string(c.extensions.front());
        EXPECT_TRUE(language->extract_symbols(nullptr, "", path).empty());
        EXPECT_TRUE(language->extract_imports(nullptr, "", path).empty());
        EXPECT_TRUE(language->extract_calls(nullptr, "", path).empty());
        FileExtraction all = language->extract(nullptr, "", path);
        EXPECT_TRUE(all.symbols.empty() && all.imports.empty() && all.calls.empty());
    }
}

// Every record carries the path it was given, its language's name and an id
// that stands for its place in the list until the parsing phase names it.
TEST(EveryLanguage, RecordsCarryPathLanguageAndProvisionalIds) {
    struct Snippet {
        const char* path;
        const char* source;
        std::size_t symbols;
        const char* language;
    };
    const Snippet snippets[] = {
        {"pkg/m.py", "class A:\n  def a(self): pass\ndef b(): pass\ndef c(): pass\n", 4, "Python"},
        {"internal/db/db.go", "package p\nfunc A() {}\ntype B int\nconst C = 1\n", 3, "Go"},
        {"src/lib.rs", "impl A { fn a() {} }\nfn b() {}\n", 3, "Rust"},
        {"src/a.ts", "class Z { b() {} }\nfunction a() {}\nconst c = () => 1;", 4, "TypeScript"},
        {"src/a.js", "class Z { b() {} }\nfunction a() {}", 3, "JavaScript"},
        {"A.java", "class A { void a() {} class B { void b() {} } }", 4, "Java"},
        {"A.cs", "namespace N { class A { void a() {} } }", 3, "C#"},
        {"M.vb", "Module M\n    Sub A()\n    End Sub\nEnd Module\n", 2, "VB.NET"},
        {"a.c", "int f(void) { return 0; }\nstruct s { int x; };\n", 2, "C"},
        {"a.cpp", "namespace n { int f() { return 0; } }\n", 2, "C++"},
    };
    for (const auto& snippet : snippets) {
        SCOPED_TRACE(snippet.path);
        const auto* language = LanguageRegistry::shared().for_extension(extension_of(snippet.path));
        ASSERT_NE(language, nullptr);
        const auto symbols = testing::extract_all(*language, snippet.path, snippet.source).symbols;
        ASSERT_EQ(symbols.size(), snippet.symbols);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            EXPECT_EQ(symbols[i].id, pending_id(i));
            EXPECT_EQ(symbols[i].file, snippet.path);
            EXPECT_EQ(symbols[i].language, std::optional<std::string_view>(snippet.language));
        }
    }
}

// Bytes that are no program, through every grammar of every language.
TEST(EveryLanguage, BinaryBytesDoNotThrow) {
    std::string source;
    for (int i = 0; i < 4096; ++i) source.push_back(static_cast<char>((i * 131 + 7) % 256));
    for (const auto& c : language_cases()) {
        const auto language = c.make();
        for (const auto& [ext, grammar] : c.grammars) {
            EXPECT_NO_THROW(testing::extract_all(*language, "bin." + std::string(ext), source)) << c.name << " " << ext;
        }
    }
}

// One line of a megabyte, as minified or generated code has: every call is
// found, on line 1, and the last one is the last written. (TypeScript, VB.NET
// and the C family have tests of their own shape beside their extractors.)
TEST(EveryLanguage, OneMegabyteSingleLine) {
    struct Line {
        const char* path;
        const char* head;
        const char* unit;
        const char* tail;
        std::size_t calls_per_unit;
        const char* last_call;
    };
    const Line lines[] = {
        {"a.py", "", "a.b(c); ", "", 1, "<module> -> a.b L1"},
        {"a.go", "package p; func F() { ", "a.b(c); ", "}", 1, "F -> a.b L1"},
        {"a.rs", "fn f() { ", "a.b(c); ", "}", 1, "f -> a.b L1"},
        {"A.java", "class A { void m() { ", "a.b(new C());", " } }", 2, "m -> C L1"},
        {"A.cs", "class A { void M() { ", "a.B(new C());", " } }", 2, "M -> C L1"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.path);
        std::string source = line.head;
        std::size_t units = 0;
        while (source.size() < (1u << 20)) {
            source += line.unit;
            ++units;
        }
        source += line.tail;
        const auto* language = LanguageRegistry::shared().for_extension(extension_of(line.path));
        ASSERT_NE(language, nullptr);
        const testing::Extracted e = testing::extract_all(*language, line.path, source);
        ASSERT_EQ(e.calls.size(), units * line.calls_per_unit);
        EXPECT_EQ(testing::describe(e.calls.back()), line.last_call);
    }
}

TEST(SymbolVocabulary, Names) {
    EXPECT_EQ(kind_name(SymbolKind::Class), "Class");
    EXPECT_EQ(kind_name(SymbolKind::TypeAlias), "TypeAlias");
    EXPECT_EQ(kind_name(SymbolKind::Static), "Static");
    EXPECT_EQ(visibility_name(Visibility::Public), "public");
    EXPECT_EQ(visibility_name(Visibility::Unknown), "unknown");
    EXPECT_EQ(pending_id(0), "_pending_0");
    EXPECT_EQ(pending_id(12), "_pending_12");
    EXPECT_EQ(reason_name(CallReason::ImplResolved), "impl-resolved");
    EXPECT_EQ(tier_name(CallReason::ImplResolved), "A");
    EXPECT_EQ(tier_name(CallReason::SameFile), "B");
    EXPECT_EQ(tier_name(CallReason::FuzzyAmbiguous), "C");
    EXPECT_EQ(reason_confidence(CallReason::FuzzyAmbiguous), 0.3);
}

TEST(PathHelpers, NormaliseAndExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"src/app/../lib/./x.h", "src/lib/x.h"}, {"../x", "x"}, {"a\\b\\..\\c", "a/c"},
        {"src/App/../Lib/Lib.csproj", "src/Lib/Lib.csproj"}, {"/abs/./p", "/abs/p"}, {"a//b/", "a/b"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
    EXPECT_EQ(extension_of("a/b.c/d"), "");
    EXPECT_EQ(extension_of("a/b.tar.gz"), "gz");
    EXPECT_EQ(parent_dir("a/b/c.py"), "a/b");
    EXPECT_EQ(parent_dir("c.py"), "");
    EXPECT_EQ(join_repo_path("/r", "a.py"), "/r/a.py");
    EXPECT_EQ(join_repo_path("/r/", "a.py"), "/r/a.py");
    EXPECT_EQ(join_repo_path("", "a.py"), "a.py");
    EXPECT_EQ(join_repo_path("/r", "/abs.py"), "/abs.py");
}

}  // namespace
}  // namespace vantrell
