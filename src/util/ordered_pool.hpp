#pragma once
// Runs a pure per-item step on worker threads and hands the results to one
// merging step on the calling thread, in item order, so that what the merge
// builds never depends on the number of threads. Only a bounded window of results
// waits for the merge, so memory does not grow with the number of workers.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantrell {

// How many results at most are done or being worked on ahead of the merge. Wide
// enough that one large item does not stall the other workers for long: they go
// on with the items after it while the merge waits for it. (A parsing result is
// one file's records, small beside the tree it came from.)
inline std::size_t ordered_window(unsigned threads) { return std::size_t{threads} * 32; }

// Whether ordered_parallel_for does everything on the calling thread.
inline bool runs_on_caller(std::size_t count, unsigned threads) { return threads <= 1 || count <= 1; }

// `make_worker()` is called once per worker thread (on that thread) and returns
// the worker's own state W; `work(W&, i)` produces the result of item i;
// `merge(i, Result&&)` consumes it on the calling thread; `idle()` is called on
// the calling thread while it waits (at least every `idle_period`) and may throw
// to abandon the run. Exceptions from a worker reach the caller through the merge
// of the item that raised them. With `threads` <= 1 everything runs on the
// calling thread and `idle()` is called between items.
template <class MakeWorker, class Work, class Merge, class Idle>
void ordered_parallel_for(std::size_t count, unsigned threads, MakeWorker&& make_worker, Work&& work, Merge&& merge,
                          Idle&& idle, std::chrono::milliseconds idle_period = std::chrono::milliseconds(50)) {
    using Worker = decltype(make_worker());
    using Result = decltype(work(std::declval<Worker&>(), std::size_t{0}));

    if (runs_on_caller(count, threads)) {
        Worker worker = make_worker();
        for (std::size_t i = 0; i < count; ++i) {
            idle();
            merge(i, work(worker, i));
        }
        return;
    }

    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool ready = false;
    };
    const std::size_t window = ordered_window(threads);
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable result_ready;  // a worker finished an item
    std::condition_variable slot_free;     // the merge consumed an item
    std::size_t next = 0;                  // next item to hand out
    std::size_t merged = 0;                // items consumed by the merge
    bool abandon = false;

    auto run_worker = [&] {
        std::optional<Worker> worker;
        std::exception_ptr setup_error;
        try {
            worker.emplace(make_worker());
        } catch (...) {
            setup_error = std::current_exception();
        }
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                slot_free.wait(lock, [&] { return abandon || next >= count || next < merged + window; });
                if (abandon || next >= count) return;
                i = next++;
            }
            Slot local;
            if (setup_error) {
                local.error = setup_error;
            } else {
                try {
                    local.result.emplace(work(*worker, i));
                } catch (...) {
                    local.error = std::current_exception();
                }
            }
            {
                std::lock_guard lock(mutex);
                Slot& slot = slots[i % window];
                slot.result = std::move(local.result);
                slot.error = local.error;
                slot.ready = true;
            }
            result_ready.notify_all();
        }
    };

    std::vector<std::thread> pool;
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    auto stop_all = [&] {
        {
            std::lock_guard lock(mutex);
            abandon = true;
        }
        slot_free.notify_all();
        for (auto& t : pool) t.join();
        pool.clear();
    };
    try {
        pool.reserve(workers);
        for (unsigned t = 0; t < workers; ++t) pool.emplace_back(run_worker);
        for (std::size_t i = 0; i < count; ++i) {
            Slot taken;
            {
                std::unique_lock lock(mutex);
                Slot& slot = slots[i % window];
                while (!slot.ready) {
                    lock.unlock();
                    idle();
                    lock.lock();
                    if (!slot.ready) result_ready.wait_for(lock, idle_period);
                }
                taken.result = std::move(slot.result);
                taken.error = slot.error;
                slot = Slot{};
                merged = i + 1;
            }
            slot_free.notify_all();
            if (taken.error) std::rethrow_exception(taken.error);
            merge(i, std::move(*taken.result));
        }
    } catch (...) {
        stop_all();
        throw;
    }
    stop_all();
}

}  // namespace vantrell
