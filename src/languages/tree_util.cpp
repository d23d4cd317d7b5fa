#include "languages/tree_util.hpp"

#include <limits>
#include <new>

#include "languages/ts_memory.hpp"
#include "util/text.hpp"

namespace vantrell {

KindMap::KindMap(const TSLanguage* language, std::initializer_list<std::string_view> names) {
    if (language == nullptr) return;
    const std::uint32_t count = ts_language_symbol_count(language);
    codes_.assign(count, 0);
    for (std::uint32_t s = 0; s < count; ++s) {
        const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(s));
        if (name == nullptr) continue;
        const std::string_view n(name);
        std::uint16_t code = 1;
        for (const auto wanted : names) {
            if (n == wanted) {
                codes_[s] = code;
                break;
            }
            ++code;
        }
    }
}

std::optional<std::string_view> node_text(TSNode node, std::string_view source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source.size()) return std::nullopt;
    const std::string_view text = source.substr(start, end - start);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

SourceParser::SourceParser() : parser_((install_tree_sitter_memory(), ts_parser_new())) {
    if (parser_ == nullptr) throw std::bad_alloc();
}

SourceParser::~SourceParser() {
    ts_parser_delete(parser_);
    release_tree_sitter_memory();
}

TreePtr SourceParser::parse(const TSLanguage* grammar, std::string_view source) {
    if (grammar == nullptr) return nullptr;
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    ts_parser_reset(parser_);
    if (!ts_parser_set_language(parser_, grammar)) return nullptr;
    return TreePtr(ts_parser_parse_string_encoding(parser_, nullptr, source.data(),
                                                   static_cast<std::uint32_t>(source.size()), TSInputEncodingUTF8));
}

}  // namespace vantrell
