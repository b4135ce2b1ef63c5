// Work items done ahead on a fixed set of threads and handed back strictly in their order, so that what is
// built from them is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace pictavo {

// Default number of threads: one per core.
inline int DefaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The threads a run asks for (0: the default), bounded by the cores. An item in work holds its whole decoded
// picture, and more threads than cores finish no sooner: they would only hold more pictures at once (256 took
// sixteen times the memory of one).
inline int UsableJobs(int requested) { return requested > 0 ? std::min(requested, DefaultJobs()) : DefaultJobs(); }

// Tests see each item as it starts: how many items are then in work (this one included), and how many are
// taken but not yet handed back. Null outside tests.
inline std::atomic<void (*)(int inWork, int ahead)> g_itemStartedForTesting{nullptr};

template <class Result> class TOrderedWork {
public:
    // `work(slot, index)` makes item `index`; `slot` (0 .. Slots()-1) is never used by two items at the same
    // time, so each slot can own a temporary file or a working image. `jobs` threads do the work, at most
    // Slots() items ahead of the one handed back. The threads live as long as this object: the same few
    // threads for the whole run keep the memory allocator's pools few and warm.
    TOrderedWork(std::size_t count, int jobs, std::function<Result(int slot, std::size_t index)> work)
        : count_(count), jobs_(std::max(1, jobs)), work_(std::move(work)),
          results_(static_cast<std::size_t>(Slots())), errors_(static_cast<std::size_t>(Slots())) {
        const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs_), count_));
        for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Loop(); });
    }
    // Stops taking items and waits for those running: they may use what the caller owns.
    ~TOrderedWork() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    int Slots() const { return 2 * jobs_; }
    bool Done() const { return handed_ == count_; }

    // The next item in order; its exception, if it failed.
    Result Next() {
        std::unique_lock lock(mutex_);
        if (handed_ >= count_) throw std::logic_error("no work left");
        const std::size_t slot = handed_ % static_cast<std::size_t>(Slots());
        changed_.wait(lock, [&] { return results_[slot].has_value() || errors_[slot]; });
        ++handed_;
        std::exception_ptr error = std::exchange(errors_[slot], nullptr);
        std::optional<Result> result = std::exchange(results_[slot], std::nullopt);
        lock.unlock();
        changed_.notify_all(); // the window moved on
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }

private:
    void Loop() {
        for (;;) {
            std::size_t index;
            int inWork = 0, ahead = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopping_ || next_ >= count_ || next_ < handed_ + static_cast<std::size_t>(Slots());
                });
                if (stopping_ || next_ >= count_) return;
                index = next_++;
                inWork = ++inWork_;
                ahead = static_cast<int>(next_ - handed_);
            }
            if (const auto watch = g_itemStartedForTesting.load()) watch(inWork, ahead);
            const std::size_t slot = index % static_cast<std::size_t>(Slots());
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace(work_(static_cast<int>(slot), index));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                --inWork_;
                if (error) errors_[slot] = error;
                else results_[slot] = std::move(result);
            }
            changed_.notify_all();
        }
    }

    std::size_t count_, next_ = 0, handed_ = 0;
    int jobs_, inWork_ = 0;
    std::function<Result(int, std::size_t)> work_;
    std::vector<std::optional<Result>> results_;
    std::vector<std::exception_ptr> errors_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace pictavo
