// Modern mode ("-dwarf5") in the attribute decoder, driven on byte vectors:
// the DWARF 4 forms against a run without it, DW_AT_high_pc as an offset,
// DW_AT_data_bit_offset in both byte orders, type unit references, the
// attributes passed over without a word, the bounds of the new forms, and
// the DWARF 5 forms that index the unit's tables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dwarf/modern_codes.h"
#include "dwarf_support.h"

namespace {

using dwtest::Bytes;
namespace dw = zv::dw;

constexpr uint32_t kSecOffset = 0x17, kExprloc = 0x18, kFlagPresent = 0x19, kRefSig8 = 0x20;

class ModernDecode : public ::testing::Test {
 protected:
  dwtest::TestRun t;
  zv::Run& run = *t;

  void SetUp() override { run.dwarf.types.next_type_index = 12; }

  // The attributes of one DIE, their values one after the other in the
  // bytes, decoded as the walk decodes them; returns the bytes consumed.
  uint32_t die(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, const Bytes& values, bool modern,
               bool little = true) {
    run.dwarf.opt.dwarf5 = modern;
    dwtest::start_on_bytes(run, values.bytes(), little);
    run.dwarf.attr.reset();
    uint32_t consumed = 0;
    for (auto [attribute, form] : pairs) consumed += zv::decode_attribute(run.dwarf, attribute, form);
    if (run.dwarf.attr.modern_pending) zv::finish_die_attributes(run.dwarf);
    return consumed;
  }
  std::optional<zv::RunError> die_error(uint32_t attribute, uint32_t form, const Bytes& value, bool modern) {
    return zvtest::error_of([&] { die({{attribute, form}}, value, modern); });
  }
};

struct FormCase {
  const char* what;
  uint32_t attribute, form;
  Bytes value;
  uint32_t consumed;
  uint32_t (*field)(const zv::AttrRecord&);
  uint32_t expected;
};

uint32_t stmt_list(const zv::AttrRecord& a) { return static_cast<uint32_t>(a.stmt_list); }
uint32_t frame_base(const zv::AttrRecord& a) { return static_cast<uint32_t>(a.frame_base); }
uint32_t ranges(const zv::AttrRecord& a) { return a.has_ranges ? a.ranges_offset : 0xDEAD; }
uint32_t member_location(const zv::AttrRecord& a) { return a.data_member_location; }
uint32_t upper_bound(const zv::AttrRecord& a) { return a.upper_bound.value_or(0xDEAD); }
uint32_t external(const zv::AttrRecord& a) { return a.external; }
uint32_t declaration(const zv::AttrRecord& a) { return a.declaration; }
uint32_t has_location(const zv::AttrRecord& a) { return a.has_location; }

// Each form as modern mode reads it; without "-dwarf5" every one of them is
// a form that DWARF 2 and 3 do not have.
TEST_F(ModernDecode, Dwarf4FormsByMode) {
  const std::vector<FormCase> cases = {
      {"sec_offset stmt_list", dw::AT_stmt_list, kSecOffset, Bytes().u32(0x40), 4, stmt_list, 0x40},
      {"sec_offset frame_base list", dw::AT_frame_base, kSecOffset, Bytes().u32(0x20), 4, frame_base, 0x20},
      {"sec_offset ranges", dw::AT_ranges, kSecOffset, Bytes().u32(0x30), 4, ranges, 0x30},
      {"exprloc location: DW_OP_fbreg -8", dw::AT_location, kExprloc, Bytes().uleb(2).u8(0x91).sleb(-8), 3,
       has_location, 1},
      {"exprloc member location: DW_OP_plus_uconst 16", dw::AT_data_member_location, kExprloc,
       Bytes().uleb(2).u8(0x23).uleb(16), 3, member_location, 16},
      {"exprloc frame base: DW_OP_call_frame_cfa", dw::AT_frame_base, kExprloc, Bytes().uleb(1).u8(0x9c), 2,
       frame_base, 0xFFFFFFFF},
      // A bound given by an expression is no constant bound.
      {"exprloc upper bound", dw::AT_upper_bound, kExprloc, Bytes().uleb(1).u8(0x50), 2, upper_bound, 0xDEAD},
      {"flag_present external", dw::AT_external, kFlagPresent, Bytes(), 0, external, 1},
      {"flag_present declaration", dw::AT_declaration, kFlagPresent, Bytes(), 0, declaration, 1},
      {"indirect flag_present", dw::AT_external, dw::FORM_indirect, Bytes().uleb(kFlagPresent), 1, external, 1},
      {"indirect sec_offset", dw::AT_stmt_list, dw::FORM_indirect, Bytes().uleb(kSecOffset).u32(0x44), 5,
       stmt_list, 0x44},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(die({{c.attribute, c.form}}, c.value, true), c.consumed);
    EXPECT_EQ(c.field(run.dwarf.attr), c.expected);
    EXPECT_EQ(t.console, "");

    t.console.clear();
    const uint32_t form = c.form == dw::FORM_indirect ? c.value.bytes()[0] : c.form;
    const zvtest::Raise undefined{zv::err::undefined_symbol, "undefined_form"};
    EXPECT_TRUE(zvtest::raised(die_error(c.attribute, c.form, c.value, false), undefined));
    EXPECT_EQ(t.console, zvtest::fmt("\nundefined FORM from'0x%08X'", form));
    t.console.clear();
  }
}

TEST_F(ModernDecode, AnExpressionIsNoLongBlock) {
  // 300 bytes of DW_OP_nop for an attribute that is passed over: a block
  // form of that length is the "long length" error, an expression is read.
  Bytes value;
  value.uleb(300);
  for (int i = 0; i < 300; ++i) value.u8(0x96);
  EXPECT_EQ(die({{0x2111, kExprloc}}, value, true), 302u);
  EXPECT_EQ(t.console, "");
  EXPECT_EQ(die({{dw::AT_location, kExprloc}}, value, true), 302u);
  EXPECT_EQ(run.dwarf.attr.has_location, 0) << "nothing but DW_OP_nop";
}

TEST_F(ModernDecode, NewFormsAreBoundedByTheirUnitAndSections) {
  const zvtest::Raise format{zv::err::format};
  // An expression longer than the unit has left.
  Bytes past;
  past.uleb(5).u8(0x91).u8(0x78);
  EXPECT_TRUE(zvtest::raised(die_error(dw::AT_location, kExprloc, past, true), {zv::err::format, "read_block"}));
  // The unit ends before the section does: the expression may not run into
  // the next unit.
  Bytes two_units;
  two_units.uleb(3).u8(0x91).u8(0x78).u8(0x00).u8(0x00);
  run.dwarf.opt.dwarf5 = true;
  dwtest::start_on_bytes(run, two_units.bytes());
  run.dwarf.unit.unit_end = 3;
  run.dwarf.attr.reset();
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::decode_attribute(run.dwarf, dw::AT_location, kExprloc); }),
                             {zv::err::format, "read_block"}));
  // A location list offset in a file without ".debug_loc", as DW_FORM_data4
  // gives it.
  for (uint32_t form : {kSecOffset, static_cast<uint32_t>(dw::FORM_data4)}) {
    EXPECT_TRUE(zvtest::raised(die_error(dw::AT_location, form, Bytes().u32(0), true), format)) << form;
  }
}

TEST_F(ModernDecode, HighPcInAConstantFormIsAnOffsetFromLowPc) {
  struct Form {
    uint32_t form;
    Bytes value;  // 0x10 in the form
  };
  const std::vector<Form> forms = {{dw::FORM_data1, Bytes().u8(0x10)},         {dw::FORM_data2, Bytes().u16(0x10)},
                                   {dw::FORM_data4, Bytes().u32(0x10)},        {dw::FORM_data8, Bytes().u32(0x10).u32(0)},
                                   {dw::FORM_udata, Bytes().uleb(0x10)},       {dw::FORM_sdata, Bytes().sleb(0x10)}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.form);
    // Low PC first, then high PC; and the other way round.
    die({{dw::AT_low_pc, dw::FORM_addr}, {dw::AT_high_pc, f.form}}, Bytes().u32(0x8000).add(f.value), true);
    EXPECT_EQ(run.dwarf.attr.has_high_pc, 1);
    EXPECT_EQ(run.dwarf.attr.high_pc, 0x8010u);
    die({{dw::AT_high_pc, f.form}, {dw::AT_low_pc, dw::FORM_addr}}, Bytes().add(f.value).u32(0x8000), true);
    EXPECT_EQ(run.dwarf.attr.has_high_pc, 1);
    EXPECT_EQ(run.dwarf.attr.high_pc, 0x8010u);
    // Without DW_AT_low_pc the size names no range.
    die({{dw::AT_high_pc, f.form}}, f.value, true);
    EXPECT_EQ(run.dwarf.attr.has_high_pc, 0);
    // Without "-dwarf5" it is the address, as DWARF 2 and 3 read it.
    die({{dw::AT_high_pc, f.form}, {dw::AT_low_pc, dw::FORM_addr}}, Bytes().add(f.value).u32(0x8000), false);
    EXPECT_EQ(run.dwarf.attr.has_high_pc, 1);
    EXPECT_EQ(run.dwarf.attr.high_pc, 0x10u);
  }
  // An address stays an address.
  die({{dw::AT_high_pc, dw::FORM_addr}, {dw::AT_low_pc, dw::FORM_addr}}, Bytes().u32(0x9000).u32(0x8000), true);
  EXPECT_EQ(run.dwarf.attr.high_pc, 0x9000u);
  // Behind DW_FORM_indirect the form given there counts.
  die({{dw::AT_low_pc, dw::FORM_addr}, {dw::AT_high_pc, dw::FORM_indirect}},
      Bytes().u32(0x8000).uleb(dw::FORM_data2).u16(0x20), true);
  EXPECT_EQ(run.dwarf.attr.high_pc, 0x8020u);
}

// A bit field given by DW_AT_data_bit_offset and DW_AT_bit_size, with the
// size of its storage unit in DW_AT_byte_size, or none.
struct BitField {
  const char* what;
  uint32_t data_bit_offset, bit_size;
  uint32_t byte_size;  // 0: none given
  uint32_t offset;     // the member's byte offset
  uint32_t bit_offset_be, bit_offset_le;
  uint32_t unit_size;  // the storage unit the BIT record is sized by
};

// The DWARF 4 appendix's example, struct S { int j:5; int k:6; int m:5;
// int n:8; }, gives the DWARF 2/3 bit offsets j 0, k 5, m 11, n 16
// big-endian and 27, 21, 16, 8 little-endian (32 - offset - size).
const BitField kBitFields[] = {
    {"j", 0, 5, 4, 0, 0, 27, 4},
    {"k", 5, 6, 4, 0, 5, 21, 4},
    {"m", 11, 5, 4, 0, 11, 16, 4},
    {"n", 16, 8, 4, 0, 16, 8, 4},
    // In the second 4-byte unit: 37 - 32 = 5 bits into it; 32 - 5 - 3 = 24.
    {"second unit", 37, 3, 4, 4, 5, 24, 4},
    // A 1-byte unit: byte 1, 3 bits into it; 8 - 3 - 5 = 0.
    {"char unit", 11, 5, 1, 1, 3, 0, 1},
    // Packed: bits 30 to 33 cross the 4-byte unit, so the unit begins at
    // the field's first byte, 3: 6 bits into it; 32 - 6 - 4 = 22.
    {"packed", 30, 4, 4, 3, 6, 22, 4},
    // Without a size (and no type to read one from), the smallest unit
    // that holds the field: bits 9 to 10 lie in byte 1.
    {"no size", 9, 2, 0, 1, 1, 5, 1},
};

TEST_F(ModernDecode, DataBitOffsetInBothByteOrders) {
  for (const BitField& f : kBitFields) {
    for (bool little : {false, true}) {
      SCOPED_TRACE(std::string(f.what) + (little ? " little-endian" : " big-endian"));
      std::vector<std::pair<uint32_t, uint32_t>> pairs = {{dw::AT_data_bit_offset, dw::FORM_data1},
                                                          {dw::AT_bit_size, dw::FORM_data1}};
      Bytes values;
      values.u8(static_cast<uint8_t>(f.data_bit_offset)).u8(static_cast<uint8_t>(f.bit_size));
      if (f.byte_size) {
        pairs.emplace_back(dw::AT_byte_size, dw::FORM_data1);
        values.u8(static_cast<uint8_t>(f.byte_size));
      }
      die(pairs, values, true, little);
      EXPECT_EQ(run.dwarf.attr.data_member_location, f.offset);
      EXPECT_EQ(run.dwarf.attr.bit_offset, little ? f.bit_offset_le : f.bit_offset_be);
      EXPECT_EQ(run.dwarf.attr.bit_size.value(), f.bit_size);
      EXPECT_EQ(run.dwarf.attr.byte_size.value(), f.unit_size);
    }
  }
}

// The bit fields of the same-code fixtures: what GCC's DWARF 5 build gives
// (DW_AT_data_bit_offset and DW_AT_bit_size of an int or unsigned int)
// becomes what its strict DWARF 3 build gives, as both builds' dumps show
// them. The type's 4 bytes are given here as the member's DW_AT_byte_size;
// reading them from the type's DIE is the walk's (dwarf/modern4.s). The
// DWARF 5 units themselves are not read yet.
TEST_F(ModernDecode, DataBitOffsetGivesTheStrictDwarf3TwinsBitOffsets) {
  const struct {
    const char* member;  // configuration/member
    bool little;
    uint32_t data_bit_offset, bit_size, bit_offset;  // bit_offset: the dw3s dump's
  } members[] = {
      {"gcc_thumb_O0/ready", true, 0, 1, 0x1f}, {"gcc_thumb_O0/gain", true, 1, 3, 0x1c},
      {"gcc_thumb_O0/trim", true, 4, 5, 0x17},  {"gcc_mips_O2/ready", false, 0, 1, 0x00},
      {"gcc_mips_O2/gain", false, 1, 3, 0x01},  {"gcc_mips_O2/trim", false, 4, 5, 0x04},
      {"gxx_arm_O0/on", true, 0, 1, 0x1f},      {"gxx_arm_O0/bias", true, 1, 4, 0x1b},
  };
  for (const auto& m : members) {
    SCOPED_TRACE(m.member);
    die({{dw::AT_bit_size, dw::FORM_data1}, {dw::AT_data_bit_offset, dw::FORM_data1}, {dw::AT_byte_size, dw::FORM_data1}},
        Bytes().u8(static_cast<uint8_t>(m.bit_size)).u8(static_cast<uint8_t>(m.data_bit_offset)).u8(4), true,
        m.little);
    EXPECT_EQ(run.dwarf.attr.bit_offset, m.bit_offset);
    EXPECT_EQ(run.dwarf.attr.data_member_location, 0u);
    EXPECT_EQ(run.dwarf.attr.byte_size.value(), 4u);
  }
}

TEST_F(ModernDecode, DataBitOffsetOfAMemberThatIsNoBitField) {
  // The DWARF 4 way to give a member's place in bits: 64 bits is byte 8.
  die({{dw::AT_data_bit_offset, dw::FORM_udata}}, Bytes().uleb(64), true);
  EXPECT_EQ(run.dwarf.attr.data_member_location, 8u);
  EXPECT_EQ(run.dwarf.attr.bit_offset, 0xFFu) << "no bit field";
  // Without "-dwarf5" the attribute is reported and passed over.
  die({{dw::AT_data_bit_offset, dw::FORM_udata}}, Bytes().uleb(64), false);
  EXPECT_EQ(run.dwarf.attr.data_member_location, 0u);
  EXPECT_EQ(t.console, "skipping...at:0x006b xxxxxx         / udata    / 0x00000040\n");
}

TEST_F(ModernDecode, TypeUnitReferenceEndsTheRun) {
  const Bytes signature = Bytes().u32(0x89abcdef).u32(0x01234567);  // 0x0123456789abcdef little-endian
  EXPECT_TRUE(zvtest::raised(die_error(dw::AT_type, kRefSig8, signature, true),
                             {zv::err::dwarf_version, "type_unit_reference", "type unit reference"}));
  EXPECT_EQ(t.console, "\ntype unit of signature 0x0123456789ABCDEF referenced: type units are not read\n");
  // Big-endian, and behind DW_FORM_indirect.
  t.console.clear();
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] {
                               die({{dw::AT_type, dw::FORM_indirect}},
                                   Bytes().uleb(kRefSig8).raw({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}), true, false);
                             }),
                             {zv::err::dwarf_version}));
  EXPECT_EQ(t.console, "\ntype unit of signature 0x0123456789ABCDEF referenced: type units are not read\n");
  // Without "-dwarf5": a form that DWARF 2 and 3 do not have.
  t.console.clear();
  EXPECT_TRUE(zvtest::raised(die_error(dw::AT_type, kRefSig8, signature, false), {zv::err::undefined_symbol}));
  EXPECT_EQ(t.console, "\nundefined FORM from'0x00000020'");
}

TEST_F(ModernDecode, FormsNobodyDefinesStayUndefined) {
  // DW_FORM_ref8, and codes beyond the DWARF 5 forms and beside GNU's.
  for (uint32_t form : {0x14u, 0x2du, 0x1f00u, 0x1f22u}) {
    t.console.clear();
    EXPECT_TRUE(zvtest::raised(die_error(dw::AT_byte_size, form, Bytes().u32(0).u32(0), true),
                               {zv::err::undefined_symbol, "undefined_form"}))
        << form;
    EXPECT_EQ(t.console, zvtest::fmt("\nundefined FORM from'0x%08X'", form));
  }
}

TEST_F(ModernDecode, ExtensionAttributesArePassedOverSilently) {
  for (const zv::PassedOver& e : zv::passed_over_attributes()) {
    SCOPED_TRACE(e.name);
    t.console.clear();
    EXPECT_EQ(die({{e.code, dw::FORM_data1}}, Bytes().u8(1), true), 1u);
    EXPECT_EQ(t.console, "");
    // A run without "-dwarf5" reports each of them.
    die({{e.code, dw::FORM_data1}}, Bytes().u8(1), false);
    EXPECT_EQ(t.console.rfind("skipping...at:0x", 0), 0u) << t.console;
  }
  // A reference that is passed over takes no type index.
  die({{0x7f, dw::FORM_ref4}}, Bytes().u32(0x40), true);
  EXPECT_EQ(run.dwarf.types.next_type_index, 12u);
  // Codes that nobody defines are still reported.
  for (uint32_t code : {0x75u, 0x8du, 0x2120u, 0x3e08u}) {
    t.console.clear();
    die({{code, dw::FORM_data1}}, Bytes().u8(2), true);
    EXPECT_EQ(t.console, zvtest::fmt("skipping...at:0x%04x xxxxxx         / data1    / 0x00000002\n", code));
  }
}

}  // namespace

namespace {

// The forms of DWARF 5 that index a table, each through the table it
// names: the values lie at the start of the input, the tables behind them
// (".debug_str_offsets": 0 and 4 of ".debug_str" "abc\0def\0"; ".debug_addr":
// 0x5000, 0x1234; the list sections: an offset table of 4 and 8, relative
// to its start at 12; ".debug_line_str": "/dir"). Without "-dwarf5" each is
// an undefined form.
TEST_F(ModernDecode, Dwarf5FormsThroughTheirTables) {
  constexpr uint32_t AT_linkage_name = 0x6e;
  const struct {
    const char* what;
    uint32_t attribute, form;
    Bytes value;
    uint32_t consumed;
    std::string (*field)(const zv::AttrRecord&);
    std::string expected;
  } cases[] = {
      {"strx name", dw::AT_name, 0x1a, Bytes().uleb(1), 1, [](const zv::AttrRecord& a) { return std::string(a.name); }, "def"},
      {"strx2 name", dw::AT_name, 0x26, Bytes().u16(1), 2, [](const zv::AttrRecord& a) { return std::string(a.name); }, "def"},
      {"strx4 producer", dw::AT_producer, 0x28, Bytes().u32(0), 4,
       [](const zv::AttrRecord& a) { return a.producer.value(); }, "abc"},
      {"indirect strx1 name", dw::AT_name, dw::FORM_indirect, Bytes().uleb(0x25).u8(0), 2,
       [](const zv::AttrRecord& a) { return std::string(a.name); }, "abc"},
      {"line_strp comp_dir", dw::AT_comp_dir, 0x1f, Bytes().u32(0), 4,
       [](const zv::AttrRecord& a) { return std::string(a.comp_dir); }, "/dir"},
      {"addrx low_pc", dw::AT_low_pc, 0x1b, Bytes().uleb(1), 1,
       [](const zv::AttrRecord& a) { return zvtest::fmt("%x %d", a.low_pc, a.has_low_pc); }, "1234 1"},
      {"addrx3 entry_pc", dw::AT_entry_pc, 0x2b, Bytes().u8(0).u16(0), 3,
       [](const zv::AttrRecord& a) { return zvtest::fmt("%x %d", a.entry_pc, a.has_entry_pc); }, "5000 1"},
      // An address, not an offset from low_pc.
      {"addrx1 high_pc", dw::AT_high_pc, 0x29, Bytes().u8(1), 1,
       [](const zv::AttrRecord& a) { return zvtest::fmt("%x %d", a.high_pc, a.high_pc_is_offset); }, "1234 0"},
      {"loclistx frame_base", dw::AT_frame_base, 0x22, Bytes().uleb(1), 1,
       [](const zv::AttrRecord& a) { return zvtest::fmt("%x", a.frame_base); }, "14"},
      {"rnglistx ranges", dw::AT_ranges, 0x23, Bytes().uleb(0), 1,
       [](const zv::AttrRecord& a) { return zvtest::fmt("%x %d", a.ranges_offset, a.has_ranges); }, "10 1"},
      {"data16 byte_size", dw::AT_byte_size, 0x1e, Bytes().raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       16, [](const zv::AttrRecord& a) { return zvtest::fmt("%x", a.byte_size.value()); }, "4030201"},
      // An attribute that is passed over does not look its index up.
      {"strx1 linkage_name", AT_linkage_name, 0x25, Bytes().u8(200), 1,
       [](const zv::AttrRecord& a) { return std::string(a.name); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes input = c.value;
    const uint32_t tables = static_cast<uint32_t>(input.size());
    input.u32(12).u16(5).u16(0).u32(0).u32(4);            // .debug_str_offsets at tables
    input.u32(12).u16(5).u8(4).u8(0).u32(0x5000).u32(0x1234);  // .debug_addr at tables + 16
    input.u32(17).u16(5).u8(4).u8(0).u32(2).u32(4).u32(8).u8(0);  // a list section at tables + 32
    input.str("/dir");                                     // .debug_line_str at tables + 53
    run.dwarf.opt.dwarf5 = true;
    dwtest::start_on_bytes(run, input.bytes(), true);
    auto place = [&](zv::SectionDirectory::Entry& e, uint32_t at, uint32_t size) {
      e.offset = tables + at;
      e.size = size;
    };
    zv::SectionDirectory& d = run.dwarf.elf.sections;
    place(d.str_offsets, 0, 16);
    place(d.addr, 16, 16);
    place(d.loclists, 32, 21);
    place(d.rnglists, 32, 21);
    place(d.line_str, 53, 5);
    const char strings[] = "abc\0def";
    run.dwarf.elf.debug_str.assign(strings, strings + sizeof strings);
    run.dwarf.elf.debug_str_loaded = true;
    run.dwarf.unit.bases = zv::UnitBases{};
    run.dwarf.attr.reset();
    EXPECT_EQ(zv::decode_attribute(run.dwarf, c.attribute, c.form), c.consumed);
    if (run.dwarf.attr.modern_pending) zv::finish_die_attributes(run.dwarf);
    EXPECT_EQ(c.field(run.dwarf.attr), c.expected);
    EXPECT_EQ(t.console, "");

    const uint32_t form = c.form == dw::FORM_indirect ? c.value.bytes()[0] : c.form;
    EXPECT_TRUE(zvtest::raised(die_error(c.attribute, c.form, c.value, false), {zv::err::undefined_symbol, "undefined_form"}));
    EXPECT_EQ(t.console, zvtest::fmt("\nundefined FORM from'0x%08X'", form));
    t.console.clear();
  }
}

// A string offset of ".debug_str_offsets" names a string of ".debug_str" as
// DW_FORM_strp's offset does: one at or past the section's end (8 bytes,
// "abc\0def\0"), or a ".debug_str" the file lacks, names none.
TEST_F(ModernDecode, StringOffsetsOutsideDebugStr) {
  const zvtest::Raise outside{zv::err::format, "read_attribute_value", "string offset"};
  for (uint32_t offset : {4u, 8u, 0x100u}) {
    for (bool has_str : {true, false}) {
      SCOPED_TRACE(zvtest::fmt("offset %u%s", offset, has_str ? "" : ", no .debug_str"));
      Bytes input = Bytes().u8(0);  // DW_FORM_strx1 index 0
      input.u32(8).u16(5).u16(0).u32(offset);  // .debug_str_offsets at 1
      run.dwarf.opt.dwarf5 = true;
      dwtest::start_on_bytes(run, input.bytes(), true);
      run.dwarf.elf.sections.str_offsets.offset = 1;
      run.dwarf.elf.sections.str_offsets.size = 12;
      const char strings[] = "abc\0def";
      if (has_str) run.dwarf.elf.debug_str.assign(strings, strings + sizeof strings);
      run.dwarf.elf.debug_str_loaded = has_str;
      run.dwarf.unit.bases = zv::UnitBases{};
      run.dwarf.attr.reset();
      const auto error = zvtest::error_of([&] { zv::decode_attribute(run.dwarf, dw::AT_name, 0x25); });
      if (offset == 4 && has_str) {
        EXPECT_FALSE(error);
        EXPECT_STREQ(run.dwarf.attr.name, "def");
      } else {
        EXPECT_TRUE(zvtest::raised(error, outside));
      }
    }
  }
}

}  // namespace
