// Temporary files: exclusive creation under a name of the run's own, links
// planted under those names never followed, removal and renaming.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "run/temp_files.h"
#include "test_support.h"

namespace {

// The counter at the end of "<base>.<pid>.<n>".
unsigned counter_of(const std::string& path) { return static_cast<unsigned>(std::stoul(path.substr(path.rfind('.') + 1))); }

std::string name_with(const std::string& base, unsigned n) {
  return base + "." + std::to_string(getpid()) + "." + std::to_string(n);
}

TEST(TempFile, NameCarriesThePidAndIsOwnerOnly) {
  zvtest::ScratchDir dir;
  std::string base = dir.file("$$switch.$$$");
  zv::TempFile t;
  ASSERT_TRUE(t.create(base));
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
  unsigned next = counter_of(probe.path()) + 1;
  probe.remove();
  // Links under the next five names this process would try.
  for (unsigned n = next; n < next + 5; ++n) {
    ASSERT_EQ(symlink(victim.c_str(), name_with(base, n).c_str()), 0);
  }
  zv::TempFile t;
  ASSERT_TRUE(t.create(base));
  EXPECT_EQ(t.path(), name_with(base, next + 5));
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
  ASSERT_TRUE(t.create(target));
  ASSERT_EQ(write(t.fd(), "new", 3), 3);
  ASSERT_TRUE(t.rename_to(target));
  EXPECT_FALSE(t.active());
  struct stat st;
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(zvtest::read_text(target), "new");
  EXPECT_EQ(zvtest::read_text(victim), "precious");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.kfo", "victim"}));
}

TEST(TempFile, DestructorRemovesTheFile) {
  zvtest::ScratchDir dir;
  {
    zv::TempFile t;
    ASSERT_TRUE(t.create(dir.file("selfix.$$$")));
    EXPECT_EQ(dir.list().size(), 1u);
  }
  EXPECT_TRUE(dir.list().empty());
}

TEST(TempFile, LongNamesAreShortenedToAValidName) {
  zvtest::ScratchDir dir;
  std::string base = dir.file(std::string(255, 'n'));
  zv::TempFile t;
  ASSERT_TRUE(t.create(base));
  std::string name = t.path().substr(dir.path().size() + 1);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(name.substr(0, 200), std::string(200, 'n'));
}

TEST(TempFile, NoFileInAMissingDirectory) {
  zvtest::ScratchDir dir;
  zv::TempFile t;
  EXPECT_FALSE(t.create(dir.file("no/such/dir/out.kfo")));
  EXPECT_FALSE(t.active());
}

}  // namespace
