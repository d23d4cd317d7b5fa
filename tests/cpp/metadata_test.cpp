/*
 * Tests the run-metadata helpers: rounding of durations, RFC 3339 timestamps, the repository name
 * and canonical path, the commit hash read through git, and gather_metadata, which combines them
 * with the phase timings. The git test builds a real repository in a temporary directory and skips
 * itself when git cannot run.
 */
#include "output/metadata.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace vantrell {
namespace {

using namespace std::chrono;

TEST(RoundHalfAway, TenthsOfAMillisecond) {
    struct Case {
        double in, out;
    };
    // round_half_away(x, n) rounds to n decimals with halves going away from zero: 2.25 gives 2.3
    // and -2.25 gives -2.3, and with four digits 0.12345 gives 0.1235.
    const Case cases[] = {{12.36, 12.4}, {12.34, 12.3}, {2.25, 2.3}, {0.05, 0.1}, {0.0, 0.0}, {7.0, 7.0}};
    for (const auto& c : cases) EXPECT_EQ(round_half_away(c.in, 1), c.out) << c.in;
    EXPECT_EQ(round_half_away(-2.25, 1), -2.3);
    EXPECT_EQ(round_half_away(0.12345, 4), 0.1235);
}

// The fraction uses the fewest of 0, 3, 6 or 9 digits that hold the sub-second part: 120 ms gives
// three, 120500 µs gives six, and a single nanosecond needs nine. Each expected value ends in
// +00:00.
TEST(Rfc3339, FractionHasZeroThreeSixOrNineDigits) {
    const auto base = sys_seconds{seconds{1700000000}};  // 2023-11-14T22:13:20Z
    struct Case {
        nanoseconds sub;
        const char* expected;
    };
    const Case cases[] = {
        {nanoseconds{0}, "2023-11-14T22:13:20+00:00"},
        {milliseconds{120}, "2023-11-14T22:13:20.120+00:00"},
        {microseconds{120500}, "2023-11-14T22:13:20.120500+00:00"},
        {nanoseconds{120500001}, "2023-11-14T22:13:20.120500001+00:00"},
        {nanoseconds{1}, "2023-11-14T22:13:20.000000001+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(time_point_cast<system_clock::duration>(base + c.sub)), c.expected);
    }
    EXPECT_EQ(format_rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

TEST(RepoName, LastComponent) {
    struct Case {
        const char* path;
        const char* name;
    };
    // A trailing slash is ignored, so "a/b/" names "b"; the root and the empty path both give an
    // empty name.
    const Case cases[] = {{"/a/b/repo", "repo"}, {"/", ""}, {"repo", "repo"}, {"a/b/", "b"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(repo_name_of(c.path), c.name) << c.path;
}

// Existing directories are resolved through std::filesystem::canonical, which collapses
// "/./sub/.."; a path that does not exist comes back unchanged instead of failing.
TEST(CanonicalPath, ResolvesRelativePathsAndKeepsMissingOnesUnchanged) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(canonical_repo_path("."), cwd);
    EXPECT_EQ(canonical_repo_path("/no/such/dir/x"), "/no/such/dir/x");
    testing::TempRepo repo;
    repo.mkdir("sub");
    EXPECT_EQ(canonical_repo_path(repo.path() + "/./sub/.."), std::filesystem::canonical(repo.root()).string());
}

TEST(CommitHash, NullOutsideAWorkTreeOrForAMissingDirectory) {
    testing::TempRepo repo({{"a.txt", "x"}});
    EXPECT_FALSE(commit_hash_of(repo.path()).has_value());
    EXPECT_FALSE(commit_hash_of("/no/such/dir").has_value());
}

TEST(CommitHash, TwelveHexCharactersOfHeadInsideAWorkTree) {
    testing::TempRepo repo({{"a.txt", "x"}});
    std::string setup = "cd '";
    setup += repo.path();
    setup += "' && git init -q . && git -c user.name=t -c user.email=t@e add a.txt"
             " && git -c user.name=t -c user.email=t@e commit -q -m init >/dev/null 2>&1";
    // The shell command builds a one-commit repository; any non-zero status skips the test rather
    // than failing it.
    if (std::system(setup.c_str()) != 0) GTEST_SKIP() << "git unavailable";
    const auto hash = commit_hash_of(repo.path());
    ASSERT_TRUE(hash.has_value());
    ASSERT_EQ(hash->size(), 12u);
    for (const char c : *hash) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *hash;
}

// The timings are given out of byte order and come back sorted, calls first and structure last;
// 12.36 rounds to 12.4. Index 10 of analysed_at is the 'T' that separates the date from the time.
TEST(GatherMetadata, PhaseTimingsInByteOrderAndDurationRounded) {
    AnalysisConfig config;
    config.repo_path = "/no/such/place/proj";
    const RunMetadata m = gather_metadata(config, {{"structure", 1.0}, {"parsing", 2.0}, {"calls", 3.0}}, 12.36);
    EXPECT_EQ(m.repo_path, "/no/such/place/proj");
    EXPECT_EQ(m.repo_name, "proj");
    EXPECT_EQ(m.vantrell_version, VANTRELL_ENGINE_VERSION);
    EXPECT_FALSE(m.commit_hash.has_value());
    EXPECT_EQ(m.analysis_duration_ms, 12.4);
    ASSERT_EQ(m.phase_timings.size(), 3u);
    EXPECT_EQ(m.phase_timings[0].first, "calls");
    EXPECT_EQ(m.phase_timings[2].first, "structure");
    EXPECT_TRUE(m.analysed_at.ends_with("+00:00"));
    EXPECT_EQ(m.analysed_at[10], 'T');
}

}  // namespace
}  // namespace vantrell
