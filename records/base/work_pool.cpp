/*
 * Chooses a thread count and runs queued tasks on that many workers. post and stop change the
 * queue and stopping_ under mutex_ and then wake workers waiting in run.
 */
#include "records/base/work_pool.hpp"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace ecgtool {

std::size_t usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

std::size_t threads_for(std::size_t asked) {
    return asked > 0 ? asked : std::min(usable_cores(), kMaxDefaultThreads);
}

WorkPool::WorkPool(std::size_t threads) {
    threads_.reserve(std::max<std::size_t>(threads, 1));
    try {
        for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
            threads_.emplace_back([this, i] { run(i); });
    } catch (...) {
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // std::thread ends the process, so the threads already started are joined here.
        stop();
        throw;
    }
}

WorkPool::~WorkPool() { stop(); }

void WorkPool::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a worker about to wait cannot miss the wake-up.
        stopping_ = true;
        tasks_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void WorkPool::post(std::function<void(std::size_t)> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkPool::run(std::size_t thread) {
    for (;;) {
        std::function<void(std::size_t)> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run without the lock, so that other workers can fetch tasks meanwhile.
        task(thread);
    }
}

} // namespace ecgtool
