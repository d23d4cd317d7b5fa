// Reading files back by the names the walk listed: what is not a regular file
// never blocks, binary files are told apart, sizes are bounded, and depth never
// stops a file from being found or read.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "output/metadata.hpp"
#include "test_support.hpp"
#include "util/source_tree.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;

// Counts the entries of /proc/self/fd, which include the iterator's own descriptor, so only
// differences between two counts taken this way are meaningful.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

SourceRead read_in(const TempRepo& repo, const std::string& name, std::uint64_t max_size = 1000000) {
    const UniqueFd dir(::open(repo.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return read_source(dir.get(), name, max_size);
}

// A FIFO with no writer would block a plain open for reading, so this test returning at all is
// part of the check. The symlink points at a readable regular file and is still refused, so links
// are not followed.
TEST(ReadSource, WhatIsNotARegularFileIsUnreadableAndNeverBlocks) {
    TempRepo repo({{"real.py", "x = 1\n"}});
    ASSERT_EQ(::mkfifo((repo.root() / "pipe.py").c_str(), 0600), 0);
    std::filesystem::create_symlink(repo.root() / "real.py", repo.root() / "link.py");
    repo.mkdir("dir.py");
    for (const char* name : {"pipe.py", "link.py", "dir.py", "missing.py"}) {
        EXPECT_EQ(read_in(repo, name).status, ReadStatus::Unreadable) << name;
    }
    const SourceRead real = read_in(repo, "real.py");
    EXPECT_EQ(real.status, ReadStatus::Text);
    EXPECT_EQ(real.bytes, "x = 1\n");
}

TEST(ReadSource, NulAmongTheFirstBytesMeansBinary) {
    // The NUL sits at index kBinaryProbe, one byte past the probed prefix, so late.ts stays Text
    // and its bytes come back whole, NUL included.
    const std::string late = std::string(kBinaryProbe, 'a') + '\0';
    TempRepo repo({{"early.ts", std::string("ab\0cd", 5)}, {"late.ts", late}, {"empty.ts", ""}});
    EXPECT_EQ(read_in(repo, "early.ts").status, ReadStatus::Binary);
    EXPECT_EQ(read_in(repo, "early.ts").size, 5u);
    const SourceRead l = read_in(repo, "late.ts");
    EXPECT_EQ(l.status, ReadStatus::Text);
    EXPECT_EQ(l.bytes, late);
    EXPECT_EQ(read_in(repo, "empty.ts").status, ReadStatus::Text);
}

TEST(ReadSource, SizeIsBoundedOnTheDescriptor) {
    TempRepo repo({{"ten.py", "0123456789"}});
    // The limit is inclusive: a 10-byte file passes at 10 and fails at 9.
    EXPECT_EQ(read_in(repo, "ten.py", 10).status, ReadStatus::Text);
    EXPECT_EQ(read_in(repo, "ten.py", 9).status, ReadStatus::Unreadable);
    // Holes, with the limit raised past memory: three gigabytes are decided on
    // the first bytes, nothing of the claimed size is allocated; a terabyte is
    // past what the parser takes at all.
    repo.write("holes.py", "");
    // The x's fill the first 2 * kBinaryProbe bytes, so the probe finds no NUL and only the size
    // can make this file unreadable.
    repo.write("terabyte.py", std::string(2 * kBinaryProbe, 'x'));
    // 3LL << 30 is 3,221,225,472 bytes, all in a hole that reads as zeros, so the first byte
    // probed is already a NUL.
    ASSERT_EQ(::truncate((repo.root() / "holes.py").c_str(), 3LL << 30), 0);
    ASSERT_EQ(::truncate((repo.root() / "terabyte.py").c_str(), 1LL << 40), 0);
    EXPECT_EQ(read_in(repo, "holes.py", UINT64_MAX).status, ReadStatus::Binary);
    EXPECT_EQ(read_in(repo, "terabyte.py", UINT64_MAX).status, ReadStatus::Unreadable);
}

// A chain of `depth` directories "d", a file at every level, built through
// descriptors (its paths are longer than the system accepts).
void build_chain(const TempRepo& repo, int depth) {
    // Each level writes f.py, then creates d and moves the descriptor into it, so no path longer
    // than a single name is ever passed to the system.
    int fd = ::open(repo.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level <= depth; ++level) {
        const int file = ::openat(fd, "f.py", O_WRONLY | O_CREAT, 0644);
        const std::string text = "def at_" + std::to_string(level) + "():\n    pass\n";
        ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(file);
        // Stopping here leaves depth directories and depth + 1 files: the deepest level holds f.py
        // but no d.
        if (level == depth) break;
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int inner = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = inner;
    }
    ::close(fd);
}

TEST(DirectoryCursor, ReadsEveryLevelOfADeepTreeInAnyOrderWithFewDescriptors) {
    TempRepo repo;
    const int depth = 2500;  // 5,000 bytes of path
    build_chain(repo, depth);
    SourceTree tree;
    ASSERT_TRUE(tree.open_root(repo.path()));
    std::vector<std::uint32_t> directories{SourceTree::kRoot};
    // Each directory id chains to the one before it, starting at kRoot. Each file id equals its
    // level, and the reads below pass that level back to the cursor.
    for (int level = 1; level <= depth; ++level) directories.push_back(tree.add_directory(directories.back(), "d"));
    for (int level = 0; level <= depth; ++level) tree.add_file(static_cast<std::uint32_t>(level), directories[level], "f.py");

    const std::size_t before = open_descriptors();
    DirectoryCursor cursor(tree);
    std::vector<int> order;
    for (int level = depth; level >= 0; --level) order.push_back(level);  // deepest first, then upwards
    // Levels 0, 97, ..., 2425 are read again after the upward pass, each 97 levels below the last.
    for (int level = 0; level <= depth; level += 97) order.push_back(level);  // jumps downwards
    std::size_t most = 0;
    for (const int level : order) {
        const SourceRead got = cursor.read(static_cast<std::uint32_t>(level), 1000);
        ASSERT_EQ(got.status, ReadStatus::Text) << level;
        EXPECT_EQ(got.bytes, "def at_" + std::to_string(level) + "():\n    pass\n");
        most = std::max(most, open_descriptors() - before);
    }
    EXPECT_LT(most, 120u);  // a window and every 32nd level, not the 2,500 levels
}

// A chain of 2200 levels gives 2201 files and 2200 folders, since the root gets no folder node.
// The deepest function is found as 4400 bytes of "d/", then "f.py", a colon and its name.
TEST(Structure, DeepTreesAreWalkedWholeWithNames) {
    TempRepo repo;
    build_chain(repo, 2200);
    AnalysisState state;
    testing::run_phases_through(testing::config_for(repo), state, "parsing");
    EXPECT_EQ(state.graph.count(NodeKind::File), 2201u);
    EXPECT_EQ(state.graph.count(NodeKind::Folder), 2200u);
    std::string deepest;
    for (int i = 0; i < 2200; ++i) deepest += "d/";
    EXPECT_TRUE(state.graph.find(deepest + "f.py:at_2200").has_value());
}

TEST(Structure, BackslashesStayInNamesAndDecodedNamesThatCollideKeepTheFirst) {
    TempRepo repo({{"a\\b.py", "def one(): pass\n"},
                   {"a/b.py", "def two(): pass\n"},
                   {"x\xff.py", "def three(): pass\n"},
                   {"x\xfe.py", "def four(): pass\n\ndef five(): pass\n"}});
    AnalysisState state;
    testing::run_phases_through(testing::config_for(repo), state, "parsing");
    std::vector<std::string> paths;
    for (const auto& f : state.graph.files()) paths.emplace_back(f.path);
    std::sort(paths.begin(), paths.end());
    // Both decoded names collide on EF BF BD, leaving three paths. "a/b.py" sorts before "a\\b.py"
    // because '/' is below the backslash.
    EXPECT_EQ(paths, (std::vector<std::string>{"a/b.py", "a\\b.py", "x\xEF\xBF\xBD.py"}));
    EXPECT_TRUE(state.graph.find("a\\b.py:one").has_value());
    EXPECT_TRUE(state.graph.find("a/b.py:two").has_value());
    // The kept entry's size and symbols come from the same file.
    for (const auto& f : state.graph.files()) {
        if (f.path != "x\xEF\xBF\xBD.py") continue;
        const bool three = state.graph.find("x\xEF\xBF\xBD.py:three").has_value();
        const bool four = state.graph.find("x\xEF\xBF\xBD.py:four").has_value();
        EXPECT_NE(three, four);
        EXPECT_EQ(f.size, three ? 18u : 36u);
    }
}

TEST(Structure, BinaryFilesAreListedWithTheirSizeNotParsed) {
    // The first 16 bytes are text, then a NUL, 19 bytes in all. The file is listed with that size
    // and 0 lines, and f is not extracted while ok.ts is parsed.
    TempRepo repo({{"stream.ts", std::string("function f() {}\n\0\x47\x40", 19)}, {"ok.ts", "function g() {}\n"}});
    AnalysisState state;
    testing::run_phases_through(testing::config_for(repo), state, "parsing");
    for (const auto& f : state.graph.files()) {
        if (f.path == "stream.ts") {
            EXPECT_EQ(f.size, 19u);
            EXPECT_EQ(f.lines, 0u);
        }
    }
    EXPECT_FALSE(state.graph.find("stream.ts:f").has_value());
    EXPECT_TRUE(state.graph.find("ok.ts:g").has_value());
}

TEST(CommitHash, GitThatHangsIsKilledAtTheDeadline) {
    TempRepo repo({{"bin/git", "#!/bin/sh\nexec sleep 60\n"}});
    // TempRepo writes the script without execute permission; owner_all adds it so the PATH lookup
    // can run it.
    std::filesystem::permissions(repo.root() / "bin" / "git", std::filesystem::perms::owner_all);
    // PATH holds only the fake bin directory, so the git that commit_hash_of starts is the
    // sleeping script. PATH is restored before the expectations run.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (repo.root() / "bin").c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    const auto hash = commit_hash_of(repo.path(), std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - start;
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(hash, std::nullopt);
    // The script sleeps 60 seconds, so finishing under 10 shows that the 300 ms deadline ended it.
    EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vantrell
