// The layout of every form the readers know, as the DWARF standard gives the
// forms' encodings and sizes in the 32-bit format (DWARF 5 7.5.5, 7.5.6).
#include <gtest/gtest.h>

#include "dwarf/forms.h"

namespace {

using zv::form::Bytes;
using zv::form::layout;

// One form's expected layout in both modes. The table below holds plain values, so a new form
// needs one row and no new test code.
struct Case {
  const char* name;
  uint32_t code;
  // How the value's extent is found. Bytes::none covers forms that take nothing from the DIE:
  // flag_present is true by being there, and implicit_const keeps its value in the abbreviation.
  Bytes bytes;
  // For fixed forms the size of the value, for blocks the size of the length field before the
  // data: block2 has 2. It is 0 where no constant applies, as for LEB128 values, a block with a
  // ULEB128 length, or addr, whose size comes from the unit.
  uint8_t width;
  // True if the form must be unknown when layout() is called with false.
  bool modern_only;
};

const Case kCases[] = {
    {"addr", 0x01, Bytes::address, 0, false},
    {"block2", 0x03, Bytes::block, 2, false},
    {"block4", 0x04, Bytes::block, 4, false},
    {"data2", 0x05, Bytes::fixed, 2, false},
    {"data4", 0x06, Bytes::fixed, 4, false},
    {"data8", 0x07, Bytes::fixed, 8, false},
    {"string", 0x08, Bytes::string, 0, false},
    {"block", 0x09, Bytes::block, 0, false},
    {"block1", 0x0a, Bytes::block, 1, false},
    {"data1", 0x0b, Bytes::fixed, 1, false},
    {"flag", 0x0c, Bytes::fixed, 1, false},
    {"sdata", 0x0d, Bytes::sleb, 0, false},
    {"strp", 0x0e, Bytes::fixed, 4, false},
    {"udata", 0x0f, Bytes::uleb, 0, false},
    {"ref_addr", 0x10, Bytes::ref_addr, 0, false},
    {"ref1", 0x11, Bytes::fixed, 1, false},
    {"ref2", 0x12, Bytes::fixed, 2, false},
    {"ref4", 0x13, Bytes::fixed, 4, false},
    {"ref_udata", 0x15, Bytes::uleb, 0, false},
    {"indirect", 0x16, Bytes::indirect, 0, false},
    {"sec_offset", 0x17, Bytes::fixed, 4, true},
    {"exprloc", 0x18, Bytes::block, 0, true},
    {"flag_present", 0x19, Bytes::none, 0, true},
    {"strx", 0x1a, Bytes::uleb, 0, true},
    {"addrx", 0x1b, Bytes::uleb, 0, true},
    {"ref_sup4", 0x1c, Bytes::fixed, 4, true},
    {"strp_sup", 0x1d, Bytes::fixed, 4, true},
    {"data16", 0x1e, Bytes::fixed, 16, true},
    {"line_strp", 0x1f, Bytes::fixed, 4, true},
    {"ref_sig8", 0x20, Bytes::fixed, 8, true},
    {"implicit_const", 0x21, Bytes::none, 0, true},
    {"loclistx", 0x22, Bytes::uleb, 0, true},
    {"rnglistx", 0x23, Bytes::uleb, 0, true},
    {"ref_sup8", 0x24, Bytes::fixed, 8, true},
    {"strx1", 0x25, Bytes::fixed, 1, true},
    {"strx2", 0x26, Bytes::fixed, 2, true},
    {"strx3", 0x27, Bytes::fixed, 3, true},
    {"strx4", 0x28, Bytes::fixed, 4, true},
    {"addrx1", 0x29, Bytes::fixed, 1, true},
    {"addrx2", 0x2a, Bytes::fixed, 2, true},
    {"addrx3", 0x2b, Bytes::fixed, 3, true},
    {"addrx4", 0x2c, Bytes::fixed, 4, true},
    {"GNU_addr_index", 0x1f01, Bytes::uleb, 0, true},
    {"GNU_str_index", 0x1f02, Bytes::uleb, 0, true},
    {"GNU_ref_alt", 0x1f20, Bytes::fixed, 4, true},
    {"GNU_strp_alt", 0x1f21, Bytes::fixed, 4, true},
};

TEST(FormLayout, EveryFormAsTheStandardSizesIt) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const zv::form::Layout modern = layout(c.code, true);
    EXPECT_EQ(modern.bytes, c.bytes);
    // Width is compared in modern mode only; the strict lookup below checks just the kind.
    EXPECT_EQ(modern.width, c.width);
    // Without modern mode the forms of DWARF 4 and later are unknown.
    const zv::form::Layout strict = layout(c.code, false);
    EXPECT_EQ(strict.bytes, c.modern_only ? Bytes::unknown : c.bytes);
  }
}

// DW_FORM_ref8 is read by no reader; 0 and 0x2d are no form at all.
TEST(FormLayout, FormsNotReadAreUnknown) {
  // 0x14 is DW_FORM_ref8. 0x1f00 and 0x1f22 lie directly outside the GNU codes of the table above,
  // 0x1f01 to 0x1f21, so a range check that is off by one at either end fails here.
  for (uint32_t code : {0x00u, 0x02u, 0x14u, 0x2du, 0x1f00u, 0x1f22u}) {
    // The trace shows the code in decimal: 0x2d appears as 45.
    SCOPED_TRACE(code);
    EXPECT_EQ(layout(code, true).bytes, Bytes::unknown);
    EXPECT_EQ(layout(code, false).bytes, Bytes::unknown);
  }
}

}  // namespace
