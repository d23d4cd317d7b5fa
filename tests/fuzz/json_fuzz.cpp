// The JSON writer on random texts and floats: what it writes is strict JSON
// (what json.loads accepts) and reads back equal: the text as decoded UTF-8,
// the float as the same double (or null when it is not finite).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.hpp"
#include "output/json_writer.hpp"

using namespace vantrell;

namespace {

// Reads one JSON string literal at `text[pos]` (strictly: no raw control
// characters, only the defined escapes) and moves `pos` past it.
std::optional<std::string> read_string(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c < 0x20) return std::nullopt;
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (++pos >= text.size()) return std::nullopt;
        switch (text[pos]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (pos + 4 >= text.size()) return std::nullopt;
                unsigned code = 0;
                for (int k = 1; k <= 4; ++k) {
                    const char h = text[pos + k];
                    code <<= 4;
                    if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
                    else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
                    else return std::nullopt;
                }
                pos += 4;
                // The writer escapes only control characters, which are ASCII.
                if (code >= 0x80) return std::nullopt;
                out.push_back(static_cast<char>(code));
                break;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// A JSON number (strict grammar) at `text[pos]`, as Python reads a float.
std::optional<double> read_number(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    auto digits = [&] {
        const std::size_t from = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        return pos - from;
    };
    if (pos < text.size() && text[pos] == '-') ++pos;
    const std::size_t int_start = pos;
    const std::size_t int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && text[int_start] == '0')) return std::nullopt;
    bool is_float = false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (digits() == 0) return std::nullopt;
        is_float = true;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        if (digits() == 0) return std::nullopt;
        is_float = true;
    }
    // json.loads gives an int for a number without fraction or exponent.
    if (!is_float) return std::nullopt;
    const std::string number(text.substr(start, pos - start));
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    double value;
    const auto raw = input.ConsumeBytes<std::uint8_t>(sizeof value);
    std::memset(&value, 0, sizeof value);
    if (!raw.empty()) std::memcpy(&value, raw.data(), raw.size());
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::string json = "[";
    append_json_string(json, text);
    json += ',';
    append_json_float(json, value);
    json += ']';
    fuzz::check_text(json, "the JSON text is UTF-8");

    std::size_t pos = 1;
    const auto read_back = read_string(json, pos);
    fuzz::check(read_back.has_value(), "a strict string literal", json);
    fuzz::check(*read_back == lossy_utf8(text), "the text reads back equal", json);
    fuzz::check(pos < json.size() && json[pos] == ',', "separator", json);
    ++pos;
    if (std::isfinite(value)) {
        const auto number = read_number(json, pos);
        fuzz::check(number.has_value(), "a float literal", json);
        fuzz::check(std::memcmp(&*number, &value, sizeof value) == 0, "the float reads back equal", json);
    } else {
        fuzz::check(json.compare(pos, 4, "null") == 0, "non-finite is null", json);
        pos += 4;
    }
    fuzz::check(pos + 1 == json.size() && json[pos] == ']', "nothing after", json);
    return 0;
}
