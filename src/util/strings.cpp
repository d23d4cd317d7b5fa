/*
 * Small byte-wise text helpers that build a new string or return a view into the input, without
 * locale or UTF-8 handling.
 */
#include "util/strings.hpp"

namespace vantrell {

std::string replace_char(std::string_view s, char from, char to) {
    std::string out(s);
    for (char& c : out) {
        if (c == from) c = to;
    }
    return out;
}

std::string join_reversed(std::span<const std::string_view> parts, char separator) {
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        // The separator goes before every part except the first one emitted, so one part gives no
        // separator and an empty span gives an empty string.
        if (it != parts.rbegin()) out.push_back(separator);
        out.append(*it);
    }
    return out;
}

std::string_view trim(std::string_view s) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // In ASCII, adding 32 maps 'A'..'Z' onto 'a'..'z'. Bytes from 0x80 up pass through unchanged,
    // so non-ASCII letters must match exactly.
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace vantrell
