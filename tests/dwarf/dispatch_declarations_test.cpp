// Declarations in the tag dispatch: the "(" rule, qualified names in the name
// map, which compilers convert them, the C++ rules with waiting PUBLIC
// records, IAR 5 static members, and static member definitions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "dwarf/dwarf.h"
#include "run/run.h"

#include "test_bytes.h"

using namespace zv;

namespace {

using zvtest::fmt;

std::string public_line(uint32_t addr, const char* cls, uint32_t typeix, uint32_t modix, const std::string& name) {
  return fmt("\nPUBLIC:    mode=0000,addr=%08x,class=%-4s,typeix=%08x,modix=%08x,name=[%s]", addr, cls, typeix, modix,
             name.c_str());
}

class DeclarationTest : public ::testing::Test {
 protected:
  std::string out;
  zv::Run run{&out};

  void SetUp() override {
    run.opt.listing = true;
    run.sync_writer_mode();
    run.dwarf.types.next_type_index = 40;
    run.dwarf.walk.module_index = 2;
    compiler(11, 1202, 2);
  }

  void compiler(int32_t id, int32_t version, int32_t language_class) {
    run.dwarf.compiler.id = id;
    run.dwarf.compiler.version = version;
    run.dwarf.unit.language_class = language_class;
  }

  // A DIE as the walk hands it over. The unit header lies at 0x100, so the
  // two offsets of a DIE differ.
  AttrRecord& die(uint32_t tag, uint8_t children, uint32_t offset, int32_t depth, const std::string& name = "") {
    AttrRecord& a = run.dwarf.attr;
    a.reset();
    a.tag = tag;
    a.has_children = children;
    a.die_offset = 0x100 + offset;
    a.cu_die_offset = offset;
    copy_text(a.name, sizeof a.name, name.c_str());
    run.dwarf.walk.depth = depth;
    run.dwarf.walk.close_action[depth] = close::none;
    return a;
  }
  AttrRecord& declaration(uint32_t tag, uint32_t offset, int32_t depth, const std::string& name) {
    AttrRecord& a = die(tag, 0, offset, depth, name);
    a.declaration = 1;
    return a;
  }

  std::string recorded(uint32_t offset, bool by_section, int32_t* type = nullptr) {
    int32_t t = -7;
    std::string s = run.dwarf.names.find(offset, by_section, &t);
    if (type) *type = t;
    return s;
  }

  // A PUBLIC record that a definition left waiting under the declaration's offset.
  void waiting_public(uint32_t key, uint32_t addr) {
    PublicRecord p;
    p.addr = addr;
    p.cls = sc::EXT;
    p.typeix = 77;
    p.modix = 2;
    p.name = "*****";
    run.dwarf.pending_publics.add(p, key);
  }
};

TEST_F(DeclarationTest, MemberFunctionOfATemplateClassUnderGnuCxx) {
  die(dw::TAG_class_type, 1, 0x20, 1, "Point");
  dispatch_die(run.dwarf);
  ASSERT_EQ(run.dwarf.walk.class_name, "Point");
  run.dwarf.walk.class_name = "Point<int>";  // the rule removes template arguments itself

  AttrRecord& a = declaration(dw::TAG_subprogram, 0x60, 2, "move(int)");
  a.type = 5;
  dispatch_die(run.dwarf);
  EXPECT_STREQ(run.dwarf.attr.name, "move()");
  EXPECT_EQ(run.dwarf.walk.close_action[2], close::skip);
  int32_t type = 0;
  EXPECT_EQ(recorded(0x160, true, &type), "Point::move()");
  EXPECT_EQ(type, 5);
  EXPECT_EQ(recorded(0x60, false), "Point::move()");
  EXPECT_EQ(out, "");  // nothing waits for it

  // A definition met earlier left its PUBLIC record waiting under this declaration.
  waiting_public(0x170, 0x1000);
  declaration(dw::TAG_subprogram, 0x70, 2, "move(int, int)");
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, public_line(0x1000, "EXT", 77, 2, "Point::move"));
}

TEST_F(DeclarationTest, WhichCompilersConvertADeclaration) {
  struct Case {
    const char* what;
    int32_t id, version, language_class;
    bool converted;
    int32_t close_action;
  };
  const Case cases[] = {
      {"GNU C", 11, 1202, 1, true, close::skip},
      {"GNU C++", 11, 1202, 2, true, close::none},
      {"GNU C++ 2", 11, 295, 2, true, close::skip},
      {"Hitachi", 1, 0, 1, true, close::none},
      {"IAR 5", 5, 500, 1, true, close::skip},
      {"IAR 4", 5, 400, 1, false, close::skip},
      {"ARM", 7, 110, 1, false, close::skip},
      {"unknown", 0, 0, 1, false, close::skip},
      {"id 4", 4, 0, 1, false, close::skip},
      {"id 10", 10, 0, 1, false, close::skip},
  };
  uint32_t offset = 0x20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    out.clear();
    compiler(c.id, c.version, c.language_class);
    uint32_t s = run.dwarf.types.next_type_index;
    declaration(dw::TAG_structure_type, offset, 1, "opaque");
    dispatch_die(run.dwarf);
    // Recorded in every case, converted only by some.
    EXPECT_EQ(recorded(0x100 + offset, true), "opaque");
    EXPECT_EQ(out, c.converted ? fmt("\nTYPE:      type=0x0d:STRUCT    ,selfix=%08x,size=00000000,count=00000000"
                                     ",name=[opaque]",
                                     s)
                               : "");
    EXPECT_EQ(run.dwarf.walk.close_action[1], c.close_action);
    offset += 0x10;
  }
}

TEST_F(DeclarationTest, ParenthesisRuleAndPlainNames) {
  compiler(7, 110, 1);
  run.dwarf.walk.class_name = "Widget";
  declaration(dw::TAG_subprogram, 0x30, 1, "draw(int, char*)");
  dispatch_die(run.dwarf);
  EXPECT_STREQ(run.dwarf.attr.name, "draw()");
  EXPECT_EQ(recorded(0x130, true), "Widget::draw()");
  // At unit level, or with no class around, the name stays plain.
  declaration(dw::TAG_variable, 0x40, 0, "g");
  dispatch_die(run.dwarf);
  EXPECT_EQ(recorded(0x140, true), "g");
  run.dwarf.walk.class_name.clear();
  declaration(dw::TAG_variable, 0x50, 2, "h");
  dispatch_die(run.dwarf);
  EXPECT_EQ(recorded(0x150, true), "h");
  EXPECT_EQ(out, "");
}

TEST_F(DeclarationTest, StaticMemberDefinitionTakesTheMembersFlagAndType) {
  die(dw::TAG_class_type, 1, 0x20, 1, "Counter");
  dispatch_die(run.dwarf);
  AttrRecord& m = declaration(dw::TAG_member, 0x30, 2, "instances");
  m.external = 1;
  m.type = 6;
  dispatch_die(run.dwarf);
  EXPECT_EQ(recorded(0x130, true), "Counter::instances");
  run.dwarf.walk.depth = 1;
  struct_stack_pop(run.dwarf);
  // The member is converted, but as a static member it adds no entry.
  EXPECT_EQ(out, "\nTYPE:      type=0x1c:CLASS     ,selfix=00000028,size=00000000,count=00000000,name=[Counter]");

  // The definition at unit level names the declaration by DW_AT_specification.
  AttrRecord& v = die(dw::TAG_variable, 0, 0x80, 1, "Counter::instances");
  v.specification = 0x130;
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.attr.external, 1u);
  EXPECT_EQ(run.dwarf.attr.type, 6);

  // A specification that names no member leaves them as they are.
  AttrRecord& w = die(dw::TAG_variable, 0, 0x90, 1, "other");
  w.specification = 0x999;
  w.type = 9;
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.attr.external, 0u);
  EXPECT_EQ(run.dwarf.attr.type, 9);
}

TEST_F(DeclarationTest, Iar5StaticMemberCompletesItsWaitingPublic) {
  compiler(5, 500, 2);
  die(dw::TAG_structure_type, 1, 0x20, 1, "Cfg");
  dispatch_die(run.dwarf);
  ASSERT_EQ(run.dwarf.walk.class_name, "Cfg");
  waiting_public(0x130, 0x2000);
  AttrRecord& m = declaration(dw::TAG_member, 0x30, 2, "count");
  m.external = 1;
  m.type = 6;
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, public_line(0x2000, "EXT", 6, 2, "Cfg::count"));
  // Nothing waits for this one: nothing is written.
  out.clear();
  AttrRecord& n = declaration(dw::TAG_member, 0x40, 2, "limit");
  n.external = 1;
  dispatch_die(run.dwarf);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run.dwarf.walk.close_action[2], close::skip);
}

TEST_F(DeclarationTest, ArmDeclarationIsRecordedAndNotConverted) {
  compiler(7, 110, 2);
  die(dw::TAG_class_type, 1, 0x20, 1, "Point");
  dispatch_die(run.dwarf);
  AttrRecord& a = declaration(dw::TAG_subprogram, 0x30, 2, "move(int)");
  a.type = 5;
  waiting_public(0x130, 0x3000);  // only the C++ rules complete it
  dispatch_die(run.dwarf);
  int32_t type = 0;
  EXPECT_EQ(recorded(0x130, true, &type), "Point::move()");
  EXPECT_EQ(type, 5);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run.dwarf.walk.close_action[2], close::skip);
  // A declared structure is not converted either: no record when its children end.
  declaration(dw::TAG_structure_type, 0x40, 2, "Hidden").has_children = 1;
  dispatch_die(run.dwarf);
  EXPECT_EQ(run.dwarf.walk.close_action[2], close::skip);
  EXPECT_EQ(run.dwarf.structs.level(), 1);  // only Point is open
}

TEST_F(DeclarationTest, ArtificialDeclarationIsDroppedFirst) {
  compiler(7, 110, 2);
  declaration(dw::TAG_subprogram, 0x30, 2, "Point").artificial = 1;
  dispatch_die(run.dwarf);
  EXPECT_EQ(recorded(0x130, true), "*****");
  EXPECT_EQ(run.dwarf.walk.close_action[2], close::none);
}

}  // namespace
