#pragma once
// How many CPUs the process may keep busy at once. A helper thread or a
// stretch of units walked side by side pays only where another CPU takes
// it; on one CPU it only adds switches between threads. The machine's
// processor count says nothing of that: the affinity mask (taskset, a
// cpuset) and the cgroup's CPU quota (a container's "--cpus") may leave the
// process far fewer.
//
// Self-contained: the standard library and the system's interfaces only.
#include <functional>
#include <string>

namespace zv {

// Reads a whole file into text; false when it cannot be read.
using TextFileReader = std::function<bool(const std::string& path, std::string& text)>;

// Reads a file of the system, such as one under /proc or /sys/fs/cgroup.
bool read_system_file(const std::string& path, std::string& text);

// The CPUs of the calling thread's affinity mask; 0 when it cannot be read.
unsigned affinity_cpus();

// The CPU quota of the cgroups that hold the process, in whole CPUs rounded
// up (at least 1); 0 when none is set. It reads /proc/self/cgroup, and
// where a cgroup is named /proc/self/mountinfo and the quota files from the
// process's cgroup up to the hierarchy's root, each through read: cgroup v2
// "cpu.max" ("max" or the quota, then the period, in microseconds) and
// cgroup v1 "cpu.cfs_quota_us" (-1: none) with "cpu.cfs_period_us". The
// smallest quota on the way counts. What cannot be read or makes no sense
// sets no limit.
unsigned cgroup_cpu_limit(const TextFileReader& read);

// The usable count from the two: the smaller, a count or limit of 0 being
// none, and at least 1.
unsigned usable_cpus(unsigned affinity, unsigned cgroup_limit);

// The CPUs this process may use now, from its affinity mask and its
// cgroups; the machine's processors where the mask cannot be read.
unsigned usable_cpus();

// usable_cpus(), counted when first asked for and kept: a run asks for it
// before each helper it may start.
class UsableCpuCount {
 public:
  unsigned get() const {
    if (count_ == 0) count_ = usable_cpus();
    return count_;
  }

 private:
  mutable unsigned count_ = 0;
};

}  // namespace zv
