#include "signal/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tvx::signal {

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    if (!in) return "";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::uint64_t> number_of(std::string_view s) {
    std::uint64_t v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The CPUs the affinity mask holds, in a set large enough for any machine's count.
std::optional<unsigned> affinity_cpus() {
    for (int size = 1024; size <= (1 << 20); size *= 4) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) return std::nullopt;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool got = sched_getaffinity(0, bytes, set) == 0;
        const int count = got ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got)
            return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
        if (errno != EINVAL) return std::nullopt;  // EINVAL: the set is too small
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' '))
        cpu_max.remove_suffix(1);
    const std::size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint64_t> quota = number_of(cpu_max.substr(0, space));
    const std::optional<std::uint64_t> period = number_of(cpu_max.substr(space + 1));
    if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;  // "max" too
    const std::uint64_t whole = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::min<std::uint64_t>(whole, UINT32_MAX));
}

std::optional<unsigned> cgroup_cpu_limit(const std::string& root, std::string_view proc_cgroup) {
    // cgroup v2 is the line "0::/path"; v1's lines name controllers and are left alone.
    std::string path;
    bool found = false;
    std::istringstream lines{std::string(proc_cgroup)};
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("0::", 0) == 0) {
            path = line.substr(3);
            found = true;
        }
    if (!found || path.empty() || path[0] != '/' || path.find("/..") != std::string::npos)
        return std::nullopt;
    std::optional<unsigned> tightest;
    while (true) {
        const std::optional<unsigned> here = cpus_of_quota(text_of(root + path + "/cpu.max"));
        if (here && (!tightest || *here < *tightest)) tightest = here;
        if (path == "/" || path.empty()) break;
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return tightest;
}

unsigned usable_cpus() {
    unsigned cpus = affinity_cpus().value_or(1);
    if (const std::optional<unsigned> quota =
            cgroup_cpu_limit("/sys/fs/cgroup", text_of("/proc/self/cgroup")))
        cpus = std::min(cpus, *quota);
    return std::max(1u, cpus);
}

}  // namespace tvx::signal
