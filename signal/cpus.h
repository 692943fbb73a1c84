// How many threads are worth starting: the CPUs this process may run on, as its affinity
// mask and its cgroup's CPU quota allow, not the machine's count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvx::signal {

// At least 1.
unsigned usable_cpus();

// A cgroup v2 cpu.max ("QUOTA PERIOD", or "max PERIOD"): the whole CPUs its quota
// amounts to, rounded up; nothing where it sets no limit or cannot be read.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

// The tightest quota on the way from the cgroup that /proc/self/cgroup's text names up to
// the root of the cgroup file system at root; nothing where none is set.
std::optional<unsigned> cgroup_cpu_limit(const std::string& root, std::string_view proc_cgroup);

}  // namespace tvx::signal
