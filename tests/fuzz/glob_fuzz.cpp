// Glob patterns on arbitrary bytes: the matcher agrees with a plain recursive
// reading of the same rules (memoised, fine for the short inputs fuzzed), and
// a pattern without metacharacters matches only itself.
//
// Input: the pattern, a NUL, the text; the first byte's low bit picks path mode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "util/glob.hpp"

using namespace vantrell;

namespace {

// Reads the glob rules directly as a recursion over a position in the pattern and a position in
// the text, computing each pair once.
class Reference {
public:
    // The table has one cell per pair of positions, (pattern length + 1) * (text length + 1), all
    // -1 for not computed yet; a 10-byte pattern and a 20-byte text give 11 * 21 = 231 cells.
    Reference(std::string_view pattern, std::string_view text, bool path)
        : p_(pattern), t_(text), path_(path), memo_((p_.size() + 1) * (t_.size() + 1), -1) {}

    // Whether the pattern from i matches the text from j; the cell sits at row i, column j, and
    // stores 1 or 0 once computed.
    bool match(std::size_t i, std::size_t j) {
        signed char& m = memo_[i * (t_.size() + 1) + j];
        if (m < 0) m = compute(i, j) ? 1 : 0;
        return m == 1;
    }

private:
    bool compute(std::size_t i, std::size_t j) {
        // The end of the pattern matches only the end of the text.
        if (i == p_.size()) return j == t_.size();
        if (p_[i] == '*') {
            // In path mode "**" is one token that may cross '/', while a single '*' may not;
            // outside path mode every '*' is single and crosses anything.
            const bool spans = path_ && i + 1 < p_.size() && p_[i + 1] == '*';
            const std::size_t next = i + (spans ? 2 : 1);
            if (spans && next < p_.size() && p_[next] == '/' && match(next + 1, j)) return true;
            // Tries each length for the star, shortest first; it stops at the end of the text, or
            // in path mode before a single star would take a '/'.
            for (std::size_t k = j;; ++k) {
                if (match(next, k)) return true;
                if (k == t_.size()) return false;
                if (path_ && !spans && t_[k] == '/') return false;
            }
        }
        // Every token left takes exactly one byte, so an empty rest of text fails.
        if (j == t_.size()) return false;
        const auto c = static_cast<unsigned char>(t_[j]);
        // A class may start with '!' or '^' to negate it, and a ']' right after the start is a
        // member; when no closing ']' follows, the '[' falls through and is compared as a plain
        // byte.
        if (p_[i] == '[') {
            std::size_t k = i + 1;
            bool negated = false;
            if (k < p_.size() && (p_[k] == '!' || p_[k] == '^')) {
                negated = true;
                ++k;
            }
            const std::size_t first = k;
            while (k < p_.size() && (p_[k] != ']' || k == first)) ++k;
            if (k < p_.size()) {
                bool found = false;
                for (std::size_t m = first; m < k;) {
                    const auto low = static_cast<unsigned char>(p_[m]);
                    // "a-z" is a range only when a byte follows the '-' inside the class, so a '-'
                    // in last place is a plain member.
                    if (m + 2 < k && p_[m + 1] == '-') {
                        found = found || (low <= c && c <= static_cast<unsigned char>(p_[m + 2]));
                        m += 3;
                    } else {
                        found = found || low == c;
                        ++m;
                    }
                }
                // found != negated flips the result for a negated class; in path mode no class
                // matches '/'.
                return found != negated && !(path_ && c == '/') && match(k + 1, j + 1);
            }
        }
        // '?' takes any one byte, except '/' in path mode.
        if (p_[i] == '?') return !(path_ && c == '/') && match(i + 1, j + 1);
        return static_cast<unsigned char>(p_[i]) == c && match(i + 1, j + 1);
    }

    std::string_view p_, t_;
    bool path_;
    std::vector<signed char> memo_;
};

}  // namespace

// The first byte's low bit picks path mode; the rest is split at its first NUL, and without a NUL
// all of it is the pattern and the text is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool path = (data[0] & 1) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = input.find('\0');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const bool matched = glob_match(pattern, text, path);
    Reference reference(pattern, text, path);
    fuzz::check(matched == reference.match(0, 0), "the matcher agrees with the plain reading",
                std::string(pattern) + " ~ " + std::string(text));
    // For a pattern with no metacharacters, the matcher must act as plain equality, in both modes.
    if (!is_glob_pattern(pattern)) {
        fuzz::check(glob_match(pattern, pattern, path), "a name matches itself", std::string(pattern));
        fuzz::check(matched == (pattern == text), "a name matches only itself", std::string(pattern));
    }
    return 0;
}
