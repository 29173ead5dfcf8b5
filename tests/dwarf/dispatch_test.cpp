// The tag dispatch: the artificial and declaration rules, and the records of
// the tags that it converts itself. Expected lines follow the record formats
// of the listing, with the values the routing rules give.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "dwarf/dwarf.h"
#include "dwarf/modern_codes.h"
#include "run/run.h"

#include "test_bytes.h"

using namespace zv;

namespace {

using zvtest::fmt;

// Builds the part that the TYPE records share. The name is padded to ten columns and selfix has
// eight hex digits, so index 12 prints as 0000000c. Callers append the fields of their record,
// starting with a comma.
std::string head(uint8_t code, const char* code_name, uint32_t selfix) {
  return fmt("\nTYPE:      type=0x%02x:%-10s,selfix=%08x", code, code_name, selfix);
}
std::string typedef_line(uint32_t selfix, uint32_t typeix, const std::string& name = "") {
  return head(tc::TYPEDEF, "TYPEDEF", selfix) + fmt(",typeix=%08x,name=[%s]", typeix, name.c_str());
}
std::string array_line(uint32_t selfix, uint32_t typeix, uint32_t limit) {
  return head(tc::ARRAY, "ARRAY", selfix) + fmt(",typeix=%08x,limit=%08x", typeix, limit);
}
std::string public_line(uint32_t addr, const char* cls, uint32_t typeix, uint32_t modix, const std::string& name) {
  return fmt("\nPUBLIC:    mode=0000,addr=%08x,class=%-4s,typeix=%08x,modix=%08x,name=[%s]", addr, cls, typeix, modix,
             name.c_str());
}

class DispatchTest : public ::testing::Test {
 protected:
  std::string out;
  zv::Run run{&out};

  // The state that the tests start from. Index 12 is the first free type index, so the first
  // record of a test has selfix 0000000c, and module index 1 comes back as modix in the PUBLIC
  // lines. Tests that need another compiler or language class overwrite these fields before they
  // dispatch.
  void SetUp() override {
    run.opt.listing = true;
    run.sync_writer_mode();
    run.dwarf.types.next_type_index = 12;
    run.dwarf.compiler.id = 11;
    run.dwarf.compiler.version = 1202;
    run.dwarf.unit.language_class = 1;
    run.dwarf.walk.module_index = 1;
  }

  void gnu_cxx() {
    run.dwarf.compiler.id = 11;
    run.dwarf.compiler.version = 1202;
    run.dwarf.unit.language_class = 2;
  }

  // A DIE as the walk hands it over: fresh attributes, its offsets and level.
  AttrRecord& die(uint32_t tag, uint8_t children, uint32_t offset, int32_t depth, const std::string& name = "") {
    AttrRecord& a = run.dwarf.attr;
    // The run has one attribute record, so a reference returned by an earlier call sees the values
    // of the latest DIE. The reset drops the attributes of the DIE before, but not the kept ref,
    // as the alias test asserts.
    a.reset();
    a.tag = tag;
    a.has_children = children;
    a.die_offset = offset;
    // Both offsets are equal, so a test can look a DIE up in either map by the same number. A test
    // that must tell them apart sets cu_die_offset afterwards.
    a.cu_die_offset = offset;
    copy_text(a.name, sizeof a.name, name.c_str());
    run.dwarf.walk.depth = depth;
    // Cleared so that a close action found after the dispatch was set by that dispatch and not by
    // an earlier DIE.
    run.dwarf.walk.close_action[depth] = close::none;
    return a;
  }

  uint32_t global_index(uint32_t offset) {
    // The index keeps this value when the lookup finds no entry, so tests compare with 0xFFFFFFFF
    // to show that a DIE was not entered.
    uint32_t i = 0xFFFFFFFF;
    run.dwarf.types.global.lookup(offset, i);
    return i;
  }
  uint32_t local_index(uint32_t offset) {
    uint32_t i = 0xFFFFFFFF;
    run.dwarf.types.local.lookup(offset, i);
    return i;
  }
};

struct SimpleTypeCase {
  uint32_t tag;
  uint8_t address_size;
  // The resolved type index, or -1 for a DIE without a type; those rows expect typeix or retix 0.
  int32_t type;
  std::string line;  // for selfix 12
};

TEST_F(DispatchTest, SimpleTypesAreWrittenAndEntered) {
  const SimpleTypeCase cases[] = {
      {dw::TAG_pointer_type, 4, 5, head(tc::P32, "32POINTER", 12) + ",typeix=00000005"},
      {dw::TAG_pointer_type, 2, 5, head(tc::P16, "16POINTER", 12) + ",typeix=00000005"},
      {dw::TAG_pointer_type, 4, -1, head(tc::P32, "32POINTER", 12) + ",typeix=00000000"},  // void *
      {dw::TAG_ptr_to_member_type, 4, 7, head(tc::P32, "32POINTER", 12) + ",typeix=00000007"},
      {dw::TAG_ptr_to_member_type, 2, 7, head(tc::P16, "16POINTER", 12) + ",typeix=00000007"},
      {dw::TAG_reference_type, 4, 9, head(0x1E, type_code_name(0x1E), 12) + ",typeix=00000009"},
      {dw::TAG_reference_type, 2, 9, head(0x1D, type_code_name(0x1D), 12) + ",typeix=00000009"},
      {dw::TAG_subroutine_type, 4, 5, head(tc::FUNCTION, "FUNCTION", 12) + ",retix=00000005 ,argc=0000"},
      {dw::TAG_subroutine_type, 4, -1, head(tc::FUNCTION, "FUNCTION", 12) + ",retix=00000000 ,argc=0000"},
      {dw::TAG_const_type, 4, 5, typedef_line(12, 5)},
      {dw::TAG_volatile_type, 4, 6, typedef_line(12, 6)},
      {dw::TAG_const_type, 4, -1, typedef_line(12, 0)},
  };
  for (const SimpleTypeCase& c : cases) {
    SCOPED_TRACE(fmt("tag 0x%x address size %u type %d", c.tag, c.address_size, c.type));
    // A fresh run for each row keeps the index at 12 and the maps empty, so one row cannot satisfy
    // the lookups of the next.
    zv::Run r(&out);
    out.clear();
    r.opt.listing = true;
    r.sync_writer_mode();
    r.dwarf.types.next_type_index = 12;
    r.dwarf.unit.address_size = c.address_size;
    r.dwarf.attr.tag = c.tag;
    // The offsets differ to show which key each map takes: 0x120 must be found in the global map
    // and 0x20 in the local one, both giving index 12.
    r.dwarf.attr.die_offset = 0x120;
    r.dwarf.attr.cu_die_offset = 0x20;
    r.dwarf.attr.type = c.type;
    dispatch_die(r.dwarf);
    EXPECT_EQ(out, c.line);
    uint32_t g = 0, l = 0;
    EXPECT_TRUE(r.dwarf.types.global.lookup(0x120, g));
    EXPECT_TRUE(r.dwarf.types.local.lookup(0x20, l));
    EXPECT_EQ(g, 12u);
    EXPECT_EQ(l, 12u);
    EXPECT_EQ(r.dwarf.types.next_type_index, 13u);
  }
}

TEST_F(DispatchTest, TypedefCarriesItsName) {
  die(dw::TAG_typedef, 0, 0x30, 1, "size_t").type = 6;
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, typedef_line(12, 6, "size_t"));
  EXPECT_EQ(global_index(0x30), 12u);
}

TEST_F(DispatchTest, ConstOfIntResolvesToItsTypedef) {
  // The base type writes no line and takes no index: it resolves to 5, and the const DIE after it
  // still gets 12.
  die(dw::TAG_base_type, 0, 0x20, 1, "int");
  run.dwarf.attr.encoding.set(5);
  run.dwarf.attr.byte_size.set(4);
  dispatch_die(run.dwarf);
  die(dw::TAG_const_type, 0, 0x28, 1).type = static_cast<int32_t>(run.dwarf.types.local.ref(run.dwarf, 0x20));
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, typedef_line(12, 5));
  // A later reference to the const DIE names that TYPEDEF.
  EXPECT_EQ(run.dwarf.types.local.ref(run.dwarf, 0x28), 12u);
  EXPECT_EQ(run.dwarf.types.global.ref(run.dwarf, 0x28), 12u);
}

// int a[2][3], for compilers that give the bound as DW_AT_upper_bound.
TEST_F(DispatchTest, ArrayChainWithUpperBounds) {
  // The array DIE writes a TYPEDEF at 12 that points ahead to 13, and each subrange writes an
  // ARRAY that points to the index after its own. Bounds 1 and 2 become limits 2 and 3, since an
  // upper bound is the last valid subscript. ARRAY 14 therefore names 15, the index still free at
  // the end, while element type 5 waits in pending_element_type.
  die(dw::TAG_array_type, 1, 0x40, 1).type = 5;
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.walk.close_action[1], close::array);
  EXPECT_EQ(run.dwarf.walk.pending_element_type, 5);
  EXPECT_EQ(global_index(0x40), 12u);
  for (uint32_t bound : {1u, 2u}) {
    AttrRecord& a = die(dw::TAG_subrange_type, 0, 0x48 + bound, 2);
    a.upper_bound = bound;
    dispatch_die(run.dwarf);
  }
  EXPECT_EQ(out, typedef_line(12, 13) + array_line(13, 14, 2) + array_line(14, 15, 3));
  EXPECT_EQ(run.dwarf.types.next_type_index, 15u);
  // Subranges are not entered.
  EXPECT_EQ(global_index(0x49), 0xFFFFFFFFu);
}

// Compilers 11, 7 and 5 at version 500 take the upper bound plus one, so 9 gives 10; compilers 1
// and 5 at version 400 take the count as it stands. The other attribute is no fallback: a row that
// has only the wrong one expects 0.
struct BoundCase {
  int32_t id;
  int32_t version;
  bool has_upper;  // DW_AT_upper_bound 9
  bool has_count;  // DW_AT_count 10
  uint32_t limit;
};

TEST_F(DispatchTest, SubrangeLimitFollowsTheCompilersBoundAttribute) {
  const BoundCase cases[] = {
      {11, 1202, true, false, 10}, {7, 110, true, false, 10}, {5, 500, true, false, 10},
      {1, 0, false, true, 10},     {5, 400, false, true, 10},
      // The attribute the compiler uses is missing (an array of unknown size): 0.
      {11, 1202, false, false, 0}, {11, 1202, false, true, 0}, {1, 0, true, false, 0},
      {5, 400, true, false, 0},    {5, 500, false, true, 0},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(fmt("compiler %d version %d upper %d count %d", c.id, c.version, c.has_upper, c.has_count));
    out.clear();
    run.dwarf.compiler.id = c.id;
    run.dwarf.compiler.version = c.version;
    // The rows share the run and each uses two indices, so the expected numbers start from the
    // current index: 12, 14, 16 and so on.
    uint32_t s = run.dwarf.types.next_type_index;
    die(dw::TAG_array_type, 1, 0x100 + s, 1).type = 5;
    dispatch_die(run.dwarf);
    // A bound of an earlier subrange must not be taken for this one.
    run.dwarf.attr.upper_bound = 99;
    // The reset inside die() has to remove both stale values, or rows without the attribute would
    // show a limit of 100 or 77 instead of 0.
    run.dwarf.attr.count = 77;
    AttrRecord& a = die(dw::TAG_subrange_type, 0, 0x104 + s, 2);
    if (c.has_upper) a.upper_bound = 9;
    if (c.has_count) a.count = 10;
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, typedef_line(s, s + 1) + array_line(s + 1, s + 2, c.limit));
  }
}

TEST_F(DispatchTest, ArrayWithoutChildren) {
  // With no subrange to come, the ARRAY is written at once: it names element type 5 directly and
  // leaves no close action.
  die(dw::TAG_array_type, 0, 0x40, 1).type = 5;
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, array_line(12, 5, 0));
  EXPECT_EQ(global_index(0x40), 12u);
  EXPECT_EQ(run.dwarf.walk.close_action[1], close::none);
}

TEST_F(DispatchTest, ArtificialDiesAreDroppedExceptThis) {
  struct Case {
    bool gnu_cxx;
    const char* name;
    bool converted;
  };
  const Case cases[] = {{false, "this", true}, {false, "_tmp", false}, {false, "", false},
                        {true, "this", true},  {true, "_tmp", true}};
  uint32_t offset = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt("%s gnu c++ %d", c.name, c.gnu_cxx));
    out.clear();
    run.dwarf.unit.language_class = c.gnu_cxx ? 2 : 1;
    // Only converted rows use an index, so it is read afresh: the three of them get 12, 13 and 14.
    uint32_t s = run.dwarf.types.next_type_index;
    die(dw::TAG_pointer_type, 0, offset, 2, c.name).artificial = 1;
    // A range is pending before each dispatch. A converted DIE leaves it so, while a dropped one
    // must clear it, or it would still be pending for the DIE after it.
    run.dwarf.ranges.add(0x100, 0x110, lk::reg, 3);
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, c.converted ? head(tc::P32, "32POINTER", s) + ",typeix=00000000" : "");
    EXPECT_EQ(run.dwarf.ranges.pending, c.converted);  // dropped: its location ranges go too
    run.dwarf.ranges.clear();
    offset += 0x10;
  }
}

TEST_F(DispatchTest, ParametersCountOnlyForTheirOwnFunction) {
  run.dwarf.walk.pending_function_type.argc = 0;
  // The function is at level 1, so only parameters at level 2, its direct children, are counted;
  // the one at level 3 leaves argc at 2.
  run.dwarf.walk.pending_function_level = 1;
  die(dw::TAG_formal_parameter, 0, 0x50, 2, "a");
  dispatch_die(run.dwarf);
  die(dw::TAG_formal_parameter, 0, 0x58, 2, "b");
  dispatch_die(run.dwarf);
  // A parameter of a subroutine type or an inlined call inside the function.
  die(dw::TAG_formal_parameter, 0, 0x60, 3);
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.walk.pending_function_type.argc, 2);
  // An artificial "this" of a non-GNU file is a parameter; another artificial one is not.
  run.dwarf.compiler.id = 7;
  die(dw::TAG_formal_parameter, 0, 0x68, 2, "this").artificial = 1;
  dispatch_die(run.dwarf);
  die(dw::TAG_formal_parameter, 0, 0x70, 2, "_tmp").artificial = 1;
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.walk.pending_function_type.argc, 3);
  // Outside any function nothing is counted.
  run.dwarf.walk.pending_function_level = -1;
  // Level 0 is the telling case because it equals -1 + 1: a check for a direct child alone would
  // count this parameter.
  die(dw::TAG_formal_parameter, 0, 0x78, 0);
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.walk.pending_function_type.argc, 3);
}

struct LabelCase {
  const char* what;
  int32_t compiler;
  const char* name;
  bool has_low_pc;
  bool has_location;
  uint32_t external;
  std::string line;
};

TEST_F(DispatchTest, Labels) {
  const LabelCase cases[] = {
      {"at its low_pc", 11, "loop", true, false, 0, public_line(0x1000, "STAT", 0, 1, "loop")},
      {"external", 11, "entry", true, false, 1, public_line(0x1000, "EXT", 0, 1, "entry")},
      {"at its location", 11, "L2", false, true, 0, public_line(0x2000, "STAT", 0, 1, "L2")},
      {"without an address", 11, "L3", false, false, 0, ""},
      {"without a name", 11, "", true, false, 0, ""},
      {"compiler 5 passes over ?", 5, "?L1", true, false, 0, ""},
      {"? of another compiler", 7, "?L1", true, false, 0, public_line(0x1000, "STAT", 0, 1, "?L1")},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    out.clear();
    run.dwarf.compiler.id = c.compiler;
    AttrRecord& a = die(dw::TAG_label, 0, 0x80, 2, c.name);
    // Both addresses are filled in for each row and only the flags say which one counts, so
    // ignoring the flags would show 0x1000 or 0x2000 where no record is expected.
    a.low_pc = 0x1000;
    a.has_low_pc = c.has_low_pc;
    a.has_location = c.has_location;
    a.external = c.external;
    run.dwarf.loc.loc_kind = lk::addr;
    run.dwarf.loc.loc_value = 0x2000;
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, c.line);
  }
}

TEST_F(DispatchTest, AssemblerLabels) {
  struct Case {
    int32_t language_class;
    bool has_low_pc;
    const char* name;
    bool written;
  };
  const Case cases[] = {{0, true, "reset", true}, {1, true, "reset", false}, {0, false, "reset", false},
                        {0, true, "", false}};
  for (const Case& c : cases) {
    out.clear();
    // This tag is converted only in a unit of language class 0, so the class 1 of SetUp has to be
    // replaced.
    run.dwarf.unit.language_class = c.language_class;
    AttrRecord& a = die(0x4081, 0, 0x90, 1, c.name);
    a.low_pc = 0x400;
    a.has_low_pc = c.has_low_pc;
    a.external = 1;
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, c.written ? public_line(0x400, "EXT", 0, 1, "reset") : "");
  }
}

TEST_F(DispatchTest, LexicalBlockOpensAScope) {
  // Inside an open function scope, so the listing indents the block by one.
  run.writer.write_startlocal(0x1000);
  run.dwarf.walk.function_depth = 1;
  out.clear();
  AttrRecord& a = die(dw::TAG_lexical_block, 1, 0xA0, 2);
  a.low_pc = 0x1010;
  a.has_low_pc = 1;
  a.high_pc = 0x1020;
  a.has_high_pc = 1;
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, "\n STARTLOCAL:addr=00001010");
  // The open function scope counted as 1, so the block makes it 2, and its high_pc is kept as the
  // end of the scope.
  EXPECT_EQ(run.dwarf.walk.function_depth, 2);
  EXPECT_EQ(run.dwarf.walk.scope_end[2], 0x1020u);
  EXPECT_EQ(run.dwarf.walk.close_action[2], close::block);
}

TEST_F(DispatchTest, LexicalBlockWithoutRangeOrChildrenIsNothing) {
  struct Case {
    uint8_t children, low, high;
  };
  // Each row lacks one condition: high_pc, low_pc or children, in that order. The output is not
  // cleared between rows, as none of them may write.
  for (const Case& c : {Case{1, 1, 0}, Case{1, 0, 1}, Case{0, 1, 1}}) {
    AttrRecord& a = die(dw::TAG_lexical_block, c.children, 0xA0, 2);
    a.low_pc = 0x1010;
    a.has_low_pc = c.low;
    a.high_pc = 0x1020;
    a.has_high_pc = c.high;
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run.dwarf.walk.function_depth, 0);
    EXPECT_EQ(run.dwarf.walk.close_action[2], close::none);
  }
}

TEST_F(DispatchTest, VendorStackInfoTag) {
  die(0x4080, 0, 0xB0, 2);
  run.dwarf.attr.vendor_2000.set(0x1234);
  run.dwarf.attr.vendor_2001.set(0x10);
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, "\nSPINFO:    addr=00001234,val=00000010");
}

TEST_F(DispatchTest, IgnoredAndUndefinedTags) {
  for (uint32_t tag : {0x18u, 0x1du, 0x23u, 0x2fu, 0x30u, 0x36u, 0x37u, 0x38u, 0x39u, 0x3au, 0x3bu, 0x3du, 0x3fu,
                       0x40u}) {
    // The ignored tags are given children to show that their level still gets no close action. The
    // output is not cleared in this loop, so a line from one tag would also fail the tags after
    // it.
    die(tag, 1, 0xC0, 1, "ignored");
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, "") << tag;
    EXPECT_EQ(run.dwarf.walk.close_action[1], close::none) << tag;
  }
  for (uint32_t tag : {0x00u, 0x03u, 0x06u, 0x0cu, 0x1eu, 0x22u, 0x41u, 0x407fu, 0x4082u, 0x4100u, 0xFEDCBA98u}) {
    out.clear();
    die(tag, 0, 0xC0, 1, "x");
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, fmt("\nundefined TAG'0x%08X'\n", tag));
  }
  EXPECT_EQ(run.dwarf.types.next_type_index, 12u);
}

// GCC's call sites outside strict DWARF (DW_TAG_GNU_call_site and its
// parameters): undefined tags as before, passed over without a word in
// modern mode.
TEST_F(DispatchTest, GnuCallSitesInModernMode) {
  for (bool modern : {false, true}) {
    run.dwarf.opt.dwarf5 = modern;
    for (uint32_t tag : {0x4109u, 0x410au}) {
      out.clear();
      die(tag, 1, 0xC0, 1);
      dispatch_die(run.dwarf);
      EXPECT_EQ(out, modern ? "" : fmt("\nundefined TAG'0x%08X'\n", tag));
      EXPECT_EQ(run.dwarf.walk.close_action[1], close::none) << tag;
    }
  }
}

// Modern mode passes over the tags of its table without a word and converts
// the DWARF 4 and 5 types as the DWARF 3 tag they stand for; without
// "-dwarf5" each is an undefined tag, and codes nobody defines are in both.
TEST_F(DispatchTest, ModernTags) {
  for (const zv::PassedOver& e : zv::passed_over_tags()) {
    for (bool modern : {true, false}) {
      SCOPED_TRACE(fmt("%s, modern %d", e.name, modern));
      run.dwarf.opt.dwarf5 = modern;
      out.clear();
      die(e.code, 1, 0xC0, 1, "call");
      dispatch_die(run.dwarf);
      EXPECT_EQ(out, modern ? "" : fmt("\nundefined TAG'0x%08X'\n", e.code));
      EXPECT_EQ(run.dwarf.walk.close_action[1], close::none);
    }
  }
  struct Converted {
    uint32_t tag;
    std::string line;  // for selfix 12 and type 9
  } converted[] = {
      {dw::TAG_rvalue_reference_type, head(0x1E, type_code_name(0x1E), 12) + ",typeix=00000009"},
      {dw::TAG_template_alias, typedef_line(12, 9, "vec")},
      {dw::TAG_atomic_type, typedef_line(12, 9)},
      {dw::TAG_immutable_type, typedef_line(12, 9)},
  };
  for (const Converted& c : converted) {
    for (bool modern : {true, false}) {
      SCOPED_TRACE(fmt("tag 0x%x, modern %d", c.tag, modern));
      run.dwarf.opt.dwarf5 = modern;
      // The expected lines are written for selfix 12, so an index used up by an earlier pass is
      // given back first.
      run.dwarf.types.next_type_index = 12;
      out.clear();
      die(c.tag, 0, 0x120, 1, c.tag == dw::TAG_template_alias ? "vec" : "").type = 9;
      dispatch_die(run.dwarf);
      EXPECT_EQ(out, modern ? c.line : fmt("\nundefined TAG'0x%08X'\n", c.tag));
      EXPECT_EQ(global_index(0x120), modern ? 12u : 0xFFFFFFFFu);
      // The modern pass enters offset 0x120 and the pass after it expects that offset to be
      // absent, so both maps are emptied in between.
      run.dwarf.types.global.clear();
      run.dwarf.types.local.clear();
    }
  }
  run.dwarf.opt.dwarf5 = true;
  for (uint32_t tag : {0x41u, 0x44u, 0x4cu, 0x4100u, 0x410bu}) {
    out.clear();
    die(tag, 0, 0xC0, 1, "x");
    dispatch_die(run.dwarf);
    EXPECT_EQ(out, fmt("\nundefined TAG'0x%08X'\n", tag));
  }
}

TEST_F(DispatchTest, PartialUnitClearsTheLocalTypeMap) {
  // Keys of the local map are offsets within a unit, which repeat from unit to unit, so they must
  // not outlive it. Keys of the global map stay valid across units.
  run.dwarf.types.local.define(run.dwarf, 0x30, 5);
  run.dwarf.types.global.define(run.dwarf, 0x130, 5);
  die(0x3c, 1, 0x10, 0);
  dispatch_die(run.dwarf);
  EXPECT_EQ(local_index(0x30), 0xFFFFFFFFu);
  EXPECT_EQ(global_index(0x130), 5u);
}

// In these rows a structure sets class_name only with children, at level 1, and from compiler 11
// or from 5 at version 500. A class type with children sets it even at level 3 and for compiler 7.
// Each false row breaks one of these conditions.
TEST_F(DispatchTest, ClassNamesForQualifiedDeclarations) {
  struct Case {
    int32_t id;
    int32_t version;
    uint32_t tag;
    uint8_t children;
    int32_t depth;
    bool named;
  };
  const Case cases[] = {
      {11, 1202, dw::TAG_structure_type, 1, 1, true}, {5, 500, dw::TAG_structure_type, 1, 1, true},
      {5, 400, dw::TAG_structure_type, 1, 1, false},  {7, 110, dw::TAG_structure_type, 1, 1, false},
      {11, 1202, dw::TAG_structure_type, 0, 1, false}, {11, 1202, dw::TAG_structure_type, 1, 2, false},
      {7, 110, dw::TAG_class_type, 1, 3, true},
      // A class without children qualifies nothing, so it leaves the name alone.
      {7, 110, dw::TAG_class_type, 0, 3, false},
  };
  uint32_t offset = 0x200;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt("compiler %d tag 0x%x depth %d", c.id, c.tag, c.depth));
    run.dwarf.walk.class_name.clear();
    run.dwarf.compiler.id = c.id;
    run.dwarf.compiler.version = c.version;
    die(c.tag, c.children, offset, c.depth, "Point");
    dispatch_die(run.dwarf);
    EXPECT_EQ(run.dwarf.walk.class_name, c.named ? "Point" : "");
    // A DIE with children stays open on the structure stack and has to be popped before the next
    // row; one without children has nothing to pop.
    if (c.children) struct_stack_pop(run.dwarf);
    offset += 0x10;
  }
}

// The header line carries the count ahead of the members, so the output is compared only after the
// pop. The base class counts as a member with an empty name; its type 20 prints as 00000014.
TEST_F(DispatchTest, StructureMembersThroughTheDispatch) {
  // class D : public B { int v; } with B at offset 0.
  die(dw::TAG_class_type, 1, 0x40, 1, "D");
  run.dwarf.attr.byte_size.set(8);
  dispatch_die(run.dwarf);
  die(dw::TAG_inheritance, 0, 0x48, 2).type = 20;
  run.dwarf.attr.data_member_location = 0;
  dispatch_die(run.dwarf);
  die(dw::TAG_member, 0, 0x50, 2, "v").type = 5;
  run.dwarf.attr.data_member_location = 4;
  dispatch_die(run.dwarf);
  // The last die() left the level at 2; it goes back to the structure's own level, as at the end
  // of its children.
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  EXPECT_EQ(out, head(tc::CLASS, "CLASS", 12) + ",size=00000008,count=00000002,name=[D]" +
                     "\nMEMBER:typeix=00000014,offset=00000000,name=[]" +
                     "\nMEMBER:typeix=00000005,offset=00000004,name=[v]");
}

TEST_F(DispatchTest, EnumeratorsThroughTheDispatch) {
  die(dw::TAG_enumeration_type, 1, 0x40, 1, "level");
  dispatch_die(run.dwarf);
  const std::pair<uint32_t, const char*> values[] = {{0, "low"}, {1, "mid"}, {5, "high"}};
  // The values are not consecutive, so "high" shows that 5 comes from const_value and not from a
  // running count.
  for (auto& v : values) {
    die(dw::TAG_enumerator, 0, 0x48, 2, v.second);
    run.dwarf.attr.const_value.set(v.first);
    dispatch_die(run.dwarf);
  }
  enumeration_close(run.dwarf);
  EXPECT_EQ(out, head(tc::ENUM, "ENUM", 12) + ",name=[level]" + "\nMEMBER:value=00000000,name=[low]" +
                     "\nMEMBER:value=00000001,name=[mid]" + "\nMEMBER:value=00000005,name=[high]");
}

TEST_F(DispatchTest, ExTypedefAliasUsesOnlyItsOwnReference) {
  run.dwarf.opt.ex = true;
  die(dw::TAG_structure_type, 1, 0x140, 1, "S");
  // The structure is at 0x140 in the file and at 0x40 in its unit, so T can name it absolutely and
  // U relative to the unit.
  run.dwarf.attr.cu_die_offset = 0x40;
  dispatch_die(run.dwarf);
  die(dw::TAG_member, 0, 0x150, 2, "a").type = 5;
  dispatch_die(run.dwarf);
  run.dwarf.walk.depth = 1;
  struct_stack_pop_ex(run.dwarf);

  // typedef S T, referenced by DW_FORM_ref_addr.
  AttrRecord& t = die(dw::TAG_typedef, 0, 0x200, 1, "T");
  t.type = 12;
  // type_ref belongs to this DIE alone, while ref is kept across the reset. T sets both, so that
  // V, which sets neither, still finds ref naming S.
  t.type_ref = zv::Reference{0x140, true};
  t.ref.set(zv::Reference{0x140, true});
  dispatch_die(run.dwarf);
  // typedef void V: no reference of its own, while the kept one still names S.
  AttrRecord& v = die(dw::TAG_typedef, 0, 0x300, 1, "V");
  ASSERT_EQ(v.ref.value(), (zv::Reference{0x140, true}));
  dispatch_die(run.dwarf);
  // A unit-relative reference is not entered either.
  AttrRecord& u = die(dw::TAG_typedef, 0, 0x400, 1, "U");
  u.type = 12;
  u.type_ref = zv::Reference{0x40, false};
  dispatch_die(run.dwarf);

  // The pool is asked by the offset of each typedef. T at 0x200 leads to the structure and gives a
  // result other than 0; V and U have no alias entered, so they give 0.
  const std::vector<LocOp> ops = {{lk::reg, 2}, {lk::piece, 4}};
  EXPECT_NE(struct_pool_reissue(run.dwarf, 0x200, true, ops), 0u);
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x300, true, ops), 0u);
  EXPECT_EQ(struct_pool_reissue(run.dwarf, 0x400, true, ops), 0u);
}

}  // namespace
