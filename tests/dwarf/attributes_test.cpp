// Attribute decoding driven directly on byte vectors: the reference rules,
// the storing rules, the skipped-attribute report and the failures.
#include <gtest/gtest.h>

#include "dwarf_support.h"

namespace {

using dwtest::Bytes;
namespace dw = zv::dw;

class Decode : public ::testing::Test {
 protected:
  dwtest::TestRun t;
  // Bound to the run inside t, so it has to be declared after t.
  zv::Run& run = *t;

  void SetUp() override { run.dwarf.types.next_type_index = 12; }

  // Decodes one attribute whose value is the bytes; the unit header lies at cu_offset.
  uint32_t decode(uint32_t attribute, uint32_t form, const Bytes& value, uint32_t cu_offset = 0) {
    dwtest::start_on_bytes(run, value.bytes(), true);
    run.dwarf.unit.cu_offset = cu_offset;
    run.dwarf.attr.reset();
    return zv::decode_attribute(run.dwarf, attribute, form);
  }
  std::optional<zv::RunError> decode_error(uint32_t attribute, uint32_t form, const Bytes& value) {
    return zvtest::error_of([&] { decode(attribute, form, value); });
  }
};

// Declarations recorded by the name map: at unit-relative offset 0x20 in a
// unit at 0 and in a unit at 0x100.
void record_declarations(zv::Run& run) {
  run.dwarf.names.add(0x20, 0x20, "first::f", 40);
  run.dwarf.names.add(0x20, 0x120, "second::g", -1);
}

TEST_F(Decode, SpecificationFindsTheDeclarationOfItsOwnUnit) {
  for (int compiler : {0, 7, 11}) {
    run.dwarf.compiler.id = compiler;
    record_declarations(run);
    // A unit-relative reference in the second unit names the DIE at 0x120, not
    // the one of the first unit at the same relative offset.
    EXPECT_EQ(decode(dw::AT_specification, dw::FORM_ref4, Bytes().u32(0x20), 0x100), 4u);
    EXPECT_STREQ(run.dwarf.attr.name, "second::g") << compiler;
    EXPECT_EQ(run.dwarf.attr.type, -1) << "a recorded -1 leaves the type";
    EXPECT_EQ(run.dwarf.attr.specification, 0x120u);
    // DW_FORM_ref_addr is section-relative already.
    decode(dw::AT_specification, dw::FORM_ref_addr, Bytes().u32(0x20), 0x100);
    EXPECT_STREQ(run.dwarf.attr.name, "first::f");
    EXPECT_EQ(run.dwarf.attr.type, 40);
    EXPECT_EQ(run.dwarf.attr.specification, 0x20u);
  }
  EXPECT_EQ(run.dwarf.types.next_type_index, 12u) << "a specification takes no type index";
}

TEST_F(Decode, SpecificationOfAnUnknownDie) {
  decode(dw::AT_specification, dw::FORM_ref2, Bytes().u16(0x44), 0x100);
  EXPECT_STREQ(run.dwarf.attr.name, "*****");
  EXPECT_EQ(run.dwarf.attr.type, -1);
  EXPECT_EQ(run.dwarf.attr.specification, 0x144u);
}

TEST_F(Decode, AbstractOriginIsSectionRelative) {
  decode(dw::AT_abstract_origin, dw::FORM_ref_udata, Bytes().uleb(0x30), 0x100);
  EXPECT_EQ(run.dwarf.attr.abstract_origin, 0x130u);
  decode(dw::AT_abstract_origin, dw::FORM_ref_addr, Bytes().u32(0x30), 0x100);
  EXPECT_EQ(run.dwarf.attr.abstract_origin, 0x30u);
  EXPECT_EQ(run.dwarf.types.next_type_index, 12u);
}

TEST_F(Decode, ReferencesTakeTypeIndicesAlsoWhenIgnored) {
  // DW_AT_containing_type is dropped, but its reference takes an index.
  decode(dw::AT_containing_type, dw::FORM_ref4, Bytes().u32(0x50));
  EXPECT_EQ(run.dwarf.attr.type, -1);
  EXPECT_EQ(run.dwarf.types.next_type_index, 13u);
  EXPECT_EQ(run.dwarf.attr.ref.value(), (zv::Reference{0x50, false}));
  EXPECT_FALSE(run.dwarf.attr.type_ref);
  // A later DW_AT_type to the same DIE gets that index.
  decode(dw::AT_type, dw::FORM_ref1, Bytes().u8(0x50));
  EXPECT_EQ(run.dwarf.attr.type, 12);
  EXPECT_EQ(run.dwarf.attr.type_ref, (zv::Reference{0x50, false}));
  // DW_AT_sibling takes none.
  decode(dw::AT_sibling, dw::FORM_ref4, Bytes().u32(0x60));
  EXPECT_EQ(run.dwarf.types.next_type_index, 13u);
}

TEST_F(Decode, GnuSubrangeTypeTakesNoIndex) {
  for (int compiler : {11, 0}) {
    run.dwarf.compiler.id = compiler;
    dwtest::start_on_bytes(run, Bytes().u32(0x70).bytes());
    run.dwarf.attr.reset();
    run.dwarf.attr.tag = dw::TAG_subrange_type;
    uint32_t before = run.dwarf.types.next_type_index;
    EXPECT_EQ(zv::decode_attribute(run.dwarf, dw::AT_type, dw::FORM_ref4), 4u);
    if (compiler == 11) {
      EXPECT_EQ(run.dwarf.attr.type, -1);
      EXPECT_EQ(run.dwarf.types.next_type_index, before);
      EXPECT_FALSE(run.dwarf.attr.type_ref);
    } else {
      EXPECT_EQ(run.dwarf.attr.type, static_cast<int32_t>(before));
    }
  }
}

TEST_F(Decode, TemplateArgumentsAreRemoved) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"vector<int>", "vector"}, {"a<b<c>>d", "ad"}, {"operator<", "operator"}, {"a>b", "a"}};
  for (const Case& c : cases) {
    decode(dw::AT_name, dw::FORM_string, Bytes().str(c.in));
    EXPECT_STREQ(run.dwarf.attr.name, c.out) << c.in;
  }
}

TEST_F(Decode, TextsAreCutToTheirFields) {
  // A long text given through ".debug_str" is cut to each field's room.
  std::string long_text(3000, 'x');
  run.elf.debug_str.assign(long_text.begin(), long_text.end());
  run.elf.debug_str.push_back(0);
  run.elf.debug_str_loaded = true;
  decode(dw::AT_producer, dw::FORM_strp, Bytes().u32(0));
  EXPECT_EQ(run.dwarf.attr.producer.value(), std::string(255, 'x'));
  decode(dw::AT_comp_dir, dw::FORM_strp, Bytes().u32(0));
  EXPECT_EQ(std::string(run.dwarf.attr.comp_dir), std::string(255, 'x'));
  decode(dw::AT_name, dw::FORM_strp, Bytes().u32(0));
  EXPECT_EQ(std::string(run.dwarf.attr.name), std::string(2047, 'x'));
  // An offset at or beyond the end of ".debug_str" gives "".
  decode(dw::AT_name, dw::FORM_strp, Bytes().u32(3001));
  EXPECT_STREQ(run.dwarf.attr.name, "");
  // An inline string of 300 characters: its first 254 and ")", 301 bytes consumed.
  EXPECT_EQ(decode(dw::AT_name, dw::FORM_string, Bytes().str(std::string(300, 'y'))), 301u);
  EXPECT_EQ(std::string(run.dwarf.attr.name), std::string(254, 'y') + ")");
}

TEST_F(Decode, StoringByAttribute) {
  struct Case {
    uint32_t attribute, form;
    Bytes value;
    uint32_t consumed;
    uint32_t (*field)(const zv::AttrRecord&);
    uint32_t expected;
  };
  Case cases[] = {
      {dw::AT_data_member_location, dw::FORM_data1, Bytes().u8(12), 1,
       [](const zv::AttrRecord& a) { return a.data_member_location; }, 12},
      {dw::AT_data_member_location, dw::FORM_udata, Bytes().uleb(300), 2,
       [](const zv::AttrRecord& a) { return a.data_member_location; }, 300},
      {dw::AT_data_member_location, dw::FORM_block1, Bytes().u8(2).u8(0x23).u8(12), 3,
       [](const zv::AttrRecord& a) { return a.data_member_location; }, 12},
      {dw::AT_frame_base, dw::FORM_block1, Bytes().u8(1).u8(0x9c), 2,
       [](const zv::AttrRecord& a) { return static_cast<uint32_t>(a.frame_base); }, 0xFFFFFFFF},
      {dw::AT_frame_base, dw::FORM_data4, Bytes().u32(0x40), 4,
       [](const zv::AttrRecord& a) { return static_cast<uint32_t>(a.frame_base); }, 0x40},
      {dw::AT_const_value, dw::FORM_sdata, Bytes().sleb(-5), 1,
       [](const zv::AttrRecord& a) { return a.const_value.value(); }, 0xFFFFFFFB},
      {dw::AT_decl_file, dw::FORM_data1, Bytes().u8(3), 1,
       [](const zv::AttrRecord& a) { return a.decl_line ? 0xDEAD : a.decl_file.value_or(0xDEAD); }, 3},
      {dw::AT_decl_line, dw::FORM_data2, Bytes().u16(77), 2,
       [](const zv::AttrRecord& a) { return a.decl_file ? 0xDEAD : a.decl_line.value_or(0xDEAD); }, 77},
      {dw::AT_inline, dw::FORM_data1, Bytes().u8(3), 1, [](const zv::AttrRecord& a) { return a.inline_; }, 3},
      {dw::AT_default_value, dw::FORM_data1, Bytes().u8(4), 1, [](const zv::AttrRecord& a) { return a.inline_; },
       4},
      {dw::AT_upper_bound, dw::FORM_data1, Bytes().u8(9), 1,
       [](const zv::AttrRecord& a) { return a.upper_bound.value_or(0xDEAD); }, 9},
      // A bound given by reference or expression is no constant bound of this DIE.
      {dw::AT_upper_bound, dw::FORM_ref4, Bytes().u32(0x90), 4,
       [](const zv::AttrRecord& a) { return a.upper_bound ? 1u : 0u; }, 0},
      {dw::AT_upper_bound, dw::FORM_block1, Bytes().u8(1).u8(0x30), 2,
       [](const zv::AttrRecord& a) { return a.upper_bound ? 1u : 0u; }, 0},
      {dw::AT_count, dw::FORM_udata, Bytes().uleb(10), 1,
       [](const zv::AttrRecord& a) { return a.count.value_or(0xDEAD); }, 10},
      {dw::AT_count, dw::FORM_ref4, Bytes().u32(0x90), 4, [](const zv::AttrRecord& a) { return a.count ? 1u : 0u; },
       0},
      {dw::AT_stmt_list, dw::FORM_data4, Bytes().u32(0x1c), 4,
       [](const zv::AttrRecord& a) { return static_cast<uint32_t>(a.stmt_list); }, 0x1c},
      // Vendor attribute 0x2000 is kept only for compiler id 10.
      {0x2000, dw::FORM_data4, Bytes().u32(0x99), 4,
       [](const zv::AttrRecord& a) { return a.vendor_2000.value(); }, 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(decode(c.attribute, c.form, c.value), c.consumed) << std::hex << c.attribute;
    EXPECT_EQ(c.field(run.dwarf.attr), c.expected) << std::hex << c.attribute << " form " << c.form;
  }
  run.dwarf.compiler.id = 10;
  decode(0x2000, dw::FORM_data4, Bytes().u32(0x99));
  decode(0x2001, dw::FORM_data1, Bytes().u8(0x98));
  EXPECT_EQ(run.dwarf.attr.vendor_2000.value(), 0x99u);
  EXPECT_EQ(run.dwarf.attr.vendor_2001.value(), 0x98u);
  EXPECT_EQ(t.console.find("skipping"), std::string::npos);
}

TEST_F(Decode, SkippedAttributeReport) {
  struct Case {
    uint32_t attribute, form;
    Bytes value;
    // Names are cut or padded to 16 characters and forms to 8, as in "AT_common_refere" and
    // "ref_udat". The number depends on the form: a reference shows the type index it took, 12 or
    // 0x0c, and not its offset 0x30; a block shows its length; a string shows the bytes consumed,
    // 3 for "ab" and its zero. For DW_FORM_indirect the form that was really used is named.
    const char* line;
  } cases[] = {
      {0x2e, dw::FORM_data1, Bytes().u8(4), "skipping...at:0x2e AT_stride_size   / data1    / 0x00000004\n"},
      {0x1a, dw::FORM_ref_udata, Bytes().uleb(0x30),
       "skipping...at:0x1a AT_common_refere / ref_udat / 0x0000000c\n"},
      {0x05, dw::FORM_udata, Bytes().uleb(7), "skipping...at:0x05  / udata    / 0x00000007\n"},
      {0x00, dw::FORM_flag, Bytes().u8(1), "skipping...at:0x00                  / flag     / 0x00000001\n"},
      {0x0a, dw::FORM_block1, Bytes().u8(2).u8(1).u8(2), "skipping...at:0x0a AT_subscr_data   / block    / 0x00000002\n"},
      {0x36, dw::FORM_indirect, Bytes().uleb(dw::FORM_data2).u16(0x1234),
       "skipping...at:0x36 AT_calling_conve / data2    / 0x00001234\n"},
      {0x2084, dw::FORM_string, Bytes().str("ab"), "skipping...at:0x2084 xxxxxx         / string   / 0x00000003\n"},
  };
  for (Case& c : cases) {
    t.console.clear();
    decode(c.attribute, c.form, c.value);
    EXPECT_EQ(t.console, c.line);
  }
  // Attributes that are read and dropped print nothing.
  t.console.clear();
  // Reading without a report differs from skipping with one. An attribute moved from one group to
  // the other changes the console output.
  for (uint32_t at : {0x09u, 0x4au, 0x4du, 0x4eu, 0x68u, 0x2002u, 0x2007u, 0x2080u, 0x2087u, 0x2092u}) {
    decode(at, dw::FORM_data1, Bytes().u8(1));
  }
  EXPECT_EQ(t.console, "");
}

// GCC writes these outside strict DWARF 2 and 3; in modern mode they carry
// nothing the converter uses and are passed over without the report.
TEST_F(Decode, ModernModePassesOverGnuAttributesSilently) {
  const uint32_t attributes[] = {0x6d, 0x87, 0x2111, 0x2113, 0x2115, 0x2116, 0x2117, 0x2137, 0x2138};
  for (bool modern : {false, true}) {
    run.dwarf.opt.dwarf5 = modern;
    for (uint32_t at : attributes) {
      t.console.clear();
      decode(at, dw::FORM_data1, Bytes().u8(1));
      EXPECT_EQ(t.console.rfind("skipping...at:", 0) == 0, !modern) << std::hex << at << ": " << t.console;
    }
  }
  // Any other is reported all the same.
  t.console.clear();
  decode(0x2084, dw::FORM_data1, Bytes().u8(1));
  EXPECT_EQ(t.console, "skipping...at:0x2084 xxxxxx         / data1    / 0x00000001\n");
}

TEST_F(Decode, Failures) {
  const zvtest::Raise undefined_form{zv::err::undefined_symbol, "undefined_form"};
  struct Case {
    uint32_t attribute, form;
    Bytes value;
    zvtest::Raise error;
    const char* message;
  } cases[] = {
      {dw::AT_byte_size, 0x14, Bytes().u32(0).u32(0), undefined_form, "\nundefined FORM from'0x00000014'"},
      {dw::AT_byte_size, 0x17, Bytes().u8(0), undefined_form, "\nundefined FORM from'0x00000017'"},
      {dw::AT_byte_size, 0x02, Bytes().u8(0), undefined_form, "\nundefined FORM from'0x00000002'"},
      // Behind DW_FORM_indirect only some forms may stand.
      {dw::AT_byte_size, dw::FORM_indirect, Bytes().uleb(dw::FORM_sdata).u8(1), undefined_form,
       "\nundefined FORM from'0x0000000D'"},
      // A block that claims more bytes than the section holds: caught before
      // its operations are read, which would find the same code.
      {dw::AT_location, dw::FORM_block1, Bytes().u8(5).u8(0x91), {zv::err::format, "read_block"}, nullptr},
  };
  for (Case& c : cases) {
    t.console.clear();
    EXPECT_TRUE(zvtest::raised(decode_error(c.attribute, c.form, c.value), c.error)) << std::hex << c.form;
    if (c.message) {
      EXPECT_EQ(t.console, c.message);
    }
  }
}

// A block's bytes are the text of an attribute that stores one; for an
// attribute that stores none they are consumed all the same.
TEST_F(Decode, BlocksAsTexts) {
  auto block1 = [](const std::string& text) {
    Bytes b;
    b.u8(static_cast<uint8_t>(text.size()));
    for (char c : text) b.u8(static_cast<uint8_t>(c));
    return b;
  };
  EXPECT_EQ(decode(dw::AT_name, dw::FORM_block1, block1("abc")), 4u);
  EXPECT_STREQ(run.dwarf.attr.name, "abc");
  EXPECT_EQ(decode(dw::AT_comp_dir, dw::FORM_block1, block1("/src")), 5u);
  EXPECT_STREQ(run.dwarf.attr.comp_dir, "/src");
  EXPECT_EQ(decode(dw::AT_producer, dw::FORM_block1, block1("cc 1")), 5u);
  EXPECT_EQ(run.dwarf.attr.producer.value(), "cc 1");
  // The value of a block that gives no text is its length.
  EXPECT_EQ(decode(dw::AT_const_value, dw::FORM_block1, block1("xyz")), 4u);
  EXPECT_EQ(run.dwarf.attr.const_value.value(), 3u);
  EXPECT_STREQ(run.dwarf.attr.name, "");
  EXPECT_EQ(decode(dw::AT_ordering, dw::FORM_block1, block1("ab")), 3u);
}

TEST_F(Decode, LongBlockForAnOrdinaryAttribute) {
  Bytes ok;
  ok.u16(255);
  for (int i = 0; i < 255; ++i) ok.u8(i);
  EXPECT_EQ(decode(dw::AT_const_value, dw::FORM_block2, ok), 257u);
  EXPECT_EQ(run.dwarf.attr.const_value.value(), 255u);

  Bytes too_long;
  too_long.u16(256);
  for (int i = 0; i < 256; ++i) too_long.u8(i);
  const zvtest::Raise long_length{zv::err::undefined_symbol, "read_block"};
  EXPECT_TRUE(zvtest::raised(decode_error(dw::AT_const_value, dw::FORM_block2, too_long), long_length));
  EXPECT_EQ(t.console, "\nlong length'0x00000100'");

  // Also when the section has fewer bytes left than the length claims.
  t.console.clear();
  EXPECT_TRUE(zvtest::raised(decode_error(dw::AT_const_value, dw::FORM_block2, Bytes().u16(0x1000).u8(1)), long_length));
  EXPECT_EQ(t.console, "\nlong length'0x00001000'");
}

}  // namespace
