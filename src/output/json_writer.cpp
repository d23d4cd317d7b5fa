/*
 * Serializes a ResultDocument into a single compact JSON string. write_json reserves the buffer
 * and hands it to a JsonWriter, whose document call opens the top-level object and passes the
 * writer to layout. The public value, object, records and sorted calls each write one keyed
 * member. One shared first_ flag tells member() whether a comma must come before the key, and
 * members() resets it whenever an object opens. Strings go through append_json_string, which
 * repairs invalid UTF-8 before escaping, and doubles go through append_json_float.
 */
#include "output/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "output/document_layout.hpp"
#include "util/text.hpp"

namespace vantrell {

namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The byte is compared as unsigned, so every byte of a multi-byte UTF-8 sequence (0x80 and
        // up) passes through untouched.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    // Flushes the run after the last escaped byte, or the whole text when nothing needed escaping.
    out.append(text.data() + run_start, text.size() - run_start);
}

void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    // 24 bytes are enough, because the largest uint64 has 20 decimal digits.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Writes the document's layout as compact JSON.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void document(const ResultDocument& d) { members([&] { layout(d, *this); }); }

    void value(const char* key, std::string_view text) {
        member(key);
        append_json_string(out_, text);
    }
    // An absent text is written as JSON null rather than an empty string.
    void value(const char* key, const std::optional<std::string_view>& text) {
        member(key);
        if (text) {
            append_json_string(out_, *text);
        } else {
            out_ += "null";
        }
    }
    void value(const char* key, std::uint64_t number) {
        member(key);
        append_uint(out_, number);
    }
    void value(const char* key, bool flag) {
        member(key);
        out_ += flag ? "true" : "false";
    }
    void value(const char* key, double number) {
        member(key);
        append_json_float(out_, number);
    }
    void value(const char* key, SymbolKind kind) { value(key, kind_name(kind)); }
    void value(const char* key, Visibility visibility) { value(key, visibility_name(visibility)); }
    void value(const char* key, CallReason reason) { value(key, reason_name(reason)); }
    // A tier is written as the name of its reason.
    void value(const char* key, Tier tier) { value(key, tier_name(tier.reason)); }
    void value(const char* key, TextList list) {
        member(key);
        out_ += '[';
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            if (i) out_ += ',';
            append_json_string(out_, list.items[i]);
        }
        out_ += ']';
    }

    template <class F>
    void object(const char* key, F&& write_members) {
        member(key);
        members(write_members);
    }

    // Each element becomes a nested object whose members come from layout for that element type.
    template <class T>
    void records(const char* key, const std::vector<T>& items) {
        member(key);
        out_ += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out_ += ',';
            members([&] { layout(items[i], *this); });
        }
        out_ += ']';
    }

    // Writes the pairs as one object in the order in_key_order returns. Double values go through
    // the float formatting, and any other value type goes through the unsigned integer formatting.
    template <class V>
    void sorted(const char* key, const std::vector<std::pair<std::string, V>>& entries) {
        member(key);
        out_ += '{';
        const auto in_order = in_key_order(entries);
        for (std::size_t i = 0; i < in_order.size(); ++i) {
            if (i) out_ += ',';
            append_json_string(out_, in_order[i]->first);
            out_ += ':';
            if constexpr (std::is_same_v<V, double>) {
                append_json_float(out_, in_order[i]->second);
            } else {
                append_uint(out_, in_order[i]->second);
            }
        }
        out_ += '}';
    }

private:
    // After the closing brace first_ becomes false, because the enclosing object has just written
    // this member. For {"a":{"b":1},"c":2}, the key "c" therefore gets its comma.
    template <class F>
    void members(F&& write_members) {
        out_ += '{';
        first_ = true;
        write_members();
        out_ += '}';
        first_ = false;
    }
    void member(const char* key) {
        if (!first_) out_ += ',';
        first_ = false;
        append_json_string(out_, key);
        out_ += ':';
    }

    std::string& out_;
    bool first_ = true;  // no member written yet in the innermost open object
};

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Every text reaching the document should already be UTF-8; anything that is
    // not is repaired here so that the text always decodes on the Python side.
    if (is_valid_utf8(text)) {
        append_escaped(out, text);
    } else {
        append_escaped(out, lossy_utf8(text));
    }
    out += '"';
}

// JSON has no NaN or infinity, so those values become null. to_chars without a format writes the
// shortest text that reads back as the same double. 3.0 prints as "3" and gets ".0" appended,
// while 1e20 prints as "1e+20" and is left alone.
void append_json_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

std::string write_json(const ResultDocument& d) {
    std::string out;
    // This is only a capacity hint that grows with the list sizes; the string still grows past it
    // if needed.
    out.reserve(4096 + 128 * (d.files.size() + d.symbols.size() + d.calls.size()));
    JsonWriter(out).document(d);
    return out;
}

}  // namespace vantrell
