/*
 * Texts are copied into 64 KiB chunks by bump allocation. store always makes a fresh copy. intern
 * and adopt first look the text up in the interned set, so equal texts share one copy. Views stay
 * valid because chunks are only ever appended to the vector, never freed or moved.
 */
#include "util/text_pool.hpp"

#include <algorithm>
#include <cstring>

namespace vantrell {
namespace {
constexpr std::size_t kChunkSize = std::size_t{64} << 10;
}  // namespace

char* TextPool::allocate(std::size_t size) {
    if (size > left_) {
        // A text larger than a chunk gets a chunk of its own; the current chunk
        // stays the one being filled.
        if (size > kChunkSize / 4) {
            chunks_.push_back(std::make_unique<char[]>(size));
            reserved_ += size;
            return chunks_.back().get();
        }
        chunks_.push_back(std::make_unique<char[]>(kChunkSize));
        reserved_ += kChunkSize;
        cursor_ = chunks_.back().get();
        left_ = kChunkSize;
    }
    char* out = cursor_;
    cursor_ += size;
    left_ -= size;
    return out;
}

std::string_view TextPool::store(std::string_view text) {
    if (text.empty()) return {};
    char* p = allocate(text.size());
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

std::string_view TextPool::store(std::string_view a, std::string_view b) {
    if (a.empty()) return store(b);
    char* p = allocate(a.size() + b.size());
    std::memcpy(p, a.data(), a.size());
    if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
    return {p, a.size() + b.size()};
}

std::string_view TextPool::adopt(std::string_view pooled) {
    // When an equal text is already shared, that copy is returned and the bytes of `pooled` stay
    // allocated but unshared.
    if (const std::string_view* shared = interned_.find_key(pooled)) return *shared;
    interned_.insert(pooled, {});
    return pooled;
}

std::string_view TextPool::intern(std::string_view text) {
    if (const std::string_view* shared = interned_.find_key(text)) return *shared;
    const std::string_view stored = store(text);
    interned_.insert(stored, {});
    return stored;
}

}  // namespace vantrell
