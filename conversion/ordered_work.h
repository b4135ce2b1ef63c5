// Work items done ahead on several threads and handed back strictly in their order, so that what is built
// from them is the same whatever the number of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace pictavo {

// Default number of threads: one per core.
inline int DefaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

template <class Result> class TOrderedWork {
public:
    // `work(slot, index)` makes item `index`; `slot` (0 .. Slots()-1) is never used by two items at the same
    // time, so each slot can own a temporary file or a working image. At most `jobs` items run at once and
    // at most Slots() are done ahead of the one handed back.
    TOrderedWork(std::size_t count, int jobs, std::function<Result(int slot, std::size_t index)> work)
        : count_(count), jobs_(std::max(1, jobs)), work_(std::move(work)), running_(jobs_) {
        TopUp();
    }
    // Waits for the items still running: they may use what the caller owns.
    ~TOrderedWork() {
        for (auto& item : inFlight_)
            if (item.valid()) item.wait();
    }
    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    int Slots() const { return 2 * jobs_; }
    bool Done() const { return handed_ == count_; }

    // The next item in order; its exception, if it failed.
    Result Next() {
        if (inFlight_.empty()) throw std::logic_error("no work left");
        std::future<Result> item = std::move(inFlight_.front());
        inFlight_.pop_front();
        ++handed_;
        Result result = item.get();
        TopUp();
        return result;
    }

private:
    void TopUp() {
        while (launched_ < count_ && inFlight_.size() < static_cast<std::size_t>(Slots())) {
            const std::size_t index = launched_++;
            const int slot = static_cast<int>(index % static_cast<std::size_t>(Slots()));
            inFlight_.push_back(std::async(std::launch::async, [this, slot, index] {
                running_.acquire();
                struct Release {
                    std::counting_semaphore<>& s;
                    ~Release() { s.release(); }
                } release{running_};
                return work_(slot, index);
            }));
        }
    }

    std::size_t count_, launched_ = 0, handed_ = 0;
    int jobs_;
    std::function<Result(int, std::size_t)> work_;
    std::counting_semaphore<> running_;
    std::deque<std::future<Result>> inFlight_;
};

} // namespace pictavo
