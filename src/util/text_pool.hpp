#pragma once
// Stable storage for the texts of one analysis. A view handed out stays valid
// until the pool dies: texts are copied into chunks that never move or shrink.

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "util/open_table.hpp"

namespace vantrell {

class TextPool {
public:
    TextPool() = default;
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;
    // A moved-from pool is empty and usable: its cursor must not go on pointing
    // into a chunk that now belongs to another pool.
    TextPool(TextPool&& other) noexcept
        : chunks_(std::move(other.chunks_)),
          cursor_(std::exchange(other.cursor_, nullptr)),
          left_(std::exchange(other.left_, 0)),
          reserved_(std::exchange(other.reserved_, 0)),
          interned_(std::move(other.interned_)) {
        other.chunks_.clear();
    }
    TextPool& operator=(TextPool&& other) noexcept {
        if (this != &other) {
            chunks_ = std::move(other.chunks_);
            other.chunks_.clear();
            cursor_ = std::exchange(other.cursor_, nullptr);
            left_ = std::exchange(other.left_, 0);
            reserved_ = std::exchange(other.reserved_, 0);
            interned_ = std::move(other.interned_);
        }
        return *this;
    }

    // The pool's copy of `text`, shared by every equal text interned before.
    std::string_view intern(std::string_view text);
    // A fresh copy, for texts the caller knows to be new (keys after a failed
    // lookup); it is not found by later intern() calls.
    std::string_view store(std::string_view text);
    // A fresh copy of the concatenation of two texts.
    std::string_view store(std::string_view a, std::string_view b);
    // Makes `pooled`, a view of this pool's own storage, the shared copy of its
    // text unless an equal text was interned before; returns the shared copy.
    std::string_view adopt(std::string_view pooled);

    // Bytes held in chunks.
    std::size_t reserved() const { return reserved_; }

private:
    char* allocate(std::size_t size);

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
    ViewTableSet interned_;
};

}  // namespace vantrell
