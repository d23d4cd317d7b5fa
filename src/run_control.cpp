#include "run_control.hpp"

#include <algorithm>

namespace vantrell {

namespace {
constexpr auto kReportInterval = std::chrono::milliseconds(100);
}  // namespace

RunControl::RunControl(RunOptions options)
    : threads_(std::max(1u, options.threads)),
      should_stop_(std::move(options.should_stop)),
      file_progress_(std::move(options.file_progress)),
      poll_interval_(options.poll_interval) {}

void RunControl::checkpoint() {
    if (stopping()) throw AnalysisStopped();
    if (!should_stop_) return;
    const auto now = Clock::now();
    if (now < next_poll_) return;
    next_poll_ = now + poll_interval_;
    if (should_stop_()) {
        request_stop();
        throw AnalysisStopped();
    }
}

void RunControl::report_files(const FileProgress& progress) {
    if (!file_progress_) return;
    const bool last = progress.files_done >= progress.files_total;
    const auto now = Clock::now();
    if (!last && now < next_report_) return;
    next_report_ = now + kReportInterval;
    file_progress_(progress);
}

}  // namespace vantrell
