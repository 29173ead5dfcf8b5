// On one CPU a large input is converted without stretches and without any
// helper thread, and gives the bytes it gives on many. The runs on one CPU
// are made in a child process whose affinity mask holds one CPU and in which
// any attempt to start a thread ends the process with SIGSYS (a seccomp
// filter on clone), so that a helper started anywhere is seen.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "cli_support.h"
#include "hostile_support.h"
#include "run/run.h"
#include "base/usable_cpus.h"

namespace {

namespace dw = hostile::dw;

// Narrows the calling thread's affinity mask to its first CPU.
bool pin_to_one_cpu() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }
  return false;
}

// From here on the process is killed by SIGSYS when it starts a thread:
// clone3 is refused as unknown, so that the C library falls back to clone,
// whose flags the filter can see. Processes without CLONE_THREAD still start.
bool forbid_threads() {
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint32_t kFlags = offsetof(seccomp_data, args[0]);
#else
  constexpr uint32_t kFlags = offsetof(seccomp_data, args[0]) + 4;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_clone3
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body in a child process; its exit status, or 128 + the signal that ended it.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool threads_can_be_forbidden() {
  static const bool can = in_child([] { return forbid_threads() ? 0 : 1; }) == 0;
  return can;
}

// About 5 MiB of ".debug_info" in 240 units of 500 base types each, no unit
// referring to another, and a line program of 64 KiB: each helper's size is
// reached, and the units can be cut into stretches.
std::vector<uint8_t> large_input() {
  hostile::DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, true, {{dw::AT_name, dw::FORM_string}}},
                                    {2,
                                     dw::TAG_base_type,
                                     false,
                                     {{dw::AT_name, dw::FORM_string},
                                      {dw::AT_encoding, dw::FORM_data1},
                                      {dw::AT_byte_size, dw::FORM_data1}}}});
  zvtest::Bytes info;
  for (int u = 0; u < 240; ++u) {
    zvtest::Bytes body;
    body.uleb(1).str("unit" + std::to_string(u) + ".c");
    for (int t = 0; t < 500; ++t) {
      body.uleb(2).str("a_base_type_with_a_rather_long_name_" + std::to_string(t)).u8(7).u8(4);
    }
    body.u8(0);
    info.append(hostile::unit(body.bytes()));
  }
  s.info = info.bytes();
  hostile::LineProgram filler;
  filler.ops.assign(64 << 10, 1);  // DW_LNS_copy
  s.line = filler.bytes();
  return hostile::dwarf_elf(s);
}

struct Converted {
  zv::MemoryResult result;
  uint32_t taken = 0;
};

Converted convert(const std::vector<uint8_t>& input) {
  Converted c;
  c.result = zv::convert_memory({}, input, {}, [&c](const zv::Run& run) { c.taken = run.dwarf.walk.stretches_taken; });
  return c;
}

class OneCpu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!threads_can_be_forbidden()) GTEST_SKIP() << "no seccomp filter can be set here";
    input_ = large_input();
    want_ = convert(input_);
    ASSERT_EQ(want_.result.status, 0) << want_.result.console.substr(0, 500);
    // Where several CPUs are there to take them, the walk cuts this input
    // into stretches and takes them.
    if (zv::usable_cpus() > 1) {
      EXPECT_GT(want_.taken, 0u);
    }
  }
  std::vector<uint8_t> input_;
  Converted want_;
};

TEST_F(OneCpu, TheWalkTakesNoStretchAndStartsNoThread) {
  enum : int { ok = 0, not_pinned = 10, not_one = 11, no_filter = 12, failed = 13, stretches = 14, differs = 15 };
  const int status = in_child([this] {
    if (!pin_to_one_cpu()) return int(not_pinned);
    if (zv::usable_cpus() != 1) return int(not_one);
    if (!forbid_threads()) return int(no_filter);
    const Converted got = convert(input_);
    if (got.result.status != 0) return int(failed);
    if (got.taken != 0) return int(stretches);
    return got.result.object == want_.result.object && got.result.console == want_.result.console ? int(ok)
                                                                                                   : int(differs);
  });
  EXPECT_NE(status, 128 + SIGSYS) << "a thread was started";
  EXPECT_EQ(status, ok);
}

// The whole program, with its output file written behind the conversion
// and the input unmapped at the end where there are CPUs for them.
TEST_F(OneCpu, TheProgramStartsNoThread) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("in.elf"), input_);
  auto run = [&dir](bool one_cpu) {
    zvtest::Spawned p = zvtest::spawn_zelvorn(dir.path(), {"-o", "out.kfo", "in.elf"}, [one_cpu] {
      if (one_cpu && !pin_to_one_cpu()) _exit(120);
      if (!forbid_threads()) _exit(121);
    });
    return zvtest::wait_process(p);
  };
  const zvtest::ProcessResult r = run(true);
  EXPECT_NE(r.status, 128 + SIGSYS) << "a thread was started";
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, clitest::kBanner + "Created out.kfo\n");
  EXPECT_TRUE(zvtest::read_file(dir.file("out.kfo")) == want_.result.object);
  // The filter does stop the program where it may start its helpers.
  if (zv::usable_cpus() > 1) {
    EXPECT_EQ(run(false).status, 128 + SIGSYS);
  }
}

}  // namespace
