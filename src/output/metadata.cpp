/*
 * Builds the run metadata: the canonical repository path and its name, then a UTC time stamp, the
 * engine version, an abbreviated git commit and phase timings sorted by name. commit_hash_of
 * spawns git rev-parse HEAD with its stdout on a pipe. It reads with poll until end of file or the
 * deadline, then reaps the child and kills it if the deadline passes. begin_metadata fills a
 * RunMetadata that finish_metadata later completes, so callers run the two in that order.
 * gather_metadata runs both back to back.
 */
#include "output/metadata.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "util/fs.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

// The spawned git inherits this process's environment through this pointer.
extern char** environ;

namespace vantrell {

std::string canonical_repo_path(std::string_view repo_path) {
    const std::string configured(repo_path);
    // With a null buffer, realpath allocates the result with malloc, so the unique_ptr releases it
    // with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(configured.c_str(), nullptr), &std::free);
    // When resolution fails, for example on a missing directory, the configured text is kept as
    // given.
    if (!resolved) return lossy_utf8(configured);
    return lossy_utf8(resolved.get());
}

std::string repo_name_of(std::string_view path) { return lossy_utf8(last_component(path)); }

// The fraction uses the shortest exact form. 250,000,000 ns gives ".250", 1,500,000 ns gives
// ".001500", and zero nanoseconds gives no fraction at all.
std::string format_rfc3339(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(t.time_since_epoch());
    const auto whole = floor<seconds>(since_epoch);
    // floor keeps the remainder non-negative even for times before the epoch.
    const long long nanos = (since_epoch - whole).count();  // 0 .. 999'999'999
    const std::time_t secs = static_cast<std::time_t>(whole.count());
    std::tm utc{};
    if (::gmtime_r(&secs, &utc) == nullptr) utc = std::tm{};

    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns a negative value on error, and that case yields an empty prefix.
    std::string out(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (nanos != 0) {
        if (nanos % 1'000'000 == 0) {
            n = std::snprintf(buf, sizeof buf, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            n = std::snprintf(buf, sizeof buf, ".%06lld", nanos / 1'000);
        } else {
            n = std::snprintf(buf, sizeof buf, ".%09lld", nanos);
        }
        out.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    out += "+00:00";
    return out;
}

namespace {

// Owns the spawn attribute objects for the duration of one spawn.
struct SpawnActions {
    // ok records whether init succeeded, so the destructor only destroys an initialized object.
    // Copies are deleted so that destruction happens exactly once.
    posix_spawn_file_actions_t actions;
    bool ok;
    SpawnActions() : ok(posix_spawn_file_actions_init(&actions) == 0) {}
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// Closes its descriptor on scope exit. reset lets a step close a descriptor early and keeps the
// destructor from closing it again.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Keeps the first `count` code points of a valid UTF-8 text.
std::string first_code_points(std::string_view text, std::size_t count) {
    // Each outer step moves past one lead byte and its continuation bytes (10xxxxxx), counting one
    // code point. The two bytes of "é" therefore count as one.
    std::size_t i = 0;
    while (i < text.size() && count > 0) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --count;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

std::optional<std::string> commit_hash_of(std::string_view repo_path, std::chrono::milliseconds timeout) {
    const std::string cwd(repo_path);
    Fd read_end, write_end;
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        read_end.fd = fds[0];
        write_end.fd = fds[1];
    }

    pid_t pid = -1;
    {
        SpawnActions sa;
        // If the file actions cannot be initialized, nothing is spawned.
        if (!sa.ok) return std::nullopt;
        // The pipe ends carry close-on-exec, so only the dup2'd copy survives in git.
        if (posix_spawn_file_actions_addopen(&sa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
            posix_spawn_file_actions_adddup2(&sa.actions, write_end.fd, STDOUT_FILENO) != 0 ||
            posix_spawn_file_actions_addopen(&sa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
            posix_spawn_file_actions_addchdir_np(&sa.actions, cwd.c_str()) != 0) {
            // If any redirection or the chdir cannot be registered, the function gives up before
            // spawning.
            return std::nullopt;
        }
        // argv takes mutable char pointers, so the literals are copied into arrays.
        char arg0[] = "git";
        char arg1[] = "rev-parse";
        char arg2[] = "HEAD";
        char* argv[] = {arg0, arg1, arg2, nullptr};
        // posix_spawnp looks "git" up on PATH. A nonzero return leaves no child to reap.
        if (posix_spawnp(&pid, "git", &sa.actions, nullptr, argv, environ) != 0) return std::nullopt;
    }
    // The parent must drop its write end. Otherwise the pipe never reaches end of file and the
    // read loop only ends at the deadline.
    write_end.reset();

    // git may block for ever (a FIFO as .git/HEAD, a hung file system): past
    // the deadline it is killed and the commit is unknown.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Clamps the time left to poll's int range. Once the deadline has passed it yields 0, so poll
    // returns at once.
    const auto remaining_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
    };
    std::string output;
    bool timed_out = false;
    char buf[4096];
    for (;;) {
        pollfd p{read_end.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms());
        // After a signal, poll is retried with the remaining time recomputed.
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timed_out = true;
            break;
        }
        // Other poll errors stop reading, and the wait loop below still reaps the child.
        if (ready < 0) break;
        const ssize_t got = ::read(read_end.fd, buf, sizeof buf);
        if (got > 0) {
            output.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    // After this, any further writes by git fail instead of blocking.
    read_end.reset();

    int status = 0;
    pid_t waited;
    // On timeout, git is killed first so that the blocking waitpid below returns.
    if (timed_out) ::kill(pid, SIGKILL);
    for (;;) {
        // Until a timeout, waitpid runs with WNOHANG so the loop can still enforce the deadline.
        waited = ::waitpid(pid, &status, timed_out ? 0 : WNOHANG);
        if (waited < 0 && errno == EINTR) continue;
        // A reaped child, or a waitpid error other than EINTR, ends the loop.
        if (waited != 0) break;
        // Output closed but still running: wait for it until the deadline. Its
        // output closes as it exits, moments before it can be reaped, so the
        // steps are short: a 10 ms step was most of a small analysis.
        if (remaining_ms() == 0) {
            // Setting timed_out also switches the next waitpid to blocking, which reaps the killed
            // child.
            timed_out = true;
            ::kill(pid, SIGKILL);
        } else {
            ::poll(nullptr, 0, 1);
        }
    }
    // A killed git gives no hash, even if it had already written output.
    if (timed_out) return std::nullopt;
    // A failed chdir or exec in the child shows up as exit status 127.
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;

    // A 40-character hash followed by a newline trims to 40 characters, of which the first 12 are
    // kept.
    const std::string text = lossy_utf8(output);
    return first_code_points(trim(text), 12);
}

// The name comes from the canonical path, so a configured "." yields the real directory's name.
RunMetadata begin_metadata(const AnalysisConfig& config) {
    RunMetadata metadata;
    metadata.repo_path = canonical_repo_path(config.repo_path);
    metadata.repo_name = repo_name_of(metadata.repo_path);
    return metadata;
}

// git runs in the configured path rather than the canonical one. The stable sort orders timings by
// name and keeps equal names in their recorded order.
void finish_metadata(RunMetadata& metadata, const AnalysisConfig& config, const PhaseTimings& timings,
                     double total_ms) {
    metadata.analysed_at = format_rfc3339(std::chrono::system_clock::now());
    metadata.vantrell_version = kEngineVersion;
    metadata.commit_hash = commit_hash_of(config.repo_path);
    metadata.analysis_duration_ms = round_half_away(total_ms, 1);
    metadata.phase_timings = timings;
    std::stable_sort(metadata.phase_timings.begin(), metadata.phase_timings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// This suits callers that need nothing done between the two steps.
RunMetadata gather_metadata(const AnalysisConfig& config, const PhaseTimings& timings, double total_ms) {
    RunMetadata metadata = begin_metadata(config);
    finish_metadata(metadata, config, timings, total_ms);
    return metadata;
}

}  // namespace vantrell
