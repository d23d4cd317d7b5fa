#include "util/glob.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantrell {
namespace {

// Where the set opening at pattern[at] ('[') ends (past its ']'), or npos when
// it never closes, in which case the '[' stands for itself. A ']' right after
// the opening (or its negation) is a member, not the end.
std::size_t set_end(std::string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
    const std::size_t first = i;
    while (i < pattern.size() && (pattern[i] != ']' || i == first)) ++i;
    return i < pattern.size() ? i + 1 : std::string_view::npos;
}

// Whether `c` is in the set pattern[at, end).
bool in_set(std::string_view pattern, std::size_t at, std::size_t end, unsigned char c) {
    std::size_t i = at + 1;
    const bool negated = pattern[i] == '!' || pattern[i] == '^';
    if (negated) ++i;
    const std::size_t last = end - 1;  // the closing ']'
    bool found = false;
    while (i < last) {
        const auto low = static_cast<unsigned char>(pattern[i]);
        if (i + 2 < last && pattern[i + 1] == '-') {
            const auto high = static_cast<unsigned char>(pattern[i + 2]);
            found = found || (low <= c && c <= high);
            i += 3;
        } else {
            found = found || low == c;
            ++i;
        }
    }
    return found != negated;
}

}  // namespace

bool is_glob_pattern(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool glob_match(std::string_view pattern, std::string_view text, bool path_mode) {
    // reach[j]: the pattern read so far can match text[0, j). One pass over the
    // text per pattern element: a dynamic programme, with no backtracking.
    const std::size_t n = text.size();
    std::vector<char> reach(n + 1, 0), next(n + 1, 0);
    reach[0] = 1;
    std::size_t p = 0;
    while (p < pattern.size()) {
        std::fill(next.begin(), next.end(), 0);
        if (pattern[p] == '*') {
            const bool spans = path_mode && p + 1 < pattern.size() && pattern[p + 1] == '*';
            p += spans ? 2 : 1;
            const bool crosses = spans || !path_mode;
            // A run of stars: each reached position reaches every later one the
            // star may span.
            bool carried = false;
            for (std::size_t j = 0; j <= n; ++j) {
                if (reach[j]) carried = true;
                if (carried) next[j] = 1;
                if (j < n && !crosses && text[j] == '/') carried = false;
            }
            // "**/" may also stand for no folder at all: "a/**/b" takes "a/b".
            if (spans && p < pattern.size() && pattern[p] == '/') {
                ++p;
                std::vector<char> after(reach);  // the empty run, its "/" skipped too
                for (std::size_t j = 0; j < n; ++j) {
                    if (next[j] && text[j] == '/') after[j + 1] = 1;
                }
                reach.swap(after);
                continue;
            }
            reach.swap(next);
            continue;
        }
        std::size_t width = 1;
        std::size_t end = std::string_view::npos;
        if (pattern[p] == '[') end = set_end(pattern, p);
        for (std::size_t j = 0; j < n; ++j) {
            if (!reach[j]) continue;
            const auto c = static_cast<unsigned char>(text[j]);
            bool matches;
            if (end != std::string_view::npos) {
                matches = in_set(pattern, p, end, c) && !(path_mode && c == '/');
            } else if (pattern[p] == '?') {
                matches = !(path_mode && c == '/');
            } else {
                matches = c == static_cast<unsigned char>(pattern[p]);
            }
            if (matches) next[j + 1] = 1;
        }
        if (end != std::string_view::npos) width = end - p;
        p += width;
        reach.swap(next);
    }
    return reach[n] != 0;
}

}  // namespace vantrell
