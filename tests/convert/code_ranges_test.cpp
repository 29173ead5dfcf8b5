// Code in several ranges (DW_AT_ranges): the range lists of ".debug_ranges",
// and in modern mode the scopes of functions, lexical blocks and inlined
// calls that they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwarf/code_ranges.h"
#include "functions_support.h"
#include "raised.h"

using namespace fntest;
using zv::AttrRecord;
using zv::LocationResult;
using zvtest::Bytes;
namespace dw = zv::dw;
namespace lk = zv::lk;

namespace {

constexpr uint32_t kRanges = 0x10;  // where ".debug_ranges" starts in the input

// The list bytes as ".debug_ranges", behind bytes of another section.
void give_ranges(zv::Run& run, const Bytes& list) {
  std::vector<uint8_t> file = list.b;
  file.insert(file.begin(), kRanges, uint8_t{0xAA});
  run.in.open_bytes(file);
  run.in.set_byte_order(list.little);
  run.elf.sections.ranges.offset = kRanges;
  run.elf.sections.ranges.size = static_cast<uint32_t>(list.size());
}

// The list at the offset, read as the converter reads a DIE's.
std::vector<zv::CodeRange> ranges_at(zv::Run& run, uint32_t offset) {
  return zv::read_code_ranges(run.in, run.elf.sections.ranges, offset, run.dwarf.unit.address_size,
                              run.dwarf.unit.cu_base_address);
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

Pairs pairs_of(const std::vector<zv::CodeRange>& ranges) {
  Pairs out;
  for (const zv::CodeRange& r : ranges) out.emplace_back(r.begin, r.end);
  return out;
}

TEST(RangeList, PairsFromTheBaseAddressUntilTheEndOfTheList) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    Bytes list(little);
    list.u32(0x10).u32(0x20);
    list.u32(0x30).u32(0x30);  // empty: no code
    list.u32(0xFFFFFFFF).u32(0x9000);  // the base from here on
    list.u32(0x4).u32(0x8);
    list.u32(0x50).u32(0x40);  // ends before it begins: no range
    list.u32(0).u32(0);
    list.u32(0x1).u32(0x2);  // after the end of the list
    std::string console;
    zv::Run run{&console};
    give_ranges(run, list);
    run.dwarf.unit.cu_base_address = 0x8000;
    run.in.seek(3);
    EXPECT_EQ(pairs_of(ranges_at(run, 0)), (Pairs{{0x8010, 0x8020}, {0x9004, 0x9008}}));
    EXPECT_EQ(run.in.tell(), 3u) << "the stream is put back";
    // A list that starts after another's selection entry counts from the
    // unit's base address.
    EXPECT_EQ(pairs_of(ranges_at(run, 24)), (Pairs{{0x8004, 0x8008}}));
  }

  // 2-byte addresses: the selection entry's begin is 0xFFFF.
  Bytes small;
  small.u16(0xFFFF).u16(0x4000).u16(0x10).u16(0x18).u16(0).u16(0);
  std::string console;
  zv::Run run{&console};
  give_ranges(run, small);
  run.dwarf.unit.address_size = 2;
  EXPECT_EQ(pairs_of(ranges_at(run, 0)), (Pairs{{0x4010, 0x4018}}));
}

TEST(RangeList, NeverReadsPastTheSection) {
  Bytes list;
  list.u32(0x10).u32(0x20);  // no end of list
  std::string console;
  zv::Run run{&console};
  give_ranges(run, list);
  auto error = [&](uint32_t offset) { return zvtest::error_of([&] { ranges_at(run, offset); }); };
  EXPECT_TRUE(zvtest::raised(error(0), {zv::err::format, "SectionCursor::beyond", "", ".debug_ranges", 8}));
  EXPECT_TRUE(zvtest::raised(error(8), {zv::err::format, "SectionCursor::beyond", "", ".debug_ranges", 8}))
      << "a list at the end of the section";
  EXPECT_TRUE(zvtest::raised(error(9), {zv::err::format, "read_code_ranges", "range list beyond .debug_ranges"}));
  EXPECT_TRUE(
      zvtest::raised(error(0xFFFFFFF8), {zv::err::format, "read_code_ranges", "range list beyond .debug_ranges"}));
  run.elf.sections.ranges = {};
  EXPECT_TRUE(zvtest::raised(error(0), {zv::err::format, "read_code_ranges", "no .debug_ranges"}));
}

// ---- scopes, modern mode ----

// A walker on ".debug_ranges" in GNU C, modern mode unless told otherwise.
struct RangedWalker : Walker {
  explicit RangedWalker(const Bytes& list, bool modern = true) {
    gnu_c();
    give_ranges(run, list);
    run.dwarf.opt.dwarf5 = modern;
  }
  void ranged_function(uint32_t offset, uint32_t entry_pc = 0) {
    die(dw::TAG_subprogram, true, [&](AttrRecord& a, LocationResult&) {
      name(a, "f");
      a.external = 1;
      a.has_ranges = true;
      a.ranges_offset = offset;
      if (entry_pc) {
        a.has_entry_pc = true;
        a.entry_pc = entry_pc;
      }
    });
    die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
      name(a, "v");
      a.type = kInt;
      location(a, l, lk::reg, 4);
    });
    end_children();
  }
  void block(uint32_t tag, uint32_t offset) {
    die(tag, true, [&](AttrRecord& a, LocationResult&) {
      a.has_ranges = true;
      a.ranges_offset = offset;
    });
  }
  void block(uint32_t tag, uint32_t low, uint32_t high) {
    die(tag, true, [&](AttrRecord& a, LocationResult&) { range(a, low, high); });
  }
  void local_named(const char* n) {
    die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {
      name(a, n);
      a.type = kInt;
      location(a, l, lk::fbreg, 8);
    });
  }
};

// At 0: a cold part, then the part the function is entered in; at 24 one range.
Bytes split_function() {
  Bytes b;
  b.u32(0x2000).u32(0x2040).u32(0x1000).u32(0x1020).u32(0).u32(0);
  b.u32(0x3000).u32(0x3010).u32(0).u32(0);
  return b;
}

TEST(RangedScopes, AFunctionTakesTheRangeItIsEnteredIn) {
  const std::string v = local(4, "REG", kInt, "v");
  {
    RangedWalker w(split_function());
    w.run.opt.scope = true;
    w.run.sync_writer_mode();
    w.ranged_function(0, 0x1008);
    EXPECT_EQ(w.out, scope(0x1000, 0x101F) + pub(0x1000, "EXT", 60, 1, "f") + start(0x1000) + v + end(0x101F) +
                         function_type(60, 0, 0));
  }
  {
    SCOPED_TRACE("without DW_AT_entry_pc: the first range");
    RangedWalker w(split_function());
    w.ranged_function(0);
    EXPECT_EQ(w.out, pub(0x2000, "EXT", 60, 1, "f") + start(0x2000) + v + end(0x203F) + function_type(60, 0, 0));
  }
  {
    SCOPED_TRACE("an entry in none of its ranges: the first range");
    RangedWalker w(split_function());
    w.ranged_function(0, 0x5000);
    EXPECT_EQ(w.out, pub(0x2000, "EXT", 60, 1, "f") + start(0x2000) + v + end(0x203F) + function_type(60, 0, 0));
  }
  {
    SCOPED_TRACE("without -dwarf5: no code here, as before");
    RangedWalker w(split_function(), false);
    w.ranged_function(0, 0x1008);
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.run.dwarf.types.next_type_index, 60u);
  }
  {
    SCOPED_TRACE("a list of empty ranges: no code here");
    Bytes empty;
    empty.u32(0x10).u32(0x10).u32(0).u32(0);
    RangedWalker w(empty);
    w.ranged_function(0);
    EXPECT_EQ(w.out, "");
  }
}

// A unit of version 5 has its lists in ".debug_rnglists"; the same offset in
// ".debug_ranges" holds another list.
TEST(RangedScopes, AVersion5UnitTakesItsRangesFromDebugRnglists) {
  Bytes both = split_function();
  const uint32_t rnglists = static_cast<uint32_t>(both.size());
  // DW_RLE_start_length 0x5000 0x20, DW_RLE_offset_pair 0x6000 0x6040 from the unit's base 0, end of list
  both.u8(7).u32(0x5000).uleb(0x20).u8(4).uleb(0x6000).uleb(0x6040).u8(0);
  RangedWalker w(both);
  w.run.elf.sections.rnglists.offset = kRanges + rnglists;
  w.run.elf.sections.rnglists.size = static_cast<uint32_t>(both.size()) - rnglists;
  w.run.dwarf.unit.version = 5;
  w.ranged_function(0, 0x6010);
  EXPECT_EQ(w.out, pub(0x6000, "EXT", 60, 1, "f") + start(0x6000) + local(4, "REG", kInt, "v") + end(0x603F) +
                       function_type(60, 0, 0));
}

// f covers 0x1000..0x1100. The ranges of its blocks, by offset:
//   0:  0x1010..0x1020, 0x1040..0x1050, 0x3000..0x3010 (moved out of f)
//   32: 0x1000..0x1018 (across the start of the block at 0), 0x1044..0x1048
//   56: 0x3000..0x3010 only
Bytes block_ranges() {
  Bytes b;
  b.u32(0x1010).u32(0x1020).u32(0x1040).u32(0x1050).u32(0x3000).u32(0x3010).u32(0).u32(0);
  b.u32(0x1000).u32(0x1018).u32(0x1044).u32(0x1048).u32(0).u32(0);
  b.u32(0x3000).u32(0x3010).u32(0).u32(0);
  return b;
}

// Opens f (PUBLIC, STARTLOCAL) with its low and high PC.
std::string open_f(Walker& w) {
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, 0x1000, 0x1100);
    a.external = 1;
  });
  return pub(0x1000, "EXT", 60, 1, "f") + start(0x1000);
}

TEST(RangedScopes, BlocksSpanTheirRangesInsideTheEnclosingScope) {
  RangedWalker w(block_ranges());
  std::string expected = open_f(w);
  w.block(dw::TAG_lexical_block, 0);  // 0x1010..0x1050: the part outside f is left to it
  expected += start(0x1010, 1);
  w.block(dw::TAG_lexical_block, 32);  // only 0x1044..0x1048 lies inside 0x1010..0x1050
  expected += start(0x1044, 2);
  w.local_named("inner");
  expected += local(8, "AUTO", kInt, "inner");
  w.end_children();
  expected += end(0x1047, 2);
  w.end_children();
  expected += end(0x104F, 1);
  w.block(dw::TAG_inlined_subroutine, 32);  // inside f: 0x1000..0x1048
  expected += start(0x1000, 1);
  w.block(dw::TAG_lexical_block, 56);  // nothing inside: no scope, its local in the enclosing one
  w.local_named("moved");
  expected += local(8, "AUTO", kInt, "moved");
  w.end_children();
  w.end_children();
  expected += end(0x1047, 1);
  w.end_children();
  expected += end(0x10FF) + function_type(60, 0, 0);
  EXPECT_EQ(w.out, expected);
  EXPECT_EQ(w.run.dwarf.walk.function_depth, 0);
}

// The blocks of a version 5 unit span their lists in ".debug_rnglists";
// the same offset in ".debug_ranges" holds another list.
TEST(RangedScopes, Version5BlocksSpanTheirRangesInDebugRnglists) {
  Bytes both = block_ranges();
  const uint32_t rnglists = static_cast<uint32_t>(both.size());
  // At 0: DW_RLE_start_length 0x1020 0x10, DW_RLE_offset_pair 0x1060 0x1070 from
  // the unit's base 0, DW_RLE_start_length 0x3000 0x10 (outside f), end of list.
  both.u8(7).u32(0x1020).uleb(0x10).u8(4).uleb(0x1060).uleb(0x1070).u8(7).u32(0x3000).uleb(0x10).u8(0);
  RangedWalker w(both);
  w.run.elf.sections.rnglists.offset = kRanges + rnglists;
  w.run.elf.sections.rnglists.size = static_cast<uint32_t>(both.size()) - rnglists;
  w.run.dwarf.unit.version = 5;
  std::string expected = open_f(w);
  w.block(dw::TAG_lexical_block, 0);  // 0x1020..0x1070: the part outside f is left to it
  expected += start(0x1020, 1);
  w.local_named("inner");
  expected += local(8, "AUTO", kInt, "inner");
  w.end_children();
  expected += end(0x106F, 1);
  w.end_children();
  expected += end(0x10FF) + function_type(60, 0, 0);
  EXPECT_EQ(w.out, expected);
}

TEST(RangedScopes, WithoutModernModeBlocksAndCallsAreAsBefore) {
  RangedWalker w(block_ranges(), false);
  std::string expected = open_f(w);
  w.block(dw::TAG_lexical_block, 0);  // DW_AT_ranges: no scope
  w.local_named("a");
  expected += local(8, "AUTO", kInt, "a");
  w.end_children();
  w.block(dw::TAG_inlined_subroutine, 32);  // an inlined call: no scope
  w.end_children();
  w.block(dw::TAG_lexical_block, 0x3000, 0x3010);  // low and high PC, outside f: a scope all the same
  expected += start(0x3000, 1);
  w.end_children();
  expected += end(0x300F, 1);
  w.end_children();
  expected += end(0x10FF) + function_type(60, 0, 0);
  EXPECT_EQ(w.out, expected);
}

// Scopes stay nested: in modern mode a block given by its low and high PC
// outside the enclosing scope opens none either.
TEST(RangedScopes, ALowHighBlockOutsideItsScopeOpensNone) {
  RangedWalker w(block_ranges());
  std::string expected = open_f(w);
  w.block(dw::TAG_lexical_block, 0x10F0, 0x1108);  // past the end of f
  w.local_named("a");
  expected += local(8, "AUTO", kInt, "a");
  w.end_children();
  w.block(dw::TAG_lexical_block, 0x1000, 0x1100);  // all of f
  expected += start(0x1000, 1);
  w.end_children();
  expected += end(0x10FF, 1);
  w.end_children();
  expected += end(0x10FF) + function_type(60, 0, 0);
  EXPECT_EQ(w.out, expected);
}

}  // namespace
