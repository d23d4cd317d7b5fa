#pragma once
// A JSON text as project settings files write it (package.json, tsconfig.json
// with its comments and trailing commas, compile_commands.json), parsed once
// by the JSON grammar; values are nodes of its tree. What is not JSON, or not
// of the shape asked for, reads as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "languages/tree_util.hpp"

namespace vantrell {

class JsonText {
public:
    // Texts larger than this are no settings anyone writes by hand (a
    // compilation database of a large tree stays far below).
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

    explicit JsonText(std::string_view text);

    // The document's value.
    std::optional<TSNode> root() const;

    static bool is_object(TSNode node);
    static bool is_array(TSNode node);

    // The value of `key` in an object (the last one written, as JSON.parse keeps).
    std::optional<TSNode> member(TSNode object, std::string_view key) const;

    // A string value with its escapes read; none when the node is no string,
    // holds an escape JSON does not know or a lone surrogate, or is not UTF-8.
    std::optional<std::string> string(TSNode node) const;

    // The string items of an array, in order (others left out).
    std::vector<std::string> strings(TSNode array) const;

    // f(key, value) for each member of an object, in the text's order.
    template <class F>
    void each_member(TSNode object, F&& f) const {
        if (!is_object(object)) return;
        const std::uint32_t n = ts_node_named_child_count(object);
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto [key, value] = pair_of(ts_node_named_child(object, i));
            if (!key) continue;
            if (const auto k = string(*key)) f(std::string_view(*k), *value);
        }
    }

    // f(value) for each item of an array, in order.
    template <class F>
    void each_item(TSNode array, F&& f) const {
        if (!is_array(array)) return;
        const std::uint32_t n = ts_node_named_child_count(array);
        for (std::uint32_t i = 0; i < n; ++i) {
            const TSNode item = ts_node_named_child(array, i);
            if (is_value(item)) f(item);
        }
    }

private:
    static bool is_value(TSNode node);
    // A member's key and value, when the node is a whole member.
    static std::pair<std::optional<TSNode>, std::optional<TSNode>> pair_of(TSNode node);

    std::string_view text_;
    TreePtr tree_;
};

}  // namespace vantrell
