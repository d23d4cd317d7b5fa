#include "run_control.hpp"

#include <algorithm>

namespace vantrell {

namespace {
constexpr auto kReportInterval = std::chrono::milliseconds(100);
// A callable slower than a tenth of the interval waits this many times its own
// duration before the next call, so that file progress never takes more than
// about a tenth of the pipeline thread, whose merging the workers wait for.
constexpr int kReportSlowdown = 9;
}  // namespace

RunControl::RunControl(RunOptions options)
    : threads_(std::max(1u, options.threads)),
      should_stop_(std::move(options.should_stop)),
      file_progress_(std::move(options.file_progress)),
      poll_interval_(options.poll_interval) {}

void RunControl::checkpoint(bool now) {
    if (stopping()) throw AnalysisStopped();
    if (!should_stop_) return;
    const auto time = Clock::now();
    if (!now && time < next_poll_) return;
    next_poll_ = time + poll_interval_;
    if (should_stop_()) {
        request_stop();
        throw AnalysisStopped();
    }
}

void RunControl::report_files(const FileProgress& progress) {
    if (!file_progress_ || stopping()) return;
    const bool last = progress.files_done >= progress.files_total;
    const auto start = Clock::now();
    if (!last && start < next_report_) return;
    file_progress_(progress);
    // Timed from the return: a slow callable is not called again at once.
    const auto end = Clock::now();
    next_report_ = end + std::max<Clock::duration>(kReportInterval, (end - start) * kReportSlowdown);
    // A stop asked for during the call (Ctrl-C landing in it) ends the run now,
    // not after the files still waiting to be merged.
    checkpoint(true);
}

}  // namespace vantrell
