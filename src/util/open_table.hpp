#pragma once
// Values by key for tables probed hundreds of thousands of times per analysis
// (a graph's keys, its pooled texts, a document's shared values): open
// addressing over a power-of-two table, with each key's hash kept beside it,
// spares the division, the node allocation and the second hashing that a
// std::unordered_map costs, and frees in one piece.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/strings.hpp"

namespace vantrell {

inline std::uint64_t open_hash(std::uint64_t key) { return key ^ (key >> 32); }
inline std::uint64_t open_hash(std::string_view key) { return text_hash(key); }

// The value type of a table used as a set.
struct NoValue {};

// `Key` is a word or a view whose text outlives the table; keys are never removed.
template <class Key, class V>
class OpenTable {
public:
    OpenTable() = default;
    OpenTable(const OpenTable&) = default;
    OpenTable& operator=(const OpenTable&) = default;
    // A moved-from table is empty and may be filled again.
    OpenTable(OpenTable&& other) noexcept
        : slots_(std::move(other.slots_)), shift_(other.shift_), count_(std::exchange(other.count_, 0)) {
        other.slots_.clear();
    }
    OpenTable& operator=(OpenTable&& other) noexcept {
        slots_ = std::move(other.slots_);
        other.slots_.clear();
        shift_ = other.shift_;
        count_ = std::exchange(other.count_, 0);
        return *this;
    }

    // The value of `key`, value-initialised when new; valid until the next insertion.
    V& slot(Key key) { return *insert(key, V{}).first; }

    // Adds `key` with `value` unless present: the stored value and whether it was added.
    std::pair<V*, bool> insert(Key key, V value) {
        if ((count_ + 1) * 4 > slots_.size() * 3) resize(slots_.empty() ? kFirstSize : slots_.size() * 2);
        const auto hash = static_cast<std::uint32_t>(open_hash(key));
        Slot* s = locate(key, hash);
        if (s->used) return {&s->value, false};
        *s = Slot{key, std::move(value), hash, true};
        ++count_;
        return {&s->value, true};
    }

    // The stored key equal to `key` (for a set of views, the stored copy), or null.
    const Key* find_key(Key key) const {
        if (slots_.empty()) return nullptr;  // moved from
        const Slot* s = locate(key, static_cast<std::uint32_t>(open_hash(key)));
        return s->used ? &s->key : nullptr;
    }
    const V* find(Key key) const {
        if (slots_.empty()) return nullptr;  // moved from
        const Slot* s = locate(key, static_cast<std::uint32_t>(open_hash(key)));
        return s->used ? &s->value : nullptr;
    }
    V* find(Key key) { return const_cast<V*>(std::as_const(*this).find(key)); }
    bool contains(Key key) const { return find_key(key) != nullptr; }

    std::size_t size() const { return count_; }

    // f(key, value) for every entry, in no particular order.
    template <class F>
    void for_each(F&& f) const {
        for (const Slot& s : slots_) {
            if (s.used) f(s.key, s.value);
        }
    }

    // Room for `count` keys without growing (growing allocates the table anew).
    void reserve(std::size_t count) {
        std::size_t size = std::max(slots_.size(), kFirstSize);
        while (count * 4 > size * 3) size *= 2;
        if (size != slots_.size()) resize(size);
    }

private:
    static constexpr std::size_t kFirstSize = 16;
    struct Slot {
        Key key{};
        [[no_unique_address]] V value{};
        std::uint32_t hash = 0;  // the low half of the key's hash, which places it
        bool used = false;
    };
    std::size_t home(std::uint32_t hash) const {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    const Slot* locate(Key key, std::uint32_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = home(hash);
        while (slots_[i].used && (slots_[i].hash != hash || slots_[i].key != key)) i = (i + 1) & mask;
        return &slots_[i];
    }
    Slot* locate(Key key, std::uint32_t hash) { return const_cast<Slot*>(std::as_const(*this).locate(key, hash)); }
    void resize(std::size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        const std::size_t mask = slots_.size() - 1;
        for (Slot& s : old) {
            if (!s.used) continue;
            // Keys are distinct: the first free slot from the key's home is its place.
            std::size_t i = home(s.hash);
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = std::move(s);
        }
    }

    std::vector<Slot> slots_ = std::vector<Slot>(kFirstSize);
    unsigned shift_ = 60;  // 64 - log2(slot count): home() keeps the top bits
    std::size_t count_ = 0;
};

template <class V>
using WordTable = OpenTable<std::uint64_t, V>;
// Views of texts that outlive the table.
template <class V>
using ViewTable = OpenTable<std::string_view, V>;
using ViewTableSet = OpenTable<std::string_view, NoValue>;

}  // namespace vantrell
