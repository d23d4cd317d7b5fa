// The kept document's decoder on arbitrary payloads. The checksum would turn
// nearly every input away at once, so the target puts a right one in front:
// nothing may crash or allocate beyond the input's size, and what decodes
// encodes to bytes that decode to the same document.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "output/document_codec.hpp"
#include "util/byte_codec.hpp"

using namespace vantrell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    auto bytes = std::make_shared<std::string>(kChecksumBytes, '\0');
    bytes->append(payload);
    seal_checksum(*bytes);
    const auto decoded = decode_document_lists(bytes);
    if (!decoded) return 0;
    const std::string once = encode_document_lists(*decoded);
    const auto again = decode_document_lists(std::make_shared<const std::string>(once));
    fuzz::check(again.has_value(), "encoded document decodes");
    fuzz::check(encode_document_lists(*again) == once, "a decoded document encodes to the same bytes");
    return 0;
}
