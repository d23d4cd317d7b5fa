#pragma once
// Hash containers keyed by text that accept std::string_view lookups without
// building a temporary std::string on every probe.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include "xxhash.h"

namespace vantrell {

// The hash of every text table: names, ids and paths are mostly short, where
// XXH3 costs a few instructions against the byte loop of std::hash.
inline std::size_t text_hash(std::string_view s) noexcept { return XXH3_64bits(s.data(), s.size()); }

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return text_hash(s); }
    std::size_t operator()(const std::string& s) const noexcept { return text_hash(s); }
    std::size_t operator()(const char* s) const noexcept { return text_hash(s); }
};

template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
// Keyed by views of texts that outlive the container (a graph's text pool).
template <class V>
using ViewMap = std::unordered_map<std::string_view, V, StringHash, std::equal_to<>>;
using ViewSet = std::unordered_set<std::string_view, StringHash, std::equal_to<>>;

inline bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
inline bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Replaces every occurrence of `from` (a single character) by `to`.
std::string replace_char(std::string_view s, char from, char to);
// The parts from last to first, `separator` between them: a path collected
// while walking from its end ("c", "b", "a" gives "a.b.c").
std::string join_reversed(std::span<const std::string_view> parts, char separator);
// Leading and trailing ASCII white space removed (space, \t, \n, \v, \f, \r).
std::string_view trim(std::string_view s);
// ASCII case-insensitive equality: same length, A-Z folded, every other byte exact.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace vantrell

#if defined(__GLIBCXX__)
// libstdc++ keeps no hash codes in the nodes of a table whose hash it deems fast,
// and then hashes a neighbouring key again at every step of a bucket scan and
// every key again on each rehash. Text keys here are often long (symbol ids
// run to 60-100 bytes), so the codes are worth their eight bytes per node.
template <>
struct std::__is_fast_hash<vantrell::StringHash> : std::false_type {};
#endif
