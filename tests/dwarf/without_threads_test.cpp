// The helper threads are optional: where a process limit refuses a thread,
// each helper does its work on the calling thread, or leaves it to the run,
// and the result is the same. The test entry WithoutThreads.AllHelpers runs
// these under a stack limit so large that no thread can be created;
// anywhere else they are skipped. The output sink's own tests run under the
// same limit as WithoutThreads.OutputSink.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/line_ahead.h"
#include "dwarf_support.h"
#include "elf/side_by_side.h"
#include "run/cli.h"
#include "base/prefault.h"
#include "base/releaser.h"
#include "run/run.h"
#include "test_support.h"

namespace {

bool threads_refused() {
  try {
    std::thread([] {}).join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

class WithoutThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ZELVORN_EXPECT_NO_THREADS")) GTEST_SKIP() << "run by the test entry WithoutThreads.AllHelpers";
    ASSERT_TRUE(threads_refused()) << "a thread could still be created";
  }
};

TEST_F(WithoutThreads, ReleaserTasksAreDoneAtOnce) {
  zv::Releaser r;
  bool done = false;
  r.post([&] { done = true; });
  EXPECT_TRUE(done);
  r.wait();
}

TEST_F(WithoutThreads, SideBySideTasksRunOnTheCaller) {
  std::vector<int> order;
  zv::run_side_by_side({[&] { order.push_back(0); }, [&] { order.push_back(1); }, [&] { order.push_back(2); }});
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(WithoutThreads, PrefaulterRequestsAreDropped) {
  std::vector<uint8_t> table(size_t{1} << 20);
  zv::Prefaulter p;
  EXPECT_NO_THROW(p.post(table.data(), table.size(), true));
  EXPECT_NO_THROW(p.post_input(table.data(), table.size()));
}

TEST_F(WithoutThreads, LineProgramsAreLeftToTheWalk) {
  const std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture("real/arm_cxx_O1_dw3.elf"));
  std::string console;
  zv::Run run(&console);
  dwtest::load_elf(run, file);
  const zv::SectionDirectory::Entry line = run.elf.sections.line;
  ASSERT_TRUE(line.present());
  zv::LineAhead ahead(run.in, run.elf.sections, zv::WriterMode{}, false, false);
  zv::LineAhead::Program p;
  EXPECT_FALSE(ahead.take(line.offset, p));
  EXPECT_EQ(ahead.converted(), 0u);
}

// The whole program, run without any thread, writes the file that the
// conversion in memory gives, new or replacing an earlier one.
TEST_F(WithoutThreads, TheRunWritesTheSameFile) {
  for (const char* name : {"arm_cxx_O1_dw3.elf", "mips_be_O1_dw2.elf"}) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(std::string("real/") + name));
    const zv::MemoryResult want = zv::convert_memory({}, input);
    ASSERT_EQ(want.status, 0) << name;
    zvtest::ScratchDir dir;
    zvtest::write_file(dir.file("in.elf"), input);
    for (int round = 0; round < 2; ++round) {
      zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-o", "out.kfo", "in.elf"});
      EXPECT_EQ(r.status, 0) << name << " " << r.out;
      EXPECT_TRUE(zvtest::read_file(dir.file("out.kfo")) == want.object) << name << " round " << round;
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.elf", "out.kfo"})) << name;
    }
  }
}

}  // namespace
