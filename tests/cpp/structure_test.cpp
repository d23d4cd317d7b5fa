/*
 * Checks the structure phase's walk and the file list that parsing completes: exclusion by exact
 * name and by glob, hidden directories, language filters, the size limit, line counts, per-folder
 * file counts and node order, and roots that are missing, plain files, links or excluded
 * themselves. Each test builds a TempRepo, adjusts an AnalysisConfig from config_for, and runs
 * either the structure phase alone or every phase through "parsing". The helpers below copy the
 * graph's files or folders into plain containers, sorting paths where walk order is not under
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;

// The file list as the document shows it: line counts are filled in by the
// parsing phase, which reads the files anyway. The entries outlive the graph.
std::vector<FileEntry> files_of(const AnalysisConfig& config) {
    // Parsing is included so that line counts are filled in. Paths and language names are copied
    // through keep, which holds them for the rest of the program, so the FileEntry views stay
    // valid after state is destroyed.
    AnalysisState state;
    testing::run_phases_through(config, state, "parsing");
    std::vector<FileEntry> out;
    for (const auto& f : state.graph.files()) {
        out.push_back(FileEntry{testing::keep(std::string(f.path)),
                                f.language ? std::optional(testing::keep(std::string(*f.language))) : std::nullopt,
                                f.size, f.lines});
    }
    return out;
}

std::map<std::string, std::uint64_t> folders_of(const AnalysisConfig& config) {
    AnalysisState state;
    run_structure_phase(config, state);
    std::map<std::string, std::uint64_t> out;
    for (const auto& f : state.graph.folders()) out[std::string(f.path)] = f.file_count;
    return out;
}

std::vector<std::string> paths(const std::vector<FileEntry>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.emplace_back(f.path);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Structure, ExcludedNamesAndHiddenDirectoriesArePruned) {
    // node_modules and a plain file named build are dropped although neither is in
    // exclude_patterns below, so those names are excluded apart from that setting. .github is
    // pruned as a hidden directory, while the hidden file .eslintrc.js stays.
    TempRepo repo({{"src/node_modules/x/index.js", "x"},
                   {"src/app.py", "print(1)\n"},
                   {"build", "not a dir"},
                   {".github/workflows/ci.py", "x"},
                   {".eslintrc.js", "module.exports = {}"},
                   {"generated/a.py", "x"},
                   {"lib/generated/b.py", "x"},
                   {"Generated/c.py", "x"},
                   {"generated.py", "x"},
                   {"*.min.js", "x"},
                   {"app.min.js", "x"}});
    auto config = testing::config_for(repo);
    // These are exact names. "generated" drops that directory at any depth but keeps "Generated"
    // and "generated.py", and "*.min.js" drops only the file with that literal name, keeping
    // app.min.js.
    config.exclude_patterns = {"generated", "*.min.js"};
    const auto files = files_of(config);
    EXPECT_EQ(paths(files), (std::vector<std::string>{".eslintrc.js", "Generated/c.py", "app.min.js", "generated.py",
                                                      "src/app.py"}));
    for (const auto& f : files) {
        if (f.path == ".eslintrc.js") {
            // A .js file is reported under the TypeScript language.
            EXPECT_EQ(f.language, std::optional<std::string>("TypeScript"));
        }
    }
    const auto folders = folders_of(config);
    EXPECT_FALSE(folders.contains("src/node_modules"));
    EXPECT_FALSE(folders.contains(".github"));
    EXPECT_TRUE(folders.contains("lib"));  // entered, holds nothing accepted
    // lib counts 0 because its only file sat under the excluded lib/generated.
    EXPECT_EQ(folders.at("lib"), 0u);
}

// Globs are their own setting: names stay exact (a file named "*.min.js" is
// one name), globs match names, or paths when they hold a "/", and what
// matched nothing is noted for the caller.
TEST(Structure, GlobExclusionsAndThePatternsThatMatchedNothing) {
    TempRepo repo({{"main.go", "package main\n"},
                   {"main_test.go", "package main\n"},
                   {"vendor/lib/x.go", "package lib\n"},
                   {"pkg/vendor.go", "package pkg\n"},
                   {"pkg/gen/a.go", "package gen\n"},
                   {"*.min.js", "x"},
                   {"app.min.js", "x"}});
    auto config = testing::config_for(repo);
    config.exclude_patterns = {"*.min.js", "absent"};
    config.exclude_globs = {"*_test.go", "vendor/**", "pkg/*/a.go", "*.rs"};
    AnalysisState state;
    run_structure_phase(config, state);
    std::vector<std::string> listed;
    for (const auto& f : state.graph.files()) listed.emplace_back(f.path);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"app.min.js", "main.go", "pkg/vendor.go"}));
    std::vector<std::string> folders;
    for (const auto& f : state.graph.folders()) folders.emplace_back(f.path);
    // vendor is skipped whole, not listed empty; pkg/gen is entered, its file skipped.
    EXPECT_EQ(folders, (std::vector<std::string>{"pkg", "pkg/gen"}));
    // "*.min.js" matched the file of that literal name, so only "absent" and "*.rs" are reported.
    EXPECT_EQ(state.notes.unmatched_exclusions, (std::vector<std::string>{"absent", "*.rs"}));
}

// JavaScript names the files of the TypeScript support that are written in it.
TEST(Structure, JavaScriptSelectsTheJavaScriptFilesOfTheTypeScriptSupport) {
    TempRepo repo({{"a.js", "x"}, {"b.jsx", "x"}, {"c.ts", "x"}, {"d.tsx", "x"}, {"e.py", "x"}});
    auto config = testing::config_for(repo);
    // "javascript" selects only the .js and .jsx files, while "TypeScript" selects those plus .ts
    // and .tsx; e.py is in neither.
    config.languages = std::vector<std::string>{"javascript"};
    EXPECT_EQ(paths(files_of(config)), (std::vector<std::string>{"a.js", "b.jsx"}));
    config.languages = std::vector<std::string>{"TypeScript"};
    EXPECT_EQ(paths(files_of(config)), (std::vector<std::string>{"a.js", "b.jsx", "c.ts", "d.tsx"}));
}

TEST(Structure, LanguageFilterIsCaseInsensitiveAndEmptyListAdmitsNothing) {
    TempRepo repo({{"a.py", "x = 1\n"}, {"b.ts", "let x = 1;\n"}, {"README.md", "# hi\n"}});
    auto config = testing::config_for(repo);
    config.languages = std::vector<std::string>{"python"};
    EXPECT_EQ(paths(files_of(config)), (std::vector<std::string>{"a.py"}));
    // An empty list admits no file, unlike reset(), which removes the filter and lets every file
    // through, README.md included.
    config.languages = std::vector<std::string>{};
    EXPECT_TRUE(files_of(config).empty());
    config.languages.reset();
    const auto all = files_of(config);
    ASSERT_EQ(all.size(), 3u);
    const auto readme = std::find_if(all.begin(), all.end(), [](const auto& f) { return f.path == "README.md"; });
    // README.md has no language, so its 5 bytes count toward its size but it gets no line count.
    EXPECT_EQ(readme->language, std::nullopt);
    EXPECT_EQ(readme->size, 5u);
    EXPECT_EQ(readme->lines, 0u);
}

TEST(Structure, SizeLimitIsInclusive) {
    TempRepo repo({{"ten.py", "0123456789"}, {"eleven.py", "0123456789a"}, {"notes.txt", "0123456789ab"}});
    auto config = testing::config_for(repo);
    // ten.py is exactly at the limit and is kept; eleven.py and the 12-byte notes.txt are over it.
    config.max_file_size = 10;
    EXPECT_EQ(paths(files_of(config)), (std::vector<std::string>{"ten.py"}));
}

TEST(Structure, LineCounts) {
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\n\n", 2}, {"a\r\nb", 2}, {"\xff\xfe", 0}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TempRepo repo({{"f.py", cases[i].first}});
        const auto files = files_of(testing::config_for(repo));
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].lines, cases[i].second) << "case " << i;
        EXPECT_EQ(files[0].size, cases[i].first.size());
    }
}

TEST(Structure, FolderCountsAndNoRootFolder) {
    TempRepo repo({{"x/a.py", ""}, {"x/b.py", ""}, {"x/y/c.py", ""}, {"d.py", ""}});
    repo.mkdir("e");
    const auto folders = folders_of(testing::config_for(repo));
    // Counts are of direct files only: x holds a.py and b.py, c.py is counted under x/y, and the
    // empty e counts 0. d.py at the root produces no root folder.
    EXPECT_EQ(folders, (std::map<std::string, std::uint64_t>{{"x", 2}, {"x/y", 1}, {"e", 0}}));
    AnalysisState state;
    run_structure_phase(testing::config_for(repo), state);
    // Files first in walk order, then every folder.
    ASSERT_EQ(state.graph.node_count(), 7u);
    for (NodeId i = 0; i < 4; ++i) EXPECT_EQ(state.graph.node_kind(i), NodeKind::File);
    for (NodeId i = 4; i < 7; ++i) EXPECT_EQ(state.graph.node_kind(i), NodeKind::Folder);
}

TEST(Structure, WalkReportsDirectoryBeforeItsContents) {
    TempRepo repo({{"a/b/c/d.py", ""}});
    AnalysisState state;
    run_structure_phase(testing::config_for(repo), state);
    std::vector<std::string> folders;
    for (const auto& f : state.graph.folders()) folders.emplace_back(f.path);
    EXPECT_EQ(folders, (std::vector<std::string>{"a", "a/b", "a/b/c"}));
}

TEST(Structure, RootNamedLikeAnExclusionYieldsNothing) {
    TempRepo repo({{"target/a.py", "x\n"}});
    AnalysisConfig config;
    // The root's own name, "target", is matched against the exclusions even though this config
    // sets none, and appending a slash does not change the result.
    config.repo_path = (repo.root() / "target").string();
    EXPECT_TRUE(files_of(config).empty());
    config.repo_path += "/";
    EXPECT_TRUE(files_of(config).empty());
}

TEST(Structure, MissingRootAndPlainFileRootYieldNothing) {
    TempRepo repo({{"a.py", "x\n"}});
    AnalysisConfig config;
    // A missing root and a root that is a regular file both produce an empty graph, and no
    // exception escapes.
    config.repo_path = (repo.root() / "missing").string();
    EXPECT_TRUE(files_of(config).empty());
    config.repo_path = (repo.root() / "a.py").string();
    AnalysisState state;
    run_structure_phase(config, state);
    EXPECT_EQ(state.graph.node_count(), 0u);
}

TEST(Structure, SymbolicLinksBelowTheRootAreNeitherListedNorFollowed) {
    TempRepo repo({{"real/a.py", "x\n"}});
    std::filesystem::create_symlink(repo.root() / "real", repo.root() / "linkdir");
    std::filesystem::create_symlink(repo.root() / "real" / "a.py", repo.root() / "link.py");
    EXPECT_EQ(paths(files_of(testing::config_for(repo))), (std::vector<std::string>{"real/a.py"}));
    // A root that is itself a link to a directory is followed.
    AnalysisConfig config;
    config.repo_path = (repo.root() / "linkdir").string();
    EXPECT_EQ(paths(files_of(config)), (std::vector<std::string>{"a.py"}));
}

TEST(Structure, UnreadableDirectoryIsSkippedSilently) {
    // perms::none does not stop root, so closed/b.py would be listed there.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempRepo repo({{"open/a.py", ""}, {"closed/b.py", ""}});
    std::filesystem::permissions(repo.root() / "closed", std::filesystem::perms::none);
    EXPECT_EQ(paths(files_of(testing::config_for(repo))), (std::vector<std::string>{"open/a.py"}));
    // Permissions are restored so that TempRepo's remove_all can delete the closed directory.
    std::filesystem::permissions(repo.root() / "closed", std::filesystem::perms::owner_all);
}

TEST(Structure, InvalidUtf8NamesAreReplaced) {
    TempRepo repo({{"caf\xe9.py", "x\n"}});
    const auto files = files_of(testing::config_for(repo));
    ASSERT_EQ(files.size(), 1u);
    // The byte 0xE9 on its own is not valid UTF-8 and becomes EF BF BD in the path; the file is
    // still parsed, giving 1 line.
    EXPECT_EQ(files[0].path, "caf\xEF\xBF\xBD.py");
    EXPECT_EQ(files[0].lines, 1u);
}

}  // namespace
}  // namespace vantrell
