#include "languages/ts_memory.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>  // std::call_once
#include <vector>

#include <tree_sitter/api.h>

#if defined(__SANITIZE_ADDRESS__)
#define VANTRELL_TS_POOL 0
#else
#define VANTRELL_TS_POOL 1
#endif

namespace vantrell {
namespace {

class Pool;

// Every block starts with a header that keeps payloads 16-byte aligned: a small
// block names its size class and the pool it came from, a large one (from the
// system allocator) its size.
struct alignas(16) Header {
    union {
        Pool* owner;       // small blocks
        std::size_t size;  // large blocks: usable bytes
    };
    std::uint32_t cls;  // size class, or kLarge
};
static_assert(sizeof(Header) == 16);

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 32;  // usable sizes 16, 32, ..., 512
constexpr std::size_t kMaxSmall = kGranule * kClasses;
constexpr std::uint32_t kLarge = 0xFFFFFFFFu;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;

struct FreeBlock {
    FreeBlock* next;
};

// One pool per thread. The engine creates and frees every parser, tree and
// cursor on one thread (a worker extracts a file from start to end), so a
// block normally goes back to the pool of the thread that frees it without a
// lock. Should a block be freed on another thread all the same, it is handed
// to its own pool through a lock-free list that the owner takes in before it
// reuses blocks or counts what is alive: no pool's accounting ever sees
// another's blocks, and a trim never frees a chunk in use.
class Pool {
public:
    void* allocate(std::size_t size) {
        if (size == 0) size = 1;
        if (size > kMaxSmall) return allocate_large(size);
        const std::size_t cls = (size - 1) / kGranule;
        const std::size_t usable = (cls + 1) * kGranule;
        if (free_[cls] == nullptr && remote_.load(std::memory_order_relaxed) != nullptr) take_remote_frees();
        if (FreeBlock* b = free_[cls]) {
            free_[cls] = b->next;
            ++live_;
            return b;
        }
        const std::size_t need = sizeof(Header) + usable;
        if (cursor_ == nullptr || static_cast<std::size_t>(end_ - cursor_) < need) {
            if (!new_chunk()) return nullptr;
        }
        auto* h = reinterpret_cast<Header*>(cursor_);
        h->owner = this;
        h->cls = static_cast<std::uint32_t>(cls);
        cursor_ += need;
        ++live_;
        return h + 1;
    }

    void release(void* p) {
        if (p == nullptr) return;
        Header* h = static_cast<Header*>(p) - 1;
        if (h->cls == kLarge) {
            std::free(h);
            return;
        }
        if (h->owner != this) {
            h->owner->release_remote(static_cast<FreeBlock*>(p));
            return;
        }
        put_back(static_cast<FreeBlock*>(p), h->cls);
    }

    void* resize(void* p, std::size_t size) {
        if (p == nullptr) return allocate(size);
        Header* h = static_cast<Header*>(p) - 1;
        if (h->cls == kLarge && size > kMaxSmall) {
            auto* grown = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
            if (grown == nullptr) return nullptr;
            grown->size = size;
            return grown + 1;
        }
        const std::size_t old_size = h->cls == kLarge ? h->size : (h->cls + std::size_t{1}) * kGranule;
        if (h->cls != kLarge && size != 0 && size <= old_size) return p;
        void* q = allocate(size);
        if (q == nullptr) return nullptr;
        std::memcpy(q, p, old_size < size ? old_size : size);
        release(p);
        return q;
    }

    void trim() {
        take_remote_frees();
        if (live_ != 0) return;
        for (void* chunk : chunks_) std::free(chunk);
        chunks_.clear();
        chunks_.shrink_to_fit();
        free_.fill(nullptr);
        cursor_ = end_ = nullptr;
    }

    std::size_t reserved() const { return chunks_.size() * kChunkSize; }
    bool idle() {
        take_remote_frees();
        return live_ == 0;
    }

private:
    static void* allocate_large(std::size_t size) {
        if (size > SIZE_MAX - sizeof(Header)) return nullptr;
        auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (h == nullptr) return nullptr;
        h->size = size;
        h->cls = kLarge;
        return h + 1;
    }

    void put_back(FreeBlock* b, std::uint32_t cls) {
        --live_;
        b->next = free_[cls];
        free_[cls] = b;
    }

    // Any thread: queues a block of this pool for its owner.
    void release_remote(FreeBlock* b) {
        FreeBlock* head = remote_.load(std::memory_order_relaxed);
        do {
            b->next = head;
        } while (!remote_.compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
    }

    // Owner only: the blocks other threads freed become free blocks here.
    void take_remote_frees() {
        FreeBlock* b = remote_.exchange(nullptr, std::memory_order_acquire);
        while (b != nullptr) {
            FreeBlock* next = b->next;
            put_back(b, (reinterpret_cast<Header*>(b) - 1)->cls);
            b = next;
        }
    }

    bool new_chunk() {
        void* chunk = std::malloc(kChunkSize);
        if (chunk == nullptr) return false;
        try {
            chunks_.push_back(chunk);
        } catch (...) {
            std::free(chunk);
            return false;
        }
        cursor_ = static_cast<char*>(chunk);
        end_ = cursor_ + kChunkSize;
        return true;
    }

    std::array<FreeBlock*, kClasses> free_{};
    std::vector<void*> chunks_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    std::size_t live_ = 0;  // small blocks handed out and not taken back
    std::atomic<FreeBlock*> remote_{nullptr};
};

// Every tree-sitter allocation asks for its thread's pool. A thread-local with a
// destructor is reached in a shared library through a call to the dynamic
// linker on every access (a cost the parse-only baseline, an executable, does
// not pay); a plain pointer in the static TLS block is one load.
[[gnu::tls_model("initial-exec")]] thread_local Pool* current_pool = nullptr;

// The thread's pool goes with the thread; should an object still be alive then
// (never in the engine), its memory is left to the process rather than freed
// under it.
struct ThreadPool {
    Pool* pool = new Pool();
    ~ThreadPool() {
        current_pool = nullptr;
        if (pool->idle()) {
            pool->trim();
            delete pool;
        }
    }
};

[[gnu::noinline]] Pool& first_pool() {
    thread_local ThreadPool owner;
    current_pool = owner.pool;
    return *owner.pool;
}

[[maybe_unused]] Pool& pool() {
    if (Pool* p = current_pool) [[likely]] return *p;
    return first_pool();
}

[[maybe_unused]] void* pool_malloc(std::size_t size) { return pool().allocate(size); }
[[maybe_unused]] void* pool_calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = pool().allocate(count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
}
[[maybe_unused]] void* pool_realloc(void* p, std::size_t size) { return pool().resize(p, size); }
[[maybe_unused]] void pool_free(void* p) { pool().release(p); }

}  // namespace

void install_tree_sitter_memory() {
#if VANTRELL_TS_POOL
    static std::once_flag once;
    std::call_once(once, [] { ts_set_allocator(pool_malloc, pool_calloc, pool_realloc, pool_free); });
#endif
}

// Trims the calling thread's pool.
void release_tree_sitter_memory() {
#if VANTRELL_TS_POOL
    pool().trim();
#endif
}

std::size_t tree_sitter_memory_reserved() {
#if VANTRELL_TS_POOL
    return pool().reserved();
#else
    return 0;
#endif
}

}  // namespace vantrell
