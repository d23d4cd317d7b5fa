#pragma once
// Glob patterns for skipping files and folders: `*` (any run of characters),
// `?` (one character), `[abc]`, `[a-z]` and `[!a]` or `[^a]` (one character of,
// or not of, a set). Matched by bytes, whole text against whole pattern. In a
// path pattern `*`, `?` and sets never match a "/", and `**` matches any run of
// characters, "/" included, so that "vendor/**" takes everything below vendor.

#include <string_view>

namespace vantrell {

// Whether `text` holds a glob metacharacter (so is a pattern, not a name).
bool is_glob_pattern(std::string_view text);

// Whether `pattern` matches the whole of `text`. Time is bounded by the product
// of the two lengths, memory by the text's; nothing recurses.
bool glob_match(std::string_view pattern, std::string_view text, bool path_mode);

}  // namespace vantrell
