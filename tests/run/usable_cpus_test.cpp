// The CPUs a run may use: the cgroup quota read from the files as the
// kernel writes them, and its meeting with the affinity mask.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "base/usable_cpus.h"

namespace {

using Files = std::map<std::string, std::string>;

// Runs the quota lookup on a map in place of the file system, so the result does not depend on the
// machine running the tests. A path that is not in the map reads as a file that cannot be opened:
// the reader returns false and leaves the text alone.
unsigned limit_of(const Files& files) {
  return zv::cgroup_cpu_limit([&files](const std::string& path, std::string& text) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    text = it->second;
    return true;
  });
}

// mountinfo lines of the usual layouts.
const std::string kV2Mount = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// A v1 layout with a v2 hierarchy beside it. In each line the fourth field is the part of the
// hierarchy that is mounted, the fifth is the mount point, and the type and options follow the
// lone dash. The cpu controller is found in the options of the second line; the cpuset line must
// not be mistaken for it.
const std::string kHybridMounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// One case is a complete set of files and the limit they must give. A file left out of the map is
// part of the case, since it stands for one that is absent.
struct LimitCase {
  const char* what;
  Files files;
  unsigned cpus;  // 0: no limit
};
// GoogleTest finds this by argument-dependent lookup and prints the description when a case fails,
// instead of a dump of the struct. The descriptions hold blanks and colons, which test names may
// not, so the tests themselves are named by index.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class CgroupLimit : public testing::TestWithParam<LimitCase> {};

// Each LimitCase becomes a test of its own, so one failing layout does not hide the others.
TEST_P(CgroupLimit, FromTheFiles) { EXPECT_EQ(limit_of(GetParam().files), GetParam().cpus); }

// The limit is quota over period, rounded up: 150000/100000 gives 2, 10000/100000 gives 1. The
// directory is the cgroup path less the mounted root, put after the mount point: /docker/c1/job
// with root /docker/c1 leads to /sys/fs/cgroup/job. From there each parent up to the mount counts
// too, so max, 3 and 8 CPUs give 3. In mountinfo a blank is written as \040 and has to be decoded.
// Cases expecting 0 often hold a readable quota of one CPU that must not be picked up. The last
// case puts a different malformed text at each level, and none may count.
INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupLimit,
    testing::Values(
        LimitCase{"v2: a quota of one and a half CPUs is two",
                  {{"/proc/self/cgroup", "0::/build\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/build/cpu.max", "150000 100000\n"}},
                  2},
        LimitCase{"v2: exactly four CPUs",
                  {{"/proc/self/cgroup", "0::/build\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/build/cpu.max", "400000 100000\n"}},
                  4},
        LimitCase{"v2: a tenth of a CPU is one",
                  {{"/proc/self/cgroup", "0::/build\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/build/cpu.max", "10000 100000\n"}},
                  1},
        LimitCase{"v2: max is no limit",
                  {{"/proc/self/cgroup", "0::/build\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/build/cpu.max", "max 100000\n"}},
                  0},
        LimitCase{"v2: the smallest quota on the way up counts",
                  {{"/proc/self/cgroup", "0::/a/b\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"},
                   {"/sys/fs/cgroup/cpu.max", "800000 100000\n"}},
                  3},
        LimitCase{"v2: a container's own namespace, its cgroup at the mount",
                  {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
                  2},
        LimitCase{"v2: a mount of a part of the hierarchy",
                  {{"/proc/self/cgroup", "0::/docker/c1/job\n"},
                   {"/proc/self/mountinfo", "30 24 0:26 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                   {"/sys/fs/cgroup/job/cpu.max", "250000 100000\n"}},
                  3},
        LimitCase{"v2: a mount point with a blank in it",
                  {{"/proc/self/cgroup", "0::/x\n"},
                   {"/proc/self/mountinfo", "30 24 0:26 / /mnt/cg\\040two rw shared:9 - cgroup2 none rw\n"},
                   {"/mnt/cg two/x/cpu.max", "100000 100000\n"}},
                  1},
        LimitCase{"v1: cpu.cfs_quota_us over cpu.cfs_period_us",
                  {{"/proc/self/cgroup", "5:cpuset:/\n4:cpu,cpuacct:/docker/c1\n"},
                   {"/proc/self/mountinfo",
                    "37 36 0:33 /docker/c1 /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "250000\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
                  3},
        LimitCase{"v1: a quota of -1 is no limit",
                  {{"/proc/self/cgroup", "1:cpu:/\n"},
                   {"/proc/self/mountinfo", "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
                   {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
                  0},
        LimitCase{"hybrid: the v1 quota, the v2 hierarchy without one",
                  {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n3:cpuset:/\n0::/\n"}, {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "200000\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
                  2},
        LimitCase{"hybrid: the smaller of the two hierarchies",
                  {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n0::/\n"}, {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "600000\n"},
                   {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
                   {"/sys/fs/cgroup/unified/cpu.max", "500000 100000\n"}},
                  5},
        LimitCase{"only cpuset in v1 sets no quota",
                  {{"/proc/self/cgroup", "3:cpuset:/\n"}, {"/proc/self/mountinfo", kHybridMounts},
                   {"/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000\n"},
                   {"/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n"}},
                  0},
        LimitCase{"no /proc/self/cgroup", {}, 0},
        LimitCase{"no mountinfo", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
        LimitCase{"no cpu.max",
                  {{"/proc/self/cgroup", "0::/build\n"}, {"/proc/self/mountinfo", kV2Mount}}, 0},
        LimitCase{"a cgroup outside the mounted part",
                  {{"/proc/self/cgroup", "0::/other/job\n"},
                   {"/proc/self/mountinfo", "30 24 0:26 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
                   {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
                  0},
        LimitCase{"a cgroup above the namespace's root",
                  {{"/proc/self/cgroup", "0::/../../job\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}, {"/cpu.max", "100000 100000\n"}},
                  0},
        LimitCase{"text that is no quota",
                  {{"/proc/self/cgroup", "0::/a/b/c/d/e\n"}, {"/proc/self/mountinfo", kV2Mount},
                   {"/sys/fs/cgroup/a/b/c/d/e/cpu.max", "abc 100000\n"},
                   {"/sys/fs/cgroup/a/b/c/d/cpu.max", "100000\n"},
                   {"/sys/fs/cgroup/a/b/c/cpu.max", "100000 0\n"},
                   {"/sys/fs/cgroup/a/b/cpu.max", "-100000 100000\n"},
                   {"/sys/fs/cgroup/a/cpu.max", "99999999999999999999999 100000\n"},
                   {"/sys/fs/cgroup/cpu.max", ""}},
                  0}),
    [](const testing::TestParamInfo<LimitCase>& i) { return "case" + std::to_string(i.index); });

// A limit of 0 means there is no quota, so {8, 0} gives 8, while {8, 3} and {2, 5} each give the
// smaller number, 3 and 2. An affinity of 0 is likewise passed over rather than taken as the
// minimum: {0, 4} gives 4. With neither known the answer is 1, so a caller can use the result as a
// thread count without checking for zero.
TEST(UsableCpus, TheSmallerOfMaskAndQuotaAndAtLeastOne) {
  struct {
    unsigned affinity, limit, usable;
  } cases[] = {{8, 0, 8}, {8, 3, 3}, {2, 5, 2}, {1, 0, 1}, {1, 4, 1}, {0, 4, 4}, {0, 0, 1}};
  // The two inputs are added to the message because all rows share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(zv::usable_cpus(c.affinity, c.limit), c.usable) << c.affinity << " " << c.limit;
}

}  // namespace
