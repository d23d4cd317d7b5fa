// The extraction cache's decoder on arbitrary payloads. The checksum would turn
// nearly every input away at once, so the target puts a right one in front:
// what decodes must encode back to the same bytes, and nothing may crash or
// allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#define XXH_INLINE_ALL
#include "xxhash.h"

#include "cache/extraction_codec.hpp"
#include "fuzz_support.hpp"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    std::string bytes(8, '\0');
    const std::uint64_t sum = XXH3_64bits(payload.data(), payload.size());
    std::memcpy(bytes.data(), &sum, 8);
    bytes.append(payload);
    const std::string path = "dir/file.py";
    const auto decoded = decode_extraction(bytes, path);
    if (!decoded) return 0;
    for (const auto& symbol : decoded->records.symbols) fuzz::check(symbol.file.data() == path.data(), "file view");
    fuzz::check(encode_extraction(*decoded) == bytes, "decoded records encode to the same bytes");
    return 0;
}
