// The parts of a job: spread over the cores, or in line on the caller's thread where the
// caller is itself one of many running side by side; the same results either way.
#include "signal/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tvx::signal {
namespace {

struct Ran {
    std::vector<std::size_t> order;
    bool all_here = true;  // every part on the caller's thread
};

Ran parts(std::size_t count) {
    Ran r;
    std::mutex lock;
    const std::thread::id here = std::this_thread::get_id();
    run_parts(count, [&](std::size_t k) {
        const std::lock_guard<std::mutex> hold(lock);
        r.order.push_back(k);
        r.all_here = r.all_here && std::this_thread::get_id() == here;
    });
    return r;
}

TEST(Parts, RunInLineOnTheCallersThreadWhileAskedAndSpreadAgainAfter) {
    constexpr std::size_t count = 40;
    std::vector<std::size_t> in_order(count);
    for (std::size_t k = 0; k < count; ++k) in_order[k] = k;
    {
        const PartsInLine outer;
        {
            const PartsInLine inner;
            EXPECT_TRUE(parts(count).all_here);
        }
        // The inner one's end leaves the outer one's asking in place.
        const Ran r = parts(count);
        EXPECT_TRUE(r.all_here);
        EXPECT_EQ(r.order, in_order);
    }
    // Where threads may be had, the parts are spread again, every one of them: the first
    // waits (within a deadline) until another thread has run one, which only a part on
    // another thread than the caller's can see to.
    if (threads_to_use(0) > 1) {
        std::mutex lock;
        std::condition_variable other_ran;
        std::size_t ran = 0;
        bool elsewhere = false;
        const std::thread::id here = std::this_thread::get_id();
        run_parts(count, [&](std::size_t k) {
            std::unique_lock<std::mutex> hold(lock);
            ++ran;
            if (std::this_thread::get_id() != here) elsewhere = true;
            other_ran.notify_all();
            if (k == 0)
                other_ran.wait_for(hold, std::chrono::seconds(20), [&] { return elsewhere; });
        });
        EXPECT_TRUE(elsewhere);
        EXPECT_EQ(ran, count);
    }
}

// A part may itself run parts (a spectrum's on a thread of a search's), an error in one
// goes on once all have stopped, and one that ran short of memory beside the others runs
// again, alone, after them.
TEST(Parts, NestedPartsErrorsAndShortMemory) {
    std::mutex lock;
    std::vector<std::size_t> ran;
    run_parts(6, [&](std::size_t k) {
        run_parts(5, [&](std::size_t j) {
            const std::lock_guard<std::mutex> hold(lock);
            ran.push_back(k * 5 + j);
        });
    });
    std::ranges::sort(ran);
    std::vector<std::size_t> all(30);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(ran, all);

    EXPECT_THROW(run_parts(8,
                           [](std::size_t k) {
                               if (k == 3) throw std::runtime_error("broken");
                           }),
                 std::runtime_error);

    std::vector<int> times(8, 0);
    bool short_once = false;
    run_parts(8, [&](std::size_t k) {
        {
            const std::lock_guard<std::mutex> hold(lock);
            ++times[k];
            if (k == 5 && !short_once) {
                short_once = true;
                if (threads_to_use(0) > 1) throw std::bad_alloc();
            }
        }
    });
    EXPECT_EQ(times[5], threads_to_use(0) > 1 ? 2 : 1);
    EXPECT_EQ(std::count(times.begin(), times.end(), 1), 7);
}

}  // namespace
// Calls of few, short parts one after another, from several callers at once: the waiting
// threads wake to parts that the callers, claiming without the lock, may take first. Each
// part runs once, and no thread takes a call whose parts are already gone.
TEST(Parts, ManyShortCallsFromSeveralCallersEachRunOnce) {
    constexpr int calls = 20000;
    std::vector<std::thread> callers;
    std::vector<long> sums(4, 0);
    for (std::size_t c = 0; c < sums.size(); ++c)
        callers.emplace_back([&sums, c] {
            for (int i = 0; i < calls; ++i) {
                std::atomic<long> sum{0};
                run_parts(2, [&](std::size_t k) { sum += static_cast<long>(k) + 1; });
                sums[c] += sum;
            }
        });
    for (std::thread& t : callers) t.join();
    for (const long s : sums) EXPECT_EQ(s, 3L * calls);
}

}  // namespace tvx::signal
