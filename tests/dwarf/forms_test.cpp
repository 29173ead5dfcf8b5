// Every attribute form, walked from hand-written DWARF in both byte orders.
// Offsets and values are those llvm-dwarfdump shows for the fixtures.
#include <gtest/gtest.h>

#include "dwarf_support.h"

namespace {

using dwtest::walk_fixture;
using zv::AttrRecord;

// One check on one DIE. A DIE may have several rows, each reading another field: 0x15a has three,
// for the type index, the raw offset and the kind of reference.
struct Expect {
  uint32_t die_offset;
  const char* what;
  uint32_t (*field)(const AttrRecord&);
  uint32_t value;
};

// 0xDEAD stands for an absent attribute. No row expects that value, so a missing attribute fails
// its row; keep it out of new rows.
uint32_t low_pc(const AttrRecord& a) { return a.has_low_pc ? a.low_pc : 0xDEAD; }
uint32_t byte_size(const AttrRecord& a) { return a.byte_size.own() ? *a.byte_size.own() : 0xDEAD; }
// For the block forms the expected value is the block's length, not its contents. The DIE of
// block2 spans 0x4b to 0x14d, 258 bytes: 1 of abbreviation code, 2 of length and 255 of data.
uint32_t const_value(const AttrRecord& a) { return a.const_value.value(); }
// Indices follow the order of first references, so a new reference early in the fixture shifts the
// later expected numbers.
uint32_t type(const AttrRecord& a) { return static_cast<uint32_t>(a.type); }
uint32_t ref_raw(const AttrRecord& a) { return a.type_ref ? a.type_ref->raw : 0xDEAD; }
// Gives 0 for a missing reference too, so the row expecting 0 for ref1 relies on the raw row
// beside it to prove that the reference exists.
uint32_t section_relative(const AttrRecord& a) { return a.type_ref && a.type_ref->section_relative ? 1 : 0; }

// The first twelve type indices are the basic types, so the first reference
// takes 12; references to one DIE through one map share its index.
const Expect kExpected[] = {
    {0x1a, "addr", low_pc, 0x12345678},
    {0x1f, "data1", byte_size, 0x81},
    {0x21, "data2", byte_size, 0x8123},
    {0x24, "data4", byte_size, 0x89abcdef},
    {0x29, "data8 (low half of 0x1122334455667788)", byte_size, 0x55667788},
    {0x32, "udata", byte_size, 624485},
    {0x36, "sdata", byte_size, 0xFFFFFFFE},
    {0x38, "flag", byte_size, 1},
    {0x46, "block1", const_value, 3},
    {0x4b, "block2 of 255 bytes", const_value, 255},
    {0x14d, "block4", const_value, 4},
    {0x156, "block", const_value, 2},
    {0x15a, "ref1 to 0x1a", type, 12},
    {0x15a, "ref1 raw", ref_raw, 0x1a},
    {0x15a, "ref1 unit-relative", section_relative, 0},
    {0x15c, "ref2 to 0x1a", type, 12},
    {0x15f, "ref4 to 0x1f", type, 13},
    {0x15f, "ref4 raw", ref_raw, 0x1f},
    {0x164, "ref_udata to 0x1a", type, 12},
    {0x166, "ref_addr to 0x1a (global map)", type, 14},
    {0x166, "ref_addr section-relative", section_relative, 1},
    {0x16b, "indirect data2", byte_size, 0x0102},
    {0x16f, "indirect ref4 to 0x1f", type, 13},
    // Version 2, 2-byte addresses: addr and ref_addr have 2 bytes.
    {0x1a1, "2-byte addr", low_pc, 0x1234},
    {0x1a4, "2-byte ref_addr to 0x1a1", type, 15},
    {0x1a4, "2-byte ref_addr raw", ref_raw, 0x1a1},
    {0x1a7, "DIE after the 2-byte ref_addr", byte_size, 7},
    // Version 3, 2-byte addresses: ref_addr has 4 bytes.
    {0x1c5, "2-byte addr in version 3", low_pc, 0x4321},
    {0x1c8, "4-byte ref_addr to 0x1c5", type, 16},
    {0x1cd, "DIE after the 4-byte ref_addr", byte_size, 8},
};

// The parameter is the fixture's path. Both byte orders share one table of offsets and values, so
// the two objects must keep the same layout.
class Forms : public ::testing::TestWithParam<const char*> {};

TEST_P(Forms, EveryFormGivesItsValue) {
  dwtest::WalkResult w = walk_fixture(GetParam());
  ASSERT_EQ(w.error, 0) << w.console;
  for (const Expect& e : kExpected) {
    const dwtest::SeenDie* d = w.at(e.die_offset);
    // Must be fatal, since the next line dereferences the DIE.
    ASSERT_NE(d, nullptr) << "no DIE at " << std::hex << e.die_offset;
    EXPECT_EQ(e.field(d->attr), e.value) << e.what;
  }
}

TEST_P(Forms, TextsOffsetsAndLevels) {
  dwtest::WalkResult w = walk_fixture(GetParam());
  ASSERT_EQ(w.error, 0) << w.console;
  struct Text {
    uint32_t die_offset;
    const char* name;
  } texts[] = {{0x0b, "forms.c"}, {0x3a, "plain"}, {0x41, "from_str"}, {0x175, "via_indirect"}};
  // The DIE sizes tell the forms apart: 0x3a spans 7 bytes, a code and "plain" with its NUL, while
  // 0x41 spans 5, a code and a 4-byte offset into the string section.
  for (const Text& t : texts) {
    const dwtest::SeenDie* d = w.at(t.die_offset);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->attr.name, t.name);
  }
  // The loop above has already asserted that the DIE at 0x0b exists.
  EXPECT_EQ(w.at(0x0b)->attr.producer.value(), "hand");
  // Every DIE of the three units, in order, at the offsets llvm-dwarfdump gives.
  const uint32_t unit_start[] = {0, 0x187, 0x1aa};
  const uint32_t offsets[] = {0x0b,  0x1a,  0x1f,  0x21,  0x24,  0x29,  0x32,  0x36,  0x38,  0x3a,  0x41,
                              0x46,  0x4b,  0x14d, 0x156, 0x15a, 0x15c, 0x15f, 0x164, 0x166, 0x16b, 0x16f,
                              0x175, 0x184, 0x192, 0x1a1, 0x1a4, 0x1a7, 0x1b5, 0x1c5, 0x1c8, 0x1cd};
  // Fatal, because the loop indexes offsets by the number of DIEs seen.
  ASSERT_EQ(w.dies.size(), std::size(offsets));
  for (size_t i = 0; i < w.dies.size(); ++i) {
    const AttrRecord& a = w.dies[i].attr;
    EXPECT_EQ(a.die_offset, offsets[i]) << i;
    uint32_t unit = offsets[i] >= 0x1aa ? unit_start[2] : offsets[i] >= 0x187 ? unit_start[1] : unit_start[0];
    // cu_die_offset counts from the start of the DIE's own unit: 0x1c8 in the third unit gives
    // 0x1c8 - 0x1aa = 0x1e.
    EXPECT_EQ(a.cu_die_offset, offsets[i] - unit) << i;
    EXPECT_EQ(w.dies[i].depth, a.tag == zv::dw::TAG_compile_unit ? 0 : 1) << i;
  }
}

TEST_P(Forms, UnknownAttributeIsReportedOnOneLine) {
  dwtest::WalkResult w = walk_fixture(GetParam());
  ASSERT_EQ(w.error, 0);
  // Listing lines open with a newline, so the report follows the last one on its line.
  const std::string line = "skipping...at:0x2e AT_stride_size   / data1    / 0x00000004\n";
  size_t at = w.console.find("skipping...");
  // substr would throw if the position were npos.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(w.console.substr(at, line.size()), line);
  // Searching from one past the first match proves that the report appears once.
  EXPECT_EQ(w.console.find("skipping...", at + 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Forms, ::testing::Values("dwarf/forms_le.o", "dwarf/forms_be.o"));

}  // namespace
