#include "base/usable_cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace zv {

namespace {

std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(by, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

std::string_view trim(std::string_view s) {
  const size_t from = s.find_first_not_of(" \t\n");
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t\n") - from + 1);
}

// A decimal number of digits only that fits in 63 bits.
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

bool has_item(std::string_view list, std::string_view item) {
  for (std::string_view i : split(list, ',')) {
    if (i == item) return true;
  }
  return false;
}

// Mount points and roots in mountinfo write blanks and the like as "\040".
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Quota over period in whole CPUs, rounded up; 0 for no limit.
unsigned cpus_of(uint64_t quota, uint64_t period) {
  if (quota == 0 || period == 0) return 0;
  const uint64_t n = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

// cgroup v2 "cpu.max": "max PERIOD" or "QUOTA PERIOD".
unsigned limit_v2(const TextFileReader& read, const std::string& dir) {
  std::string text;
  if (!read(dir + "/cpu.max", text)) return 0;
  const std::vector<std::string_view> words = split(trim(text), ' ');
  if (words.size() != 2 || words[0] == "max") return 0;
  const std::optional<uint64_t> quota = number(words[0]), period = number(words[1]);
  return quota && period ? cpus_of(*quota, *period) : 0;
}

// cgroup v1 "cpu.cfs_quota_us" (-1 for none) and "cpu.cfs_period_us".
unsigned limit_v1(const TextFileReader& read, const std::string& dir) {
  std::string quota_text, period_text;
  if (!read(dir + "/cpu.cfs_quota_us", quota_text) || !read(dir + "/cpu.cfs_period_us", period_text)) return 0;
  const std::optional<uint64_t> quota = number(trim(quota_text)), period = number(trim(period_text));
  return quota && period ? cpus_of(*quota, *period) : 0;
}

struct Mount {
  std::string point, root;
};

// The mount of the cgroup v2 hierarchy (v1 false), or of the v1 hierarchy
// that holds the cpu controller.
std::optional<Mount> find_mount(const std::string& mountinfo, bool v1) {
  for (std::string_view line : split(mountinfo, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const std::vector<std::string_view> f = split(line, ' ');
    if (f.size() < 10) continue;
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 3 >= f.size()) continue;
    const bool match = v1 ? f[dash + 1] == "cgroup" && has_item(f[dash + 3], "cpu") : f[dash + 1] == "cgroup2";
    if (match) return Mount{unescape(f[4]), unescape(f[3])};
  }
  return std::nullopt;
}

// The smallest limit from the process's cgroup (path, as /proc/self/cgroup
// names it) up to the root of the mounted hierarchy.
unsigned limit_along(const TextFileReader& read, const Mount& mount, std::string_view path, bool v1) {
  if (path.empty() || path[0] != '/') return 0;
  for (std::string_view part : split(path, '/')) {
    // Outside the part of the hierarchy this namespace sees.
    if (part == "..") return 0;
  }
  std::string_view rel = path;
  if (mount.root != "/") {
    if (path.substr(0, mount.root.size()) != mount.root ||
        (path.size() > mount.root.size() && path[mount.root.size()] != '/')) {
      return 0;
    }
    rel = path.substr(mount.root.size());
  }
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  std::string point = mount.point;
  while (point.size() > 1 && point.back() == '/') point.pop_back();
  unsigned best = 0;
  for (;;) {
    const unsigned here = v1 ? limit_v1(read, point + std::string(rel)) : limit_v2(read, point + std::string(rel));
    if (here != 0 && (best == 0 || here < best)) best = here;
    if (rel.empty()) return best;
    rel = rel.substr(0, rel.rfind('/'));
  }
}

}  // namespace

bool read_system_file(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // These files are small; a bound keeps an odd one from taking the run's memory.
  constexpr size_t kMost = size_t{1} << 20;
  char buf[8192];
  bool ok = true;
  text.clear();
  while (text.size() < kMost) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

unsigned affinity_cpus() {
  // A machine of more CPUs than a cpu_set_t holds needs a larger mask.
  for (size_t sets = 1; sets <= 1024; sets *= 2) {
    std::vector<cpu_set_t> mask(sets);
    const size_t bytes = sets * sizeof(cpu_set_t);
    if (sched_getaffinity(0, bytes, mask.data()) == 0) return static_cast<unsigned>(CPU_COUNT_S(bytes, mask.data()));
    if (errno != EINVAL) return 0;
  }
  return 0;
}

unsigned cgroup_cpu_limit(const TextFileReader& read) {
  std::string cgroups;
  if (!read("/proc/self/cgroup", cgroups)) return 0;
  std::string mountinfo;
  bool mountinfo_read = false;
  unsigned best = 0;
  for (std::string_view line : split(cgroups, '\n')) {
    // HIERARCHY:CONTROLLERS:PATH; v2 is hierarchy 0 without controllers.
    const size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = id == "0" && controllers.empty();
    const bool v1 = !v2 && has_item(controllers, "cpu");
    if (!v1 && !v2) continue;
    if (!mountinfo_read) {
      mountinfo_read = true;
      if (!read("/proc/self/mountinfo", mountinfo)) return 0;
    }
    const std::optional<Mount> mount = find_mount(mountinfo, v1);
    if (!mount) continue;
    const unsigned here = limit_along(read, *mount, trim(line.substr(second + 1)), v1);
    if (here != 0 && (best == 0 || here < best)) best = here;
  }
  return best;
}

unsigned usable_cpus(unsigned affinity, unsigned cgroup_limit) {
  unsigned n = affinity;
  if (cgroup_limit != 0 && (n == 0 || cgroup_limit < n)) n = cgroup_limit;
  return std::max(n, 1u);
}

unsigned usable_cpus() {
  unsigned affinity = affinity_cpus();
  if (affinity == 0) affinity = std::thread::hardware_concurrency();
  // One CPU stays one whatever the quota: the cgroup's files need not be read.
  if (affinity == 1) return 1;
  return usable_cpus(affinity, cgroup_cpu_limit(read_system_file));
}

}  // namespace zv
