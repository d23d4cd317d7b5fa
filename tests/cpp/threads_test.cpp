// Extraction on several threads: the ordered pool itself, and whole pipelines
// whose documents must not depend on the thread count. These tests also run
// under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "output/json_writer.hpp"
#include "test_support.hpp"
#include "util/ordered_pool.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;

struct Counter {
    int made = 0;
};

TEST(OrderedPool, MergesInItemOrderWhateverTheThreadCount) {
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        std::vector<std::size_t> merged;
        std::atomic<int> workers{0};
        ordered_parallel_for(
            500, threads,
            [&] {
                ++workers;
                return Counter{};
            },
            [](Counter& c, std::size_t i) {
                ++c.made;
                // Uneven work, so that later items often finish first.
                if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                return i * 3;
            },
            [&](std::size_t i, std::size_t value) {
                EXPECT_EQ(value, i * 3);
                merged.push_back(i);
            },
            [] {});
        ASSERT_EQ(merged.size(), 500u) << threads;
        for (std::size_t i = 0; i < merged.size(); ++i) ASSERT_EQ(merged[i], i) << threads;
        EXPECT_LE(workers.load(), static_cast<int>(threads));
    }
}

TEST(OrderedPool, WorkerErrorReachesTheCallerAtItsItem) {
    for (const unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> merged;
        EXPECT_THROW(ordered_parallel_for(
                         100, threads, [] { return 0; },
                         [](int&, std::size_t i) {
                             if (i == 40) throw std::runtime_error("item 40");
                             return i;
                         },
                         [&](std::size_t i, std::size_t) { merged.push_back(i); }, [] {}),
                     std::runtime_error);
        ASSERT_EQ(merged.size(), 40u) << threads;  // everything before the failing item, in order
    }
}

TEST(OrderedPool, IdleCheckCanAbandonTheRunWhileWorkersAreBusy) {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> started{0};
    int idles = 0;
    EXPECT_THROW(ordered_parallel_for(
                     1'000'000, 4, [] { return 0; },
                     [&](int&, std::size_t i) {
                         ++started;
                         // Slow items, so that the merge waits and asks the idle check.
                         while (!stop.load() && i >= 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         return i;
                     },
                     [](std::size_t, std::size_t) {},
                     [&] {
                         if (++idles > 3) {
                             stop = true;
                             throw std::runtime_error("stop");
                         }
                     },
                     std::chrono::milliseconds(5)),
                 std::runtime_error);
    // The window bounds how far the workers ran ahead of the merge (which took
    // the first eight items), even once the stop lets the slow items end.
    EXPECT_LE(started.load(), 8 + ordered_window(4) + 4);
}

// A repository large enough to keep several workers busy, in two languages and
// with the cross-file calls and imports that make the later phases do work.
void fill_repo(TempRepo& repo, int modules) {
    for (int m = 0; m < modules; ++m) {
        const std::string n = std::to_string(m);
        const std::string next = std::to_string((m + 1) % modules);
        repo.write("pkg/mod" + n + ".py",
                   "from .mod" + next + " import run" + next + "\n"
                   "class Service" + n + ":\n"
                   "    def run(self):\n"
                   "        return run" + next + "() + helper" + n + "()\n"
                   "def run" + n + "():\n"
                   "    return Service" + n + "().run()\n"
                   "def helper" + n + "():\n"
                   "    return len([run" + next + "])\n");
        repo.write("web/part" + n + ".ts",
                   "import { part" + next + " } from './part" + next + "';\n"
                   "export class Part" + n + " { render() { return part" + next + "(); } }\n"
                   "export function part" + n + "() { return new Part" + n + "().render(); }\n");
    }
    repo.write("pkg/__init__.py", "");
    repo.write("bad.py", "def f(:\n  x = [\n");
}

std::string document_text(const AnalysisConfig& config, unsigned threads) {
    RunOptions options;
    options.threads = threads;
    auto doc = Pipeline::run(config, {}, std::move(options));
    doc.metadata.analysed_at.clear();
    doc.metadata.analysis_duration_ms = 0;
    doc.metadata.phase_timings.clear();
    return write_json(doc);
}

TEST(ThreadedPipeline, DocumentDoesNotDependOnTheThreadCount) {
    TempRepo repo;
    fill_repo(repo, 120);
    const auto config = testing::config_for(repo);
    const std::string one = document_text(config, 1);
    EXPECT_NE(one.find("\"import-resolved\""), std::string::npos);
    for (const unsigned threads : {2u, 4u, 7u}) EXPECT_EQ(document_text(config, threads), one) << threads;
}

// The extraction cache shared by the workers: cold and warm runs on several
// threads give the document of a run without it.
TEST(ThreadedPipeline, CachedRunsGiveTheUncachedDocument) {
    TempRepo repo;
    fill_repo(repo, 80);
    TempRepo cache;
    auto config = testing::config_for(repo);
    const std::string plain = document_text(config, 1);
    config.cache_dir = cache.path() + "/extractions";
    for (const unsigned threads : {3u, 2u, 1u}) EXPECT_EQ(document_text(config, threads), plain) << threads;
    repo.write("pkg/mod5.py", "def renamed():\n    return run6()\n");
    config.cache_dir.reset();
    const std::string edited = document_text(config, 1);
    config.cache_dir = cache.path() + "/extractions";
    EXPECT_EQ(document_text(config, 3), edited);
}

TEST(ThreadedPipeline, StopRequestEndsTheRunInThePhaseItArrivesIn) {
    TempRepo repo;
    fill_repo(repo, 60);
    const auto config = testing::config_for(repo);
    for (const unsigned threads : {1u, 3u}) {
        for (const std::string_view phase : {"structure", "parsing", "imports", "calls", "communities", "processes"}) {
            std::vector<std::string> started;
            bool stop = false;
            RunOptions options;
            options.threads = threads;
            options.poll_interval = std::chrono::milliseconds(0);
            options.should_stop = [&] { return stop; };
            const ProgressCallback progress = [&](std::string_view key, std::string_view) {
                started.emplace_back(key);
                if (key == phase) stop = true;
            };
            EXPECT_THROW(Pipeline::run(config, progress, std::move(options)), AnalysisStopped) << phase;
            EXPECT_EQ(started.back(), phase) << threads;
        }
    }
}

TEST(ThreadedPipeline, FileProgressCountsEveryParsedFile) {
    TempRepo repo;
    fill_repo(repo, 30);
    repo.write("README.md", "no language\n");
    for (const unsigned threads : {1u, 2u}) {
        std::vector<FileProgress> seen;
        RunOptions options;
        options.threads = threads;
        options.file_progress = [&](const FileProgress& p) { seen.push_back(p); };
        Pipeline::run(testing::config_for(repo), {}, std::move(options));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().files_done, 62u);  // 30 + 30 + __init__.py + bad.py, not the README
        EXPECT_EQ(seen.back().files_total, 62u);
        EXPECT_GT(seen.back().bytes_done, 0u);
        for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].files_done, seen[i].files_done);
    }
}

TEST(SourceParser, AskedParseCanBeStopped) {
    std::string source;
    for (int i = 0; i < 20000; ++i) source += "def f" + std::to_string(i) + "(a):\n    return g(a, [1, 2, {3: 4}])\n";
    SourceParser parser;
    int asked = 0;
    // Asked as the input is read; going on yields the same tree as a plain parse.
    const TreePtr whole = parser.parse(tree_sitter_python(), source, [&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(whole);
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(whole.get())));
    const TreePtr plain = parser.parse(tree_sitter_python(), source);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ts_node_child_count(ts_tree_root_node(whole.get())), ts_node_child_count(ts_tree_root_node(plain.get())));
    // Stopping gives no tree, and the parser is ready for the next file.
    EXPECT_GT(asked, 1);
    EXPECT_FALSE(parser.parse(tree_sitter_python(), source, [] { return false; }));
    EXPECT_TRUE(parser.parse(tree_sitter_python(), "x = 1\n"));
}

// Every node's kind and byte range in pre-order.
std::vector<std::uint32_t> shape_of(const TSTree* tree) {
    std::vector<std::uint32_t> out;
    walk_tree(ts_tree_root_node(tree), [&](TSNode n, std::uint32_t) {
        out.insert(out.end(), {ts_node_symbol(n), ts_node_start_byte(n), ts_node_end_byte(n)});
        return true;
    });
    return out;
}

TEST(SourceParser, AskedParseGivesExactlyThePlainTreeOfBrokenCode) {
    // Macro-laden C keeps error recovery busy with several candidate parses, the
    // case where a parse interrupted and resumed could settle on another tree.
    std::string source;
    for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        source += "#define M" + n + " a, b | c\nenum e" + n + " { A" + n + " = O (x, y), B" + n + " = M" + n +
                  " };\nstatic T" + n + " f" + n + "(a) b c { return (T)x * y; }\nOPS (O (C_" + n +
                  ", SB), \"op\", 0x8, B30 | IMM, 0),\n";
    }
    SourceParser parser;
    int asked = 0;
    const TreePtr asked_tree = parser.parse(tree_sitter_c(), source, [&] {
        ++asked;
        return true;
    });
    const TreePtr plain = parser.parse(tree_sitter_c(), source);
    ASSERT_TRUE(asked_tree);
    ASSERT_TRUE(plain);
    EXPECT_GT(asked, 10);
    EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(plain.get())));
    EXPECT_EQ(shape_of(asked_tree.get()), shape_of(plain.get()));
}

TEST(SourceParser, AnExceptionFromTheQuestionEndsTheParse) {
    SourceParser parser;
    const std::string source(200000, ';');
    EXPECT_THROW(parser.parse(tree_sitter_c(), source, []() -> bool { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_TRUE(parser.parse(tree_sitter_c(), "int x;\n"));
}

// A few hundred bytes on which the Rust grammar's error recovery runs for
// minutes (found by fuzzing).
std::string exponential_rust() {
    return std::string("  const std::stringist ch/\n'use strict';\n{\n    // I\xee" "it filters.\n    ") + testing::repeated("\n", 114) +
           "let filters = JSON.parse(sessionStorage.getItem('django.admin.filtersState " + testing::repeated("\n", 51) +
           " }\n\n    Object.entries(filters).forEach(([key, val        {\n ;\n\n state :string nwhen c";
}

TEST(SourceParser, AParsePastItsBudgetGivesNoTreeAndTheParserGoesOn) {
    const std::string source = exponential_rust();
    ASSERT_EQ(source.size(), 394u);
    SourceParser parser(200'000);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(parser.parse(tree_sitter_rust(), source));
    EXPECT_FALSE(parser.parse(tree_sitter_rust(), source, [] { return true; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(parser.parse(tree_sitter_rust(), "fn ok() {}\n"));
    // Real files are far inside the default budget: ten seconds and more.
    EXPECT_GE(SourceParser::default_budget_micros(0), 10'000'000u);
    EXPECT_GE(SourceParser::default_budget_micros(100'000'000), 1'000'000'000u);
}

}  // namespace
}  // namespace vantrell
