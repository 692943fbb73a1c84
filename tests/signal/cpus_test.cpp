// The thread count: the CPUs the process may use, as its affinity and its cgroup allow.
#include "signal/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/run_tovrix.h"

namespace tvx::test {
namespace {

TEST(Cpus, QuotaInWholeCpusRoundedUp) {
    struct Case {
        const char* cpu_max;
        std::optional<unsigned> cpus;
    };
    const Case cases[] = {
        {"max 100000\n", std::nullopt}, {"100000 100000\n", 1u},    {"150000 100000", 2u},
        {"50000 100000\n", 1u},         {"400000 100000\n", 4u},    {"", std::nullopt},
        {"garbage", std::nullopt},      {"0 100000", std::nullopt}, {"100000 0", std::nullopt},
        {"-1 100000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu_max);
        EXPECT_EQ(signal::cpus_of_quota(c.cpu_max), c.cpus);
    }
}

// A quota set on a parent binds its children too; v1's lines are not v2's path.
TEST(Cpus, TheTightestQuotaOnTheWayToTheRoot) {
    Scratch scratch;
    const std::string root = scratch.path("cg");
    const auto quota = [&](const std::string& dir, const char* text) {
        std::filesystem::create_directories(root + dir);
        std::ofstream(root + dir + "/cpu.max") << text;
    };
    quota("", "max 100000\n");
    quota("/a", "300000 100000\n");
    quota("/a/b", "max 100000\n");
    quota("/a/b/c", "800000 100000\n");
    EXPECT_EQ(signal::cgroup_cpu_limit(root, "0::/a/b/c\n"), 3u);
    EXPECT_EQ(signal::cgroup_cpu_limit(root, "4:cpu:/a\n0::/a/b\n"), 3u);
    EXPECT_EQ(signal::cgroup_cpu_limit(root, "0::/\n"), std::nullopt);
    EXPECT_EQ(signal::cgroup_cpu_limit(root, "1:cpu:/a\n"), std::nullopt);  // v1 only
    EXPECT_EQ(signal::cgroup_cpu_limit(root, "0::/gone\n"), std::nullopt);
    EXPECT_EQ(signal::cgroup_cpu_limit(root, "0::/a/../a\n"), std::nullopt);
}

// As under taskset -c with one CPU: one thread, whatever the machine has.
TEST(Cpus, AnAffinityOfOneCpuIsOneThread) {
    unsigned inside = 0;
    std::thread pinned([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        inside = signal::usable_cpus();
    });
    pinned.join();
    EXPECT_EQ(inside, 1u);
    EXPECT_GE(signal::usable_cpus(), 1u);
    EXPECT_LE(signal::usable_cpus(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace tvx::test
