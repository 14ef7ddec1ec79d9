// A few threads that do independent pieces of work (records of a
// container), handed back in the order they were given, so that what is
// made of them is the same for any number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace ecgtool {

// The threads this process may run on: the processors of its affinity mask
// where the system tells them, else the hardware's; at least 1.
std::size_t usable_cores();
// The threads to use for `asked` (0: usable_cores(), at most
// kMaxDefaultThreads; otherwise `asked`).
constexpr std::size_t kMaxDefaultThreads = 16;
std::size_t threads_for(std::size_t asked);

// Worker threads taking tasks from one queue. Each task is given the index
// of the thread that runs it (0 to threads() - 1), for state kept per
// thread. The destructor drops the tasks not started, waits for those
// running and joins every thread; it runs when the constructor fails too.
// A task must not throw (OrderedWork carries its exceptions).
class WorkPool {
public:
    explicit WorkPool(std::size_t threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    std::size_t threads() const { return threads_.size(); }
    void post(std::function<void(std::size_t thread)> task);

private:
    void run(std::size_t thread);
    void stop() noexcept;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void(std::size_t)>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Tasks run on a WorkPool, at most `in_flight` of them given and not yet
// taken back (so that memory stays bounded whatever the number of tasks),
// their results taken back in the order the tasks were given. A task's
// exception reaches the caller of take() for that task, as thrown.
template <typename T>
class OrderedWork {
public:
    OrderedWork(std::size_t threads, std::size_t in_flight)
        : limit_(in_flight < 1 ? 1 : in_flight), pool_(threads) {}

    std::size_t threads() const { return pool_.threads(); }
    bool full() const { return pending_.size() >= limit_; }
    bool empty() const { return pending_.empty(); }
    std::size_t in_flight() const { return pending_.size(); }

    // Gives task(thread), which returns a T; only while !full().
    template <typename F>
    void give(F&& task) {
        if (full()) throw std::logic_error("OrderedWork: more tasks in flight than its bound");
        auto job = std::make_shared<std::packaged_task<T(std::size_t)>>(std::forward<F>(task));
        pending_.push_back(job->get_future());
        try {
            pool_.post([job](std::size_t thread) { (*job)(thread); });
        } catch (...) {
            pending_.pop_back();
            throw;
        }
    }
    // The result of the oldest task given and not taken, waiting for it;
    // its exception rethrown. Only while !empty().
    T take() {
        std::future<T> f = std::move(pending_.front());
        pending_.pop_front();
        return f.get();
    }

private:
    std::size_t limit_;
    std::deque<std::future<T>> pending_;
    WorkPool pool_; // last: stopped and joined before the futures go
};

} // namespace ecgtool
