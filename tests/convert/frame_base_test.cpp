// Frame-base location lists become SPINFO records.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convert/frame_base.h"
#include "base/error.h"
#include "run/run.h"

#include "raised.h"
#include "test_bytes.h"

namespace {

using zvtest::Bytes;

// An entry with a 16-bit length (every producer but Hitachi), or with a
// one-byte LEB128 length.
void entry(Bytes& out, uint32_t begin, uint32_t end, std::initializer_list<unsigned> expr, bool leb_length = false) {
  out.u32(begin).u32(end);
  if (leb_length) {
    out.u8(unsigned(expr.size()));
  } else {
    out.u16(unsigned(expr.size()));
  }
  out.raw(expr);
}

constexpr uint32_t kLoc = 0x10;

struct FrameRun {
  std::string console;
  zv::Run run{&console};
  zv::MemorySink sink;
  FrameRun(const Bytes& list, int compiler_id, std::vector<uint8_t> after = {}) {
    std::vector<uint8_t> file(kLoc + list.b.size() + after.size(), 0xAA);
    std::copy(list.b.begin(), list.b.end(), file.begin() + kLoc);
    std::copy(after.begin(), after.end(), file.begin() + kLoc + static_cast<std::ptrdiff_t>(list.b.size()));
    run.in.open_bytes(file);
    run.in.set_byte_order(list.little);
    run.elf.sections.loc.offset = kLoc;
    run.elf.sections.loc.size = uint32_t(list.b.size());
    run.dwarf.compiler.id = compiler_id;
    run.sync_writer_mode();
    run.stream.open(&sink);
    run.in.seek(3);
  }
  // The same bytes as the ".debug_loclists" of a unit of version 5.
  void as_loclists() {
    run.elf.sections.loclists = run.elf.sections.loc;
    run.elf.sections.loc = {};
    run.dwarf.unit.version = 5;
    run.dwarf.opt.dwarf5 = true;
  }
  // The SPINFO records written, as "addr val".
  std::vector<std::string> spinfo(uint32_t base) {
    if (run.dwarf.unit.version >= 5)
      zv::emit_frame_base_loclist(run.dwarf, 0, base);
    else
      zv::emit_frame_base_list(run.dwarf, kLoc, base);
    EXPECT_EQ(run.in.tell(), 3u);
    run.stream.finish();
    std::vector<std::string> out;
    const std::vector<uint8_t>& b = sink.bytes;
    auto u32 = [&](size_t p) { return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24; };
    for (size_t p = 0; p + 9 <= b.size(); p += 9) {
      EXPECT_EQ(b[p], 0x08);
      char text[64];
      std::snprintf(text, sizeof text, "%#x %d", u32(p + 1), int32_t(u32(p + 5)));
      out.push_back(text);
    }
    EXPECT_EQ(b.size() % 9, 0u);
    return out;
  }
};

using Records = std::vector<std::string>;

TEST(FrameBaseList, OneSpinfoPerFrameRelativeOperation) {
  Bytes list;
  entry(list, 0x0, 0x4, {0x7d, 0x00});   // DW_OP_breg13 0
  entry(list, 0x4, 0x20, {0x7d, 0x08});  // DW_OP_breg13 8
  list.u32(0).u32(0);
  FrameRun t(list, 5);
  EXPECT_EQ(t.spinfo(0x8000), (Records{"0x8000 0", "0x8004 8"}));
}

TEST(FrameBaseList, LengthFieldByProducer) {
  // The same expression, [DW_OP_breg13 -4 DW_OP_breg14 0], with the length as
  // Hitachi (one LEB128 byte) and IAR (16 bits) write it.
  for (int id : {1, 5}) {
    Bytes list;
    entry(list, 0x10, 0x20, {0x7d, 0x7c, 0x7e, 0x00}, id == 1);
    list.u32(0).u32(0);
    FrameRun t(list, id);
    EXPECT_EQ(t.spinfo(0x100), (Records{"0x110 -4", "0x110 0"})) << "compiler " << id;
  }
}

TEST(FrameBaseList, OtherOperationsWriteNothing) {
  Bytes list;
  entry(list, 0x0, 0x2, {});
  entry(list, 0x2, 0x4, {0x5d});                    // DW_OP_reg13
  entry(list, 0x4, 0x6, {0x80, 0x10, 0x91, 0x0c});  // DW_OP_breg16 16, DW_OP_fbreg 12
  // DW_OP_const1u 0x71 holds a byte that reads as DW_OP_breg1 when its
  // operand is not passed over.
  entry(list, 0x6, 0x8, {0x08, 0x71, 0x7d, 0x04});
  entry(list, 0x8, 0xa, {0xff, 0x7d, 0x02});  // nothing is read after an unknown operation
  entry(list, 0xa, 0xc, {0x7f, 0x7f});        // DW_OP_breg15 -1
  list.u32(0).u32(0);
  FrameRun t(list, 5);
  EXPECT_EQ(t.spinfo(0x1000), (Records{"0x1004 12", "0x1006 4", "0x100a -1"}));
}

TEST(FrameBaseList, BigEndianAndEmptyList) {
  Bytes list;
  list.little = false;
  entry(list, 0x4, 0x8, {0x91, 0x74});  // DW_OP_fbreg -12
  list.u32(0).u32(0);
  FrameRun t(list, 5);
  EXPECT_EQ(t.spinfo(0x400000), (Records{"0x400004 -12"}));

  Bytes empty;
  empty.u32(0).u32(0);
  FrameRun e(empty, 5);
  EXPECT_EQ(e.spinfo(0x400000), Records{});
}

TEST(FrameBaseList, ListWithoutTerminatorEndsWithAFormatError) {
  // Bytes after the section would end the list; they lie outside it. At the
  // end of the file the list would otherwise read 0xFF bytes for ever.
  Bytes list;
  entry(list, 0x0, 0x4, {0x7d, 0x00});
  for (bool at_file_end : {false, true}) {
    FrameRun t(list, 5, at_file_end ? std::vector<uint8_t>{} : std::vector<uint8_t>(16, 0));
    // The next entry's addresses would start at offset 12, after 8 bytes of
    // addresses, a 2-byte length and the 2-byte expression.
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::emit_frame_base_list(t.run.dwarf, kLoc, 0); }),
                               {zv::err::format, "SectionCursor::beyond", "", ".debug_loc", 12}))
        << "at the end of the file " << at_file_end;
  }
}

// Modern mode reads a frame-base list as DWARF defines it for every
// producer: a 2-byte length (Hitachi's is a LEB128 otherwise), base-address
// selection entries, and every operation passed over with its operands.
TEST(FrameBaseList, ModernMode) {
  Bytes list;
  list.u32(0xFFFFFFFF).u32(0x8000);
  entry(list, 0, 4, {0x7d, 0x00});  // DW_OP_breg13 0
  // DW_OP_GNU_entry_value [breg13 4], DW_OP_stack_value, DW_OP_call_frame_cfa, DW_OP_breg13 8
  entry(list, 4, 0x20, {0xf3, 0x02, 0x7d, 0x04, 0x9f, 0x9c, 0x7d, 0x08});
  list.u32(0).u32(0);
  for (int id : {1, 5}) {
    FrameRun t(list, id);
    t.run.dwarf.opt.dwarf5 = true;
    EXPECT_EQ(t.spinfo(0x1000), (Records{"0x8000 0", "0x8004 8"})) << "compiler " << id;
  }
}

// A list of ".debug_loclists": every entry that covers addresses gives its
// start; base-address entries and the default location give none.
TEST(FrameBaseList, DebugLoclistsOfAVersion5Unit) {
  Bytes list;
  list.raw({0x08}).u32(0x100).uleb(4).uleb(2).raw({0x7d, 0x08});  // DW_LLE_start_length: DW_OP_breg13 8
  list.raw({0x05}).uleb(2).raw({0x7d, 0x10});                      // DW_LLE_default_location: DW_OP_breg13 16
  list.raw({0x06}).u32(0x2000);                                    // DW_LLE_base_address
  list.raw({0x04}).uleb(4).uleb(8).uleb(2).raw({0x91, 0x74});      // DW_LLE_offset_pair: DW_OP_fbreg -12
  list.raw({0x00});
  FrameRun t(list, 5);
  t.as_loclists();
  EXPECT_EQ(t.spinfo(0x8000), (Records{"0x100 8", "0x2004 -12"}));

  Bytes open_ended;
  open_ended.raw({0x04}).uleb(0).uleb(4).uleb(2).raw({0x7d, 0x00});
  FrameRun e(open_ended, 5, std::vector<uint8_t>(16, 0));
  e.as_loclists();
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::emit_frame_base_loclist(e.run.dwarf, 0, 0); }),
                             {zv::err::format, "SectionCursor::beyond", "location list overrun",
                              ".debug_loclists", 6}));
}

}  // namespace
