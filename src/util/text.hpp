#pragma once
// UTF-8 checks and lossy decoding shared by every phase that turns bytes into text.

#include <string>
#include <string_view>

namespace vantrell {

bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vantrell
