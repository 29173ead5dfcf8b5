// Variables and parameters: SETLOCAL records inside functions, PUBLIC records
// at file level, storage classes, relocatable input, location ranges, pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions_support.h"

using namespace fntest;
using zv::AttrRecord;
using zv::LocationResult;
namespace dw = zv::dw;
namespace lk = zv::lk;

namespace {

constexpr uint32_t kFunctionLow = 0x1000, kFunctionHigh = 0x1040;

// Opens int-less f at 0x1000..0x1040 (PUBLIC, STARTLOCAL).
std::string open_function(Walker& w) {
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, kFunctionLow, kFunctionHigh);
    a.external = 1;
  });
  return pub(kFunctionLow, "EXT", 60, 1, "f") + start(kFunctionLow);
}

std::string close_function(Walker& w, unsigned argc = 0) {
  w.end_children();
  return end(kFunctionHigh - 1) + function_type(60, 0, argc);
}

// A local's storage class and offset follow its location.
TEST(Variable, LocalStorageClasses) {
  struct Case {
    const char* label;
    uint8_t kind;
    uint32_t value;
    const char* cls;
  } cases[] = {
      {"static [DW_OP_addr 0x20000010]", lk::addr, 0x20000010, "STAT"},
      {"register [DW_OP_reg3]", lk::reg, 3, "REG"},
      {"[DW_OP_breg13 4]", lk::fbreg, 4, "AUTO"},
      {"[DW_OP_fbreg -8]", lk::fbreg, 0xFFFFFFF8, "AUTO"},
      {"through a pointer [DW_OP_addr 0x100 DW_OP_deref]", lk::deref, 0x100, "REF"},
      {"[DW_OP_plus_uconst 4]", lk::plus_uconst, 4, "AUTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Walker w;
    w.gnu_c();
    std::string expected = open_function(w);
    w.die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {
      name(a, "v");
      a.type = kInt;
      location(a, l, c.kind, c.value);
    });
    expected += local(c.value, c.cls, kInt, "v");
    expected += close_function(w);
    EXPECT_EQ(w.out, expected);
  }
}

TEST(Variable, LocalWithoutLocationIsNone) {
  Walker w;
  w.gnu_c();
  std::string expected = open_function(w);
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult&) {
    name(a, "gone");
    a.type = kChar;
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult&) { a.type = kChar; });  // no name: nothing
  expected += local(0, "NONE", kChar, "gone") + close_function(w);
  EXPECT_EQ(w.out, expected);
}

// An artificial "this" without a location is not written but is stored, so
// that a concrete instance's unnamed parameter takes its name; "___this" with
// a location is written as "this".
TEST(Variable, ThisParameters) {
  Walker w;
  w.run.dwarf.compiler.id = 7;
  w.run.dwarf.compiler.version = 110;
  std::string expected = open_function(w);
  const uint32_t abstract_this = w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) {
    name(a, "this");
    a.artificial = 1;
    a.type = 70;
  });
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "___this");
    a.type = 71;
    location(a, l, lk::reg, 0);
  });
  w.die(dw::TAG_formal_parameter, false, [&](AttrRecord& a, LocationResult& l) {
    a.abstract_origin = abstract_this;
    location(a, l, lk::fbreg, 4);
  });
  expected += local(0, "REG", 71, "this") + local(4, "AUTO", 70, "this") + close_function(w, 3);
  EXPECT_EQ(w.out, expected);
}

// A concrete instance's unnamed parameter takes the name of its abstract one;
// when that has none, or none is stored, it is passed over.
TEST(Variable, ConcreteParameterWithoutAnyNameIsPassedOver) {
  Walker w;
  w.gnu_c();
  std::string expected = open_function(w);
  const uint32_t named = w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) {
    name(a, "n");
    a.type = kChar;
  });
  const uint32_t unnamed = w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) { a.type = kInt; });
  for (uint32_t origin : {named, unnamed, unnamed + 0x100}) {
    w.die(dw::TAG_formal_parameter, false, [&](AttrRecord& a, LocationResult& l) {
      a.abstract_origin = origin;
      location(a, l, lk::fbreg, 8);
    });
  }
  expected += local(0, "NONE", kChar, "n") + local(8, "AUTO", kChar, "n") + close_function(w, 5);
  EXPECT_EQ(w.out, expected);
}

TEST(Variable, FileLevelPublicRecords) {
  Walker w;
  w.gnu_c();
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "g");
    a.external = 1;
    a.type = kInt;
    location(a, l, lk::addr, 0x20000000);
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "s");
    a.type = kChar;
    location(a, l, lk::addr, 0x20000004);
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult&) {  // extern declaration: nothing
    name(a, "e");
    a.external = 1;
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {  // no name: nothing
    location(a, l, lk::addr, 0x20000008);
  });
  EXPECT_EQ(w.out, pub(0x20000000, "EXT", kInt, 1, "g") + pub(0x20000004, "STAT", kChar, 1, "s"));
}

// Relocatable input: static addresses are placed behind the code, ".bss"
// ones also behind ".data"; external ones stay; PUBLIC classes get REL.
TEST(Variable, RelocatableAddresses) {
  constexpr uint32_t kDataBase = 0x13C, kDataSize = 0x20;
  struct Case {
    const char* label;
    int depth;
    uint32_t external;
    uint32_t addr;
    uint32_t cu_offset;
    std::vector<uint32_t> bss;  // ".bss" relocations of ".debug_info"
    std::string expected;
  } cases[] = {
      {"file-level external", 1, 1, 0x40, 0, {}, pub(0x40, "REL|EXT", kInt, 1, "v")},
      {"file-level external in .bss", 1, 1, 0x40, 0, {0x32}, pub(0x40, "REL|EXT", kInt, 1, "v")},
      {"file-level static", 1, 0, 0x40, 0, {}, pub(0x40 + kDataBase, "REL|STAT", kInt, 1, "v")},
      {"file-level static in .bss", 1, 0, 0x10, 0, {0x32}, pub(0x10 + kDataBase + kDataSize, "REL|STAT", kInt, 1, "v")},
      {"static local", 2, 0, 0x10, 0, {}, local(0x10 + kDataBase, "STAT", kInt, "v")},
      {"static local in .bss", 2, 0, 0x10, 0, {0x32}, local(0x10 + kDataBase + kDataSize, "STAT", kInt, "v")},
      // A later unit: its address operand lies at the unit's offset plus the
      // operand's offset in the unit.
      {"second unit, .bss", 1, 0, 0x10, 0x100, {0x132}, pub(0x10 + kDataBase + kDataSize, "REL|STAT", kInt, 1, "v")},
      {"second unit, other unit's .bss", 1, 0, 0x10, 0x100, {0x32}, pub(0x10 + kDataBase, "REL|STAT", kInt, 1, "v")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Walker w;
    w.gnu_c();
    w.run.elf.sections.text_rel.offset = 0x800;
    w.run.elf.sections.text_rel.size = 0x10;
    w.run.elf.sections.data_base = kDataBase;
    w.run.elf.sections.data_size = kDataSize;
    w.run.elf.bss_relocations = c.bss;
    w.run.dwarf.unit.cu_offset = c.cu_offset;
    std::string prefix;
    if (c.depth == 2) prefix = open_function(w);
    w.die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {
      name(a, "v");
      a.type = kInt;
      a.external = c.external;
      location(a, l, lk::addr, c.addr);
      l.addr_operand_offset = 0x32;
    });
    std::string suffix;
    if (c.depth == 2) suffix = close_function(w);
    EXPECT_EQ(w.out, prefix + c.expected + suffix);
  }
}

// Location lists: with "-op" for a Hitachi SHC file every range is a local
// scope of its own; otherwise the first range gives the place.
TEST(Variable, LocationRanges) {
  struct Case {
    const char* label;
    int32_t id;
    uint32_t h8c;
    bool op;
    std::vector<zv::LocationRange> ranges;
    std::string expected;
  } cases[] = {
      {"SHC -op", 1, 0, true,
       {{0x1000, 0x100F, lk::fbreg, 0xFFFFFFF8}, {0x1010, 0x102F, lk::reg, 2}, {0x1030, 0x1037, lk::addr, 0x2000},
        {0x1038, 0x103F, lk::vendor, 0}},
       start(0x1000, 1) + local(0xFFFFFFF8, "AUTO", kInt, "p") + end(0x100F, 1) + start(0x1010, 1) +
           local(2, "REG", kInt, "p") + end(0x102F, 1) + start(0x1030, 1) + local(0x2000, "STAT", kInt, "p") +
           end(0x1037, 1) + start(0x1038, 1) + local(0, "NONE", kInt, "p") + end(0x103F, 1)},
      {"SHC", 1, 0, false, {{0x1000, 0x100F, lk::fbreg, 0xFFFFFFF8}, {0x1010, 0x102F, lk::reg, 2}},
       local(0xFFFFFFF8, "AUTO", kInt, "p")},
      {"H8C -op", 1, 1, true, {{0x1000, 0x100F, lk::reg, 10}, {0x1010, 0x102F, lk::fbreg, 4}},
       local(10, "REG", kInt, "p")},
      {"GNU register", 11, 0, true, {{0x1000, 0x100F, lk::reg, 4}}, local(4, "REG", kInt, "p")},
      {"GNU static", 11, 0, false, {{0x1000, 0x100F, lk::addr, 0x2000}}, local(0x2000, "STAT", kInt, "p")},
      {"vendor operation first", 1, 0, false, {{0x1000, 0x100F, lk::vendor, 0}}, local(0, "AUTO", kInt, "p")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Walker w;
    w.run.dwarf.compiler.id = c.id;
    w.run.dwarf.compiler.version = c.id == 1 ? 7 : 304;
    w.run.dwarf.compiler.h8c = c.h8c;
    w.run.dwarf.opt.op = c.op;
    std::string expected = open_function(w);
    w.die(dw::TAG_formal_parameter, false, [&](AttrRecord& a, LocationResult& l) {
      name(a, "p");
      a.type = kInt;
      a.has_location = 1;
      l.loc_kind = 0x70;  // what a list leaves for a frame-base range
      l.loc_value = 0x5555;
      for (const zv::LocationRange& r : c.ranges) w.run.dwarf.ranges.add(r.begin, r.end, r.kind, r.value);
    });
    EXPECT_FALSE(w.run.dwarf.ranges.pending);
    expected += c.expected + close_function(w, 1);
    EXPECT_EQ(w.out, expected);
  }
}

// A range of relocatable input is placed behind the code.
TEST(Variable, RelocatableStaticRange) {
  Walker w;
  w.gnu_c();
  w.run.elf.sections.text_rel.offset = 0x800;
  w.run.elf.sections.data_base = 0x100;
  w.run.elf.sections.data_size = 0x20;
  w.run.elf.bss_relocations = {0x32};
  std::string expected = open_function(w);
  w.die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {
    name(a, "v");
    a.has_location = 1;
    l.loc_kind = lk::addr;
    l.loc_value = 0x10;
    l.addr_operand_offset = 0x32;
    w.run.dwarf.ranges.add(0x1000, 0x103F, lk::addr, 0x10);
  });
  expected += local(0x110, "STAT", 0, "v") + close_function(w);
  EXPECT_EQ(w.out, expected);
}

// Ranges gathered for a variable that is passed over are not taken for the
// next variable's place.
TEST(Variable, RangesOfAPassedOverVariableAreDropped) {
  Walker w;
  w.gnu_c();
  std::string expected = open_function(w);
  w.die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {  // unnamed, not an instance
    a.has_location = 1;
    l.loc_kind = lk::reg;
    l.loc_value = 5;
    w.run.dwarf.ranges.add(0x1000, 0x103F, lk::reg, 5);
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "v");
    location(a, l, lk::fbreg, 12);
  });
  expected += local(12, "AUTO", 0, "v") + close_function(w);
  EXPECT_EQ(w.out, expected);
}

// Locals of a subprogram that opens no scope are not written into the
// enclosing function's scope, with a location or without.
TEST(Variable, LocalsOfASkippedSubprogramAreNotWritten) {
  Walker w;
  w.gnu_c();
  std::string expected = open_function(w);
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {  // no address range
    name(a, "nested");
  });
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "x");
    location(a, l, lk::fbreg, 4);
  });
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) { name(a, "y"); });
  w.end_children();
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "z");
    location(a, l, lk::fbreg, 8);
  });
  expected += local(8, "AUTO", 0, "z") + close_function(w);
  EXPECT_EQ(w.out, expected);
}

// A block without code of its own passes a skipped subprogram's passing over
// on to its children, at any depth: the static locals in the blocks of an
// inline function's abstract instance are not written, with a location or
// without, at file level or inside another function's scope. A block without
// code in a function that opens a scope still holds that function's locals.
TEST(Variable, BlocksOfASkippedSubprogramPassItOn) {
  Walker w;
  w.gnu_c();
  auto block = [&w] { w.die(dw::TAG_lexical_block, true, nullptr); };
  auto static_local = [&w](const char* n, uint32_t addr) {
    w.die(dw::TAG_variable, false, [=](AttrRecord& a, LocationResult& l) {
      name(a, n);
      location(a, l, lk::addr, addr);
    });
  };
  auto abstract_instance = [&w](const char* n) {
    w.die(dw::TAG_subprogram, true, [=](AttrRecord& a, LocationResult&) {
      name(a, n);
      a.inline_ = 1;
    });
  };

  std::string expected = open_function(w);
  block();
  static_local("kept", 0x20);
  w.end_children();
  expected += local(0x20, "STAT", 0, "kept");
  abstract_instance("inner");
  block();
  static_local("total", 0x24);
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult&) { name(a, "gone"); });
  block();
  static_local("halved", 0x28);
  w.end_children();
  w.end_children();
  w.end_children();
  expected += close_function(w);

  abstract_instance("bump");
  block();
  static_local("entered", 0x2C);
  block();
  static_local("hits", 0x30);
  w.end_children();
  w.end_children();
  w.end_children();
  EXPECT_EQ(w.out, expected);
  EXPECT_EQ(w.run.dwarf.walk.function_depth, 0);
}

// IAR 5: a variable whose declaration was not met yet.
TEST(Variable, Iar5UnresolvedSpecification) {
  Walker w;
  w.run.dwarf.compiler.id = 5;
  w.run.dwarf.compiler.version = 520;
  // File level: the PUBLIC record waits for the declaration.
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "*****");
    a.specification = 0x700;
    location(a, l, lk::addr, 0x20000100);
  });
  EXPECT_EQ(w.out, "");
  zv::PendingPublic* p = w.run.dwarf.pending_publics.find(0x700);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->record.addr, 0x20000100u);

  // Inside a function: named from the variable stored under its DW_AT_specification.
  std::string expected = open_function(w);
  const uint32_t declared = w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult&) {
    name(a, "counter");
    a.type = kInt;
  });
  expected += local(0, "NONE", kInt, "counter");
  w.die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {
    name(a, "*****");
    a.specification = declared;
    location(a, l, lk::addr, 0x20000200);
  });
  expected += local(0x20000200, "STAT", kInt, "counter");
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {  // not stored: nothing
    name(a, "*****");
    a.specification = 0x900;
    location(a, l, lk::addr, 0x20000300);
  });
  expected += close_function(w);
  EXPECT_EQ(w.out, expected);
}

// Pieces: without "-ex" nothing; with it the structure that this DIE's own
// DW_AT_type names is written again with the place of each member, and the
// variable names that copy; a reference kept from another DIE is not used.
TEST(Variable, Pieces) {
  const char* const labels[] = {"without -ex", "-ex, structure known", "-ex, no structure",
                                "-ex, no type of its own"};
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(labels[mode]);
    Walker w;
    w.gnu_c();
    w.run.dwarf.opt.ex = mode != 0;
    uint32_t s = 0;
    if (mode != 2) {  // struct S { int a; int b; }
      s = w.die(dw::TAG_structure_type, true, [](AttrRecord& a, LocationResult&) {
        name(a, "S");
        a.byte_size.set(8);
      });
      w.die(dw::TAG_member, false, [](AttrRecord& a, LocationResult&) {
        name(a, "a");
        a.type = kInt;
        a.data_member_location = 0;
      });
      w.die(dw::TAG_member, false, [](AttrRecord& a, LocationResult&) {
        name(a, "b");
        a.type = kInt;
        a.data_member_location = 4;
      });
      w.end_children();
    }
    w.out.clear();
    const uint32_t function_index = w.run.dwarf.types.next_type_index;
    w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
      name(a, "f");
      range(a, 0x1000, 0x1040);
    });
    const uint32_t reissued = w.run.dwarf.types.next_type_index;
    w.die(dw::TAG_variable, false, [&](AttrRecord& a, LocationResult& l) {
      name(a, "v");
      a.type = kInt;
      if (mode != 3) a.type_ref = zv::Reference{mode == 2 ? 0x9990 : s, false};
      // The last reference decoded, of another DIE.
      a.ref.set(zv::Reference{mode == 3 ? s : 0x9990, false});
      a.ref.carry();
      a.has_location = 1;
      l.loc_ops = {{lk::fbreg, 8}, {lk::piece, 4}, {lk::reg, 3}, {lk::piece, 4}};
      l.loc_kind = lk::piece;
      l.loc_value = 4;
    });
    w.end_children();
    const std::string head = pub(0x1000, "STAT", function_index, 1, "f") + start(0x1000);
    const std::string tail = end(0x103F) + function_type(function_index, 0, 0);
    if (mode == 0) {
      EXPECT_EQ(w.out, head + tail);
    } else if (mode == 1) {
      const std::string copy = fmt("\nTYPE:      type=0x0d:%-10s,selfix=%08x,size=%08x,count=%08x,name=[S]", "STRUCT",
                                   reissued, 8, 2) +
                               fmt("\nMEMBEREX:typeix=%08x,class=AUTO,offset=%08x,name=[a]", kInt, 8) +
                               fmt("\nMEMBEREX:typeix=%08x,class=REG,offset=%08x,name=[b]", kInt, 3);
      EXPECT_EQ(w.out, head + copy + local(0, "AUTO", reissued, "v") + tail);
    } else {
      EXPECT_EQ(w.out, head + local(0, "AUTO", kInt, "v") + tail);
    }
  }
}

}  // namespace
