/*
 * Picks the extraction thread count: VANTRELL_THREADS when set and non-empty, otherwise the
 * processors the affinity mask allows.
 */
#include "environment.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

namespace vantrell::python {

bool thread_count(unsigned& out) {
    const char* env = std::getenv("VANTRELL_THREADS");
    if (env == nullptr || *env == '\0') {
        cpu_set_t set;
        CPU_ZERO(&set);
        // The affinity mask can allow fewer cores than the machine has; if the call fails,
        // hardware_concurrency is used instead, and max keeps the count at least 1 when that
        // reports 0.
        const int available = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        out = available > 0 ? static_cast<unsigned>(available) : std::max(1u, std::thread::hardware_concurrency());
        return true;
    }
    const std::string_view text(env);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "8x", since from_chars stops at 'x';
    // out-of-range values set ec, and "0" parses but fails value < 1.
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxThreads) {
        PyErr_Format(PyExc_ValueError, "VANTRELL_THREADS must be a whole number from 1 to %u, not '%s'", kMaxThreads,
                     env);
        return false;
    }
    out = value;
    return true;
}

}  // namespace vantrell::python
