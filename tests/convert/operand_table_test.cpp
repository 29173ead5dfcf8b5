// The table of location operations against the operation list of DWARF 2
// and 3 (code, operands): every code, passed over by the reader of location
// blocks and by the reader of lists, which must take exactly the operand
// bytes the standard gives and refuse every other code: DW_OP_call_ref,
// which no reader takes, and the operations that DWARF 4 and 5 add. In
// modern mode the same against DWARF 2 to 5 and GCC's operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dwarf/loclist.h"
#include "dwarf/dwarf.h"
#include "run/run.h"

namespace {

// Operand encodings as the standard names them.
enum class Enc {
  none, b1, b2, b4, b8, address, uleb, sleb, uleb_sleb, uleb_uleb,
  ref4_sleb,      // a 4-byte DIE offset, then an SLEB128 offset
  uleb_block,     // a ULEB128 length, then that many bytes
  uleb_b1_block,  // a ULEB128 type, a 1-byte size, then that many bytes
  b1_uleb,        // a 1-byte size, then a ULEB128 type
};

struct StandardOp {
  uint8_t first, last;
  Enc operands;
};

// DWARF 2 and 3, and the two producers' operations that the converter reads:
// 0xe0 (the first vendor code) and DW_OP_GNU_uninit (0xf0).
const StandardOp kStandard[] = {
    {0x03, 0x03, Enc::address},                              // addr
    {0x06, 0x06, Enc::none},                                 // deref
    {0x08, 0x09, Enc::b1},      {0x0a, 0x0b, Enc::b2},       // const1u/s, const2u/s
    {0x0c, 0x0d, Enc::b4},      {0x0e, 0x0f, Enc::b8},       // const4u/s, const8u/s
    {0x10, 0x10, Enc::uleb},    {0x11, 0x11, Enc::sleb},     // constu, consts
    {0x12, 0x14, Enc::none},                                 // dup, drop, over
    {0x15, 0x15, Enc::b1},                                   // pick
    {0x16, 0x22, Enc::none},                                 // swap, rot, xderef, abs ... plus
    {0x23, 0x23, Enc::uleb},                                 // plus_uconst
    {0x24, 0x27, Enc::none},                                 // shl, shr, shra, xor
    {0x28, 0x28, Enc::b2},                                   // bra
    {0x29, 0x2e, Enc::none},                                 // eq ... ne
    {0x2f, 0x2f, Enc::b2},                                   // skip
    {0x30, 0x4f, Enc::none},    {0x50, 0x6f, Enc::none},     // lit0-31, reg0-31
    {0x70, 0x8f, Enc::sleb},                                 // breg0-31
    {0x90, 0x90, Enc::uleb},    {0x91, 0x91, Enc::sleb},     // regx, fbreg
    {0x92, 0x92, Enc::uleb_sleb},                            // bregx
    {0x93, 0x93, Enc::uleb},                                 // piece
    {0x94, 0x95, Enc::b1},                                   // deref_size, xderef_size
    {0x96, 0x96, Enc::none},                                 // nop
    {0x97, 0x97, Enc::none},                                 // push_object_address (DWARF 3 from here)
    {0x98, 0x98, Enc::b2},      {0x99, 0x99, Enc::b4},       // call2, call4
    {0x9b, 0x9c, Enc::none},                                 // form_tls_address, call_frame_cfa
    {0x9d, 0x9d, Enc::uleb_uleb},                            // bit_piece
    {0xe0, 0xe0, Enc::none},    {0xf0, 0xf0, Enc::none},
};

// What modern mode reads besides: DW_OP_call_ref (a 4-byte DIE offset in
// 32-bit DWARF), the operations of DWARF 4 and 5, and GCC's forms of the
// DWARF 5 ones (0xf2 to 0xf7, 0xf9) and DW_OP_GNU_parameter_ref.
const StandardOp kModernAdds[] = {
    {0x9a, 0x9a, Enc::b4},                                    // call_ref
    {0x9e, 0x9e, Enc::uleb_block},  {0x9f, 0x9f, Enc::none},  // implicit_value, stack_value
    {0xa0, 0xa0, Enc::ref4_sleb},                             // implicit_pointer
    {0xa1, 0xa2, Enc::uleb},                                  // addrx, constx
    {0xa3, 0xa3, Enc::uleb_block},                            // entry_value
    {0xa4, 0xa4, Enc::uleb_b1_block},                         // const_type
    {0xa5, 0xa5, Enc::uleb_uleb},                             // regval_type
    {0xa6, 0xa7, Enc::b1_uleb},                               // deref_type, xderef_type
    {0xa8, 0xa9, Enc::uleb},                                  // convert, reinterpret
    {0xf2, 0xf2, Enc::ref4_sleb},   {0xf3, 0xf3, Enc::uleb_block},  // GNU_implicit_pointer, GNU_entry_value
    {0xf4, 0xf4, Enc::uleb_b1_block}, {0xf5, 0xf5, Enc::uleb_uleb},  // GNU_const_type, GNU_regval_type
    {0xf6, 0xf6, Enc::b1_uleb},     {0xf7, 0xf7, Enc::uleb},  // GNU_deref_type, GNU_convert
    {0xf9, 0xf9, Enc::uleb},        {0xfa, 0xfa, Enc::b4},    // GNU_reinterpret, GNU_parameter_ref
};

// The operations that the location readers handle themselves: the block
// reader's pass over refuses them. In modern mode also those whose
// location names no place the debugger reads: computed and implicit
// values, thread-local storage.
bool handled_by_the_readers(unsigned code, bool modern) {
  if (modern && (code == 0x9b || (code >= 0x9e && code <= 0xa9) || (code >= 0xf2 && code <= 0xfa)))
    return true;
  return code == 0x03 || code == 0x06 || (code >= 0x08 && code <= 0x0d) || code == 0x10 || code == 0x11 ||
         code == 0x23 || (code >= 0x50 && code <= 0x91) || code == 0x93 || code == 0x96 || code == 0xe0;
}

std::vector<uint8_t> operand_bytes(Enc e) {
  const std::vector<uint8_t> uleb300 = {0xAC, 0x02}, sleb_minus300 = {0xD4, 0x7D}, uleb129 = {0x81, 0x01};
  switch (e) {
    case Enc::none: return {};
    case Enc::b1: return {0xF1};
    case Enc::b2: return {0xF1, 0xF2};
    case Enc::b4:
    case Enc::address: return {0xF1, 0xF2, 0xF3, 0xF4};
    case Enc::b8: return {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8};
    case Enc::uleb: return uleb300;
    case Enc::sleb: return sleb_minus300;
    case Enc::uleb_sleb: return {0xAC, 0x02, 0xD4, 0x7D};
    case Enc::uleb_uleb: return {0xAC, 0x02, 0x81, 0x01};
    case Enc::ref4_sleb: return {0xF1, 0xF2, 0xF3, 0xF4, 0xD4, 0x7D};
    case Enc::uleb_block: return {0x03, 0xF1, 0xF2, 0xF3};
    case Enc::uleb_b1_block: return {0xAC, 0x02, 0x02, 0xF1, 0xF2};
    case Enc::b1_uleb: return {0x84, 0xAC, 0x02};  // the size byte would begin a longer ULEB128
  }
  return {};
}

void every_code_against(const std::vector<StandardOp>& list, bool modern) {
  constexpr uint8_t kMarker = 0x5C;
  for (unsigned code = 0; code < 256; ++code) {
    const StandardOp* standard = nullptr;
    for (const StandardOp& s : list)
      if (code >= s.first && code <= s.last) standard = &s;
    const std::vector<uint8_t> operands = operand_bytes(standard ? standard->operands : Enc::b4);
    std::vector<uint8_t> bytes = operands;
    bytes.push_back(kMarker);
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code << (modern ? ", modern" : ""));

    // Lists and frame-base lists: by direct reads inside ".debug_loc".
    std::string console;
    zv::Run run{&console};
    run.dwarf.opt.dwarf5 = modern;
    run.in.open_bytes(bytes);
    run.in.set_byte_order(true);
    run.elf.sections.loc.offset = 0;
    run.elf.sections.loc.size = static_cast<uint32_t>(bytes.size());
    {
      zv::SectionCursor c(run.in, run.elf.sections.loc, 0, ".debug_loc");
      EXPECT_EQ(zv::pass_over_operands(c, static_cast<uint8_t>(code), zv::operand_reading(run.dwarf)), standard != nullptr);
      if (standard) {
        EXPECT_EQ(c.pos(), operands.size());
      }
    }

    // Location blocks: through the block, counted against the block's bytes.
    run.elf.sections.info = run.elf.sections.loc;
    run.dwarf.unit.address_size = 4;
    run.in.seek(0);
    run.in.block_fill();
    int32_t remaining = static_cast<int32_t>(bytes.size());
    const bool passed_over = standard && !handled_by_the_readers(code, modern);
    EXPECT_EQ(zv::skip_operands(run.dwarf, static_cast<uint8_t>(code), remaining), passed_over ? 0 : -1);
    if (passed_over) {
      EXPECT_EQ(remaining, 1);
      EXPECT_EQ(run.in.block_byte(), kMarker);
    } else {
      EXPECT_EQ(remaining, static_cast<int32_t>(bytes.size())) << "nothing is read";
    }
  }
}

TEST(OperandTable, EveryCodeAgainstTheStandard) {
  every_code_against(std::vector<StandardOp>(std::begin(kStandard), std::end(kStandard)), false);
}

TEST(OperandTable, EveryCodeInModernMode) {
  std::vector<StandardOp> list(std::begin(kStandard), std::end(kStandard));
  list.insert(list.end(), std::begin(kModernAdds), std::end(kModernAdds));
  every_code_against(list, true);
}

}  // namespace
