#pragma once
// Helpers every extractor needs: node kinds compared as small integers, node text
// as checked UTF-8, and iterative walks that never recurse on the C++ stack.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "languages/ts_walk.h"

namespace vantrell {

// Maps every grammar symbol whose node type name is in a fixed list to that name's
// 1-based position in the list (0 for all others). Comparing by name covers
// aliased and duplicated symbols alike. Build it once per grammar (a function-local
// static) and look nodes up in constant time.
class KindMap {
public:
    KindMap(const TSLanguage* language, std::span<const std::string_view> names);
    KindMap(const TSLanguage* language, std::initializer_list<std::string_view> names)
        : KindMap(language, std::span(names.begin(), names.size())) {}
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
    GrammarKinds(std::span<const TSLanguage* const> grammars, std::span<const std::string_view> names);
    GrammarKinds(std::initializer_list<const TSLanguage*> grammars, std::initializer_list<std::string_view> names)
        : GrammarKinds(std::span(grammars.begin(), grammars.size()), std::span(names.begin(), names.size())) {}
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
    FieldMap(const TSLanguage* language, std::span<const std::string_view> names);
    FieldMap(const TSLanguage* language, std::initializer_list<std::string_view> names)
        : FieldMap(language, std::span(names.begin(), names.size())) {}
    // The id of the name at 0-based `position` in the list (0 when the grammar lacks it).
    TSFieldId operator[](std::size_t position) const { return ids_[position]; }
    const std::vector<std::string>& missing() const { return missing_; }

private:
    std::vector<TSFieldId> ids_;
    std::vector<std::string> missing_;
};

// A few node kinds, tested in constant time: codes of one KindMap. Held by
// value, so that the constant rows of a language's table can carry them.
class KindSet {
public:
    static constexpr std::size_t kCapacity = 8;
    constexpr KindSet() = default;
    constexpr KindSet(std::initializer_list<std::uint16_t> codes) {
        for (const auto code : codes) {
            if (size_ == kCapacity) throw "a kind set holds at most eight kinds";
            codes_[size_++] = code;
        }
    }
    constexpr bool contains(std::uint16_t code) const {
        for (std::size_t i = 0; i < size_; ++i) {
            if (codes_[i] == code) return true;
        }
        return false;
    }
    constexpr bool empty() const { return size_ == 0; }
    constexpr const std::uint16_t* begin() const { return codes_; }
    constexpr const std::uint16_t* end() const { return codes_ + size_; }

private:
    std::uint16_t codes_[kCapacity] = {};
    std::size_t size_ = 0;
};
inline bool kind_in(std::uint16_t code, const KindSet& set) { return set.contains(code); }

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

// A stack whose first `N` entries live inside the object: the walks' stacks
// rarely grow past a few entries, and a file's walks should not cost a heap
// allocation each.
template <class T, std::size_t N>
class InlineStack {
public:
    InlineStack() = default;
    InlineStack(const InlineStack&) = delete;
    InlineStack& operator=(const InlineStack&) = delete;

    // The new top entry, as the last user of its slot left it: the caller fills it.
    T& push() {
        top_ = size_ < N ? &inline_[size_] : &overflow_.emplace_back();
        ++size_;
        return *top_;
    }
    void push(T value) { push() = std::move(value); }
    // The top is kept at hand: a walk asks for it at every step.
    T& back() { return *top_; }
    void pop() {
        if (size_ > N) overflow_.pop_back();
        --size_;
        top_ = size_ == 0 ? nullptr : size_ <= N ? &inline_[size_ - 1] : &overflow_.back();
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

private:
    T inline_[N];
    std::vector<T> overflow_;
    std::size_t size_ = 0;
    T* top_ = nullptr;
};

// Frames of a walk over children (see ts_walk.h): looking through hidden nodes
// rarely nests deeper than eight.
using ChildFrames = InlineStack<VtChildFrame, 8>;

// Calls f(child) for every child (named and anonymous) of `node`, in order; f may
// return false to stop early.
template <class F>
void for_each_child(TSNode node, F&& f) {
    ChildFrames frames;
    vt_frame_init(&frames.push(), node, 0);
    TSNode child;
    bool visible, through, has_children;
    while (!frames.empty()) {
        if (!vt_frame_next(&frames.back(), &child, &visible, &through, &has_children)) {
            frames.pop();
        } else if (visible) {
            if constexpr (std::is_same_v<decltype(f(node)), bool>) {
                if (!f(child)) return;
            } else {
                f(child);
            }
        } else if (through) {
            vt_frame_init(&frames.push(), child, 0);
        }
    }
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
inline std::optional<TSNode> first_child_of(TSNode node, const KindMap& kinds, const KindSet& set) {
    return first_child(node, [&](TSNode c) { return kind_in(kinds(c), set); });
}
inline bool has_child_of(TSNode node, const KindMap& kinds, const KindSet& set) {
    return first_child_of(node, kinds, set).has_value();
}
// The text of the first child whose kind is in `set`; nullopt both when there is
// none and when its text is not UTF-8 (the name that needed it is then skipped).
inline std::optional<std::string_view> first_child_text(TSNode node, std::string_view source, const KindMap& kinds,
                                                        const KindSet& set) {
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
std::optional<CalleeName> dotted_callee(TSNode expression, std::string_view source, const KindMap& kinds,
                                        const KindSet& set);

// Whether a node's text holds a given text past the node's first `skip` bytes,
// asked for the nodes of one pre-order walk. Their start bytes never decrease,
// so the source is scanned once over, however deep the tree: a walk uses it to
// skip subtrees that cannot hold what it looks for (a call needs its "(").
class TextFinder {
public:
    TextFinder(std::string_view source, std::string_view needle, std::size_t skip = 0)
        : source_(source), needle_(needle), skip_(skip) {}
    bool in(TSNode node) {
        const std::size_t start = std::size_t{ts_node_start_byte(node)} + skip_;
        // next_ is the first occurrence at or after from_, so it answers for
        // every start between the two.
        if (!found_ || start < from_ || start > next_) {
            from_ = start;
            next_ = std::min(source_.find(needle_, start), source_.size());
            found_ = true;
        }
        return next_ + needle_.size() <= ts_node_end_byte(node);
    }

private:
    std::string_view source_;
    std::string_view needle_;
    std::size_t skip_;
    bool found_ = false;
    std::size_t from_ = 0;
    std::size_t next_ = 0;
};

// A text that every call of a language spans; `may_begin` if a call can start
// with it (TypeScript's "new"). A mark that cannot begin a call is looked for
// past a node's first byte: a node that merely opens with it (a parameter or
// argument list, a parenthesised expression) holds a call only if the mark
// comes again.
struct CallMark {
    std::string_view text;
    bool may_begin = false;
};

// Whether a call may lie below the nodes of one pre-order walk. Every call of
// the language spans one of the marks its grammar requires of it (the "(" of
// its arguments, in most), unless the parser made that token up, which marks
// the subtree as erroneous; a subtree with neither holds no call, and a calls
// walk that passes over it spares most of its steps.
class CallFilter {
public:
    CallFilter(std::string_view source, std::span<const CallMark> marks) {
        for (const auto& mark : marks) finders_.emplace_back(source, mark.text, mark.may_begin ? 0 : 1);
    }
    explicit CallFilter(std::string_view source, std::initializer_list<CallMark> marks = {{"("}})
        : CallFilter(source, std::span(marks.begin(), marks.size())) {}
    bool may_hold_call(TSNode node) {
        if (ts_node_has_error(node)) return true;
        for (auto& finder : finders_) {
            if (finder.in(node)) return true;
        }
        return false;
    }

private:
    std::vector<TextFinder> finders_;
};

namespace detail {
inline constexpr std::size_t kWalkReserve = 16;

template <bool kLeaves, class Enter, class Leave>
void walk(TSNode root, Enter&& enter, Leave&& leave) {
    struct Frame {
        VtChildFrame children;
        bool entered;  // the frame iterates a node that enter() saw, to be left at its end
    };
    if (!enter(root, 0) || ts_node_child_count(root) == 0) {
        leave(root, 0);
        return;
    }
    // Room for the depth of most walks from the start, small enough for the
    // allocator's fastest path: growing one entry at a time would cost several
    // allocations per walk, even a declarator's shallow one.
    std::vector<Frame> frames;
    std::vector<TSNode> open;  // entered nodes whose subtrees are being walked
    frames.reserve(kWalkReserve);
    open.reserve(kWalkReserve);
    frames.push_back(Frame{{}, true});
    vt_frame_init(&frames.back().children, root, 1);
    open.push_back(root);
    TSNode child;
    bool visible = false, through = false, has_children = true;
    while (!frames.empty()) {
        Frame& top = frames.back();
        const std::uint32_t depth = top.children.depth;
        bool more;
        if constexpr (kLeaves) {
            more = vt_frame_next(&top.children, &child, &visible, &through, &has_children);
        } else {
            more = vt_frame_next_inner(&top.children, &child, &visible);
            through = more && !visible;
        }
        if (!more) {
            if (top.entered) {
                leave(open.back(), depth - 1);
                open.pop_back();
            }
            frames.pop_back();
        } else if (visible) {
            if (enter(child, depth) && has_children) {
                frames.push_back(Frame{{}, true});
                vt_frame_init(&frames.back().children, child, depth + 1);
                open.push_back(child);
            } else {
                leave(child, depth);
            }
        } else if (through) {
            frames.push_back(Frame{{}, false});
            vt_frame_init(&frames.back().children, child, depth);
        }
    }
}

}  // namespace detail

// Iterative pre-order walk of `root` and everything below it. enter(node, depth)
// returns whether to descend into the node's children; leave(node, depth) is
// called once a node's subtree is done (for every entered node). Depth of root is 0.
template <class Enter, class Leave>
void walk_tree(TSNode root, Enter&& enter, Leave&& leave) {
    detail::walk<true>(root, std::forward<Enter>(enter), std::forward<Leave>(leave));
}

template <class Enter>
void walk_tree(TSNode root, Enter&& enter) {
    walk_tree(root, std::forward<Enter>(enter), [](TSNode, std::uint32_t) {});
}

// walk_tree without the leaves below the root (tokens, and nodes without
// children): for a walk that acts on inner nodes only, such as calls, half of
// the nodes it would be shown.
template <class Enter, class Leave>
void walk_inner_nodes(TSNode root, Enter&& enter, Leave&& leave) {
    detail::walk<false>(root, std::forward<Enter>(enter), std::forward<Leave>(leave));
}

// A walk over the scopes that hold a file's declarations. Every node the walk
// opens has a frame (the root has `root_frame`); visit(child, frame) is called
// for each child of an open node with that node's frame, and opens the child by
// returning its frame, or passes it over, with everything below it, by
// returning nullopt. Only the opened nodes' children are looked at, so the walk
// keeps no more than a stack of child iterators with their frames.
template <class Frame, class Visit>
void walk_scopes(TSNode root, Frame root_frame, Visit&& visit) {
    // An iterator over the children of an opened node owns that node's frame;
    // one looking through a hidden child shares the frame of the node below it.
    // The top frame is therefore always the frame of the children being visited.
    struct Level {
        VtChildFrame children;
        bool owns_frame;
    };
    InlineStack<Level, 16> levels;
    InlineStack<Frame, 16> frames;
    frames.push(std::move(root_frame));
    Level& first = levels.push();
    first.owns_frame = true;
    vt_frame_init(&first.children, root, 0);
    TSNode child;
    bool visible = false, through = false, has_children = false;
    while (!levels.empty()) {
        Level& top = levels.back();
        if (!vt_frame_next(&top.children, &child, &visible, &through, &has_children)) {
            if (top.owns_frame) frames.pop();
            levels.pop();
            continue;
        }
        if (!visible) {
            if (!through) continue;
            Level& hidden = levels.push();
            hidden.owns_frame = false;
            vt_frame_init(&hidden.children, child, 0);
            continue;
        }
        std::optional<Frame> inner = visit(child, frames.back());
        if (!inner || !has_children) continue;
        frames.push(std::move(*inner));
        Level& opened = levels.push();
        opened.owns_frame = true;
        vt_frame_init(&opened.children, child, 0);
    }
}

// Owns a parser reused across files; parse() yields a fresh tree per call.
struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

class SourceParser {
public:
    // The time a parse of `bytes` of input may take before it is given up.
    // Error recovery in some grammars goes exponential on a few hundred bytes
    // (a Rust file of 400 bytes ran for minutes), while real files parse at
    // megabytes per second: the budget is far beyond what any of them needs, so
    // it ends only such parses, and no tree of a real file depends on the
    // machine's speed.
    static std::uint64_t default_budget_micros(std::size_t bytes) { return 10'000'000 + std::uint64_t{bytes} * 10; }

    // `budget_micros` replaces the default budget (for tests).
    explicit SourceParser(std::optional<std::uint64_t> budget_micros = std::nullopt);
    ~SourceParser();
    SourceParser(const SourceParser&) = delete;
    SourceParser& operator=(const SourceParser&) = delete;
    SourceParser(SourceParser&& other) noexcept
        : parser_(std::exchange(other.parser_, nullptr)), budget_micros_(other.budget_micros_) {}
    SourceParser& operator=(SourceParser&&) = delete;
    // Null when the grammar is missing or refused (wrong ABI), no tree comes back,
    // or the parse ran past its budget. With `keep_going`, the parse asks it
    // every few milliseconds of reading whether to go on (it may also throw), so
    // that a long parse can be stopped; the tree is the same as without it.
    TreePtr parse(const TSLanguage* grammar, std::string_view source, const std::function<bool()>& keep_going = {});

private:
    TSParser* parser_;
    std::optional<std::uint64_t> budget_micros_;
};

}  // namespace vantrell
