// The parts of a job: spread over the cores, or in line on the caller's thread where the
// caller is itself one of many running side by side; the same results either way.
#include "signal/tasks.h"

#include <gtest/gtest.h>

#include <mutex>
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
    // Where threads may be had, the parts are theirs again, every one of them.
    if (threads_to_use(0) > 1) {
        const Ran spread = parts(count);
        EXPECT_FALSE(spread.all_here);
        EXPECT_EQ(spread.order.size(), count);
    }
}

}  // namespace
}  // namespace tvx::signal
