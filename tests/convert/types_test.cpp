// Type conversion: base types, structures with their members and bit fields,
// the nesting stack, enumerations. Expected lines follow the record formats of
// the listing, with the values the conversion rules give.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "object/object_stream.h"
#include "base/error.h"
#include "run/run.h"

#include "raised.h"
#include "test_bytes.h"

using namespace zv;

namespace {

using zvtest::fmt;

// The code name is padded to ten columns, so STRUCT is followed by four spaces before the comma.
// Each record starts with its own line break, which lets the tests join records with +.
std::string head(const char* code_name, uint8_t code, uint32_t selfix) {
  return fmt("\nTYPE:      type=0x%02x:%-10s,selfix=%08x", code, code_name, selfix);
}
// The code defaults to STRUCT; tests of unions and classes pass both the code and its name, which
// have to agree.
std::string struct_line(uint32_t selfix, uint32_t size, uint32_t count, const std::string& name,
                        uint8_t code = tc::STRUCT, const char* code_name = "STRUCT") {
  return head(code_name, code, selfix) + fmt(",size=%08x,count=%08x,name=[%s]", size, count, name.c_str());
}
std::string member_line(uint32_t typeix, uint32_t offset, const std::string& name) {
  return fmt("\nMEMBER:typeix=%08x,offset=%08x,name=[%s]", typeix, offset, name.c_str());
}
// Short form, used without the ex option: the listing shows neither size nor count. enum_ex_line
// gives the form written with it.
std::string enum_line(uint32_t selfix, const std::string& name) {
  return head("ENUM", tc::ENUM, selfix) + ",name=[" + name + "]";
}
std::string enum_ex_line(uint32_t selfix, uint32_t size, uint32_t count, const std::string& name) {
  return head("ENUM", tc::ENUM, selfix) + fmt(",size=%08x,count=%08x,name=[%s]", size, count, name.c_str());
}
std::string value_line(uint32_t value, const std::string& name) {
  return fmt("\nMEMBER:value=%08x,name=[%s]", value, name.c_str());
}
// Size and offs count bits, unlike the offset of a MEMBER record, which counts bytes.
std::string bit_line(uint32_t selfix, unsigned sign, uint32_t size, uint32_t offs) {
  return head("BIT", tc::BIT, selfix) + fmt(",sign=%02x,size=%08x,offs=%08x", sign, size, offs);
}

// Each test plays the part of the walk: it fills the shared attribute record, sets the depth,
// calls a converter, and closes structures and enumerations itself. Then it compares the text
// collected in out, which is declared before run because run is built with its address.
class TypesTest : public ::testing::Test {
 protected:
  std::string out;
  zv::Run run{&out};

  void SetUp() override {
    run.opt.listing = true;
    run.sync_writer_mode();
    run.dwarf.types.next_type_index = 12;  // after the twelve basic types
  }

  // A DIE as the walk hands it over: fresh attributes, its offsets and level.
  AttrRecord& die(uint32_t tag, uint8_t children, uint32_t offset, int32_t depth) {
    AttrRecord& a = run.dwarf.attr;
    // After the reset an attribute counts as absent, yet the last byte size can still be read
    // through value(). StructureWithoutByteSizeHasSizeZero relies on this.
    a.reset();
    a.tag = tag;
    a.has_children = children;
    a.die_offset = offset;
    // Section and unit offset are the same number here, so one offset serves for lookups in both
    // the global and the local table.
    a.cu_die_offset = offset;
    run.dwarf.walk.depth = depth;
    // Cleared so that a close action found after a conversion was set by that conversion and not
    // left from an earlier DIE at this depth.
    run.dwarf.walk.close_action[depth] = close::none;
    return a;
  }
  // Call this and byte_size() after die(), which resets the record they fill.
  void name(const std::string& s) { copy_text(run.dwarf.attr.name, sizeof run.dwarf.attr.name, s.c_str()); }
  void byte_size(uint32_t n) {
    run.dwarf.attr.byte_size.set(n);
  }

  // Leaves the structure open, as it is said to have children. The caller adds members one level
  // deeper, then sets the depth back and pops it.
  void structure(uint32_t tag, uint32_t offset, int32_t depth, const std::string& n, uint32_t size) {
    die(tag, 1, offset, depth);
    name(n);
    byte_size(size);
    convert_struct_type(run.dwarf);
  }
  // A type of -1 stands for a member without a type attribute.
  void member(uint32_t offset, int32_t depth, const std::string& n, int32_t type, uint32_t location) {
    die(dw::TAG_member, 0, offset, depth);
    name(n);
    run.dwarf.attr.type = type;
    run.dwarf.attr.data_member_location = location;
    convert_member(run.dwarf);
  }

  // The start value shows an offset that is not in the table. Zero could not do so, since it is a
  // real result for types that map to VOID.
  uint32_t global_index(uint32_t offset) {
    uint32_t i = 0xFFFFFFFF;
    run.dwarf.types.global.lookup(offset, i);
    return i;
  }
};

// The message flag marks the pairs that are reported as undefined. Index 0 alone does not tell,
// because several pairs give 0 silently.
struct BaseCase {
  uint32_t encoding;
  uint32_t byte_size;
  uint32_t index;
  bool message;
};

TEST_F(TypesTest, BaseTypesMapOntoThePredefinedIndices) {
  // The lookup key is encoding x 256 + size, so an oversized size runs into the next encoding. In
  // the last row 4 x 256 + 257 = 1281, which equals 5 x 256 + 1, the key that gives index 1.
  const BaseCase cases[] = {
      {0, 0, 0, false},     {1, 4, 5, false},     {2, 1, 1, false},     {2, 2, 3, false},
      {2, 4, 5, false},     {4, 4, 9, false},     {4, 8, 10, false},    {4, 12, 0, false},
      {5, 0, 0, false},     {5, 1, 1, false},     {5, 2, 3, false},     {5, 4, 5, false},
      {5, 8, 7, false},     {6, 1, 1, false},     {7, 0, 0, false},     {7, 1, 2, false},
      {7, 2, 4, false},     {7, 4, 6, false},     {7, 8, 8, false},     {8, 1, 2, false},
      {0x80, 0, 0, false},
      {4, 16, 0, true},     // a 16-byte float has no type
      {3, 8, 0, false},     // complex float: VOID without a message
      {3, 16, 0, false},
      {7, 3, 0, true},
      {4, 0x101, 1, false},  // 4 x 256 + 257 is the key of a 1-byte signed
  };
  // Each case has its own offset, so a lookup cannot return the index stored by an earlier case.
  uint32_t offset = 0x100;
  for (const BaseCase& c : cases) {
    out.clear();
    die(dw::TAG_base_type, 0, offset, 1);
    run.dwarf.attr.encoding.set(c.encoding);
    run.dwarf.attr.byte_size.set(c.byte_size);
    convert_base_type(run.dwarf);
    SCOPED_TRACE(fmt("encoding %u size %u", c.encoding, c.byte_size));
    EXPECT_EQ(global_index(offset), c.index);
    uint32_t local = 0xFFFFFFFF;
    EXPECT_TRUE(run.dwarf.types.local.lookup(offset, local));
    EXPECT_EQ(local, c.index);
    std::string message =
        c.message ? fmt("\nundefined AT_encoding'0x%08X' AT_byte_size'0x%08X'\n", c.encoding, c.byte_size) : "";
    EXPECT_EQ(out, message);  // no TYPE record of its own
    offset += 0x10;
  }
  // Base types use the predefined indices below 12 and take no new one, even when they are
  // reported as undefined.
  EXPECT_EQ(run.dwarf.types.next_type_index, 12u);
}

// DW_ATE_UTF (0x10, char16_t and char32_t of DWARF 4) is an unsigned
// integer of its size with "-dwarf5", as strict DWARF 3 writes those types;
// without it, an encoding of no known type as before.
TEST_F(TypesTest, UtfCharactersAreUnsignedInModernMode) {
  // The offset runs on through both loops, which gives all four conversions separate table
  // entries.
  uint32_t offset = 0x100;
  for (bool modern : {true, false}) {
    run.dwarf.opt.dwarf5 = modern;
    for (uint32_t size : {2u, 4u}) {
      out.clear();
      die(dw::TAG_base_type, 0, offset, 1);
      run.dwarf.attr.encoding.set(0x10);
      run.dwarf.attr.byte_size.set(size);
      convert_base_type(run.dwarf);
      SCOPED_TRACE(fmt("size %u, modern %d", size, modern));
      // Indices 4 and 6 are the ones that encoding 7 gives for sizes 2 and 4.
      EXPECT_EQ(global_index(offset), modern ? (size == 2 ? 4u : 6u) : 0u);
      EXPECT_EQ(out, modern ? "" : fmt("\nundefined AT_encoding'0x%08X' AT_byte_size'0x%08X'\n", 0x10, size));
      offset += 0x10;
    }
  }
}

TEST_F(TypesTest, EarlierReferenceToABaseTypeIsTiedToItsIndex) {
  // A pointer referred to the DIE before it was converted and got index 12 for it.
  ASSERT_EQ(run.dwarf.types.local.ref(run.dwarf, 0x20), 12u);
  die(dw::TAG_base_type, 0, 0x20, 1);
  run.dwarf.attr.encoding.set(7);  // unsigned, 2 bytes: 16UNSIGNED
  run.dwarf.attr.byte_size.set(2);
  convert_base_type(run.dwarf);
  // Index 12 may already stand in written records, so it cannot be taken back. A nameless TYPEDEF
  // record makes it lead to type 4 instead.
  EXPECT_EQ(out, head("TYPEDEF", tc::TYPEDEF, 12) + ",typeix=00000004,name=[]");
  // Only the local table had been asked for the offset before; the global one holds the predefined
  // index itself.
  EXPECT_EQ(global_index(0x20), 4u);
}

// struct S { char a; short b; } of 4 bytes with a hole after a.
TEST_F(TypesTest, StructureIsWrittenWithItsMembersWhenItsChildrenEnd) {
  run.dwarf.types.next_type_index = 40;
  structure(dw::TAG_structure_type, 0x40, 1, "S", 4);
  // The close action at the structure's own depth tells the walk what to finish when the children
  // at that level end.
  EXPECT_EQ(run.dwarf.walk.close_action[1], close::struct_);
  // The index is taken and entered when the structure opens, not when it is written, so its own
  // members can already refer to it.
  EXPECT_EQ(run.dwarf.types.next_type_index, 41u);
  EXPECT_EQ(global_index(0x40), 40u);
  member(0x4a, 2, "a", 1, 0);
  member(0x54, 2, "b", 3, 2);
  EXPECT_EQ(out, "");  // held back until the end of the children
  struct_stack_pop(run.dwarf);
  EXPECT_EQ(out, struct_line(40, 4, 2, "S") + member_line(1, 0, "a") + member_line(3, 2, "b"));
  EXPECT_EQ(run.dwarf.structs.level(), 0);
}

TEST_F(TypesTest, StructureRecordsInTheObjectFile) {
  MemorySink sink;
  // With the listing off, records go to the stream as bytes. The writer mode is synchronised after
  // the option changes and before the stream is opened.
  run.opt.listing = false;
  run.sync_writer_mode();
  run.stream.open(&sink);
  run.dwarf.types.next_type_index = 40;
  structure(dw::TAG_structure_type, 0x40, 1, "S", 4);
  member(0x4a, 2, "a", 1, 0);
  member(0x54, 2, "b", 3, 2);
  struct_stack_pop(run.dwarf);
  // The stream has to be finished before the sink is compared.
  ASSERT_TRUE(run.stream.finish());
  const std::vector<uint8_t> expected = {
      0x09, 0x0D, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 'S',  // TYPE STRUCT
      0x0A, 1, 0, 0, 0, 0, 0, 0, 0, 1, 'a',                      // MEMBER a
      0x0A, 3, 0, 0, 0, 2, 0, 0, 0, 1, 'b',                      // MEMBER b
  };
  EXPECT_EQ(sink.bytes, expected);
}

// struct A { struct B { int x; } b; int y; }
TEST_F(TypesTest, NestedStructureIsWrittenBeforeTheOneThatHoldsIt) {
  // A opens first and takes 12, then B takes 13. That is why member b below has type 13.
  structure(dw::TAG_structure_type, 0x20, 1, "A", 8);
  structure(dw::TAG_structure_type, 0x30, 2, "B", 4);
  member(0x38, 3, "x", 5, 0);
  // The depth returns to B's own level before the pop, as in the walk. A is then the innermost
  // open structure, and members at depth 2 go to it.
  run.dwarf.walk.depth = 2;
  struct_stack_pop(run.dwarf);
  member(0x44, 2, "b", 13, 0);
  member(0x50, 2, "y", 5, 4);
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  // Records follow the order of closing, not of the indices: B with 13 comes before A with 12, so
  // the type of member b is written before A's records name it.
  EXPECT_EQ(out, struct_line(13, 4, 1, "B") + member_line(5, 0, "x") + struct_line(12, 8, 2, "A") +
                     member_line(13, 0, "b") + member_line(5, 4, "y"));
}

TEST_F(TypesTest, UnionAndClassAndChildlessStructures) {
  struct Case {
    uint32_t tag;
    uint8_t code;
    const char* code_name;
  };
  const Case cases[] = {{dw::TAG_structure_type, tc::STRUCT, "STRUCT"},
                        {dw::TAG_union_type, tc::UNION, "UNION"},
                        {dw::TAG_class_type, tc::CLASS, "CLASS"}};
  for (const Case& c : cases) {
    out.clear();
    uint32_t selfix = run.dwarf.types.next_type_index;
    // Adding the index keeps the offsets of the three cases apart: 0x6c, 0x6d and 0x6e.
    die(c.tag, 0, 0x60 + selfix, 1);
    name("U");
    byte_size(12);
    convert_struct_type(run.dwarf);
    // Without children the record comes at once, with count 0, and no close action.
    EXPECT_EQ(out, struct_line(selfix, 12, 0, "U", c.code, c.code_name));
    EXPECT_EQ(run.dwarf.walk.close_action[1], close::none);
    EXPECT_EQ(global_index(0x60 + selfix), selfix);
  }
}

TEST_F(TypesTest, StructureWithoutByteSizeHasSizeZero) {
  structure(dw::TAG_structure_type, 0x20, 1, "Big", 64);
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  out.clear();
  // A declaration: no DW_AT_byte_size of its own, while the kept value is 64.
  die(dw::TAG_structure_type, 0, 0x80, 1);
  name("Opaque");
  // Checks the premise of the test: the old 64 is still readable, so a size of 0 below shows that
  // the converter looks at whether the attribute is present, not just at its value.
  ASSERT_EQ(run.dwarf.attr.byte_size.value(), 64u);
  convert_struct_type(run.dwarf);
  EXPECT_EQ(out, struct_line(13, 0, 0, "Opaque"));
}

// Records written before the definition may already use the declaration's index, so the definition
// has to appear under that same one.
TEST_F(TypesTest, DefinitionTakesTheIndexOfItsDeclaration) {
  // A reference to the declaration at 0x100 gave it index 12.
  ASSERT_EQ(run.dwarf.types.global.ref(run.dwarf, 0x100), 12u);
  die(dw::TAG_structure_type, 0, 0x180, 1);
  name("P");
  byte_size(8);
  run.dwarf.attr.specification = 0x100;
  convert_struct_type(run.dwarf);
  EXPECT_EQ(out, struct_line(12, 8, 0, "P"));
  EXPECT_EQ(global_index(0x180), 12u);
  // The counter still advances, so 13 names no type.
  EXPECT_EQ(run.dwarf.types.next_type_index, 14u);
}

// The expected sign byte follows the byte size of the storage unit; a unit of 8 bytes gives 0.
struct BitCase {
  uint32_t unit_size;
  unsigned sign;
};

TEST_F(TypesTest, BitFieldsBecomeBitTypes) {
  const BitCase cases[] = {{1, 0x83}, {2, 0x85}, {4, 0x87}, {8, 0}};
  uint32_t offset = 0x100;
  for (const BitCase& c : cases) {
    out.clear();
    SCOPED_TRACE(c.unit_size);
    // The structure takes s when it opens and the BIT type takes s + 1 when the member is
    // converted, so the BIT record comes first although its index is higher.
    uint32_t s = run.dwarf.types.next_type_index;
    structure(dw::TAG_structure_type, offset, 1, "F", 16);
    die(dw::TAG_member, 0, offset + 8, 2);
    offset += 0x100;
    name("flags");
    run.dwarf.attr.type = 6;
    run.dwarf.attr.byte_size.set(c.unit_size);
    run.dwarf.attr.bit_size.set(3);
    run.dwarf.attr.bit_offset = 29;
    run.dwarf.attr.data_member_location = 8;
    convert_member(run.dwarf);
    // The BIT record is written at once, while the structure is still open.
    EXPECT_EQ(out, bit_line(s + 1, c.sign, 3, 29));
    run.dwarf.walk.depth = 1;
    struct_stack_pop(run.dwarf);
    // The member's type is the new BIT type, not the declared 6. Its offset 8 is the byte position
    // in the structure, while the 29 in the BIT record is the bit offset.
    EXPECT_EQ(out, bit_line(s + 1, c.sign, 3, 29) + struct_line(s, 16, 1, "F") + member_line(s + 1, 8, "flags"));
  }
}

// Five member DIEs give a count of 2. The __VPTR one is dropped, the __b_ one keeps its type and
// offset but loses its name, both external ones are left out, and v is kept whole. The static bit
// field still uses up index 13 for its BIT record.
TEST_F(TypesTest, MemberNamingRulesAndStaticMembers) {
  structure(dw::TAG_class_type, 0x20, 1, "C", 12);
  member(0x30, 2, "__VPTR", 20, 0);    // leaves no trace
  member(0x38, 2, "__b_Base", 21, 0);  // an unnamed member
  die(dw::TAG_member, 0, 0x40, 2);     // a static data member: no entry
  name("instances");
  run.dwarf.attr.type = 5;
  run.dwarf.attr.external = 1;
  convert_member(run.dwarf);
  die(dw::TAG_member, 0, 0x48, 2);  // a static bit field still gets its BIT record
  name("sbits");
  run.dwarf.attr.type = 5;
  run.dwarf.attr.external = 1;
  run.dwarf.attr.byte_size.set(4);
  run.dwarf.attr.bit_size.set(2);
  run.dwarf.attr.bit_offset = 30;
  convert_member(run.dwarf);
  member(0x50, 2, "v", 5, 8);
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  EXPECT_EQ(out, bit_line(13, 0x87, 2, 30) + struct_line(12, 12, 2, "C", tc::CLASS, "CLASS") +
                     member_line(21, 0, "") + member_line(5, 8, "v"));
}

TEST_F(TypesTest, MemberWithoutTypeIsVoid) {
  structure(dw::TAG_structure_type, 0x20, 1, "V", 4);
  member(0x30, 2, "p", -1, 0);
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  // The missing type becomes index 0, the VOID type, and the member keeps its name and place.
  EXPECT_EQ(out, struct_line(12, 4, 1, "V") + member_line(0, 0, "p"));
}

TEST_F(TypesTest, MembersOfANestedDeclarationStayOutOfTheEnclosingStructure) {
  structure(dw::TAG_structure_type, 0x20, 1, "Outer", 4);
  // The children of a nested DIE that was not converted (two levels down).
  member(0x40, 3, "inner", 5, 0);
  // A member is accepted only exactly one level below the open structure. Outer is at depth 1, so
  // depth 2 fits and the earlier one at depth 3 was ignored.
  member(0x50, 2, "o", 5, 0);
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  EXPECT_EQ(out, struct_line(12, 4, 1, "Outer") + member_line(5, 0, "o"));
  // With no structure open a member goes nowhere.
  out.clear();
  member(0x60, 2, "stray", 5, 0);
  // Popping with nothing open must be harmless and write nothing.
  struct_stack_pop(run.dwarf);
  EXPECT_EQ(out, "");
}

TEST_F(TypesTest, InheritanceEntryIsAnUnnamedMember) {
  structure(dw::TAG_class_type, 0x20, 1, "D", 8);
  die(dw::TAG_inheritance, 0, 0x28, 2);
  // The entry is added directly, with an empty name. The call to die() before it matters because
  // it sets depth 2, one level below the class.
  struct_add_member(run.dwarf, MemberEntry{30, 4, ""});
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  EXPECT_EQ(out, struct_line(12, 8, 1, "D", tc::CLASS, "CLASS") + member_line(30, 4, ""));
}

TEST_F(TypesTest, NestingOverflowEndsTheRunInBothModes) {
  for (bool ex : {false, true}) {
    SCOPED_TRACE(ex);
    // A new run for each mode, because the 256 structures opened in a pass are never closed.
    zv::Run r(&out);
    r.opt.listing = true;
    r.dwarf.opt.ex = ex;
    r.sync_writer_mode();
    StructImage image;
    image.type = tc::STRUCT;
    // Filling the stack up to its limit must succeed; only one structure more may fail.
    for (int i = 0; i < StructStack::kMaxLevels; ++i) {
      if (ex) {
        // The ex variant also takes the two offsets under which the pool can find the structure
        // later.
        struct_stack_push_ex(r.dwarf, image, 0x100 + i, 0x100 + i);
      } else {
        struct_stack_push(r.dwarf, image);
      }
    }
    EXPECT_EQ(r.dwarf.structs.level(), 256);
    // The error is caught by hand so that its kind, text and function can be checked, not just the
    // fact that it was thrown.
    try {
      if (ex) {
        struct_stack_push_ex(r.dwarf, image, 0x999, 0x999);
      } else {
        struct_stack_push(r.dwarf, image);
      }
      // Reached only if the push returned, which means the limit was not enforced.
      ADD_FAILURE() << "the 257th structure was opened";
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind, RunError::Kind::Text);
      EXPECT_EQ(e.text, "Struct nesting overflow (max 256)\n");
      EXPECT_TRUE(zvtest::names_function(e.function, "push_level")) << e.function;
    }
  }
}

// Levels run from 0 to 255, the full capacity. The leaf sits at depth 256, so the walk's per-depth
// data has to reach one entry beyond the number of structures.
TEST_F(TypesTest, DeepNestingWritesEveryLevelInOrder) {
  // Level i at walk depth i, so the deepest structure's member sits at the last depth.
  for (int i = 0; i < StructStack::kMaxLevels; ++i) {
    structure(dw::TAG_structure_type, 0x100 + i, i, "N" + std::to_string(i), 4);
  }
  member(0x900, StructStack::kMaxLevels, "leaf", 5, 0);
  std::string expected;
  // Pops go from the innermost structure outwards, with the depth set to each one's own level
  // first.
  for (int i = StructStack::kMaxLevels - 1; i >= 0; --i) {
    run.dwarf.walk.depth = i;
    struct_stack_pop(run.dwarf);
    // The deepest structure has index 12 + 255 = 267 and count 1 for the leaf. The others have
    // count 0, since a nested structure does not count as a member of the one around it.
    expected += struct_line(12 + i, 4, i == StructStack::kMaxLevels - 1 ? 1 : 0, "N" + std::to_string(i));
    if (i == StructStack::kMaxLevels - 1) expected += member_line(5, 0, "leaf");
  }
  EXPECT_EQ(out, expected);
}

TEST_F(TypesTest, EnumerationShortForm) {
  die(dw::TAG_enumeration_type, 1, 0x20, 1);
  name("color");
  byte_size(4);
  convert_enumeration_type(run.dwarf);
  EXPECT_EQ(run.dwarf.walk.close_action[1], close::enumeration);
  EXPECT_EQ(global_index(0x20), 12u);
  // The enumeration takes one index when it opens; its enumerators take none.
  EXPECT_EQ(run.dwarf.types.next_type_index, 13u);
  const std::pair<uint32_t, const char*> values[] = {{0, "red"}, {1, "green"}, {5, "blue"}};
  for (auto& v : values) {
    die(dw::TAG_enumerator, 0, 0x30, 2);
    enumeration_add(run.dwarf, EnumeratorEntry{v.first, v.second});
  }
  EXPECT_EQ(out, "");
  // Enumerators are collected until this call, because the record of the enumeration goes out
  // before its values.
  enumeration_close(run.dwarf);
  EXPECT_EQ(out, enum_line(12, "color") + value_line(0, "red") + value_line(1, "green") + value_line(5, "blue"));
}

TEST_F(TypesTest, EnumerationExtendedForm) {
  // The option is set before the conversion, and the enumeration is then closed with the matching
  // enumeration_close_ex.
  run.dwarf.opt.ex = true;
  die(dw::TAG_enumeration_type, 1, 0x20, 1);
  name("mode");
  byte_size(1);
  convert_enumeration_type(run.dwarf);
  enumeration_add(run.dwarf, EnumeratorEntry{0, "off"});
  // Values are kept as 32 bits, so an enumerator of -1 is listed as ffffffff.
  enumeration_add(run.dwarf, EnumeratorEntry{0xFFFFFFFF, "on"});
  enumeration_close_ex(run.dwarf);
  EXPECT_EQ(out, enum_ex_line(12, 1, 2, "mode") + value_line(0, "off") + value_line(0xFFFFFFFF, "on"));
}

TEST_F(TypesTest, ChildlessEnumerationIsWrittenAtOnce) {
  // The listing of the short form does not show the count: check the bytes.
  MemorySink sink;
  run.opt.listing = false;
  run.sync_writer_mode();
  run.stream.open(&sink);
  die(dw::TAG_enumeration_type, 0, 0x20, 1);
  name("e");
  byte_size(4);
  convert_enumeration_type(run.dwarf);
  // With no children there is nothing to wait for, so no close action is set and the test never
  // calls a close function.
  EXPECT_EQ(run.dwarf.walk.close_action[1], close::none);
  // The form changes while the stream stays open, so one sink shows a short record followed by an
  // extended one.
  run.dwarf.opt.ex = true;
  die(dw::TAG_enumeration_type, 0, 0x30, 1);
  name("f");
  byte_size(2);
  convert_enumeration_type(run.dwarf);
  ASSERT_TRUE(run.stream.finish());
  const std::vector<uint8_t> expected = {
      0x09, 0x0F, 12, 0, 0, 0, 0, 0, 0, 0, 1, 'e',                     // short form, count 0
      0x11, 13, 0, 0x09, 0x0F, 13, 0, 0, 0, 0, 0, 0, 0, 2, 1, 'f',  // extended form, count 0, size 2
  };
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_EQ(global_index(0x20), 12u);
  EXPECT_EQ(global_index(0x30), 13u);
}

// Enumerators gather in state that outlives a single enumeration. If closing did not empty it, x
// would turn up again under b.
TEST_F(TypesTest, EnumeratorsOfOneEnumerationDoNotCarryOverToTheNext) {
  die(dw::TAG_enumeration_type, 1, 0x20, 1);
  name("a");
  convert_enumeration_type(run.dwarf);
  enumeration_add(run.dwarf, EnumeratorEntry{1, "x"});
  enumeration_close(run.dwarf);
  out.clear();
  die(dw::TAG_enumeration_type, 1, 0x40, 1);
  name("b");
  convert_enumeration_type(run.dwarf);
  enumeration_add(run.dwarf, EnumeratorEntry{2, "y"});
  enumeration_close(run.dwarf);
  EXPECT_EQ(out, enum_line(13, "b") + value_line(2, "y"));
}

// Covers the four places where a name is written: structure, member, enumeration and enumerator.
// Each gets 300 characters and must show 255.
TEST_F(TypesTest, LongNamesAreCutTo255Characters) {
  const std::string long_name(300, 'n');
  const std::string cut(255, 'n');
  structure(dw::TAG_structure_type, 0x20, 1, long_name, 4);
  member(0x30, 2, long_name, 5, 0);
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  die(dw::TAG_enumeration_type, 1, 0x40, 1);
  name(long_name);
  convert_enumeration_type(run.dwarf);
  enumeration_add(run.dwarf, EnumeratorEntry{7, long_name});
  enumeration_close(run.dwarf);
  EXPECT_EQ(out, struct_line(12, 4, 1, cut) + member_line(5, 0, cut) + enum_line(13, cut) + value_line(7, cut));
}

}  // namespace
