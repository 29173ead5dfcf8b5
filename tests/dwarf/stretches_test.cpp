// The walk in stretches side by side gives the bytes of the walk one unit
// after the other, whether it takes the stretches or walks them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/cli.h"
#include "run/run.h"
#include "test_support.h"

namespace {

struct Walked {
  zv::MemoryResult result;
  uint32_t taken = 0;
};

Walked convert(const std::vector<uint8_t>& input, const std::vector<std::string>& options, uint32_t stretches) {
  Walked w;
  w.result = zv::convert_memory(
      options, input, [&](zv::Run& run) { run.dwarf.walk.stretches = stretches; },
      [&](const zv::Run& run) { w.taken = run.dwarf.walk.stretches_taken; });
  return w;
}

void expect_same(const Walked& got, const Walked& want, const std::string& what) {
  EXPECT_EQ(got.result.status, want.result.status) << what;
  EXPECT_EQ(got.result.console, want.result.console) << what;
  EXPECT_TRUE(got.result.object == want.result.object) << what << ": the objects differ";
}

// Every fixture with several units, under the options that change the
// records, in two stretches, three, and one per unit.
TEST(Stretches, EveryFixtureConvertsAsInOneWalk) {
  const char* const files[] = {
      "real/arm_cxx_O1_dw3.elf", "real/arm_cxx_O0_dw3.elf",  "real/arm_bare_O0_dw2.elf", "real/arm_bare_Os_dw3.elf",
      "real/arm_thumb_O1_dw3.elf", "real/mips_be_O1_dw2.elf", "real/sh4_O1_dw2.elf",     "real/arm_rel_O0.o",
      "real/mips_rel_O0.o",       "real/sh4_rel_O0.o",       "real/arm_abort.elf",      "real/sample.elf",
      "dwarf/units.o",            "dwarf/four_units.o",      "dwarf/producers.o",       "dwarf/rel_units.o",
      "dwarf/abbrev_tables.o",    "dwarf/kept_across_units.o", "functions/arm_inline.o", "functions/gnu_functions.o",
      "functions/iar5.o",         "functions/hitachi_op.o"};
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-scope"}, {"-dupline", "-noline"}, {"-fullpath"}, {"-dwarf5", "-scope"}};
  uint32_t taken = 0;
  for (const char* file : files) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(file));
    for (const std::vector<std::string>& options : option_sets) {
      const Walked want = convert(input, options, 1);
      for (uint32_t stretches : {2u, 3u, 100000u}) {
        const Walked got = convert(input, options, stretches);
        expect_same(got, want, std::string(file) + " in " + std::to_string(stretches) + " stretches");
        taken += got.taken;
      }
    }
  }
  // Most units stand alone: the stretches were taken, not only walked again.
  EXPECT_GT(taken, 100u);
}

// Modern mode reads DIEs ahead of the walk (abstract instances, the types
// of bit fields, a function's children): inside one unit, so stretches of
// whole units give the same bytes.
TEST(Stretches, ModernModeConvertsAsInOneWalk) {
  const char* const files[] = {"modern/gcc_arm_O0.dw4.elf", "modern/gxx_arm_O0.dw4.elf", "modern/gxx_arm_O0.dw3.elf",
                               "modern/gcc_thumb_O2.dw4.elf", "real/arm_cxx_O1_dw3.elf", "real/arm_thumb_O1_dw3.elf",
                               "functions/arm_inline.o",     "dwarf/ahead.o"};
  for (const char* file : files) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(file));
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-dwarf5"}, {"-dwarf5", "-scope", "-ex"}}) {
      const Walked want = convert(input, options, 1);
      for (uint32_t stretches : {2u, 100000u})
        expect_same(convert(input, options, stretches), want, std::string(file) + " in " + std::to_string(stretches) +
                                                                   " stretches, " + options.back());
    }
  }
}

TEST(Stretches, UnitsThatStandAloneAreTaken) {
  const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture("dwarf/four_units.o"));
  const Walked want = convert(input, {}, 1);
  const Walked got = convert(input, {}, 4);
  expect_same(got, want, "four units");
  EXPECT_EQ(got.taken, 3u);
}

// Each case needs what only an earlier stretch knows: the stretches are
// walked again by the run, and the bytes stay those of one walk.
TEST(Stretches, StretchesThatDependOnEarlierOnesAreWalkedAgain) {
  struct Case {
    const char* file;
    uint32_t stretches;
    const char* why;
  } cases[] = {
      // The concrete instances of the second unit name the abstract
      // instance of the first by DW_FORM_ref_addr.
      {"functions/arm_inline.o", 2, "a reference into an earlier unit"},
      // The third unit's base type takes the size kept from the first
      // unit, which its stretch, starting after the second, cannot know.
      {"dwarf/kept_across_units.o", 3, "an attribute value kept across a unit"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(c.file));
    const Walked want = convert(input, {}, 1);
    const Walked got = convert(input, {}, c.stretches);
    expect_same(got, want, c.why);
    EXPECT_EQ(got.taken, 0u) << c.why;
  }
}

// A damaged unit in a later stretch ends the run as the walk one unit after
// the other ends it: same error, same records before it.
TEST(Stretches, AnErrorInALaterStretchIsMetAtItsPlace) {
  std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture("dwarf/four_units.o"));
  const Walked clean = convert(input, {}, 1);
  ASSERT_EQ(clean.result.status, 0);
  // The fourth unit's DWARF version becomes 5: its header follows three
  // units of 26 bytes each in ".debug_info", after the length.
  const std::string name = std::string("unit\n.c\0hand", 12);
  auto at = input.begin();
  for (int n = 0; n < 4; ++n) {
    at = std::search(at + 1, input.end(), name.begin(), name.end());
    ASSERT_NE(at, input.end());
  }
  // Before the name: version (2), abbreviation offset (4), address size
  // (1) and the abbreviation code (1).
  const size_t version_at = static_cast<size_t>(at - input.begin()) - 1 - 1 - 4 - 2;
  ASSERT_EQ(input[version_at], 2);
  input[version_at] = 5;
  const Walked want = convert(input, {}, 1);
  ASSERT_NE(want.result.status, 0);
  expect_same(convert(input, {}, 4), want, "version 5 in the last unit");
}

}  // namespace
