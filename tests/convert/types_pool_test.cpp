// The "-ex" structure pool: structures kept as they are written, typedef
// aliases, and the re-issue of a structure with one MEMBEREX per member for a
// variable split into pieces.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "run/run.h"

#include "test_bytes.h"

using namespace zv;

namespace {

using zvtest::fmt;

// Each expected record starts with its own line break, so records can be joined with + and
// compared with the whole listing. Numbers print as eight hex digits: index 40 appears as
// 00000028.
std::string struct_line(uint32_t selfix, uint32_t size, uint32_t count, const std::string& name) {
  return fmt("\nTYPE:      type=0x0d:STRUCT    ,selfix=%08x,size=%08x,count=%08x,name=[%s]", selfix, size, count,
             name.c_str());
}
std::string member_line(uint32_t typeix, uint32_t offset, const std::string& name) {
  return fmt("\nMEMBER:typeix=%08x,offset=%08x,name=[%s]", typeix, offset, name.c_str());
}
// The offset field carries the place of the member's piece, not its position in the structure: a
// register number for REG, an address for STAT, a frame offset for AUTO, and 0 for NONE.
std::string memberex_line(uint32_t typeix, const char* cls, uint32_t offset, const std::string& name) {
  return fmt("\nMEMBEREX:typeix=%08x,class=%s,offset=%08x,name=[%s]", typeix, cls, offset, name.c_str());
}

// The name is a borrowed pointer, so the string behind it must outlive the call that uses the
// entry.
struct Member {
  const char* name;
  uint32_t typeix;
  uint32_t offset;
};

// The listing text goes to out, which is declared before run because run is built with its
// address. Tests empty it with clear() to look at one step's output alone.
class PoolTest : public ::testing::Test {
 protected:
  std::string out;
  zv::Run run{&out};

  void SetUp() override {
    run.opt.listing = true;
    run.dwarf.opt.ex = true;
    run.sync_writer_mode();
    // The first structure of each test gets index 40, so the first re-issue after it gets 41.
    run.dwarf.types.next_type_index = 40;
    struct_pool_init(run.dwarf);
  }

  // A structure DIE at (section offset, unit offset) with its members, closed as the walk closes it.
  void structure(uint32_t die_offset, uint32_t cu_die_offset, const std::string& name, uint32_t size,
                 const std::vector<Member>& members) {
    // The converter takes its input from this one shared record, which is reset so that nothing
    // from the previous structure is left in it.
    AttrRecord& a = run.dwarf.attr;
    a.reset();
    a.tag = dw::TAG_structure_type;
    a.has_children = 1;
    a.die_offset = die_offset;
    a.cu_die_offset = cu_die_offset;
    copy_text(a.name, sizeof a.name, name.c_str());
    a.byte_size.set(size);
    run.dwarf.walk.depth = 1;
    convert_struct_type(run.dwarf);
    // Members belong to the open structure when the walk is one level below it, so the depth goes
    // to 2 for them and back to 1 before the structure is closed.
    run.dwarf.walk.depth = 2;
    for (const Member& m : members) struct_add_member(run.dwarf, MemberEntry{m.typeix, m.offset, m.name});
    run.dwarf.walk.depth = 1;
    struct_stack_pop_ex(run.dwarf);
  }
};

// struct S { char a; short b; } with its hole after a.
const std::vector<Member> kS = {{"a", 1, 0}, {"b", 3, 2}};

TEST_F(PoolTest, PoppedStructureIsWrittenAsWithoutThePool) {
  structure(0x140, 0x40, "S", 4, kS);
  // Closing a pooled structure still writes plain MEMBER records with byte offsets; MEMBEREX
  // records come from a re-issue.
  EXPECT_EQ(out, struct_line(40, 4, 2, "S") + member_line(1, 0, "a") + member_line(3, 2, "b"));
}

// Pieces match members by where they start. The three pieces begin at bytes 0, 1 and 2; a sits at
// 0 and b at 2, so the frame piece at byte 1 belongs to no member and leaves no record.
TEST_F(PoolTest, ReissuePassesOverThePieceOfAHole) {
  structure(0x140, 0x40, "S", 4, kS);
  // [DW_OP_reg3 DW_OP_piece 1 DW_OP_fbreg -6 DW_OP_piece 1 DW_OP_reg4 DW_OP_piece 2]
  const std::vector<LocOp> ops = {{lk::reg, 3}, {lk::piece, 1}, {lk::fbreg, static_cast<uint32_t>(-6)},
                                  {lk::piece, 1}, {lk::reg, 4}, {lk::piece, 2}};
  // Found by the unit-relative offset and by the section offset alike.
  for (bool section_relative : {false, true}) {
    SCOPED_TRACE(section_relative);
    out.clear();
    // The index is read before the call because a re-issue takes the next free one: 41 in the
    // first pass, 42 in the second.
    uint32_t s = run.dwarf.types.next_type_index;
    uint32_t ref = section_relative ? 0x140 : 0x40;
    EXPECT_EQ(struct_pool_reissue(run.dwarf, ref, section_relative, ops), s);
    EXPECT_EQ(out, struct_line(s, 4, 2, "S") + memberex_line(1, "REG", 3, "a") + memberex_line(3, "REG", 4, "b"));
    // Only the structure uses up an index; its MEMBEREX records take none.
    EXPECT_EQ(run.dwarf.types.next_type_index, s + 1);
  }
}

// One location list and the MEMBEREX records it must give, in member order. The STRUCT line before
// them is built by the test.
struct PieceCase {
  const char* what;
  std::vector<Member> members;
  std::vector<LocOp> ops;
  std::string memberex;
};

TEST_F(PoolTest, StorageClassOfEachPiece) {
  // A piece without a location still moves the position on. In the third case the pieces start at
  // 0, 4 and 8, so y gets NONE while z, at 8, still finds address 0x3000. In the last case a
  // location that no piece closes places nothing.
  const PieceCase cases[] = {
      {"address, register, frame offset",
       {{"x", 5, 0}, {"y", 5, 4}, {"z", 5, 8}},
       {{lk::addr, 0x2000}, {lk::piece, 4}, {lk::reg, 7}, {lk::piece, 4}, {lk::fbreg, 12}, {lk::piece, 4}},
       memberex_line(5, "STAT", 0x2000, "x") + memberex_line(5, "REG", 7, "y") + memberex_line(5, "AUTO", 12, "z")},
      {"more members than pieces",
       {{"x", 5, 0}, {"y", 5, 4}, {"z", 5, 8}},
       {{lk::reg, 1}, {lk::piece, 4}},
       memberex_line(5, "REG", 1, "x") + memberex_line(5, "NONE", 0, "y") + memberex_line(5, "NONE", 0, "z")},
      {"an empty piece has no place",
       {{"x", 5, 0}, {"y", 5, 4}, {"z", 5, 8}},
       {{lk::reg, 5}, {lk::piece, 4}, {lk::piece, 4}, {lk::addr, 0x3000}, {lk::piece, 4}},
       memberex_line(5, "REG", 5, "x") + memberex_line(5, "NONE", 0, "y") + memberex_line(5, "STAT", 0x3000, "z")},
      {"the last location entry of a piece gives its place",
       {{"x", 5, 0}, {"y", 5, 4}},
       {{lk::fbreg, 8}, {lk::reg, 2}, {lk::piece, 4}, {lk::reg, 6}, {lk::piece, 4}},
       memberex_line(5, "REG", 2, "x") + memberex_line(5, "REG", 6, "y")},
      {"no pieces at all",
       {{"x", 5, 0}},
       {{lk::fbreg, 8}},
       memberex_line(5, "NONE", 0, "x")},
  };
  // The pool keeps the structures of earlier cases, so each case has its own offset (0x100, 0x200
  // and so on) to be looked up by.
  uint32_t offset = 0x100;
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.what);
    structure(offset, offset, "T", 12, c.members);
    out.clear();
    uint32_t s = struct_pool_reissue(run.dwarf, offset, true, c.ops);
    // Size and member count are those of the whole structure, even when the pieces cover less of
    // it.
    EXPECT_EQ(out, struct_line(s, 12, static_cast<uint32_t>(c.members.size()), "T") + c.memberex);
    offset += 0x100;
  }
}

TEST_F(PoolTest, NoStructureGivesZeroAndWritesNothing) {
  structure(0x140, 0x40, "S", 4, kS);
  out.clear();
  const std::vector<LocOp> ops = {{lk::reg, 3}, {lk::piece, 4}};
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x999, true, ops), 0u);
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x140, false, ops), 0u);  // not a unit offset of a structure
  EXPECT_EQ(out, "");
  // The structure took 40, and the two failed lookups used up no index.
  EXPECT_EQ(run.dwarf.types.next_type_index, 41u);
}

TEST_F(PoolTest, TypedefAliasesLeadToTheirStructure) {
  structure(0x140, 0x40, "S", 4, kS);
  struct_pool_alias(run.dwarf, 0x200, 0x140);  // typedef S T1
  struct_pool_alias(run.dwarf, 0x300, 0x200);  // typedef T1 T2
  struct_pool_alias(run.dwarf, 0x400, 0x888);  // a typedef of something not pooled is not entered
  out.clear();
  const std::vector<LocOp> ops = {{lk::reg, 3}, {lk::piece, 2}, {lk::reg, 4}, {lk::piece, 2}};
  uint32_t s = struct_pool_reissue(run.dwarf, 0x300, true, ops);
  // Entering an alias takes no type index, so the re-issue directly follows the structure's 40.
  EXPECT_EQ(s, 41u);
  EXPECT_EQ(out, struct_line(41, 4, 2, "S") + memberex_line(1, "REG", 3, "a") + memberex_line(3, "REG", 4, "b"));
  out.clear();
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x400, true, ops), 0u);
  EXPECT_EQ(out, "");
}

// A structure can be aliased only once it has been closed. An alias requested earlier is dropped,
// and closing the structure afterwards does not bring it back.
TEST_F(PoolTest, TypedefBeforeItsStructureIsClosedIsNotEntered) {
  AttrRecord& a = run.dwarf.attr;
  a.reset();
  a.tag = dw::TAG_structure_type;
  a.has_children = 1;
  a.die_offset = 0x140;
  a.cu_die_offset = 0x40;
  copy_text(a.name, sizeof a.name, "Node");
  run.dwarf.walk.depth = 1;
  convert_struct_type(run.dwarf);
  struct_pool_alias(run.dwarf, 0x200, 0x140);  // the structure is still open
  struct_stack_pop_ex(run.dwarf);
  out.clear();
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x200, true, {{lk::reg, 1}, {lk::piece, 4}}), 0u);
  EXPECT_EQ(out, "");
}

// Unit-relative offsets start again in each unit, so an old one could lead to the wrong structure.
// Section offsets stay unique and must keep working across units.
TEST_F(PoolTest, NewUnitForgetsUnitOffsetsOnly) {
  structure(0x140, 0x40, "S", 4, kS);
  struct_pool_new_unit(run.dwarf);
  out.clear();
  const std::vector<LocOp> ops = {{lk::reg, 3}, {lk::piece, 4}};
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x40, false, ops), 0u);
  EXPECT_NE(struct_pool_reissue(run.dwarf, 0x140, true, ops), 0u);
  // A structure of the next unit at the same unit offset is found by it.
  structure(0x540, 0x40, "U", 8, {{"u", 5, 0}});
  out.clear();
  // Offset 0x40 meant S in the first unit and now has to give U.
  uint32_t s = struct_pool_reissue(run.dwarf, 0x40, false, ops);
  EXPECT_EQ(out, struct_line(s, 8, 1, "U") + memberex_line(5, "REG", 3, "u"));
}

// The structure name and the member name both go in with 300 characters and come out of the
// re-issue with 255.
TEST_F(PoolTest, ReissuedNamesAreCut) {
  const std::string long_name(300, 'q');
  structure(0x140, 0x40, long_name, 4, {{long_name.c_str(), 5, 0}});
  out.clear();
  uint32_t s = struct_pool_reissue(run.dwarf, 0x140, true, {{lk::reg, 9}, {lk::piece, 4}});
  const std::string cut(255, 'q');
  EXPECT_EQ(out, struct_line(s, 4, 1, cut) + memberex_line(5, "REG", 9, cut));
}

}  // namespace
