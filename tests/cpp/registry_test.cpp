/*
 * Tests the language registry and its helpers: which language claims each file extension, the
 * order in which languages are registered, which grammar each extension gets, checks for grammar
 * names that do not exist, the names of the symbol vocabulary, and the path helpers. The
 * EveryLanguage tests all read the same table from language_cases(). Each row holds what one
 * language should report about itself, and each test checks a different part of it. Some tests
 * build their own LanguageRegistry and others use LanguageRegistry::shared(). The builtin-set test
 * compares the shared registry's set with the set of a freshly made instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "util/fs.hpp"

namespace vantrell {
namespace {

// Maps a file name to the display name of the language that claims its extension, or "-" when
// there is no extension or no language claims it. For example, "Makefile" has no extension and
// gives "-", while "lib.d.ts" gives the extension "ts" and so "TypeScript".
std::string language_of(const LanguageRegistry& registry, std::string_view file) {
    const auto ext = extension_of(file);
    // The table expects ".py" to give "-" but "src/.hidden.py" to give Python, so a bare leading
    // dot does not count as an extension here.
    if (ext.empty()) return "-";
    const auto* language = registry.for_extension(ext);
    return language ? std::string(language->display_name()) : "-";
}

// The rows show how lookup behaves. It is case-sensitive, so "Main.PY" gives "-". A trailing space
// is kept, so "a.py " gives "-". Only the last path component counts, so "dir.d/file" gives "-".
// "jsx" belongs to TypeScript, and "mjs" and "cjs" belong to no language.
TEST(LanguageRegistry, ExtensionLookups) {
    const LanguageRegistry registry;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Main.PY", "-"},        {"lib.d.ts", "TypeScript"}, {"index.jsx", "TypeScript"}, {"view.tsx", "TypeScript"},
        {"util.mjs", "-"},       {"util.cjs", "-"},          {".py", "-"},                {"Makefile", "-"},
        {"api.h", "C"},          {"x.cc", "C++"},            {"x.hh", "C++"},             {"A.java", "Java"},
        {"m.go", "Go"},          {"M.vb", "VB.NET"},         {"P.cs", "C#"},              {"a.py", "Python"},
        {"lib.rs", "Rust"},      {"dir.d/file", "-"},        {"a.py ", "-"},              {"src/.hidden.py", "Python"}};
    // The file name is streamed into the failure message so that a failing row can be identified
    // in the loop.
    for (const auto& [file, expected] : cases) EXPECT_EQ(language_of(registry, file), expected) << file;
}

// The list of names is compared unsorted, so this checks the exact registration order as well as
// the members.
TEST(LanguageRegistry, ImplementationOrderAndGrammars) {
    const LanguageRegistry registry;
    std::vector<std::string> names;
    for (const auto& impl : registry.implementations()) names.emplace_back(impl->display_name());
    EXPECT_EQ(names, (std::vector<std::string>{"C#", "TypeScript", "Python", "Java", "Go", "Rust", "C", "C++",
                                               "VB.NET"}));
    // ASSERT stops the test here, because the grammar checks below would dereference a null
    // pointer.
    const auto* ts = registry.for_extension("ts");
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->grammar_for_extension("ts"), tree_sitter_typescript());
    EXPECT_EQ(ts->grammar_for_extension("tsx"), tree_sitter_tsx());
    EXPECT_EQ(ts->grammar_for_extension("jsx"), tree_sitter_javascript());
    EXPECT_EQ(ts->grammar_for_extension("js"), tree_sitter_javascript());
    // "mjs" gets the JavaScript grammar even though no language claims that extension;
    // RegistryClaimsExactlyItsExtensions checks that it stays unclaimed.
    EXPECT_EQ(ts->grammar_for_extension("mjs"), tree_sitter_javascript());
    EXPECT_EQ(ts->grammar(), tree_sitter_typescript());
    for (const auto& impl : registry.implementations()) {
        // A language whose grammar() is null is skipped, not counted as a failure.
        if (const TSLanguage* g = impl->grammar()) {
            // ts_language_version is tree-sitter's ABI version for a grammar, so every grammar
            // that is loaded must report ABI 14.
            EXPECT_EQ(ts_language_version(g), 14u) << impl->display_name();
        }
    }
}

TEST(LanguageRegistry, EveryNodeKindAndFieldAnExtractorLooksUpExists) {
    // A misspelt kind would silently match nothing; each language lists the names
    // its extractors resolve that its grammars lack.
    for (const auto& impl : LanguageRegistry::shared().implementations()) {
        // Each language reports the node kind and field names that its extractors ask for but its
        // grammars lack; an empty list means every name resolved.
        EXPECT_EQ(impl->unknown_grammar_names(), std::vector<std::string>{}) << impl->display_name();
    }
    // A single-grammar KindMap reports exactly the names that grammar lacks; "call" resolves in
    // the Python grammar and is not listed.
    const KindMap probe(tree_sitter_python(), {"call", "no_such_kind"});
    EXPECT_EQ(probe.missing(), std::vector<std::string>{"no_such_kind"});
    // Of a set of grammars, a kind only some of them have is no misspelling.
    const GrammarKinds both({tree_sitter_c(), tree_sitter_cpp()}, {"call_expression", "class_specifier", "no_such_kind"});
    // Across the C and C++ grammars, only a name that neither grammar has is reported, so names
    // present in just one of them pass.
    EXPECT_EQ(both.missing_everywhere(), std::vector<std::string>{"no_such_kind"});
    const FieldMap fields(tree_sitter_python(), {"name", "no_such_field"});
    // A resolved field is expected to have a nonzero id; tree-sitter uses 0 for a field name it
    // does not know.
    EXPECT_NE(fields[0], 0);
    EXPECT_EQ(fields.missing(), std::vector<std::string>{"no_such_field"});
}

// ---------------------------------------------------------------- every language

// What each language says of itself, and what the registry makes of it.
struct LanguageCase {
    // Matched against display_name() and used to look the language up with for_display_name.
    const char* name;
    // Factory that makes a fresh instance, separate from the one the registry holds.
    std::unique_ptr<LanguageSupport> (*make)();
    // The first entry also builds the sample path in NullTreeYieldsNothing, for example
    // "src/file.py".
    std::vector<std::string_view> extensions;  // claimed, in order
    // The grammar that grammar() should return when no extension is given.
    const TSLanguage* grammar;
    // Extensions and the grammar that reads them, claimed or not.
    std::vector<std::pair<std::string_view, const TSLanguage*>> grammars;
    std::vector<std::string_view> unclaimed;  // near misses the registry gives nobody
    // The exact size expected of builtin_names(), not a lower bound.
    std::size_t builtin_count;
    // Sample names the set must contain.
    std::vector<std::string_view> builtins;
    // Sample names the set must not contain; several differ from a builtin only in case or by a
    // missing prefix.
    std::vector<std::string_view> not_builtins;
};

// Builds the table once, on first call, through a function-local static. Every test then reads the
// same vector by reference.
const std::vector<LanguageCase>& language_cases() {
    static const std::vector<LanguageCase> cases = [] {
        std::vector<LanguageCase> out;
        // C and C++ keep sets of their own: each one's names are absent from the other.
        const std::vector<std::string_view> c_names = {"printf", "snprintf", "sscanf", "calloc", "memmove", "strncat",
                                                       "fputs",  "atexit",   "assert", "sizeof", "offsetof"};
        // The C++ builtins used in the C++ row, and also the names C must not contain.
        const std::vector<std::string_view> cpp_names = {"std::cout", "std::make_unique", "std::forward",
                                                         "std::transform", "std::stof", "std::unordered_map",
                                                         "static_cast", "const_cast", "new", "delete"};
        // Takes its own copy of the list and adds names that are builtins of neither C nor C++.
        // Each side's not_builtins is therefore the other side's builtins plus these four.
        const auto neither = [](std::vector<std::string_view> names) {
            names.insert(names.end(), {"puts", "move", "std::printf", "std.move"});
            return names;
        };
        // "PY" and "py " are unclaimed, so extension matching is exact in case and whitespace.
        // "Print" and "logging" are not builtins, while the dotted names are stored whole.
        out.push_back({"Python", make_python_support, {"py"}, tree_sitter_python(),
                       {{"py", tree_sitter_python()}}, {"PY", "py "}, 74,
                       {"print", "super", "Exception", "logging.getLogger", "os.path.dirname", "json.dumps", "locals",
                        "AttributeError"},
                       {"join", "logging", "os.path", "exit", "Print"}});
        // Macro builtins are stored both with and without the bang, for example "println!" and
        // "println". "matches!" is not in the set, which is why RustCalls reports it.
        out.push_back({"Rust", make_rust_support, {"rs"}, tree_sitter_rust(), {{"rs", tree_sitter_rust()}}, {"RS"}, 75,
                       {"println!", "include_bytes!", "debug_assert_ne!", "println", "writeln", "String::with_capacity",
                        "RwLock::new", "Option::None", "Ok", "None", "IntoIterator::into_iter", "AsMut::as_mut"},
                       {"new", "matches!", "info", "Vec::push", "String"}});
        // "Println" without its package and the bare package name "fmt" are both absent, so Go
        // builtins are kept as qualified names.
        out.push_back({"Go", make_go_support, {"go"}, tree_sitter_go(), {{"go", tree_sitter_go()}}, {"GO"}, 47,
                       {"fmt.Println", "fmt.Errorf", "log.Panicf", "len", "recover", "println", "errors.Unwrap",
                        "context.WithValue", "strings.TrimSpace", "strconv.FormatInt", "sync.WaitGroup", "time.Sleep"},
                       {"Println", "fmt", "errors.Wrap", "strings.Fields", "Len"}});
        // "printf" is a builtin here, but "System.out" on its own and "Println" are not.
        out.push_back({"Java", make_java_support, {"java"}, tree_sitter_java(), {{"java", tree_sitter_java()}},
                       {"JAVA"}, 46,
                       {"System.out.println", "System.getProperty", "String.join", "Boolean.parseBoolean",
                        "Arrays.copyOf", "Collections.singletonList", "Objects.hash", "Optional.empty",
                        "Logger.getLogger", "toString", "getClass", "printf"},
                       {"print", "System.out", "Math.floor", "add", "Println"}});
        // This is the largest set in the table, at 101 names. Method names such as "Close" and
        // "SelectMany" are stored unqualified.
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
        // "C", "H", "c++" and "hpp " go to neither C nor C++. Uppercase and padded forms of a
        // claimed extension do not match.
        out.push_back({"C++", make_cpp_support, {"cpp", "cxx", "cc", "hpp", "hxx", "hh"}, tree_sitter_cpp(),
                       {{"cpp", tree_sitter_cpp()},
                        {"cxx", tree_sitter_cpp()},
                        {"cc", tree_sitter_cpp()},
                        {"hpp", tree_sitter_cpp()},
                        {"hxx", tree_sitter_cpp()},
                        {"hh", tree_sitter_cpp()}},
                       {"C", "H", "c++", "hpp "}, 28, cpp_names, neither(c_names)});
        // Rows are pushed in a different order than the registry's, which is why
        // TheTableCoversTheRegistry sorts both lists before comparing.
        return out;
    }();
    return cases;
}

// Both lists are sorted, so only membership is compared, not order. A language that appears twice,
// or is missing from either side, still fails the test.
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

// Each check runs on an instance made by the row's factory, not on the registry's instance.
TEST(EveryLanguage, IdentityExtensionsAndGrammars) {
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const auto language = c.make();
        EXPECT_EQ(language->display_name(), c.name);
        const auto exts = language->file_extensions();
        // The extensions are copied into a vector of string_view so they can be compared, in
        // order, with the row.
        EXPECT_EQ(std::vector<std::string_view>(exts.begin(), exts.end()), c.extensions);
        EXPECT_EQ(language->grammar(), c.grammar);
        for (const auto& [ext, grammar] : c.grammars) {
            // This also covers extensions that are unclaimed, upper-case or empty. It shows that
            // grammar choice is separate from claiming.
            EXPECT_EQ(language->grammar_for_extension(ext), grammar) << '"' << ext << '"';
        }
    }
}

// Every claimed extension must resolve to the very object that for_display_name returns. Pointer
// equality shows the registry holds one instance per language.
TEST(EveryLanguage, RegistryClaimsExactlyItsExtensions) {
    const LanguageRegistry registry;
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const LanguageSupport* language = registry.for_display_name(c.name);
        // ASSERT_NE returns from the whole test, not just this iteration, so the rows after a
        // missing language are not checked.
        ASSERT_NE(language, nullptr);
        for (const auto ext : c.extensions) EXPECT_EQ(registry.for_extension(ext), language) << ext;
        for (const auto ext : c.unclaimed) EXPECT_EQ(registry.for_extension(ext), nullptr) << '"' << ext << '"';
    }
}

// The set is fetched through the shared registry and compared by address with the set of a new
// instance. Matching addresses mean every instance hands out the same set object.
TEST(EveryLanguage, BuiltinSetIsFixedAndSharedByEveryInstance) {
    for (const auto& c : language_cases()) {
        SCOPED_TRACE(c.name);
        const StringSet& names = LanguageRegistry::shared().for_display_name(c.name)->builtin_names();
        EXPECT_EQ(names.size(), c.builtin_count);
        for (const auto n : c.builtins) EXPECT_TRUE(names.contains(n)) << n;
        for (const auto n : c.not_builtins) EXPECT_FALSE(names.contains(n)) << n;
        // The temporary from make() lives until the end of this full expression, which is long
        // enough to take the address of its set.
        EXPECT_EQ(&c.make()->builtin_names(), &names);
    }
}

// Each extractor, and the combined extract, must return empty results when given a null tree and
// empty source. The path uses the language's first claimed extension.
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

// pending_id appends the number to "_pending_". Tiers run from A for ImplResolved to C for
// FuzzyAmbiguous. The confidence is compared exactly as a double.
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

// The cases fix these rules: a leading ".." is dropped ("../x" gives "x"), backslashes become
// slashes, repeated and trailing slashes collapse, a leading slash stays, and empty input stays
// empty.
TEST(PathHelpers, NormaliseAndExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"src/app/../lib/./x.h", "src/lib/x.h"}, {"../x", "x"}, {"a\\b\\..\\c", "a/c"},
        {"src/App/../Lib/Lib.csproj", "src/Lib/Lib.csproj"}, {"/abs/./p", "/abs/p"}, {"a//b/", "a/b"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_path(in), out) << in;
    // Only the last path component is searched for a dot, so the dot in the directory "b.c" is
    // ignored.
    EXPECT_EQ(extension_of("a/b.c/d"), "");
    // Only the text after the last dot counts, so "b.tar.gz" gives "gz".
    EXPECT_EQ(extension_of("a/b.tar.gz"), "gz");
    EXPECT_EQ(parent_dir("a/b/c.py"), "a/b");
    // A bare file name has an empty parent, not ".".
    EXPECT_EQ(parent_dir("c.py"), "");
    EXPECT_EQ(join_repo_path("/r", "a.py"), "/r/a.py");
    EXPECT_EQ(join_repo_path("/r/", "a.py"), "/r/a.py");
    // An empty root gives back the relative path unchanged.
    EXPECT_EQ(join_repo_path("", "a.py"), "a.py");
    // An absolute second argument replaces the root entirely.
    EXPECT_EQ(join_repo_path("/r", "/abs.py"), "/abs.py");
}

}  // namespace
}  // namespace vantrell
