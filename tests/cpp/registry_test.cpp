#include <gtest/gtest.h>

#include "languages/language.hpp"
#include "languages/tree_util.hpp"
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
