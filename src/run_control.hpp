#pragma once
// How the caller steers one analysis from outside its phases: how many threads
// extract files, whether to stop early, and a running count of the files parsed.
// Stop tests and file progress are called on the thread that runs the pipeline,
// never on a worker, so a caller may use them to reach its interpreter.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

namespace vantrell {

struct FileProgress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
};

struct RunOptions {
    unsigned threads = 1;                                   // 1: no extra threads
    std::function<bool()> should_stop;                      // true ends the run
    std::function<void(const FileProgress&)> file_progress;  // at most about ten calls a second
    // How often checkpoints ask `should_stop`: often enough for Ctrl-C to feel
    // immediate, rarely enough to cost nothing.
    std::chrono::milliseconds poll_interval{50};
};

// Thrown by a checkpoint once the caller asked to stop; the pipeline lets it
// through to the caller, and every phase leaves nothing behind when it unwinds.
class AnalysisStopped : public std::exception {
public:
    const char* what() const noexcept override { return "analysis stopped"; }
};

// Called from inside a long loop of a phase; it may throw (AnalysisStopped) to
// abandon the work.
using Checkpoint = std::function<void()>;

class RunControl {
public:
    explicit RunControl(RunOptions options = {});
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;
    // A state is moved only before its run starts (tests build states by value).
    RunControl(RunControl&& other) noexcept
        : threads_(other.threads_),
          should_stop_(std::move(other.should_stop_)),
          file_progress_(std::move(other.file_progress_)),
          poll_interval_(other.poll_interval_),
          stopping_(other.stopping()) {}

    unsigned threads() const { return threads_; }

    // Pipeline thread only: asks the caller whether to stop (at most every few
    // tens of milliseconds, so it may sit in any loop, unless `now`) and throws
    // AnalysisStopped when it says so.
    void checkpoint(bool now = false);
    // Any thread: whether a stop was requested.
    bool stopping() const noexcept { return stopping_.load(std::memory_order_relaxed); }
    void request_stop() noexcept { stopping_.store(true, std::memory_order_relaxed); }

    // Pipeline thread only: passes the count on, at most about ten times a
    // second (less often when the callable is slow), and always for the last
    // file unless a stop was requested; then asks whether to stop, and throws
    // AnalysisStopped when it should.
    void report_files(const FileProgress& progress);

private:
    using Clock = std::chrono::steady_clock;
    unsigned threads_;
    std::function<bool()> should_stop_;
    std::function<void(const FileProgress&)> file_progress_;
    Clock::duration poll_interval_;
    Clock::time_point next_poll_{};
    Clock::time_point next_report_{};
    std::atomic<bool> stopping_{false};
};

}  // namespace vantrell
