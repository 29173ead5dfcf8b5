// Temporary files: exclusive creation under a name of the run's own, links
// planted under those names never followed, removal and renaming.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "elf/input.h"
#include "base/temp_files.h"
#include "test_support.h"

namespace {

// The counter at the end of "<base>.<pid>.<n>".
unsigned counter_of(const std::string& path) { return static_cast<unsigned>(std::stoul(path.substr(path.rfind('.') + 1))); }

// Rebuilds the name create() is expected to give. It uses the pid of the calling process, so it
// matches only files created in this same process.
std::string name_with(const std::string& base, unsigned n) {
  return base + "." + std::to_string(getpid()) + "." + std::to_string(n);
}

TEST(TempFile, NameCarriesThePidAndIsOwnerOnly) {
  zvtest::ScratchDir dir;
  std::string base = dir.file("$$switch.$$$");
  zv::TempFile t;
  ASSERT_TRUE(t.create(base));
  // The counter is taken from the path itself, so this pins the base and the pid and leaves the
  // counter's value open. Dots in the base do no harm, as counter_of() reads after the last one.
  EXPECT_EQ(t.path(), name_with(base, counter_of(t.path())));
  struct stat st;
  ASSERT_EQ(lstat(t.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  t.remove();
  EXPECT_TRUE(dir.list().empty());
}

TEST(TempFile, PlantedLinksAreNeverFollowed) {
  zvtest::ScratchDir dir;
  std::string victim = dir.file("victim");
  zvtest::write_text(victim, "precious");
  std::string base = dir.file("out.kfo");
  zv::TempFile probe;
  ASSERT_TRUE(probe.create(base));
  // The counter is expected to move on even after a removal. If the probe got 7, the links take 8
  // to 12 and the next file must be number 13, so nothing else may create a TempFile in between.
  unsigned next = counter_of(probe.path()) + 1;
  probe.remove();
  // Links under the next five names this process would try.
  for (unsigned n = next; n < next + 5; ++n) {
    ASSERT_EQ(symlink(victim.c_str(), name_with(base, n).c_str()), 0);
  }
  zv::TempFile t;
  ASSERT_TRUE(t.create(base));
  EXPECT_EQ(t.path(), name_with(base, next + 5));
  // Written through the descriptor: had create() opened one of the links, these bytes would land
  // in the victim and the comparison below would fail.
  ASSERT_EQ(write(t.fd(), "new", 3), 3);
  t.remove();
  EXPECT_EQ(zvtest::read_text(victim), "precious");
  // The planted links are not ours to remove.
  for (unsigned n = next; n < next + 5; ++n) EXPECT_TRUE(zvtest::file_exists(name_with(base, n)));
}

TEST(TempFile, RenameReplacesALinkAtTheTarget) {
  zvtest::ScratchDir dir;
  std::string victim = dir.file("victim");
  zvtest::write_text(victim, "precious");
  std::string target = dir.file("out.kfo");
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  zv::TempFile t;
  // The target serves only as the base of the name here, so the link standing there is not touched
  // until the rename.
  ASSERT_TRUE(t.create(target));
  ASSERT_EQ(write(t.fd(), "new", 3), 3);
  ASSERT_TRUE(t.rename_to(target));
  EXPECT_FALSE(t.active());
  struct stat st;
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(zvtest::read_text(target), "new");
  EXPECT_EQ(zvtest::read_text(victim), "precious");
  // The whole listing is compared, so a leftover under the temporary name would show up as a third
  // entry.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.kfo", "victim"}));
}

TEST(TempFile, DestructorRemovesTheFile) {
  zvtest::ScratchDir dir;
  {
    zv::TempFile t;
    ASSERT_TRUE(t.create(dir.file("selfix.$$$")));
    // Shows that the file did exist, without which the empty listing after the scope would prove
    // nothing.
    EXPECT_EQ(dir.list().size(), 1u);
  }
  EXPECT_TRUE(dir.list().empty());
}

TEST(TempFile, LongNamesAreShortenedToAValidName) {
  zvtest::ScratchDir dir;
  // 255 bytes is the longest file name Linux commonly allows, so appending the pid and counter has
  // to cost some of the base.
  std::string base = dir.file(std::string(255, 'n'));
  zv::TempFile t;
  ASSERT_TRUE(t.create(base));
  std::string name = t.path().substr(dir.path().size() + 1);
  EXPECT_EQ(name.size(), 255u);
  // Only the first 200 characters are compared, since the length of the suffix varies with the
  // digits of the pid and the counter.
  EXPECT_EQ(name.substr(0, 200), std::string(200, 'n'));
}

TEST(TempFile, NoFileInAMissingDirectory) {
  zvtest::ScratchDir dir;
  zv::TempFile t;
  EXPECT_FALSE(t.create(dir.file("no/such/dir/out.kfo")));
  EXPECT_FALSE(t.active());
}

// The input is mapped: when another process cuts the file short during the
// run, reading the lost pages faults with SIGBUS, on the main thread or on a
// helper thread. Either way the handler must remove the run's files.
TEST(TempFile, InputCutShortDuringTheRunLeavesNoFile) {
  for (bool in_helper : {false, true}) {
    SCOPED_TRACE(in_helper ? "read by a helper thread" : "read by the main thread");
    zvtest::ScratchDir dir;
    const std::string input = dir.file("input.elf");
    zvtest::write_file(input, std::vector<uint8_t>(16384, 0x5A));
    // The fault is meant to kill the process, so it happens in a child and the parent reads how it
    // died.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // A signal mask is inherited through fork(), so the child starts from an empty one.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      zv::install_temp_file_signal_handlers();
      zv::TempFile out;
      if (!out.create(dir.file("out.kfo"))) _exit(2);
      zv::Input in;
      // The order matters: the file is opened at its full 16384 bytes and cut afterwards, which
      // leaves offset 8192 beyond its end.
      if (!in.open(input) || truncate(input.c_str(), 0) != 0) _exit(3);
      auto read_lost_page = [&in] {
        in.seek(8192);
        volatile uint32_t v = in.read_u32();
        (void)v;
      };
      if (in_helper) {
        std::thread([&] {
          zv::block_signals_in_this_thread();
          read_lost_page();
        }).join();
      } else {
        read_lost_page();
      }
      // _exit() runs no destructors, so no cleanup by TempFile can pass for the handler's work.
      // The codes 2, 3 and 4 tell the parent which step went wrong.
      _exit(4);  // the page was still there: no fault to test
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    // The process must still die of SIGBUS itself; a handler that ended it with an exit code would
    // fail the check above.
    EXPECT_EQ(WTERMSIG(status), SIGBUS);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"input.elf"}));
  }
}

TEST(TempFile, HelperThreadsLeaveSignalsFromOutsideToTheMainThread) {
  sigset_t mask;
  std::thread([&mask] {
    zv::block_signals_in_this_thread();
    // With a null set this call changes nothing and only reads the mask. It has to run inside the
    // thread, because each thread has its own mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  }).join();
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1}) EXPECT_TRUE(sigismember(&mask, sig)) << sig;
  // These are raised by the faulting thread itself, so a helper must keep them open for a handler
  // to run there.
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) EXPECT_FALSE(sigismember(&mask, sig)) << sig;
}

}  // namespace
