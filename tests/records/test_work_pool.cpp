// The threads that records are decoded and coded on: results come back in
// the order the tasks were given whatever order they finish in, a task's
// exception reaches the caller at that task, no more tasks are in flight
// than the bound, and the pool stops cleanly with tasks left over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "records/base/error.hpp"
#include "records/base/work_pool.hpp"

namespace ecgtool {
namespace {

using std::chrono::microseconds;

// Later tasks finish first: task i sleeps longer the smaller i is.
TEST(WorkPool, ResultsComeBackInTheOrderGiven) {
    for (std::size_t threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        OrderedWork<int> work(threads, 2 * threads);
        std::atomic<std::size_t> thread_seen{0};
        std::vector<int> got;
        const int n = 40;
        for (int i = 0; i < n; ++i) {
            if (work.full()) got.push_back(work.take());
            work.give([i, &thread_seen](std::size_t thread) {
                std::this_thread::sleep_for(microseconds(200 * (7 - i % 8)));
                std::size_t seen = thread_seen.load();
                while (thread > seen && !thread_seen.compare_exchange_weak(seen, thread)) {
                }
                return i * i;
            });
        }
        while (!work.empty()) got.push_back(work.take());
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i * i);
        EXPECT_LT(thread_seen.load(), threads); // each task told a thread of the pool
        EXPECT_EQ(work.threads(), threads);
    }
}

// The failing task's exception, of its own type and text, at that task:
// the tasks before it come back first, those after it are not waited for.
TEST(WorkPool, ATaskExceptionReachesTheCallerAtThatTask) {
    OrderedWork<int> work(3, 6);
    for (int i = 0; i < 6; ++i) {
        work.give([i](std::size_t) -> int {
            if (i == 3) throw Error("record 4: damaged");
            if (i == 4) throw std::runtime_error("a later failure");
            return i;
        });
    }
    EXPECT_EQ(work.take(), 0);
    EXPECT_EQ(work.take(), 1);
    EXPECT_EQ(work.take(), 2);
    try {
        work.take();
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "record 4: damaged");
    }
    // The pool goes with tasks not taken: no hang, no exception.
}

// At most `in_flight` tasks given and not taken, and never more running
// than the threads.
TEST(WorkPool, TasksInFlightAreBounded) {
    const std::size_t threads = 3, bound = 5;
    OrderedWork<int> work(threads, bound);
    std::atomic<int> running{0}, most{0};
    const auto task = [&](std::size_t) {
        const int now = ++running;
        int m = most.load();
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        std::this_thread::sleep_for(microseconds(300));
        --running;
        return now;
    };
    for (std::size_t i = 0; i < bound; ++i) work.give(task);
    EXPECT_TRUE(work.full());
    EXPECT_EQ(work.in_flight(), bound);
    EXPECT_THROW(work.give(task), std::logic_error);
    for (int round = 0; round < 20; ++round) {
        work.take();
        EXPECT_FALSE(work.full());
        work.give(task);
        EXPECT_LE(work.in_flight(), bound);
    }
    while (!work.empty()) work.take();
    EXPECT_LE(most.load(), static_cast<int>(threads));
    EXPECT_GE(most.load(), 1);
}

// Destroyed with tasks queued and running: those running finish, the rest
// are dropped, every thread is joined.
TEST(WorkPool, StopsWithTasksLeftOver) {
    std::atomic<int> started{0};
    {
        OrderedWork<int> work(2, 50);
        for (int i = 0; i < 50; ++i) {
            work.give([&started](std::size_t) {
                ++started;
                std::this_thread::sleep_for(microseconds(2000));
                return 0;
            });
        }
    }
    EXPECT_LT(started.load(), 50);
}

TEST(WorkPool, ThreadsForAnAskedNumber) {
    EXPECT_GE(usable_cores(), 1u);
    EXPECT_GE(threads_for(0), 1u);
    EXPECT_LE(threads_for(0), kMaxDefaultThreads);
    EXPECT_LE(threads_for(0), usable_cores());
    EXPECT_EQ(threads_for(1), 1u);
    EXPECT_EQ(threads_for(40), 40u);
}

} // namespace
} // namespace ecgtool
