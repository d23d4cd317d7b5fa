#include "languages/tree_util.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

#include "languages/ts_memory.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell {

namespace {

// The parser reads its input in chunks of this size, and `keep_going` is asked
// whenever it needs another: at points that depend on the input alone, a few
// milliseconds of parsing apart.
constexpr std::uint32_t kChunkBytes = 16 * 1024;

// A parse whose input asks the caller whether to go on. Stopping raises the
// parser's cancellation flag, which ends the parse with no tree; it is never
// resumed. (Resuming a parse that ran out of time is not equivalent to parsing
// at once: where error recovery keeps several candidate parses, the resumed
// parse can settle on another tree, and a tree would depend on the machine's
// speed.)
struct AskingInput {
    std::string_view source;
    const std::function<bool()>& keep_going;
    std::size_t cancelled = 0;
    std::exception_ptr failure;  // thrown by keep_going; rethrown once the parser has returned

    static const char* read(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
        auto& self = *static_cast<AskingInput*>(payload);
        if (self.cancelled == 0) {
            // Nothing may be thrown through the parser's C frames.
            try {
                if (!self.keep_going()) self.cancelled = 1;
            } catch (...) {
                self.failure = std::current_exception();
                self.cancelled = 1;
            }
        }
        if (byte >= self.source.size()) {
            *bytes_read = 0;
            return "";
        }
        *bytes_read = static_cast<std::uint32_t>(std::min<std::size_t>(kChunkBytes, self.source.size() - byte));
        return self.source.data() + byte;
    }
};

}  // namespace

KindMap::KindMap(const TSLanguage* language, std::span<const std::string_view> names) {
    if (language == nullptr) return;
    const std::uint32_t count = ts_language_symbol_count(language);
    codes_.assign(count, 0);
    std::vector<bool> seen(names.size(), false);
    for (std::uint32_t s = 0; s < count; ++s) {
        const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(s));
        if (name == nullptr) continue;
        const std::string_view n(name);
        std::uint16_t code = 1;
        for (const auto wanted : names) {
            if (n == wanted) {
                codes_[s] = code;
                seen[code - 1] = true;
                break;
            }
            ++code;
        }
    }
    std::size_t i = 0;
    for (const auto wanted : names) {
        if (!seen[i++]) missing_.emplace_back(wanted);
    }
}

GrammarKinds::GrammarKinds(std::span<const TSLanguage* const> grammars, std::span<const std::string_view> names)
    : grammars_(grammars.begin(), grammars.end()), none_(nullptr, std::span<const std::string_view>{}) {
    maps_.reserve(grammars.size());
    for (const TSLanguage* grammar : grammars) maps_.emplace_back(grammar, names);
}

const KindMap& GrammarKinds::for_tree(const TSTree* tree) const {
    const TSLanguage* language = ts_tree_language(tree);
    for (std::size_t i = 0; i < grammars_.size(); ++i) {
        if (grammars_[i] == language) return maps_[i];
    }
    return none_;
}

std::vector<std::string> GrammarKinds::missing_everywhere() const {
    if (maps_.empty()) return {};
    std::vector<std::string> out;
    for (const auto& name : maps_.front().missing()) {
        const bool everywhere = std::all_of(maps_.begin() + 1, maps_.end(), [&](const KindMap& map) {
            return std::find(map.missing().begin(), map.missing().end(), name) != map.missing().end();
        });
        if (everywhere) out.push_back(name);
    }
    return out;
}

FieldMap::FieldMap(const TSLanguage* language, std::span<const std::string_view> names) {
    for (const auto name : names) {
        const TSFieldId id = language == nullptr
                                 ? 0
                                 : ts_language_field_id_for_name(language, name.data(),
                                                                 static_cast<std::uint32_t>(name.size()));
        if (id == 0) missing_.emplace_back(name);
        ids_.push_back(id);
    }
}

std::string_view statement_text(TSNode node, std::string_view source) {
    std::string_view s = text_or_empty(node, source);
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return trim(s);
}

std::optional<CalleeName> dotted_callee(TSNode expression, std::string_view source, const KindMap& kinds,
                                        const KindSet& set) {
    std::optional<std::string_view> last;
    std::optional<std::string_view> before_last;
    for_each_child(expression, [&](TSNode c) {
        if (!kind_in(kinds(c), set)) return;
        const auto text = node_text(c, source);
        if (!text) return;
        before_last = last;
        last = text;
    });
    if (!last) return std::nullopt;
    return CalleeName{*last, before_last};
}

std::optional<std::string_view> node_text(TSNode node, std::string_view source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source.size()) return std::nullopt;
    const std::string_view text = source.substr(start, end - start);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

SourceParser::SourceParser(std::optional<std::uint64_t> budget_micros)
    : parser_((install_tree_sitter_memory(), ts_parser_new())), budget_micros_(budget_micros) {
    if (parser_ == nullptr) throw std::bad_alloc();
}

SourceParser::~SourceParser() {
    if (parser_ == nullptr) return;
    ts_parser_delete(parser_);
    release_tree_sitter_memory();
}

TreePtr SourceParser::parse(const TSLanguage* grammar, std::string_view source,
                            const std::function<bool()>& keep_going) {
    if (grammar == nullptr) return nullptr;
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    ts_parser_reset(parser_);
    if (!ts_parser_set_language(parser_, grammar)) return nullptr;
    const auto size = static_cast<std::uint32_t>(source.size());
    ts_parser_set_timeout_micros(parser_, budget_micros_.value_or(default_budget_micros(source.size())));
    if (!keep_going) {
        TreePtr tree(ts_parser_parse_string_encoding(parser_, nullptr, source.data(), size, TSInputEncodingUTF8));
        // A parse past its budget keeps its state for a resumption that never comes.
        if (!tree) ts_parser_reset(parser_);
        return tree;
    }
    AskingInput input{source, keep_going};
    ts_parser_set_cancellation_flag(parser_, &input.cancelled);
    TreePtr tree(ts_parser_parse(parser_, nullptr, TSInput{&input, &AskingInput::read, TSInputEncodingUTF8}));
    ts_parser_set_cancellation_flag(parser_, nullptr);
    if (input.cancelled != 0 || !tree) {
        // A cancelled parse, or one past its budget, keeps its state for a
        // resumption that never comes.
        ts_parser_reset(parser_);
        tree.reset();
    }
    if (input.failure) std::rethrow_exception(input.failure);
    return tree;
}

}  // namespace vantrell
