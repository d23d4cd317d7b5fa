#include "languages/json_text.hpp"

#include "languages/language.hpp"
#include "languages/language_table.hpp"
#include "util/text.hpp"

namespace vantrell {
namespace {

// Only these kinds are ever compared; K is consteval, so every K("...") below is resolved at
// compile time and each test compares codes.
constexpr std::string_view kKinds[] = {"object", "pair", "array", "string", "comment"};
consteval KindCode K(std::string_view name) { return kind_code(kKinds, name); }

// A function-local static, so the map is built once, on the first kind test.
const KindMap& kinds() {
    static const KindMap map(tree_sitter_json(), kKinds);
    return map;
}

// Handles code points up to 0xFFFF only, which covers all that four hex digits can give; 0xE9
// becomes 0xC3 0xA9.
void append_utf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// One escape at the start of `escape` ("\n", "\u00e9"); false for one JSON
// does not know, or a lone surrogate half (no path or name holds one).
bool unescape(std::string_view escape, std::string& out) {
    if (escape.size() < 2 || escape[0] != '\\') return false;
    switch (escape[1]) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: return false;
    }
    if (escape.size() != 6) return false;
    std::uint32_t code = 0;
    for (const char c : escape.substr(2)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    append_utf8(code, out);
    return true;
}

}  // namespace

JsonText::JsonText(std::string_view text) : text_(text) {
    // Too large or not UTF-8 leaves tree_ empty, so root() gives none and every lookup reads
    // absent.
    if (text.size() > kMaxBytes || !is_valid_utf8(text)) return;
    SourceParser parser;
    tree_ = parser.parse(tree_sitter_json(), text);
}

bool JsonText::is_object(TSNode node) { return kinds()(node) == K("object"); }
bool JsonText::is_array(TSNode node) { return kinds()(node) == K("array"); }

bool JsonText::is_value(TSNode node) {
    const KindCode kind = kinds()(node);
    // Comments and pairs are named nodes beside values, so they must be told apart from values.
    return kind != K("comment") && kind != K("pair") && !ts_node_is_error(node);
}

std::optional<TSNode> JsonText::root() const {
    if (!tree_) return std::nullopt;
    const TSNode document = ts_tree_root_node(tree_.get());
    const std::uint32_t n = ts_node_named_child_count(document);
    // Comments may come before the value, so the first named child that is a value is taken.
    for (std::uint32_t i = 0; i < n; ++i) {
        const TSNode child = ts_node_named_child(document, i);
        if (is_value(child)) return child;
    }
    return std::nullopt;
}

std::pair<std::optional<TSNode>, std::optional<TSNode>> JsonText::pair_of(TSNode node) {
    if (kinds()(node) != K("pair")) return {};
    // The lengths 3 and 5 are those of the field names "key" and "value".
    const TSNode key = ts_node_child_by_field_name(node, "key", 3);
    const TSNode value = ts_node_child_by_field_name(node, "value", 5);
    if (ts_node_is_null(key) || ts_node_is_null(value)) return {};
    return {key, value};
}

std::optional<TSNode> JsonText::member(TSNode object, std::string_view key) const {
    std::optional<TSNode> found;
    each_member(object, [&](std::string_view k, TSNode value) {
        // The walk does not stop at a match, so a later duplicate key replaces an earlier one.
        if (k == key) found = value;
    });
    return found;
}

std::vector<std::string> JsonText::strings(TSNode array) const {
    std::vector<std::string> out;
    each_item(array, [&](TSNode item) {
        // Non-string items and strings that fail to decode are dropped, so the result can be
        // shorter than the array.
        if (auto s = string(item)) out.push_back(std::move(*s));
    });
    return out;
}

std::optional<std::string> JsonText::string(TSNode node) const {
    if (kinds()(node) != K("string") || ts_node_has_error(node)) return std::nullopt;
    const auto raw = node_text(node, text_);
    if (!raw || raw->size() < 2 || raw->front() != '"' || raw->back() != '"') return std::nullopt;
    const std::string_view body = raw->substr(1, raw->size() - 2);
    std::string out;
    // Each escape decodes to fewer bytes than it is written in, so the body's size bounds the
    // output.
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out.push_back(body[i]);
            continue;
        }
        const std::size_t length = i + 1 < body.size() && body[i + 1] == 'u' ? 6 : 2;
        if (!unescape(body.substr(i, length), out)) return std::nullopt;
        i += length - 1;
    }
    return out;
}

}  // namespace vantrell
