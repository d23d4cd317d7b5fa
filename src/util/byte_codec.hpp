#pragma once
// The pieces the engine's byte formats share: whole numbers in seven-bit groups
// (shortest form only, so that what decodes encodes back to the same bytes),
// and a checksum of the payload in front, so that damaged bytes decode to
// nothing rather than to other values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "util/strings.hpp"  // XXH3

namespace vantrell {

// A word of a key's material: eight bytes as the machine holds them (keys are
// never read back, only compared, and only by the build that made them).
inline void append_word(std::string& out, std::uint64_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
// A text of a key's material: its length, then its bytes.
inline void append_text(std::string& out, std::string_view text) {
    append_word(out, text.size());
    out.append(text);
}

inline void append_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// The number at `pos` (moved past it); absent at the end of `in`, for a form
// that is not the shortest (a trailing zero group) or a value past 64 bits.
inline std::optional<std::uint64_t> read_varint(std::string_view in, std::size_t& pos) {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(in[pos++]);
        if ((shift > 0 && byte == 0) || (shift == 63 && byte > 1)) return std::nullopt;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

inline constexpr std::size_t kChecksumBytes = 8;

// `out` holds kChecksumBytes of room, then the payload: fills in its checksum.
inline void seal_checksum(std::string& out) {
    const std::uint64_t sum = XXH3_64bits(out.data() + kChecksumBytes, out.size() - kChecksumBytes);
    std::memcpy(out.data(), &sum, kChecksumBytes);
}

// The payload behind a right checksum; absent for bytes too short or damaged.
inline std::optional<std::string_view> checked_payload(std::string_view bytes) {
    if (bytes.size() < kChecksumBytes) return std::nullopt;
    std::uint64_t sum = 0;
    std::memcpy(&sum, bytes.data(), kChecksumBytes);
    const std::string_view payload = bytes.substr(kChecksumBytes);
    if (XXH3_64bits(payload.data(), payload.size()) != sum) return std::nullopt;
    return payload;
}

}  // namespace vantrell
