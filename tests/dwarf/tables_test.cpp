// The bookkeeping tables: forward references tied by TYPEDEF records, and
// the first-entry-wins lookups of the name, member and pending public maps.
#include <gtest/gtest.h>

#include <cstdio>

#include "dwarf_support.h"

namespace {

// Builds the text expected for one TYPEDEF record, both indexes as eight hex digits: 12 and 13
// give selfix=0000000c,typeix=0000000d. A full line is 71 characters, so the buffer has room to
// spare.
std::string typedef_line(uint32_t selfix, uint32_t typeix) {
  char line[96];
  std::snprintf(line, sizeof line, "TYPE:      type=0x15:TYPEDEF   ,selfix=%08x,typeix=%08x,name=[]", selfix, typeix);
  return line;
}

class Tables : public ::testing::Test {
 protected:
  dwtest::TestRun t;
  // Must stay declared after t, since members are initialised in declaration order and this binds
  // to what t holds.
  zv::Run& run = *t;
  // No walk runs here to write the twelve basic types, which take indexes 0 to 11, so the counter
  // is set past them by hand.
  void SetUp() override { run.dwarf.types.next_type_index = 12; }
  // Reads the whole console each time, so the expected lists are cumulative within a test.
  std::vector<std::string> types() const { return dwtest::lines_of(t.console, "TYPE:"); }
};

TEST_F(Tables, TwoReferencesBeforeTheDefinition) {
  uint32_t n = run.dwarf.types.local.ref(run.dwarf, 0x40);
  EXPECT_EQ(run.dwarf.types.local.ref(run.dwarf, 0x40), n);
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(run.dwarf.types.next_type_index, 13u);
  uint32_t m = run.dwarf.types.take();
  // The local map already holds 12 for 0x40, so that index is tied to 13 by a record. The global
  // map has nothing for 0x140 and takes 13 without one.
  run.dwarf.types.enter(run.dwarf, 0x40, 0x140, m);
  EXPECT_EQ(types(), std::vector<std::string>{typedef_line(n, m)});
  // Later references find the first index of each map.
  EXPECT_EQ(run.dwarf.types.local.ref(run.dwarf, 0x40), n);
  EXPECT_EQ(run.dwarf.types.global.ref(run.dwarf, 0x140), m);
  EXPECT_EQ(run.dwarf.types.next_type_index, 14u);
}

TEST_F(Tables, ReferencesThroughBothMaps) {
  uint32_t i = run.dwarf.types.local.ref(run.dwarf, 0x40);
  uint32_t j = run.dwarf.types.global.ref(run.dwarf, 0x140);
  // The maps share the counter but not their entries: i is 12, j is 13 and m becomes 14, which
  // leaves two indexes to tie, the local one first.
  EXPECT_NE(i, j);
  uint32_t m = run.dwarf.types.take();
  run.dwarf.types.enter(run.dwarf, 0x40, 0x140, m);
  EXPECT_EQ(types(), (std::vector<std::string>{typedef_line(i, m), typedef_line(j, m)}));
}

TEST_F(Tables, DieConvertedTwice) {
  uint32_t p = run.dwarf.types.take();
  run.dwarf.types.enter(run.dwarf, 0x40, 0x140, p);
  EXPECT_TRUE(types().empty());
  uint32_t q = run.dwarf.types.take();
  run.dwarf.types.enter(run.dwarf, 0x40, 0x140, q);
  // The second enter finds p in both maps and writes one record for each, hence the same line
  // twice.
  EXPECT_EQ(types(), (std::vector<std::string>{typedef_line(p, q), typedef_line(p, q)}));
}

TEST_F(Tables, ClearedLocalMapHandsOutANewIndex) {
  uint32_t i = run.dwarf.types.local.ref(run.dwarf, 0x40);
  run.dwarf.types.local.clear();
  uint32_t k = run.dwarf.types.local.ref(run.dwarf, 0x40);
  // Clearing drops the entries but does not rewind the counter, so 0x40 gets 13 and not 12 again.
  EXPECT_EQ(k, i + 1);
}

TEST_F(Tables, NameMap) {
  run.dwarf.names.add(0x20, 0x20, "first", 5);
  run.dwarf.names.add(0x20, 0x120, "second", -1);
  run.dwarf.names.add(0x30, 0x120, "third", 9);
  int32_t type = -1;
  // By unit-relative offset the first entry recorded with it wins, even from an earlier unit.
  EXPECT_STREQ(run.dwarf.names.find(0x20, false, &type), "first");
  EXPECT_EQ(type, 5);
  // A value that differs from both 5 and -1 shows whether the next lookups write to it.
  type = 3;
  EXPECT_STREQ(run.dwarf.names.find(0x120, true, &type), "second");
  EXPECT_EQ(type, 3) << "an entry recorded with -1 leaves the type";
  EXPECT_STREQ(run.dwarf.names.find(0x99, true, &type), "*****");
  EXPECT_EQ(type, 3);
  EXPECT_STREQ(run.dwarf.names.find(0x120, false, &type), "*****") << "the offset kinds are not mixed";
}

TEST_F(Tables, NameMapByUnitWindowAsWithout) {
  // The same adds and lookups with the window of the walked unit and without.
  for (bool window : {false, true}) {
    SCOPED_TRACE(window);
    zv::NameMap names;
    // The entry at unit offset 0x200 lies outside this bound and must still be found.
    if (window) names.set_unit_bound(0x100);
    names.begin_unit(0x1000);
    names.add(0x20, 0x1020, "a1", 1);
    names.add(0x20, 0x1020, "a1 again", 2);
    names.add(0x200, 0x1200, "a past the window", 3);
    names.begin_unit(0x2000);
    names.add(0x20, 0x2020, "b1", 4);
    // Its second offset lies below the unit's start at 0x2000, so 0x1030 must be found as given,
    // while 0x2030, the start plus 0x30, must miss.
    names.add(0x30, 0x1030, "an earlier unit's offset", 5);
    int32_t type = -1;
    EXPECT_STREQ(names.find(0x2020, true, &type), "b1");
    EXPECT_EQ(type, 4);
    EXPECT_STREQ(names.find(0x1020, true, &type), "a1");  // from the unit before
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(names.find(0x1200, true, &type), "a past the window");
    EXPECT_STREQ(names.find(0x1030, true, &type), "an earlier unit's offset");
    EXPECT_STREQ(names.find(0x2030, true, &type), "*****");
    EXPECT_STREQ(names.find(0x20, false, &type), "a1");
  }
}

TEST_F(Tables, MemberMapFirstEntryWins) {
  run.dwarf.members.add(0x50, 1, 7);
  run.dwarf.members.add(0x50, 0, 9);
  // Starting values that no entry holds, to show that a miss writes neither output.
  uint32_t external = 5;
  int32_t type = -1;
  EXPECT_EQ(run.dwarf.members.find(0x60, &external, &type), -1);
  EXPECT_EQ(external, 5u);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(run.dwarf.members.find(0x50, &external, &type), 0);
  EXPECT_EQ(external, 1u);
  EXPECT_EQ(type, 7);
}

TEST_F(Tables, PendingPublicIsCompletedInPlace) {
  zv::PublicRecord first;
  first.addr = 0x1000;
  first.name = "*****";
  zv::PublicRecord second;
  second.addr = 0x2000;
  run.dwarf.pending_publics.add(first, 0x60);
  run.dwarf.pending_publics.add(second, 0x60);
  EXPECT_EQ(run.dwarf.pending_publics.find(0x61), nullptr);
  zv::PendingPublic* p = run.dwarf.pending_publics.find(0x60);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->record.addr, 0x1000u);
  EXPECT_EQ(p->record.name, "*****");
  p->name = "Point::move";
  p->record.name = p->name;
  // A fresh lookup sees the new name, so find points at the stored entry and not at a copy.
  EXPECT_EQ(run.dwarf.pending_publics.find(0x60)->record.name, "Point::move");
}

}  // namespace
