// The extraction cache's decoder on arbitrary payloads. The checksum would turn
// nearly every input away at once, so the target puts a right one in front:
// what decodes must encode back to the same bytes, and nothing may crash or
// allocate beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cache/extraction_codec.hpp"
#include "fuzz_support.hpp"
#include "util/byte_codec.hpp"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    std::string bytes(kChecksumBytes, '\0');
    bytes.append(payload);
    seal_checksum(bytes);
    const std::string path = "dir/file.py";
    const auto decoded = decode_extraction(bytes, path);
    if (!decoded) return 0;
    for (const auto& symbol : decoded->records.symbols) fuzz::check(symbol.file.data() == path.data(), "file view");
    fuzz::check(encode_extraction(*decoded) == bytes, "decoded records encode to the same bytes");
    return 0;
}
