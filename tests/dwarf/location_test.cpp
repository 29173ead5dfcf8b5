// Location blocks of DW_AT_location and DW_AT_data_member_location, decoded
// through attribute decoding from byte vectors.
#include <gtest/gtest.h>

#include "dwarf_support.h"

namespace {

using dwtest::Bytes;
namespace dw = zv::dw;

class Location : public ::testing::Test {
 protected:
  // Must stay declared before run, which is bound to the object t owns.
  dwtest::TestRun t;
  zv::Run& run = *t;

  // DW_AT_location as DW_FORM_block1 holding the operations; the value lies
  // at unit offset value_offset. Returns the bytes consumed.
  uint32_t decode(const Bytes& ops, uint32_t attribute = dw::AT_location, uint32_t value_offset = 0x30) {
    Bytes block;
    block.u8(static_cast<uint32_t>(ops.size()));
    for (uint8_t b : ops.bytes()) block.u8(b);
    block.u8(0xAB);  // the byte after the block
    dwtest::start_on_bytes(run, block.bytes(), true);
    run.dwarf.attr.reset();
    run.dwarf.attr.value_offset = value_offset;
    return zv::decode_attribute(run.dwarf, attribute, dw::FORM_block1);
  }
  std::optional<zv::RunError> decode_error(const Bytes& ops, uint32_t attribute = dw::AT_location) {
    return zvtest::error_of([&] { decode(ops, attribute); });
  }

  // The place of the SETLOCAL record that the decoded location gives a
  // local "v" inside an open function, "offset=...,class=...": "" when no
  // record is written.
  std::string local_place() {
    run.dwarf.walk.depth = 2;
    run.dwarf.walk.function_depth = 1;
    run.dwarf.walk.close_action[1] = zv::close::function;
    zv::copy_text(run.dwarf.attr.name, sizeof run.dwarf.attr.name, "v");
    run.dwarf.attr.type = 5;
    const size_t from = t.console.size();
    zv::convert_variable(run.dwarf);
    const std::string written = t.console.substr(from);
    const size_t at = written.find("SETLOCAL:  ");
    if (at == std::string::npos) return "";
    return written.substr(at + 11, written.find(",typeix", at) - at - 11);
  }
};

TEST_F(Location, ExamplesOfTheOperationTable) {
  struct Case {
    const char* what;
    int compiler;
    bool h8c;
    Bytes ops;
    uint8_t kind;
    uint32_t value;
    uint8_t has_location;
    uint32_t simple;
    size_t entries;
  };
  Case cases[] = {
      {"fbreg -8", 0, false, Bytes().u8(0x91).sleb(-8), 0x91, 0xFFFFFFF8, 1, 1, 1},
      {"addr 0x1000", 0, false, Bytes().u8(0x03).u32(0x1000), 0x03, 0x1000, 1, 0, 1},
      {"regx 2 with H8C", 1, true, Bytes().u8(0x90).uleb(2), 0x50, 10, 1, 0, 1},
      {"regx 2", 0, false, Bytes().u8(0x90).uleb(2), 0x50, 2, 1, 0, 1},
      {"breg5 12", 0, false, Bytes().u8(0x75).sleb(12), 0x91, 12, 1, 1, 1},
      {"reg3", 0, false, Bytes().u8(0x53), 0x50, 3, 1, 0, 1},
      {"const1s -1", 0, false, Bytes().u8(0x09).u8(0xFF), 0x03, 0xFFFFFFFF, 1, 0, 1},
      {"const2s -2", 0, false, Bytes().u8(0x0b).u16(0xFFFE), 0x03, 0xFFFFFFFE, 1, 0, 1},
      {"const2u", 0, false, Bytes().u8(0x0a).u16(0xFFFE), 0x03, 0xFFFE, 1, 0, 1},
      {"consts -3", 0, false, Bytes().u8(0x11).sleb(-3), 0x03, 0xFFFFFFFD, 1, 0, 1},
      {"fbreg 8 deref", 0, false, Bytes().u8(0x91).sleb(8).u8(0x06), 0x06, 8, 1, 0, 2},
      {"reg2 GNU_uninit, as GCC writes it", 0, false, Bytes().u8(0x52).u8(0xf0), 0x50, 2, 1, 0, 1},
      {"plus_uconst 16", 0, false, Bytes().u8(0x23).uleb(16), 0x23, 16, 1, 1, 1},
      {"nop, then the vendor operation", 0, false, Bytes().u8(0x96).u8(0xe0), 0xe0, 0, 0, 1, 1},
      // DW_OP_reg1 clears loc_simple, so the piece rule does not apply.
      {"reg1 piece 2 fbreg 4 piece 2", 0, false, Bytes().u8(0x51).u8(0x93).uleb(2).u8(0x91).sleb(4).u8(0x93).uleb(2),
       0x93, 2, 1, 0, 4},
      {"fbreg 4 piece 2", 0, false, Bytes().u8(0x91).sleb(4).u8(0x93).uleb(2), 0x91, 4, 1, 1, 2},
      {"Hitachi: e0 piece 8 fbreg 20 piece 4", 1, false,
       Bytes().u8(0xe0).u8(0x93).uleb(8).u8(0x91).sleb(20).u8(0x93).uleb(4), 0x91, 12, 1, 1, 4},
      {"lit1 pick 0 addr 0x400", 0, false, Bytes().u8(0x31).u8(0x15).u8(0).u8(0x03).u32(0x400), 0x03, 0x400, 1, 0,
       1},
      {"skipped operands: const8u bregx bit_piece call_frame_cfa", 0, false,
       Bytes().u8(0x0e).u32(1).u32(2).u8(0x92).uleb(3).sleb(-4).u8(0x9d).uleb(5).uleb(6).u8(0x9c).u8(0x91).sleb(2),
       0x91, 2, 1, 1, 1},
  };
  for (Case& c : cases) {
    run.dwarf.compiler.id = c.compiler;
    run.dwarf.compiler.h8c = c.h8c;
    EXPECT_EQ(decode(c.ops), 1 + c.ops.size()) << c.what;
    EXPECT_EQ(run.in.block_byte(), 0xAB) << c.what << ": the block is consumed exactly";
    EXPECT_EQ(run.dwarf.loc.loc_kind, c.kind) << c.what;
    EXPECT_EQ(run.dwarf.loc.loc_value, c.value) << c.what;
    EXPECT_EQ(run.dwarf.attr.has_location, c.has_location) << c.what;
    EXPECT_EQ(run.dwarf.loc.loc_simple, c.simple) << c.what;
    EXPECT_EQ(run.dwarf.loc.loc_ops.size(), c.entries) << c.what;
  }
}

// The operations that DWARF 2 and 3 lack, each with its operands and
// followed by another operation that must be read as such: without
// "-dwarf5" each is an undefined operation as it always was; in modern
// mode a location that computes a value (or a thread-local place) gives
// the local no storage, class NONE. Where a piece of the location is such
// a value, the piece stands empty and the pieces after it keep their
// places (written only with "-ex", so the pieces are what is checked).
TEST_F(Location, ModernOperationsByMode) {
  const std::vector<std::pair<uint8_t, uint32_t>> reg3_after_4 = {{0x93, 4}, {0x50, 3}, {0x93, 4}};
  auto then_reg3 = [](Bytes b) { return b.u8(0x93).uleb(4).u8(0x53).u8(0x93).uleb(4); };
  struct Case {
    const char* what;
    Bytes ops;
    uint8_t undefined;       // without "-dwarf5": the undefined operation that ends the run, 0 for none
    const char* plain;       // otherwise the local's place without "-dwarf5"
    const char* modern;      // the local's place in modern mode, "" for pieces
    std::vector<std::pair<uint8_t, uint32_t>> pieces = {};  // modern mode: the entries of the pieces
    int compiler = 11;
    bool short_references = false;  // a DWARF 2 unit of 2-byte addresses
  };
  const char* kNone = "offset=00000000,class=NONE";
  const Case cases[] = {
      {"lit0 stack_value", Bytes().u8(0x30).u8(0x9f), 0x9f, nullptr, kNone},
      {"breg1 8 stack_value", Bytes().u8(0x71).sleb(8).u8(0x9f), 0x9f, nullptr, kNone},
      // The register the value is computed from is no place of the piece.
      {"breg1 8 stack_value piece 4 reg3 piece 4", then_reg3(Bytes().u8(0x71).sleb(8).u8(0x9f)), 0x9f, nullptr, "",
       reg3_after_4},
      {"reg3 piece 4 breg1 8 stack_value piece 4",
       Bytes().u8(0x53).u8(0x93).uleb(4).u8(0x71).sleb(8).u8(0x9f).u8(0x93).uleb(4), 0x9f, nullptr, "",
       {{0x50, 3}, {0x93, 4}, {0x93, 4}}},
      // If the value's bytes were read as operations they would be reg0, reg1.
      {"implicit_value 2 [50 51]", Bytes().u8(0x9e).uleb(2).u8(0x50).u8(0x51), 0x9e, nullptr, kNone},
      {"implicit_value 2 [50 51] piece 4 reg3 piece 4", then_reg3(Bytes().u8(0x9e).uleb(2).u8(0x50).u8(0x51)), 0x9e,
       nullptr, "", reg3_after_4},
      {"entry_value [reg2] piece 4 fbreg -8 piece 4",
       Bytes().u8(0xa3).uleb(1).u8(0x52).u8(0x93).uleb(4).u8(0x91).sleb(-8).u8(0x93).uleb(4), 0xa3, nullptr, "",
       {{0x93, 4}, {0x91, 0xFFFFFFF8}, {0x93, 4}}},
      {"GNU_entry_value [regx 5] piece 4 reg3 piece 4", then_reg3(Bytes().u8(0xf3).uleb(2).u8(0x90).uleb(5)), 0xf3,
       nullptr, "", reg3_after_4},
      {"GNU_entry_value [reg0] stack_value", Bytes().u8(0xf3).uleb(1).u8(0x50).u8(0x9f), 0xf3, nullptr, kNone},
      // A DIE offset of piece codes, then the offset into its object.
      {"implicit_pointer", then_reg3(Bytes().u8(0xa0).u32(0x93939393).sleb(-1)), 0xa0, nullptr, "", reg3_after_4},
      {"GNU_implicit_pointer", then_reg3(Bytes().u8(0xf2).u32(0x93939393).sleb(200)), 0xf2, nullptr, "",
       reg3_after_4},
      {"GNU_implicit_pointer in a DWARF 2 unit of 2-byte addresses",
       Bytes().u8(0xf2).u16(0x9393).sleb(0).u8(0x93).uleb(2).u8(0x53).u8(0x93).uleb(2), 0xf2, nullptr, "",
       {{0x93, 2}, {0x50, 3}, {0x93, 2}}, 11, true},
      {"GNU_parameter_ref", then_reg3(Bytes().u8(0xfa).u32(0x93939393)), 0xfa, nullptr, "", reg3_after_4},
      // The constant's bytes would be reg3; the type's ULEB128 0x53 too.
      {"const_type", then_reg3(Bytes().u8(0xa4).uleb(0x53).u8(4).u32(0x53535353)), 0xa4, nullptr, "", reg3_after_4},
      {"GNU_const_type", then_reg3(Bytes().u8(0xf4).uleb(0x130).u8(2).u16(0x5353)), 0xf4, nullptr, "",
       reg3_after_4},
      {"regval_type", then_reg3(Bytes().u8(0xa5).uleb(3).uleb(0x53)), 0xa5, nullptr, "", reg3_after_4},
      {"GNU_regval_type", then_reg3(Bytes().u8(0xf5).uleb(3).uleb(0x153)), 0xf5, nullptr, "", reg3_after_4},
      {"deref_type", then_reg3(Bytes().u8(0xa6).u8(4).uleb(0x53)), 0xa6, nullptr, "", reg3_after_4},
      {"xderef_type", then_reg3(Bytes().u8(0xa7).u8(0x84).uleb(0x53)), 0xa7, nullptr, "", reg3_after_4},
      {"GNU_deref_type", then_reg3(Bytes().u8(0xf6).u8(4).uleb(0x53)), 0xf6, nullptr, "", reg3_after_4},
      {"convert", then_reg3(Bytes().u8(0xa8).uleb(0x53)), 0xa8, nullptr, "", reg3_after_4},
      {"reinterpret", then_reg3(Bytes().u8(0xa9).uleb(0x153)), 0xa9, nullptr, "", reg3_after_4},
      {"GNU_convert", then_reg3(Bytes().u8(0xf7).uleb(0x53)), 0xf7, nullptr, "", reg3_after_4},
      {"GNU_reinterpret", then_reg3(Bytes().u8(0xf9).uleb(0x53)), 0xf9, nullptr, "", reg3_after_4},
      // Thread-local storage: DWARF 3 reads the address operand as a static one.
      {"const4u 0x10 form_tls_address", Bytes().u8(0x0c).u32(0x10).u8(0x9b), 0, "offset=00000010,class=STAT", kNone},
      {"const4u 0x10 GNU_push_tls_address", Bytes().u8(0x0c).u32(0x10).u8(0xe0), 0, "offset=00000000,class=AUTO",
       kNone},
      {"Hitachi: const4u 0x10, the vendor operation", Bytes().u8(0x0c).u32(0x10).u8(0xe0), 0,
       "offset=00000000,class=AUTO", "offset=00000000,class=AUTO", {}, 1},
      {"call_ref fbreg 8", Bytes().u8(0x9a).u32(0x91919191).u8(0x91).sleb(8), 0x9a, nullptr,
       "offset=00000008,class=AUTO"},
      {"call2 call4 bit_piece call_frame_cfa fbreg 8",
       Bytes().u8(0x98).u16(0x5353).u8(0x99).u32(0x53535353).u8(0x9d).uleb(0x53).uleb(0x53).u8(0x9c).u8(0x91).sleb(8),
       0, "offset=00000008,class=AUTO", "offset=00000008,class=AUTO"},
  };
  for (const Case& c : cases) {
    for (bool modern : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (modern ? ", modern" : ""));
      run.dwarf.opt.dwarf5 = modern;
      run.dwarf.compiler.id = c.compiler;
      auto start = [&] {
        t.console.clear();
        return zvtest::error_of([&] {
          Bytes block;
          block.u8(static_cast<uint32_t>(c.ops.size()));
          block.add(c.ops).u8(0xAB);
          dwtest::start_on_bytes(run, block.bytes(), true);
          run.dwarf.unit.version = c.short_references ? 2 : 3;
          run.dwarf.unit.address_size = c.short_references ? 2 : 4;
          run.dwarf.attr.reset();
          EXPECT_EQ(zv::decode_attribute(run.dwarf, dw::AT_location, dw::FORM_block1), 1 + c.ops.size());
        });
      };
      std::optional<zv::RunError> e = start();
      if (!modern && c.undefined) {
        EXPECT_TRUE(zvtest::raised(e, {zv::err::undefined_symbol, "undefined_location_op"}));
        EXPECT_EQ(t.console.rfind(zvtest::fmt("\nundefined OP'0x%08X' in AT_location.\n", c.undefined), 0), 0u)
            << t.console;
        continue;
      }
      ASSERT_FALSE(e) << zvtest::describe(e);
      EXPECT_EQ(run.in.block_byte(), 0xAB) << "the block is consumed exactly";
      EXPECT_EQ(t.console, "") << "no warning";
      if (modern && !c.pieces.empty()) {
        std::vector<std::pair<uint8_t, uint32_t>> entries;
        for (const zv::LocOp& o : run.dwarf.loc.loc_ops) entries.emplace_back(o.kind, o.value);
        EXPECT_EQ(entries, c.pieces);
      }
      EXPECT_EQ(local_place(), modern ? c.modern : c.plain);
    }
  }
}

// In modern mode an operation the converter does not know ends only its
// expression: one warning, the rest of the block passed over, and a local
// without storage. Without "-dwarf5" it ends the run as it always did.
TEST_F(Location, UnknownOperationInModernMode) {
  run.dwarf.compiler.id = 11;
  run.dwarf.opt.dwarf5 = true;
  for (uint8_t code : {0x01, 0xaa, 0xf8, 0xff}) {
    SCOPED_TRACE(int(code));
    t.console.clear();
    // Piece codes after it: they must not be read as operations.
    EXPECT_EQ(decode(Bytes().u8(0x91).sleb(8).u8(code).u8(0x93).u8(0x93)), 6u);
    EXPECT_EQ(run.in.block_byte(), 0xAB);
    EXPECT_EQ(t.console, zvtest::fmt("\nundefined OP'0x%08X' in AT_location, no location.\n", code));
    EXPECT_EQ(run.dwarf.attr.has_location, 0);
    EXPECT_EQ(run.dwarf.attr.loc_piece_seen, 0u);
    EXPECT_EQ(local_place(), "offset=00000000,class=NONE");
  }
  run.dwarf.opt.dwarf5 = false;
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x91).sleb(8).u8(0xa1).u8(0x93)),
                             {zv::err::undefined_symbol, "undefined_location_op"}));
}

// The operands of the operations that modern mode adds are bounded by their
// block like every other.
TEST_F(Location, ModernOperandsPastTheBlockEndTheRun) {
  run.dwarf.opt.dwarf5 = true;
  const zvtest::Raise skipped{zv::err::format, "BlockOperands::skip"}, fixed{zv::err::format, "BlockOperands::fixed"},
      leb{zv::err::format, "BlockOperands::leb"};
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x9e).uleb(3).u8(0x50).u8(0x51)), skipped))
      << "implicit_value of 3 bytes with 2 left";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0xf3).uleb(0x7FFFFFFF).u8(0x50)), skipped))
      << "a nested expression longer than any block";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0xa4).uleb(1).u8(8).u32(0)), skipped))
      << "const_type of 8 bytes with 4 left";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0xa0).u16(0)), fixed)) << "implicit_pointer's DIE offset";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0xa5).uleb(1).u8(0x80)), leb)) << "regval_type's type";
}

TEST_F(Location, PieceSeenIsClearedOnlyByThePieceRule) {
  decode(Bytes().u8(0x91).sleb(4).u8(0x93).uleb(2));
  EXPECT_EQ(run.dwarf.attr.loc_piece_seen, 0u);
  decode(Bytes().u8(0x51).u8(0x93).uleb(2));
  EXPECT_EQ(run.dwarf.attr.loc_piece_seen, 1u);
}

TEST_F(Location, AddressOperandOffset) {
  // The value at unit offset 0x30: a 1-byte length, then 5 bytes of block.
  decode(Bytes().u8(0x03).u32(0x1000), dw::AT_location, 0x30);
  EXPECT_EQ(run.dwarf.loc.addr_operand_offset, 0x32u);
  // With 2-byte addresses the operand has 2 bytes.
  Bytes b = Bytes().u8(3).u8(0x03).u16(0x2000);
  dwtest::start_on_bytes(run, b.bytes());
  run.dwarf.unit.address_size = 2;
  run.dwarf.attr.reset();
  run.dwarf.attr.value_offset = 0x40;
  EXPECT_EQ(zv::decode_attribute(run.dwarf, dw::AT_location, dw::FORM_block1), 4u);
  EXPECT_EQ(run.dwarf.loc.loc_value, 0x2000u);
  EXPECT_EQ(run.dwarf.loc.addr_operand_offset, 0x40u + 1 + 3 - 2);
}

TEST_F(Location, EmptyBlock) {
  EXPECT_EQ(decode(Bytes()), 1u);
  EXPECT_EQ(run.dwarf.attr.has_location, 0);
  EXPECT_TRUE(run.dwarf.loc.loc_ops.empty());
}

TEST_F(Location, ManyOperationsAreAllKept) {
  Bytes ops;
  for (int i = 0; i < 5000; ++i) ops.u8(0x50 + i % 32);
  Bytes block;
  block.u16(5000);
  for (uint8_t b : ops.bytes()) block.u8(b);
  block.u8(0xAB);
  dwtest::start_on_bytes(run, block.bytes());
  run.dwarf.attr.reset();
  EXPECT_EQ(zv::decode_attribute(run.dwarf, dw::AT_location, dw::FORM_block2), 5002u);
  EXPECT_EQ(run.dwarf.loc.loc_ops.size(), 5000u);
  EXPECT_EQ(run.dwarf.loc.loc_ops[4999].value, 4999u % 32);
  EXPECT_EQ(run.in.block_byte(), 0xAB);
}

TEST_F(Location, OperandsPastTheBlockEndTheRun) {
  // A fixed operand is refused whole; a number ends at the block's last byte.
  // An operand that is read is checked where it is read; one passed over
  // (const8u) where it is passed over.
  const zvtest::Raise fixed{zv::err::format, "BlockOperands::fixed"}, leb{zv::err::format, "BlockOperands::leb"},
      skipped{zv::err::format, "BlockOperands::skip"};
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x03).u16(0)), fixed)) << "addr needs 4 bytes";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x10).u8(0x80)), leb)) << "an unfinished ULEB128";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x0e).u32(0)), skipped)) << "const8u needs 8 bytes";
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x23).u8(0x80), dw::AT_data_member_location), leb));
}

TEST_F(Location, OverlongOperandInsideTheBlock) {
  Bytes ops;
  ops.u8(0x10);
  for (int i = 0; i < 15; ++i) ops.u8(0x80);
  ops.u8(0x01);
  EXPECT_TRUE(zvtest::raised(decode_error(ops), {zv::err::undefined_symbol, "Input::leb128_too_long"}));
  EXPECT_EQ(t.console, "\nlong LEB128\n");
}

TEST_F(Location, UndefinedOperation) {
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x91).sleb(1).u8(0x01).u8(0x02)),
                             {zv::err::undefined_symbol, "undefined_location_op"}));
  // The message, then the bytes that follow the operation (the rest of the file here).
  EXPECT_EQ(t.console, "\nundefined OP'0x00000001' in AT_location.\n02 ab ");
}

TEST_F(Location, ListWithoutDebugLoc) {
  dwtest::start_on_bytes(run, Bytes().u32(0x10).bytes());
  run.dwarf.attr.reset();
  // Refused before any cursor is set on the absent section.
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::decode_attribute(run.dwarf, dw::AT_location, dw::FORM_data4); }),
                             {zv::err::format, "decode_location"}));
}

TEST_F(Location, MemberLocation) {
  struct Case {
    const char* what;
    Bytes ops;
    uint32_t expected;
  } cases[] = {
      {"plus_uconst 12", Bytes().u8(0x23).uleb(12), 12},
      {"lit4 plus", Bytes().u8(0x34).u8(0x22), 0},
      {"constu 7 deref", Bytes().u8(0x10).uleb(7).u8(0x06), 7},
      {"const4u", Bytes().u8(0x0c).u32(0x10000), 0x10000},
      {"consts -4", Bytes().u8(0x11).sleb(-4), 0xFFFFFFFC},
  };
  for (Case& c : cases) {
    EXPECT_EQ(decode(c.ops, dw::AT_data_member_location), 1 + c.ops.size()) << c.what;
    EXPECT_EQ(run.dwarf.attr.data_member_location, c.expected) << c.what;
    EXPECT_EQ(run.in.block_byte(), 0xAB) << c.what;
  }
  t.console.clear();
  EXPECT_TRUE(zvtest::raised(decode_error(Bytes().u8(0x08).u8(4), dw::AT_data_member_location),
                             {zv::err::undefined_symbol, "decode_member_location"}));
  EXPECT_EQ(t.console, "\nundefined OP'0x00000008' in AT_data_member_location\n");
}

TEST_F(Location, SkipOperandsTable) {
  struct Case {
    uint8_t op;
    Bytes operands;
    int result;
  } cases[] = {
      {0x12, Bytes(), 0},          {0x22, Bytes(), 0},           {0x4f, Bytes(), 0},
      {0x15, Bytes().u8(1), 0},    {0x28, Bytes().u16(1), 0},    {0x99, Bytes().u32(1), 0},
      {0x0f, Bytes().u32(1).u32(2), 0}, {0x92, Bytes().uleb(200).sleb(-200), 0}, {0x9d, Bytes().uleb(1).uleb(2), 0},
      {0xf0, Bytes(), 0},          {0x9a, Bytes(), -1},         {0x03, Bytes(), -1},          {0x23, Bytes(), -1},
      {0x96, Bytes(), -1},         {0xe1, Bytes(), -1},          {0x00, Bytes(), -1},
  };
  for (Case& c : cases) {
    Bytes b = c.operands;
    b.u8(0xAB);
    dwtest::start_on_bytes(run, b.bytes());
    int32_t remaining = static_cast<int32_t>(c.operands.size()) + 1;
    EXPECT_EQ(zv::skip_operands(run.dwarf, c.op, remaining), c.result) << std::hex << int(c.op);
    EXPECT_EQ(remaining, 1) << std::hex << int(c.op);
    EXPECT_EQ(run.in.block_byte(), 0xAB) << std::hex << int(c.op);
  }
}

}  // namespace

namespace {

// Modern mode: DW_OP_addrx and DW_OP_constx name an entry of the unit's
// ".debug_addr" table (here behind the block: a header, then 0x5000 and
// 0x1234), whose address is the location as DW_OP_addr's operand would be;
// an index past the table ends the run.
TEST_F(Location, IndexedAddressesInModernMode) {
  run.dwarf.opt.dwarf5 = true;
  auto decode_indexed = [&](const Bytes& ops) {
    Bytes bytes;
    bytes.u8(static_cast<uint32_t>(ops.size())).append(ops.bytes()).u8(0xAB);
    const uint32_t addr_at = static_cast<uint32_t>(bytes.size());
    bytes.u32(12).u16(5).u8(4).u8(0).u32(0x5000).u32(0x1234);
    dwtest::start_on_bytes(run, bytes.bytes(), true);
    run.dwarf.elf.sections.addr.offset = addr_at;
    run.dwarf.elf.sections.addr.size = 16;
    run.dwarf.unit.bases = zv::UnitBases{};
    run.dwarf.attr.reset();
    return zv::decode_attribute(run.dwarf, dw::AT_location, dw::FORM_block1);
  };
  for (uint8_t code : {0xa1, 0xa2}) {
    SCOPED_TRACE(int(code));
    EXPECT_EQ(decode_indexed(Bytes().u8(code).uleb(1)), 3u);
    EXPECT_EQ(run.in.block_byte(), 0xAB);
    EXPECT_EQ(run.dwarf.attr.has_location, 1);
    EXPECT_EQ(run.dwarf.loc.loc_kind, zv::lk::addr);
    EXPECT_EQ(run.dwarf.loc.loc_value, 0x1234u);
    EXPECT_TRUE(run.dwarf.loc.addr_indexed);
    EXPECT_EQ(run.dwarf.loc.addr_entry_offset, 12u);
    EXPECT_EQ(local_place(), "offset=00001234,class=STAT");
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { decode_indexed(Bytes().u8(code).uleb(2)); }),
                               {zv::err::format, "entry_at", "address index"}));
  }
  // A thread-local variable: DW_OP_constx, then DW_OP_form_tls_address,
  // names no place the debugger reads.
  decode_indexed(Bytes().u8(0xa2).uleb(0).u8(0x9b));
  EXPECT_EQ(run.dwarf.attr.has_location, 0);
  // DW_OP_addr after DW_OP_addrx: the operand's place counts again.
  decode_indexed(Bytes().u8(0xa1).uleb(0).u8(0x96).u8(0x03).u32(0x2000));
  EXPECT_EQ(run.dwarf.loc.loc_value, 0x2000u);
  EXPECT_FALSE(run.dwarf.loc.addr_indexed);
}

// What a location leaves behind is its own, whatever the locations before
// it were (an address operand, an indexed address), in both modes: a static
// placed by a constant names no operand place, so that its ".bss" check
// cannot come from an earlier variable's relocation, and the walk in
// stretches finds the same state however it came to a unit.
TEST_F(Location, LocationLeavesOnlyItsOwn) {
  const Bytes fbreg = Bytes().u8(0x91).sleb(-8), constant = Bytes().u8(0x0c).u32(0x3000);
  for (bool modern : {false, true}) {
    for (const Bytes& last : {fbreg, constant}) {
      SCOPED_TRACE(modern ? "-dwarf5" : "default mode");
      run.dwarf.opt.dwarf5 = modern;
      decode(last);
      const zv::LocationResult alone = run.dwarf.loc;
      run.dwarf.loc.addr_indexed = true;
      run.dwarf.loc.addr_entry_offset = 0x44;
      decode(Bytes().u8(0x03).u32(0x1000));
      ASSERT_EQ(run.dwarf.loc.addr_operand_offset, 0x32u);
      decode(last);
      EXPECT_TRUE(run.dwarf.loc == alone);
      EXPECT_EQ(run.dwarf.loc.addr_operand_offset, 0u);
    }
  }
}

}  // namespace
