// The files of a run under pressure: links planted under the names it uses,
// two runs in one directory at once, signals in the middle of a run, and
// outputs that cannot take the bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace {

using clitest::kBanner;

// Runs in the child before it becomes the program: links under the names
// "<base>.<pid>.<n>" that the program's temporary files would take first.
void plant_links(const std::vector<std::pair<std::string, int>>& bases, const std::string& victim) {
  for (const auto& [base, count] : bases) {
    for (int n = 0; n < count; ++n) {
      char name[512];
      std::snprintf(name, sizeof name, "%s.%ld.%d", base.c_str(), static_cast<long>(getpid()), n);
      if (symlink(victim.c_str(), name) != 0) _exit(126);
    }
  }
}

int count_links(const zvtest::ScratchDir& dir) {
  int links = 0;
  for (const std::string& name : dir.list()) {
    struct stat st;
    if (lstat(dir.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ++links;
  }
  return links;
}

struct PlantCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::vector<std::string> made;  // files the run leaves besides the input, the victim and the links
};

TEST(CliFiles, LinksPlantedUnderTemporaryNamesAreNeverFollowed) {
  const std::string listing =
      "\nHEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0\nSETPC:    addr=12345678";
  const PlantCase cases[] = {
      {"conversion", {"prog.elf"}, 0, "Created prog.kfo\n", {"prog.kfo"}},
      {"listing", {"-s", "prog.elf"}, 0, listing, {}},
      {"option error", {"-zz", "prog.elf"}, 255, "Error : Option error\n", {}},
      {"missing input", {"nothing.elf"}, 255, "Error : Cannot open file\n", {}},
  };
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::ScratchDir dir;
    zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
    std::string victim = dir.file("victim");
    zvtest::write_text(victim, "precious");
    // Every temporary name takes the next number of one counter; the output's
    // links reach past the numbers the switch file uses up.
    std::vector<std::pair<std::string, int>> bases = {
        {"$$switch.$$$", 5}, {"prog.kfo", 10}, {"nothing.kfo", 10}, {"selfix.$$$", 10}, {"dummy.$$$", 12}};
    int planted = 5 + 10 + 10 + 10 + 12;
    zvtest::Spawned p = zvtest::spawn_zelvorn(dir.path(), c.args, [&] { plant_links(bases, victim); });
    zvtest::ProcessResult r = zvtest::wait_process(p);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(zvtest::read_text(victim), "precious");
    EXPECT_EQ(count_links(dir), planted) << "the links are not the run's to remove";
    std::vector<std::string> regular;
    for (const std::string& name : dir.list()) {
      struct stat st;
      if (lstat(dir.file(name).c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) regular.push_back(name);
    }
    std::vector<std::string> expected = {"prog.elf", "victim"};
    expected.insert(expected.end(), c.made.begin(), c.made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(regular, expected);
    if (c.status == 0 && !c.made.empty()) {
      EXPECT_EQ(zvtest::read_file(dir.file("prog.kfo")), clitest::header_and_setpc());
    }
  }
}

TEST(CliFiles, LinkAtTheOutputNameIsReplacedNotFollowed) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    zvtest::ScratchDir dir;
    zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
    std::string victim = dir.file("victim");
    if (!dangling) zvtest::write_text(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("prog.kfo").c_str()), 0);
    zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"prog.elf"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "Created prog.kfo\n");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("prog.kfo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(zvtest::read_file(dir.file("prog.kfo")), clitest::header_and_setpc());
    if (dangling) {
      EXPECT_FALSE(zvtest::file_exists(victim));
    } else {
      EXPECT_EQ(zvtest::read_text(victim), "precious");
    }
  }
}

TEST(CliFiles, OutputGetsTheUsualPermissions) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
  mode_t mask = umask(022);
  umask(mask);
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"prog.elf"});
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("prog.kfo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// Waits until a name with each prefix is in the directory (the runs have
// reached their input). Not a timing check: the limit only ends a hung test.
bool wait_for_prefixes(const zvtest::ScratchDir& dir, const std::vector<std::string>& prefixes) {
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> names = dir.list();
    bool all = true;
    for (const std::string& p : prefixes) {
      bool found = false;
      for (const std::string& n : names) found = found || n.rfind(p, 0) == 0;
      all = all && found;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void feed(const std::string& fifo, const std::vector<uint8_t>& bytes) {
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(CliFiles, TwoRunsInOneDirectoryAtOnce) {
  zvtest::ScratchDir dir;
  // Each run waits on its input pipe, so both are mid-run at the same time.
  ASSERT_EQ(mkfifo(dir.file("a.elf").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("b.elf").c_str(), 0600), 0);
  zvtest::Spawned a = zvtest::spawn_zelvorn(dir.path(), {"a.elf"});
  zvtest::Spawned b = zvtest::spawn_zelvorn(dir.path(), {"-s", "b.elf"});
  ASSERT_TRUE(wait_for_prefixes(dir, {"a.kfo.", "selfix.$$$.", "dummy.$$$."}));
  int switch_files = 0;
  for (const std::string& n : dir.list()) switch_files += n.rfind("$$switch.$$$.", 0) == 0;
  EXPECT_EQ(switch_files, 2) << "each run has a switch file of its own";
  feed(dir.file("b.elf"), clitest::minimal_elf());
  feed(dir.file("a.elf"), zvtest::read_file(zvtest::fixture("minimal/minimal_be.elf")));
  zvtest::ProcessResult ra = zvtest::wait_process(a), rb = zvtest::wait_process(b);
  EXPECT_EQ(ra.status, 0);
  EXPECT_EQ(ra.out, kBanner + "Created a.kfo\n");
  EXPECT_EQ(rb.status, 0);
  EXPECT_EQ(rb.out, kBanner + "\nHEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0\nSETPC:    addr=12345678");
  EXPECT_EQ(zvtest::read_file(dir.file("a.kfo")), clitest::header_and_setpc());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.elf", "a.kfo", "b.elf"}));
}

TEST(CliFiles, SignalsInTheMiddleOfARunLeaveNoTemporaryFile) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGBUS, SIGPIPE}) {
    for (bool listing : {false, true}) {
      SCOPED_TRACE(std::to_string(sig) + (listing ? " listing" : ""));
      zvtest::ScratchDir dir;
      ASSERT_EQ(mkfifo(dir.file("c.elf").c_str(), 0600), 0);
      std::vector<std::string> args = {"c.elf"};
      if (listing) args.insert(args.begin(), "-s");
      // A blocked signal would never arrive, whatever the test runner blocks.
      zvtest::Spawned p = zvtest::spawn_zelvorn(dir.path(), args, [] {
        sigset_t set;
        sigemptyset(&set);
        sigprocmask(SIG_SETMASK, &set, nullptr);
        // SIGBUS would leave a core file among the run's files.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
      });
      ASSERT_TRUE(wait_for_prefixes(dir, {listing ? "dummy.$$$." : "c.kfo."}));
      kill(p.pid, sig);
      zvtest::ProcessResult r = zvtest::wait_process(p);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.elf"}));
    }
  }
}

// A signal ignored when the run starts (as nohup leaves SIGHUP) does not end it.
TEST(CliFiles, SignalsIgnoredAtTheStartStayIgnored) {
  zvtest::ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("c.elf").c_str(), 0600), 0);
  zvtest::Spawned p = zvtest::spawn_zelvorn(dir.path(), {"c.elf"}, [] {
    sigset_t set;
    sigemptyset(&set);
    sigprocmask(SIG_SETMASK, &set, nullptr);
    signal(SIGHUP, SIG_IGN);
  });
  ASSERT_TRUE(wait_for_prefixes(dir, {"c.kfo."}));
  kill(p.pid, SIGHUP);
  // Still waiting for its input a while later; then ended from outside.
  usleep(200 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(p.pid, &status, WNOHANG), 0);
  kill(p.pid, SIGTERM);
  zvtest::ProcessResult r = zvtest::wait_process(p);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.elf"}));
}

TEST(CliFiles, FullDeviceIsAWriteError) {
  if (!zvtest::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-o", "/dev/full", "prog.elf"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "Error : Write error\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"prog.elf"}));
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written, never replaced or removed";

  // With a ring, its text comes first and the error line last.
  zvtest::ProcessResult ring = zvtest::run_zelvorn(dir.path(), {"-db", "1000", "-v", "-o", "/dev/full", "prog.elf"});
  EXPECT_EQ(ring.status, 255);
  EXPECT_EQ(ring.out, kBanner + "=== header analyze and output object === \nError : Write error\n");
}

TEST(CliFiles, DeviceOutputIsWrittenDirectly) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-o", "/dev/null", "prog.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Created /dev/null\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"prog.elf"}));
}

// Permissions bind root only partly: as root the run goes as "nobody".
constexpr uid_t kNobody = 65534;

// A scratch directory that the run's user may use, with a sample input.
struct PermissionPlace {
  zvtest::ScratchDir dir;
  PermissionPlace() {
    chmod(dir.path().c_str(), 0777);
    zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
    chmod(dir.file("prog.elf").c_str(), 0644);
  }
  zvtest::ProcessResult run(const std::vector<std::string>& args) const {
    zvtest::Spawned p = zvtest::spawn_zelvorn(dir.path(), args, [] {
      if (geteuid() != 0) return;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    });
    return zvtest::wait_process(p);
  }
  // The file a run in a place of its own writes.
  std::vector<uint8_t> expected_output() const {
    zvtest::ProcessResult r = run({"-o", "plain.kfo", "prog.elf"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<uint8_t> bytes = zvtest::read_file(dir.file("plain.kfo"));
    unlink(dir.file("plain.kfo").c_str());
    return bytes;
  }
};

// Whether the run's user can start the program at all (as nobody, every
// directory above the build must let others in).
bool runnable(const PermissionPlace& place) {
  zvtest::ProcessResult r = place.run({"-ver"});
  return r.status == 0;
}

TEST(CliFiles, ReadOnlyPlacesAreNotWritten) {
  PermissionPlace place;
  if (!runnable(place)) GTEST_SKIP() << "the program cannot be run as another user here";
  const zvtest::ScratchDir& dir = place.dir;
  zvtest::write_text(dir.file("ro.kfo"), "keep");
  chmod(dir.file("ro.kfo").c_str(), 0444);
  zvtest::ProcessResult r = place.run({"-o", "ro.kfo", "prog.elf"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "Error : Cannot create file\n");
  EXPECT_EQ(zvtest::read_text(dir.file("ro.kfo")), "keep");
  mkdir(dir.file("ro").c_str(), 0555);
  zvtest::ProcessResult d = place.run({"-o", "ro/x.kfo", "prog.elf"});
  EXPECT_EQ(d.status, 255);
  EXPECT_EQ(d.out, kBanner + "Error : Cannot create file\n");
  chmod(dir.file("ro").c_str(), 0755);
}

// A writable file is written where no file may be put beside it: in a
// directory that may not be changed, or a sticky one where it is another
// user's. A failed run there leaves it empty, since it cannot be removed.
TEST(CliFiles, WritableFilesInPlacesThatCannotChangeAreWrittenInPlace) {
  PermissionPlace place;
  if (!runnable(place)) GTEST_SKIP() << "the program cannot be run as another user here";
  const zvtest::ScratchDir& dir = place.dir;
  const std::vector<uint8_t> expected = place.expected_output();
  ASSERT_FALSE(expected.empty());

  mkdir(dir.file("ro").c_str(), 0777);
  zvtest::write_text(dir.file("ro/x.kfo"), "old");
  chmod(dir.file("ro/x.kfo").c_str(), 0666);
  chmod(dir.file("ro").c_str(), 0555);
  zvtest::ProcessResult r = place.run({"-o", "ro/x.kfo", "prog.elf"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kBanner + "Created ro/x.kfo\n");
  EXPECT_EQ(zvtest::read_file(dir.file("ro/x.kfo")), expected);

  zvtest::ProcessResult bad = place.run({"-o", "ro/x.kfo", "missing.elf"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_EQ(bad.out, kBanner + "Error : Cannot open file\n");
  EXPECT_TRUE(zvtest::read_file(dir.file("ro/x.kfo")).empty());
  chmod(dir.file("ro").c_str(), 0755);
  // Nothing was left beside it.
  EXPECT_EQ(zvtest::ScratchDir::list_of(dir.file("ro")), (std::vector<std::string>{"x.kfo"}));

  // Another user's file in a sticky directory: only root can set that up.
  if (geteuid() != 0) return;
  mkdir(dir.file("sticky").c_str(), 0777);
  chmod(dir.file("sticky").c_str(), 01777);
  zvtest::write_text(dir.file("sticky/x.kfo"), "old");
  chmod(dir.file("sticky/x.kfo").c_str(), 0666);
  struct stat before;
  ASSERT_EQ(stat(dir.file("sticky/x.kfo").c_str(), &before), 0);
  zvtest::ProcessResult s = place.run({"-o", "sticky/x.kfo", "prog.elf"});
  EXPECT_EQ(s.status, 0) << s.out;
  EXPECT_EQ(zvtest::read_file(dir.file("sticky/x.kfo")), expected);
  struct stat after;
  ASSERT_EQ(stat(dir.file("sticky/x.kfo").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(zvtest::ScratchDir::list_of(dir.file("sticky")), (std::vector<std::string>{"x.kfo"}));
}

}  // namespace
