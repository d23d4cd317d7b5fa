#pragma once
// Helpers every extractor needs: node kinds compared as small integers, node text
// as checked UTF-8, and iterative walks that never recurse on the C++ stack.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

namespace vantrell {

// Maps every grammar symbol whose node type name is in a fixed list to that name's
// 1-based position in the list (0 for all others). Comparing by name covers
// aliased and duplicated symbols alike. Build it once per grammar (a function-local
// static) and look nodes up in constant time.
class KindMap {
public:
    KindMap(const TSLanguage* language, std::initializer_list<std::string_view> names);
    std::uint16_t operator()(TSNode node) const {
        const TSSymbol s = ts_node_symbol(node);
        return s < codes_.size() ? codes_[s] : 0;
    }
    // The listed names that no symbol of the grammar carries.
    const std::vector<std::string>& missing() const { return missing_; }

private:
    std::vector<std::uint16_t> codes_;
    std::vector<std::string> missing_;
};

// One KindMap per grammar, for a language whose grammars share the node kind
// names its extractors use but number them differently. Build it once (a
// function-local static).
class GrammarKinds {
public:
    GrammarKinds(std::initializer_list<const TSLanguage*> grammars, std::initializer_list<std::string_view> names);
    // The map of the tree's grammar; for a tree of any other grammar, one that
    // matches nothing.
    const KindMap& for_tree(const TSTree* tree) const;
    // The names that no grammar of the set has: a kind some grammar lacks by
    // design is no misspelling.
    std::vector<std::string> missing_everywhere() const;

private:
    std::vector<const TSLanguage*> grammars_;
    std::vector<KindMap> maps_;
    KindMap none_;
};

// Field ids of a grammar by name, resolved once; `missing()` as for KindMap.
class FieldMap {
public:
    FieldMap(const TSLanguage* language, std::initializer_list<std::string_view> names);
    // The id of the name at 0-based `position` in the list (0 when the grammar lacks it).
    TSFieldId operator[](std::size_t position) const { return ids_[position]; }
    const std::vector<std::string>& missing() const { return missing_; }

private:
    std::vector<TSFieldId> ids_;
    std::vector<std::string> missing_;
};

// A few node kinds, tested in constant time: codes of one KindMap.
using KindSet = std::initializer_list<std::uint16_t>;
inline bool kind_in(std::uint16_t code, KindSet set) {
    for (const auto c : set) {
        if (c == code) return true;
    }
    return false;
}

// The node's source text when it is valid UTF-8 (and lies inside the source).
std::optional<std::string_view> node_text(TSNode node, std::string_view source);
// The node's text, or "" when it is not valid UTF-8 (statement texts of imports).
inline std::string_view text_or_empty(TSNode node, std::string_view source) {
    return node_text(node, source).value_or(std::string_view{});
}
// The node's text without its trailing ";" characters and surrounding white
// space; "" when it is not valid UTF-8.
std::string_view statement_text(TSNode node, std::string_view source);
// The node's 1-based start line.
inline std::uint64_t node_line(TSNode node) { return static_cast<std::uint64_t>(ts_node_start_point(node).row) + 1; }

// A tree cursor that frees itself.
class Cursor {
public:
    explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
    ~Cursor() { ts_tree_cursor_delete(&cursor_); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    TSTreeCursor* get() { return &cursor_; }
    void reset(TSNode node) { ts_tree_cursor_reset(&cursor_, node); }

private:
    TSTreeCursor cursor_;
};

// Calls f(child) for every child (named and anonymous) of `node`, in order; f may
// return false to stop early. Uses a cursor: indexing children one by one is
// linear per call in tree-sitter and so quadratic over a wide node.
template <class F>
void for_each_child(TSNode node, F&& f) {
    if (ts_node_child_count(node) == 0) return;
    Cursor c(node);
    if (!ts_tree_cursor_goto_first_child(c.get())) return;
    do {
        if constexpr (std::is_same_v<decltype(f(node)), bool>) {
            if (!f(ts_tree_cursor_current_node(c.get()))) return;
        } else {
            f(ts_tree_cursor_current_node(c.get()));
        }
    } while (ts_tree_cursor_goto_next_sibling(c.get()));
}

// The first child for which pred(child) holds, if any.
template <class P>
std::optional<TSNode> first_child(TSNode node, P&& pred) {
    std::optional<TSNode> found;
    for_each_child(node, [&](TSNode child) {
        if (pred(child)) {
            found = child;
            return false;
        }
        return true;
    });
    return found;
}

// The first child whose kind is in `set`.
inline std::optional<TSNode> first_child_of(TSNode node, const KindMap& kinds, KindSet set) {
    return first_child(node, [&](TSNode c) { return kind_in(kinds(c), set); });
}
inline bool has_child_of(TSNode node, const KindMap& kinds, KindSet set) {
    return first_child_of(node, kinds, set).has_value();
}
// The text of the first child whose kind is in `set`; nullopt both when there is
// none and when its text is not UTF-8 (the name that needed it is then skipped).
inline std::optional<std::string_view> first_child_text(TSNode node, std::string_view source, const KindMap& kinds,
                                                        KindSet set) {
    const auto child = first_child_of(node, kinds, set);
    if (!child) return std::nullopt;
    return node_text(*child, source);
}

// The called name of a dotted, member or scoped expression.
struct CalleeName {
    std::string_view callee;
    std::optional<std::string_view> qualifier;
};
// From the texts of the expression's direct children whose kind is in `set`
// (undecodable ones left out): the last is the callee, the one before it the
// qualifier. Nested object parts are not children of those kinds, so a.b.c()
// gives c without a qualifier. Nullopt when there is no such child.
std::optional<CalleeName> dotted_callee(TSNode expression, std::string_view source, const KindMap& kinds, KindSet set);

// Iterative pre-order walk of `root` and everything below it. enter(node, depth)
// returns whether to descend into the node's children; leave(node, depth) is
// called once a node's subtree is done (for every entered node). Depth of root is 0.
template <class Enter, class Leave>
void walk_tree(TSNode root, Enter&& enter, Leave&& leave) {
    Cursor c(root);
    TSTreeCursor* cur = c.get();
    std::uint32_t depth = 0;
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(cur);
        if (enter(node, depth) && ts_tree_cursor_goto_first_child(cur)) {
            ++depth;
            continue;
        }
        leave(node, depth);
        // Climb until a next sibling exists.
        for (;;) {
            if (depth == 0) return;
            if (ts_tree_cursor_goto_next_sibling(cur)) break;
            ts_tree_cursor_goto_parent(cur);
            --depth;
            leave(ts_tree_cursor_current_node(cur), depth);
        }
    }
}

template <class Enter>
void walk_tree(TSNode root, Enter&& enter) {
    walk_tree(root, std::forward<Enter>(enter), [](TSNode, std::uint32_t) {});
}

// Owns a parser reused across files; parse() yields a fresh tree per call.
struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

class SourceParser {
public:
    SourceParser();
    ~SourceParser();
    SourceParser(const SourceParser&) = delete;
    SourceParser& operator=(const SourceParser&) = delete;
    SourceParser(SourceParser&& other) noexcept : parser_(std::exchange(other.parser_, nullptr)) {}
    SourceParser& operator=(SourceParser&&) = delete;
    // Null when the grammar is missing or refused (wrong ABI) or no tree comes back.
    // With `keep_going`, the parse asks it every few milliseconds whether to go
    // on (it may also throw), so that a long parse can be stopped; the tree is
    // the same as without it.
    TreePtr parse(const TSLanguage* grammar, std::string_view source, const std::function<bool()>& keep_going = {});

private:
    TSParser* parser_;
};

}  // namespace vantrell
