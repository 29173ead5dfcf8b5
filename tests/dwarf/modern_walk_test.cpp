// Units walked in modern mode, from hand-written fixtures: a DWARF 4 unit
// (dwarf/modern4.s) in both byte orders, with the records of its bit fields,
// scopes and types and a clean console; DIEs that name abstract instances
// that come later (dwarf/ahead.s). Offsets are those llvm-dwarfdump shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwarf_support.h"

namespace {

using dwtest::walk_fixture;
using dwtest::WalkResult;

WalkResult modern_walk(const std::string& fixture) {
  return walk_fixture(fixture, [](zv::Run& r) { r.opt.dwarf5 = true; });
}

// The listing lines from the first BIT record on, the first that a DIE of
// the unit gives, without the empty ones and the last SETPC.
std::vector<std::string> records_of(const std::string& console) {
  std::vector<std::string> out;
  bool on = false;
  for (const std::string& l : dwtest::lines_of(console, "")) {
    if (l.rfind("TYPE:      type=0x1b", 0) == 0) on = true;
    if (on && !l.empty() && l.rfind("SETPC", 0) != 0) out.push_back(l);
  }
  return out;
}

std::string bit(uint32_t selfix, unsigned sign, uint32_t size, uint32_t offs) {
  return zvtest::fmt("TYPE:      type=0x1b:BIT       ,selfix=%08x,sign=%02x,size=%08x,offs=%08x", selfix, sign, size,
                     offs);
}

TEST(ModernWalk, Dwarf4UnitInBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    WalkResult w = modern_walk(little ? "dwarf/modern4_le.o" : "dwarf/modern4_be.o");
    ASSERT_EQ(w.error, 0) << zvtest::describe(w.raised) << w.console;
    // struct S, the DWARF 4 appendix's example: j:5 k:6 m:5 n:8 at data bit
    // offsets 0, 5, 11 and 16 of a 4-byte int, which the members name
    // before its DIE comes. Big-endian the DWARF 2/3 bit offsets are those
    // offsets; little-endian 32 - offset - size: 27, 21, 16, 8.
    // struct T: c:3 of u8, a typedef of unsigned char (1 byte, also later),
    // at bit 9: byte 1, 1 bit into it, 8 - 1 - 3 = 4 little-endian; w, an
    // int at bit 32 without a bit size, is at byte 4.
    const std::vector<uint32_t> s_offs = little ? std::vector<uint32_t>{27, 21, 16, 8} : std::vector<uint32_t>{0, 5, 11, 16};
    const std::vector<std::string> expected = {
        bit(0x0e, 0x87, 5, s_offs[0]),
        bit(0x0f, 0x87, 6, s_offs[1]),
        bit(0x10, 0x87, 5, s_offs[2]),
        bit(0x11, 0x87, 8, s_offs[3]),
        "TYPE:      type=0x0d:STRUCT    ,selfix=0000000c,size=00000004,count=00000004,name=[S]",
        "MEMBER:typeix=0000000e,offset=00000000,name=[j]",
        "MEMBER:typeix=0000000f,offset=00000000,name=[k]",
        "MEMBER:typeix=00000010,offset=00000000,name=[m]",
        "MEMBER:typeix=00000011,offset=00000000,name=[n]",
        bit(0x14, 0x83, 3, little ? 4 : 1),
        "TYPE:      type=0x0d:STRUCT    ,selfix=00000012,size=00000008,count=00000002,name=[T]",
        "MEMBER:typeix=00000014,offset=00000001,name=[c]",
        "MEMBER:typeix=0000000d,offset=00000004,name=[w]",
        // f: low_pc 0x1000 and high_pc 0x40 after it; the block's high_pc
        // 0x10 comes before its low_pc 0x1010. The call sites inside it
        // give nothing.
        "PUBLIC:    mode=0000,addr=00001000,class=EXT ,typeix=00000015,modix=00000001,name=[f]",
        "STARTLOCAL:addr=00001000",
        "SETLOCAL:  offset=00000000,class=REG ,typeix=00000016,name=[p]",
        "SETLOCAL:  offset=fffffff8,class=AUTO,typeix=0000000d,name=[v]",
        " STARTLOCAL:addr=00001010",
        "SETLOCAL:  offset=fffffff0,class=AUTO,typeix=00000012,name=[t]",
        " ENDLOCAL:  addr=0000101f",
        "ENDLOCAL:  addr=0000103f",
        "TYPE:      type=0x10:FUNCTION  ,selfix=00000015,retix=0000000d ,argc=0001",
        "PUBLIC:    mode=0000,addr=00002000,class=EXT ,typeix=0000000c,modix=00000001,name=[s]",
        "TYPE:      type=0x15:TYPEDEF   ,selfix=0000000d,typeix=00000005,name=[]",
        "TYPE:      type=0x15:TYPEDEF   ,selfix=00000018,typeix=00000017,name=[u8]",
        "TYPE:      type=0x15:TYPEDEF   ,selfix=00000013,typeix=00000018,name=[]",
        "TYPE:      type=0x15:TYPEDEF   ,selfix=00000017,typeix=00000002,name=[]",
        // int && is a reference to int.
        "TYPE:      type=0x1e:32REF     ,selfix=00000019,typeix=0000000d",
        "TYPE:      type=0x15:TYPEDEF   ,selfix=00000016,typeix=00000019,name=[]",
        // g's children are call sites alone: no scope, its type at once, as
        // for a function without children. h's block holds a call site
        // alone: h's scope, none for the block.
        "PUBLIC:    mode=0000,addr=00001040,class=EXT ,typeix=0000001a,modix=00000001,name=[g]",
        "TYPE:      type=0x10:FUNCTION  ,selfix=0000001a,retix=0000000d ,argc=0000",
        "PUBLIC:    mode=0000,addr=00001050,class=EXT ,typeix=0000001b,modix=00000001,name=[h]",
        "STARTLOCAL:addr=00001050",
        "ENDLOCAL:  addr=0000105f",
        "TYPE:      type=0x10:FUNCTION  ,selfix=0000001b,retix=0000000d ,argc=0000",
    };
    EXPECT_EQ(records_of(w.console), expected);
    EXPECT_EQ(w.console.find("undefined"), std::string::npos) << w.console;
    EXPECT_EQ(w.console.find("skipping"), std::string::npos) << w.console;

    // The unit's high_pc 0x100 after its low_pc 0x1000.
    const dwtest::SeenDie* cu = w.at(0x0b);
    ASSERT_NE(cu, nullptr);
    EXPECT_EQ(cu->attr.high_pc, 0x1100u);
    EXPECT_EQ(cu->attr.stmt_list, 0);
    // The block given by DW_AT_ranges in DW_FORM_sec_offset keeps its offset
    // for the ranges reader and opens no scope.
    const dwtest::SeenDie* ranged = w.at(0xc4);
    ASSERT_NE(ranged, nullptr);
    EXPECT_EQ(ranged->attr.has_ranges, 1);
    EXPECT_EQ(ranged->attr.ranges_offset, 0u);
  }
}

// dwarf/ahead.s: DIEs that name the abstract instance of f, and its
// parameter x, before they come. Modern mode reads them ahead; without it
// the out-of-line instance has no PUBLIC record and x is lost, as before.
// The members of struct S share int: its size, read once from its DIE, is
// taken again for the others, with the work the read charged. At every
// bound of the work the walk then ends where reading the DIE again ends it
// (the same error, raised at the same offset), and with room for all of it
// converts the same.
TEST(ModernWalk, KnownMemberSizesEndTheWalkWhereReadingTheTypeAgainDoes) {
  for (const char* fixture : {"dwarf/modern4_le.o", "dwarf/modern4_be.o"}) {
    SCOPED_TRACE(fixture);
    auto walk = [&](bool memo, uint64_t room) {
      return walk_fixture(fixture, [&](zv::Run& r) {
        r.opt.dwarf5 = true;
        r.dwarf.memo_member_sizes = memo;
        r.in.charge(r.in.work_limit() - r.in.work() - room);
      });
    };
    uint64_t room = 0;
    int failed = 0;
    for (; room < (uint64_t{1} << 16); ++room) {
      const WalkResult with = walk(true, room), without = walk(false, room);
      ASSERT_EQ(zvtest::describe(with.raised), zvtest::describe(without.raised)) << "room " << room;
      ASSERT_EQ(with.console, without.console) << "room " << room;
      if (without.error == 0) break;
      ++failed;
    }
    EXPECT_GT(failed, 0);
    EXPECT_LT(room, uint64_t{1} << 16) << "the walk never ended normally";
  }
}

TEST(ModernWalk, AbstractInstancesThatComeLater) {
  auto records = [](const std::string& console) {
    std::vector<std::string> out;
    for (const std::string& l : dwtest::lines_of(console, "")) {
      if (l.rfind("PUBLIC:", 0) == 0 || l.find("LOCAL:") != std::string::npos) out.push_back(l);
    }
    return out;
  };
  WalkResult modern = modern_walk("dwarf/ahead.o");
  ASSERT_EQ(modern.error, 0) << zvtest::describe(modern.raised);
  EXPECT_EQ(records(modern.console),
            (std::vector<std::string>{
                // f<int> without its template arguments, external as its abstract instance is.
                "PUBLIC:    mode=0000,addr=00000010,class=EXT ,typeix=0000000c,modix=00000001,name=[f]",
                "STARTLOCAL:addr=00000010",
                // x in R0, of the type int will have (0x8e, not met yet: index 13).
                "SETLOCAL:  offset=00000000,class=REG ,typeix=0000000d,name=[x]",
                // No local for the variable that names g: g has a location
                // of its own, it is no abstract instance.
                "ENDLOCAL:  addr=0000002f",
                "PUBLIC:    mode=0000,addr=00000040,class=EXT ,typeix=0000000e,modix=00000001,name=[main]",
                "STARTLOCAL:addr=00000040",
                // The inlined f's x, in R1.
                "SETLOCAL:  offset=00000001,class=REG ,typeix=0000000d,name=[x]",
                "ENDLOCAL:  addr=0000005f",
                "PUBLIC:    mode=0000,addr=00002000,class=EXT ,typeix=0000000d,modix=00000001,name=[g]",
            }));
  // The walk's own record of each concrete DIE is what it was before the
  // reading ahead.
  const dwtest::SeenDie* concrete = modern.at(0x39);
  ASSERT_NE(concrete, nullptr);
  EXPECT_EQ(concrete->attr.abstract_origin, 0x78u);
  EXPECT_STREQ(concrete->attr.name, "");
  EXPECT_EQ(concrete->attr.tag, zv::dw::TAG_formal_parameter);

  WalkResult classic = walk_fixture("dwarf/ahead.o");
  ASSERT_EQ(classic.error, 0);
  EXPECT_EQ(records(classic.console),
            (std::vector<std::string>{
                "STARTLOCAL:addr=00000010",
                "ENDLOCAL:  addr=0000002f",
                "PUBLIC:    mode=0000,addr=00000040,class=EXT ,typeix=0000000d,modix=00000001,name=[main]",
                "STARTLOCAL:addr=00000040",
                "ENDLOCAL:  addr=0000005f",
                "PUBLIC:    mode=0000,addr=00002000,class=EXT ,typeix=0000000f,modix=00000001,name=[g]",
            }));
}

TEST(ModernWalk, RefusedWithoutModernMode) {
  WalkResult w = walk_fixture("dwarf/modern4_le.o");
  EXPECT_TRUE(zvtest::raised(w.raised, {zv::err::dwarf_version, "check_unit_versions", "unit version"}));
  EXPECT_TRUE(w.dies.empty());
}

}  // namespace
