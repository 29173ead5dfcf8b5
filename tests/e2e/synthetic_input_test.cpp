// fuzz/threads-diff checks the helper threads and the stretches on damaged
// copies of the input that fuzz/synthetic-input writes, where CI has no
// cross-compiler for the benchmark inputs: undamaged, that input must be
// walked in stretches, every one of them taken, to the bytes of one walk.
// The same for its DWARF 5 form, converted in modern mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/usable_cpus.h"
#include "run/cli.h"
#include "run/run.h"
#include "test_support.h"

namespace {

struct Input {
  const char* generator_options;
  std::vector<std::string> options;
};

class SyntheticInput : public testing::TestWithParam<Input> {};

TEST_P(SyntheticInput, IsWalkedInStretchesThatAreAllTaken) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  if (zv::usable_cpus() < 2) GTEST_SKIP() << "stretches are walked only where there are two CPUs";
  zvtest::ScratchDir dir;
  const std::string command = "python3 '" ZELVORN_SOURCE_DIR "/fuzz/synthetic-input' " +
                              std::string(GetParam().generator_options) + " '" + dir.file("in.elf") + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> input = zvtest::read_file(dir.file("in.elf"));
  const std::vector<std::string>& options = GetParam().options;

  const zv::MemoryResult one = zv::convert_memory(options, input, [](zv::Run& r) { r.dwarf.walk.stretches = 1; });
  ASSERT_EQ(one.status, 0) << one.console.substr(0, 500);
  // Nothing but the banner and the name of the file written: no warning.
  // One line, the one naming the file written: no warning.
  EXPECT_EQ(std::count(one.console.begin(), one.console.end(), '\n'), 1) << one.console.substr(0, 500);
  uint32_t taken = 0;
  std::vector<zv::StretchRefusal> refusals;
  const zv::MemoryResult got = zv::convert_memory(options, input, {}, [&](const zv::Run& r) {
    taken = r.dwarf.walk.stretches_taken;
    refusals = r.dwarf.walk.stretch_refusals;
  });
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.console, one.console);
  EXPECT_TRUE(got.object == one.object) << "the objects differ";
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(refusals, std::vector<zv::StretchRefusal>(taken, zv::StretchRefusal::none));
}

INSTANTIATE_TEST_SUITE_P(Inputs, SyntheticInput,
                         testing::Values(Input{"", {}}, Input{"--dwarf5", {"-dwarf5"}}),
                         [](const testing::TestParamInfo<Input>& info) {
                           return info.index == 0 ? std::string("Dwarf3") : std::string("Dwarf5");
                         });

}  // namespace
