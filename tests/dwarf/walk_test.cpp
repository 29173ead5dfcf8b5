// The DIE walk over hand-written DWARF: unit offsets and alignment, unit
// headers, abbreviation tables, nesting and close actions, "-lineonly",
// "-g" and "-v". DIE offsets are those llvm-dwarfdump shows.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "dwarf/attribute_steps.h"
#include "dwarf_support.h"
#include "test_support.h"

namespace {

using dwtest::walk_fixture;
using dwtest::WalkResult;
using Run = zv::Run;

// Each text printed from a head up to the end of its line; listing lines
// open with a newline, so other messages follow them on their line.
std::vector<std::string> printed(const std::string& console, const std::string& head) {
  std::vector<std::string> out;
  for (size_t at = console.find(head); at != std::string::npos; at = console.find(head, at + 1)) {
    out.push_back(console.substr(at, console.find('\n', at) - at));
  }
  return out;
}

std::vector<std::string> names_seen(const WalkResult& w) {
  std::vector<std::string> names;
  for (const dwtest::SeenDie& d : w.dies) names.push_back(d.attr.name);
  return names;
}

TEST(Walk, UnitOffsetsAndAlignment) {
  WalkResult w = walk_fixture("dwarf/units.o");
  ASSERT_EQ(w.error, 0) << w.console;
  struct Expect {
    const char* name;
    uint32_t die_offset, cu_die_offset;
    int32_t depth;
  } expect[] = {{"first.c", 0x0b, 0x0b, 0}, {"one", 0x1a, 0x1a, 1},   {"two", 0x1f, 0x1f, 1},
                {"inner", 0x24, 0x24, 2},   {"three", 0x2c, 0x2c, 1}, {"01234567", 0x33, 0x33, 1},
                // The first unit ends at 0x3E; ".debug_info" is aligned to 4.
                {"second.c", 0x4b, 0x0b, 0}, {"four", 0x5b, 0x1b, 1}};
  ASSERT_EQ(w.dies.size(), std::size(expect));
  for (size_t i = 0; i < w.dies.size(); ++i) {
    EXPECT_STREQ(w.dies[i].attr.name, expect[i].name);
    EXPECT_EQ(w.dies[i].attr.die_offset, expect[i].die_offset) << expect[i].name;
    EXPECT_EQ(w.dies[i].attr.cu_die_offset, expect[i].cu_die_offset) << expect[i].name;
    EXPECT_EQ(w.dies[i].depth, expect[i].depth) << expect[i].name;
  }
}

TEST(Walk, BasicTypesComeFirst) {
  WalkResult w = walk_fixture("dwarf/units.o");
  ASSERT_EQ(w.error, 0);
  const char* names[] = {"VOID",       "8SIGNED",    "8UNSIGNED", "16SIGNED", "16UNSIGNED", "32SIGNED",
                         "32UNSIGNED", "64SIGNED",   "64UNSIGNED", "32FLOAT", "64FLOAT",    "EXTFLOAT"};
  std::vector<std::string> types = dwtest::lines_of(w.console, "TYPE:");
  ASSERT_EQ(types.size(), 12u);
  for (int k = 1; k <= 12; ++k) {
    char line[80];
    std::snprintf(line, sizeof line, "TYPE:      type=0x%02x:%-10s,selfix=%08x", k, names[k - 1], k - 1);
    EXPECT_EQ(types[k - 1], line);
  }
}

TEST(Walk, MissingSectionsWriteNothing) {
  for (bool drop_info : {true, false}) {
    dwtest::TestRun t;
    dwtest::load_elf(*t, zvtest::read_file(zvtest::fixture("dwarf/units.o")));
    (drop_info ? t->elf.sections.info : t->elf.sections.abbrev) = zv::SectionDirectory::Entry{};
    EXPECT_FALSE(zvtest::error_of([&] { zv::die_walk(t->dwarf); }));
    EXPECT_EQ(t.console, "");
    EXPECT_EQ(t->dwarf.types.next_type_index, 0u);
  }
}

TEST(Walk, VersionFourIsReadInModernModeOnly) {
  // The unit at offset 0, read up to its 2-byte version after the 4-byte length.
  WalkResult classic = walk_fixture("dwarf/version4.o");
  EXPECT_TRUE(zvtest::raised(classic.raised, {zv::err::dwarf_version, "check_unit_versions", "unit version", ".debug_info", 6}));
  EXPECT_TRUE(classic.dies.empty());
  WalkResult modern = walk_fixture("dwarf/version4.o", [](zv::Run& r) { r.opt.dwarf5 = true; });
  ASSERT_EQ(modern.error, 0) << modern.console;
  EXPECT_EQ(names_seen(modern), std::vector<std::string>{"v4.c"});
}

// The abbreviations of a DWARF 5 unit cannot be read as DWARF 2 or 3: the
// unit's version, looked at first, is what the run reports without
// "-dwarf5". Modern mode reads the unit: its DIEs begin after the 12-byte
// header, and DW_FORM_implicit_const gives every DIE of an abbreviation the
// abbreviation's value. Offsets and values as llvm-dwarfdump reads them.
TEST(Walk, VersionFiveIsReadInModernModeOnly) {
  WalkResult classic = walk_fixture("dwarf/version5.o");
  EXPECT_TRUE(zvtest::raised(classic.raised, {zv::err::dwarf_version, "check_unit_versions", "unit version", ".debug_info", 6}));
  EXPECT_EQ(classic.console.find("over32"), std::string::npos) << classic.console;
  EXPECT_EQ(dwtest::lines_of(classic.console, "TYPE:").size(), 12u) << "the basic types come first, as before";
  EXPECT_TRUE(classic.dies.empty());

  WalkResult modern = walk_fixture("dwarf/version5.o", [](zv::Run& r) { r.opt.dwarf5 = true; });
  ASSERT_EQ(modern.error, 0) << modern.console;
  const struct {
    const char* name;
    uint32_t die_offset;
    std::optional<uint32_t> decl_file, decl_line;
  } expect[] = {{"v5.c", 0x0c, {}, {}}, {"counter", 0x3e, 1, 3}, {"int", 0x53, {}, {}}, {"twice", 0x5a, 1, 5},
                {"x", 0x71, 1, 5}};
  ASSERT_EQ(modern.dies.size(), std::size(expect));
  for (size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(expect[i].name);
    EXPECT_STREQ(modern.dies[i].attr.name, expect[i].name);
    EXPECT_EQ(modern.dies[i].attr.die_offset, expect[i].die_offset);
    EXPECT_EQ(modern.dies[i].attr.cu_die_offset, expect[i].die_offset);
    EXPECT_EQ(modern.dies[i].attr.decl_file, expect[i].decl_file);
    EXPECT_EQ(modern.dies[i].attr.decl_line, expect[i].decl_line);
  }
}

TEST(Walk, ProgressLinesOfFourEqualUnits) {
  WalkResult w = walk_fixture("dwarf/four_units.o", [](zv::Run& r) { r.opt.v = true; });
  ASSERT_EQ(w.error, 0);
  std::vector<std::string> progress = printed(w.console, "=== section");
  EXPECT_EQ(progress, (std::vector<std::string>{"=== section 1 === ", "=== section 2 === ",
                                                "=== section 2 25% done === ", "=== section 2 50% done === ",
                                                "=== section 2 75% done === ", "=== section 2 100% done === "}));
}

TEST(Walk, LineOnlyDispatchesOnlyCompileUnits) {
  WalkResult w = walk_fixture("dwarf/modules.o", [](zv::Run& r) { r.opt.lineonly = true; });
  ASSERT_EQ(w.error, 0);
  EXPECT_EQ(names_seen(w), (std::vector<std::string>{"src/main.c", "lib/util.c", "C:\\src\\app.test.c"}));
  EXPECT_EQ(dwtest::lines_of(w.console, "HEADER:").size(), 3u);
}

TEST(Walk, UnitNotSelectedIsPassedOver) {
  WalkResult w = walk_fixture("dwarf/modules.o", [](zv::Run& r) { r.opt.modules = {{"UTIL", false}, {"absent", false}}; });
  ASSERT_EQ(w.error, 0);
  EXPECT_EQ(names_seen(w),
            (std::vector<std::string>{"src/main.c", "lib/util.c", "in_util", "C:\\src\\app.test.c"}));
  // Only the selected unit writes its HEADER and MODULE records.
  EXPECT_EQ(dwtest::lines_of(w.console, "HEADER:").size(), 1u);
  EXPECT_EQ(dwtest::lines_of(w.console, "MODULE:"),
            std::vector<std::string>{"MODULE:    modix=00000001,name=[util]"});
}

TEST(Walk, AbbreviationTables) {
  std::vector<uint32_t> table_count;
  WalkResult w = walk_fixture("dwarf/abbrev_tables.o", {}, [&](zv::DwarfReader& r) { table_count.push_back(r.abbrev.table_count()); });
  ASSERT_EQ(w.error, 0) << w.console;
  // Table 0 gives code 2 twice: the first (a name) is used.
  EXPECT_STREQ(w.at(0x10)->attr.name, "text");
  // Table 1 begins at the second code 1, with no 0 code before it.
  ASSERT_NE(w.at(0x27)->attr.byte_size.own(), nullptr);
  EXPECT_EQ(*w.at(0x27)->attr.byte_size.own(), 0x0201u);
  EXPECT_EQ(w.at(0x3b)->attr.const_value.value(), 0x33u);
  // Four tables (0 to 3): the code 1 inside table 2 begins none.
  EXPECT_EQ(table_count.back(), 3u);
  // After the 0 code at level 0 the walk goes on: the last compile unit of
  // unit C, then unit D, whose empty table holds no abbreviation.
  EXPECT_STREQ(w.dies.back().attr.name, "c2.c");
  EXPECT_EQ(w.dies.back().depth, 0);
}

TEST(Walk, AbbreviationOffsetThatBeginsNoTable) {
  dwtest::TestRun t;
  dwtest::load_elf(*t, zvtest::read_file(zvtest::fixture("dwarf/units.o")));
  // With a section address of 1 the units' offset 0 selects offset 0xFFFFFFFF, where no table begins.
  t->elf.sections.abbrev.addr = 1;
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::die_walk(t->dwarf); }),
                             {zv::err::undefined_symbol, "AbbrevStore::select"}));
  EXPECT_NE(t.console.find("\ncompile unit number error.\n"), std::string::npos);
}

// Codes far above the number of abbreviations of their table are kept by
// key rather than in the table's dense index: lookups must not care.
TEST(Walk, AbbreviationCodesSmallAndLarge) {
  dwtest::TestRun t;
  zv::AbbrevStore& store = t->dwarf.abbrev;
  store.init();
  const zv::AttrSpec none[1] = {};
  struct Add {
    uint32_t code, tag;
  };
  // Each tag its own shape; the store keeps views of the bytes.
  std::deque<std::string> shapes;
  auto shape = [&](uint32_t tag) -> std::string_view { return shapes.emplace_back(std::to_string(tag)); };
  // Table 0: code 5000 twice (the first is kept), codes at and past the
  // room that the few abbreviations before them give.
  for (Add a : {Add{1, 0x11}, Add{2, 0x24}, Add{5000, 0x13}, Add{70000, 0x16}, Add{5000, 0x34}, Add{3, 0x0f},
                Add{68, 0x15}, Add{200, 0x26}, Add{71, 0x01}, Add{200, 0x35}})
    store.add(t->dwarf, a.code, shape(a.tag), a.tag, 0, none, 0);
  store.table_start(t->dwarf, 40);
  for (Add a : {Add{4000, 0x2e}, Add{1, 0x05}, Add{2, 0x0d}})
    store.add(t->dwarf, a.code, shape(a.tag), a.tag, 0, none, 0);

  struct Want {
    uint32_t table_offset, code, tag;  // tag 0: no such code
  };
  for (Want want : {Want{0, 1, 0x11}, Want{0, 2, 0x24}, Want{0, 5000, 0x13}, Want{0, 70000, 0x16}, Want{0, 3, 0x0f},
                    Want{0, 68, 0x15}, Want{0, 200, 0x26}, Want{0, 71, 0x01}, Want{0, 4, 0}, Want{0, 4000, 0},
                    Want{40, 4000, 0x2e}, Want{40, 1, 0x05}, Want{40, 2, 0x0d}, Want{40, 3, 0}, Want{40, 5000, 0},
                    Want{40, 70000, 0}}) {
    store.select(t->dwarf, want.table_offset);
    uint32_t tag = 0;
    std::optional<zv::RunError> error = zvtest::error_of([&] { tag = store.find(t->dwarf, want.code).tag; });
    if (want.tag == 0) {
      EXPECT_TRUE(zvtest::raised(error, {zv::err::undefined_symbol, "AbbrevStore::find_other"}))
          << want.table_offset << " " << want.code;
    } else {
      EXPECT_FALSE(error) << want.table_offset << " " << want.code << ": " << zvtest::describe(error);
      EXPECT_EQ(tag, want.tag) << want.table_offset << " " << want.code;
    }
  }
  EXPECT_NE(t.console.find("\nTAG decode error.\n"), std::string::npos);
}

// Tables share most abbreviations byte for byte; each shape is stored once,
// and the codes of every table that uses it find the same steps.
TEST(Walk, AbbreviationsOfOneShapeAreStoredOnce) {
  dwtest::TestRun t;
  zv::AbbrevStore& store = t->dwarf.abbrev;
  store.init();
  // DW_TAG_formal_parameter, no children, DW_AT_type DW_FORM_ref4, DW_AT_name DW_FORM_string.
  const std::string parameter("\x05\x00\x49\x13\x03\x08\x00\x00", 8);
  // The same pairs for DW_TAG_variable.
  const std::string variable("\x34\x00\x49\x13\x03\x08\x00\x00", 8);
  const zv::AttrSpec pairs[2] = {{zv::dw::AT_type, zv::dw::FORM_ref4}, {zv::dw::AT_name, zv::dw::FORM_string}};
  store.add(t->dwarf, 1, parameter, zv::dw::TAG_formal_parameter, 0, pairs, 2);
  store.table_start(t->dwarf, 20);
  store.add(t->dwarf, 3, variable, zv::dw::TAG_variable, 0, pairs, 2);
  store.add(t->dwarf, 9, parameter, zv::dw::TAG_formal_parameter, 0, pairs, 2);

  store.select(t->dwarf, 0);
  const zv::Abbreviation* first = &store.find(t->dwarf, 1);
  store.select(t->dwarf, 20);
  const zv::Abbreviation* again = &store.find(t->dwarf, 9);
  const zv::Abbreviation* other = &store.find(t->dwarf, 3);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(other->tag, zv::dw::TAG_variable);
  for (const zv::Abbreviation* ab : {first, other}) {
    ASSERT_EQ(ab->count, 2u);
    const zv::AttrSpec& type = store.spec(ab->first);
    EXPECT_EQ(type.read, zv::rd::fixed);
    EXPECT_EQ(type.width, 4u);
    EXPECT_EQ(type.store, zv::st::type);
    EXPECT_TRUE(type.reference);
    EXPECT_EQ(store.spec(ab->first + 1).read, zv::rd::string);
    EXPECT_EQ(store.spec(ab->first + 1).store, zv::st::name);
  }
  EXPECT_NE(first->first, other->first);
}

TEST(Walk, ThirtyTwoPairsAreAcceptedThirtyThreeAreNot) {
  WalkResult ok = walk_fixture("dwarf/pairs32.o");
  ASSERT_EQ(ok.error, 0) << ok.console;
  EXPECT_EQ(ok.dies[1].attr.byte_size.value(), 32u);
  EXPECT_STREQ(ok.dies[2].attr.name, "after");

  WalkResult bad = walk_fixture("dwarf/pairs33.o");
  EXPECT_TRUE(zvtest::raised(bad.raised, {zv::err::format, "read_abbreviations", "more than 32 pairs", ".debug_abbrev"}));
  EXPECT_NE(bad.console.find("\nover32 AT error.\n"), std::string::npos);
  EXPECT_TRUE(bad.dies.empty());
}

TEST(Walk, RelocatableGnuUnitsTakeTablesInOrder) {
  WalkResult w = walk_fixture("dwarf/rel_units.o");
  ASSERT_EQ(w.error, 0) << w.console;
  ASSERT_EQ(w.dies.size(), 6u);
  EXPECT_STREQ(w.dies[1].attr.name, "text");
  EXPECT_EQ(w.dies[3].attr.byte_size.value(), 0x42u);
  EXPECT_EQ(w.dies[5].attr.byte_size.value(), 0x4243u);
}

// Close actions: the hook stands in for the dispatch and registers them.
TEST(Walk, CloseActionsRunWhenTheirChildrenEnd) {
  std::vector<std::string> class_names;
  WalkResult w = walk_fixture("dwarf/nesting.o", {}, [&](zv::DwarfReader& r) {
    std::string name = r.attr.name;
    class_names.push_back(r.walk.class_name);
    zv::WalkState& s = r.walk;
    if (name == "a") {
      s.close_action[s.depth] = zv::close::array;
      s.pending_element_type = 0x77;
      s.class_name = "K";
    } else if (name == "b") {
      // A DIE without children leaves its action behind ...
      s.close_action[s.depth] = zv::close::array;
    } else if (name == "e") {
      s.close_action[s.depth] = zv::close::block;
      s.scope_end[s.depth] = 0x1000;
      ++s.function_depth;
    }
  });
  ASSERT_EQ(w.error, 0) << w.console;
  // ... which c, its sibling, does not inherit: the only TYPEDEF after the
  // basic types is a's, 0x77, when a's children end; then e's ENDLOCAL.
  std::vector<std::string> types = dwtest::lines_of(w.console, "TYPE:");
  ASSERT_EQ(types.size(), 13u);
  EXPECT_EQ(types[12], "TYPE:      type=0x15:TYPEDEF   ,selfix=0000000c,typeix=00000077,name=[]");
  EXPECT_NE(w.console.find("ENDLOCAL"), std::string::npos);
  EXPECT_GT(w.console.find("ENDLOCAL"), w.console.find("typeix=00000077"));
  // The class name lasts while a's children are read.
  EXPECT_EQ(class_names, (std::vector<std::string>{"", "", "K", "K", "K", "", "", "", ""}));
}

TEST(Walk, CodeZeroAtLevelZeroRunsTheActionOfLevelZero) {
  WalkResult w = walk_fixture("dwarf/abbrev_tables.o", {}, [](zv::DwarfReader& r) {
    if (std::strcmp(r.attr.name, "c.c") == 0) {
      r.walk.close_action[0] = zv::close::array;  // run at the end of c.c's children
      r.walk.pending_element_type = 0x21;
    }
    if (std::strcmp(r.attr.name, "c2.c") == 0) {
      r.walk.close_action[0] = zv::close::array;  // run by the 0 code that follows at level 0
      r.walk.pending_element_type = 0x22;
    }
  });
  ASSERT_EQ(w.error, 0);
  std::vector<std::string> types = dwtest::lines_of(w.console, "TYPE:");
  ASSERT_EQ(types.size(), 14u);
  EXPECT_NE(types[12].find("typeix=00000021"), std::string::npos);
  EXPECT_NE(types[13].find("typeix=00000022"), std::string::npos);
}

TEST(Walk, OpenFunctionScopeAtTheEndIsAnError) {
  WalkResult w = walk_fixture("dwarf/nesting.o", {}, [](zv::DwarfReader& r) {
    if (std::strcmp(r.attr.name, "e") == 0) ++r.walk.function_depth;
  });
  EXPECT_TRUE(zvtest::raised(w.raised, {zv::err::undefined_symbol, "die_walk"}));
  EXPECT_NE(w.console.find("*** function level error ***\n\n"), std::string::npos);
}

TEST(Walk, NestingDeeperThanTheLevelsEndsTheRun) {
  WalkResult w = walk_fixture("dwarf/deep.o");
  EXPECT_TRUE(zvtest::raised(w.raised, {zv::err::format, "walk_unit_dies", "nesting depth", ".debug_info"}));
  // Levels 0 to 255 are read; the DIE that would open level 256 ends the run.
  ASSERT_FALSE(w.dies.empty());
  EXPECT_EQ(w.dies.back().depth, 255);
}

TEST(Walk, ProducerVersionIsWorkedOutForEveryUnit) {
  WalkResult w = walk_fixture("dwarf/producers.o");
  ASSERT_EQ(w.error, 0);
  EXPECT_EQ(dwtest::lines_of(w.console, "HEADER:"),
            (std::vector<std::string>{"HEADER:    ver=1790, compiler=11, compiler_ver=295, cpu=0",
                                      "HEADER:    ver=1790, compiler=11, compiler_ver=303, cpu=0"}));
}

// Hand-made sections: ".debug_abbrev" then ".debug_info", as the whole input.
std::optional<zv::RunError> walk_bytes(dwtest::TestRun& t, const dwtest::Bytes& abbrev, const dwtest::Bytes& info,
                                       uint32_t info_size_claimed = 0) {
  std::vector<uint8_t> file = abbrev.bytes();
  file.insert(file.end(), info.bytes().begin(), info.bytes().end());
  t->in.open_bytes(file);
  t->in.set_byte_order(true);
  zv::SectionDirectory& d = t->elf.sections;
  d.abbrev = {};
  d.abbrev.offset = 0;
  d.abbrev.size = static_cast<uint32_t>(abbrev.size());
  d.abbrev.addr = 0;
  d.info = {};
  d.info.offset = static_cast<uint32_t>(abbrev.size());
  d.info.size = info_size_claimed ? info_size_claimed : static_cast<uint32_t>(info.size());
  d.info.align = 1;
  return zvtest::error_of([&] { zv::die_walk(t->dwarf); });
}

// A compile unit (code 1: DW_AT_name string, no children).
dwtest::Bytes one_abbreviation() { return dwtest::Bytes().uleb(1).uleb(0x11).u8(0).uleb(3).uleb(8).u8(0).u8(0).u8(0); }

dwtest::Bytes unit(uint32_t length, uint32_t version, uint32_t address_size) {
  return dwtest::Bytes().u32(length).u16(version).u32(0).u8(address_size);
}

// Pairs passed over join the step before them; every value lands as it
// would pair by pair, DW_AT_decl_file and DW_AT_decl_line next to each other
// or not, and every DIE after them begins where it should.
TEST(Walk, PassedOverPairsAndDeclarationCoordinates) {
  dwtest::Bytes abbrev;
  abbrev.uleb(1).uleb(0x11).u8(1).uleb(0x03).uleb(0x08).u8(0).u8(0);
  // sibling ref4 first, name, decl_file data1, decl_line data2, decl_column
  // data1, external flag, decl_column data2, byte_size data1
  abbrev.uleb(2).uleb(0x34).u8(0);
  for (auto [at, form] : {std::pair{0x01, 0x13}, {0x03, 0x08}, {0x3a, 0x0b}, {0x3b, 0x05}, {0x39, 0x0b},
                          {0x3f, 0x0c}, {0x39, 0x05}, {0x0b, 0x0b}})
    abbrev.uleb(at).uleb(form);
  abbrev.u8(0).u8(0);
  // decl_file, decl_column, decl_line: not next to each other
  abbrev.uleb(3).uleb(0x24).u8(0).uleb(0x3a).uleb(0x0b).uleb(0x39).uleb(0x0b).uleb(0x3b).uleb(0x0b).u8(0).u8(0);
  abbrev.u8(0);

  dwtest::Bytes body;
  body.uleb(1).str("u.c");
  body.uleb(2).u32(0x1F).str("x").u8(3).u16(0x1234).u8(9).u8(1).u16(0x5555).u8(4);
  body.uleb(3).u8(5).u8(7).u8(6);
  body.u8(0);
  dwtest::Bytes info = unit(static_cast<uint32_t>(body.size() + 7), 2, 4);
  info.append(body.bytes());

  dwtest::TestRun t;
  std::vector<zv::AttrRecord> seen;
  t->dwarf.walk.after_dispatch = [&](zv::DwarfReader& r) { seen.push_back(r.attr); };
  ASSERT_FALSE(walk_bytes(t, abbrev, info));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].die_offset, 16u);
  EXPECT_STREQ(seen[1].name, "x");
  EXPECT_EQ(seen[1].decl_file, 3u);
  EXPECT_EQ(seen[1].decl_line, 0x1234u);
  EXPECT_EQ(seen[1].external, 1u);
  ASSERT_NE(seen[1].byte_size.own(), nullptr);
  EXPECT_EQ(*seen[1].byte_size.own(), 4u);
  EXPECT_EQ(seen[2].die_offset, 31u);
  EXPECT_EQ(seen[2].decl_file, 5u);
  EXPECT_EQ(seen[2].decl_line, 6u);
}

// Offsets are those of the next byte in ".debug_info" when the check
// fires: a unit header is a 4-byte length, a 2-byte version, a 4-byte
// abbreviation offset and a 1-byte address size.
TEST(WalkErrors, UnitHeadersAndBodies) {
  using zv::err::format;
  struct Case {
    const char* what;
    dwtest::Bytes info;
    zvtest::Raise want;
  } cases[] = {
      {"a good unit", unit(7 + 3, 2, 4).uleb(1).str("a"), {}},
      {"2-byte addresses", unit(7 + 3, 3, 2).uleb(1).str("a"), {}},
      {"64-bit format", unit(0xFFFFFFFF, 2, 4).u32(0).u32(0),
       {zv::err::dwarf_version, "check_unit_versions", "64-bit unit", ".debug_info", 4}},
      {"length below 7", unit(5, 2, 4).uleb(1).str("a"), {format, "walk_units", "unit length", ".debug_info", 4}},
      {"length past the section", unit(7 + 30, 2, 4).uleb(1).str("a"),
       {format, "walk_units", "unit length", ".debug_info", 4}},
      {"8-byte addresses", unit(7 + 3, 2, 8).uleb(1).str("a"), {format, "walk_units", "address size", ".debug_info", 11}},
      {"header cut short", dwtest::Bytes().u32(7).u16(2),
       {format, "walk_units", "unit header cut short", ".debug_info", 0}},
      // Code and name take 4 bytes of a body of 2.
      {"DIE past its unit", unit(7 + 2, 2, 4).uleb(1).str("ab"),
       {format, "walk_unit_dies", "DIE past its unit", ".debug_info", 15}},
      {"unknown code", unit(7 + 1, 2, 4).uleb(5),
       {zv::err::undefined_symbol, "AbbrevStore::find_other", "", ".debug_info", 12}},
  };
  for (Case& c : cases) {
    dwtest::TestRun t;
    EXPECT_TRUE(zvtest::raised(walk_bytes(t, one_abbreviation(), c.info), c.want)) << c.what;
    if (c.want.code == zv::err::undefined_symbol) {
      EXPECT_NE(t.console.find("\nTAG decode error.\n"), std::string::npos);
    }
  }
}

// Every unit header is looked at before the abbreviations are read; a
// unit length the walk would refuse ends that look quietly, and the walk
// then reports the unit as it always has.
TEST(WalkErrors, UnitVersionsAreLookedAtFirst) {
  const dwtest::Bytes good = unit(7 + 3, 2, 4).uleb(1).str("a");
  auto after_good = [&](const dwtest::Bytes& more) { return dwtest::Bytes(good).append(more.bytes()); };
  // Abbreviations that no reading gets through: code 1 cut by the section end.
  const dwtest::Bytes broken = dwtest::Bytes().uleb(1).uleb(0x11).u8(0).uleb(3).uleb(8);
  struct Case {
    const char* what;
    dwtest::Bytes info;
    int classic, modern;  // the error without and with "-dwarf5"
  } cases[] = {
      {"version 4 after a good unit", after_good(unit(7 + 3, 4, 4).uleb(1).str("b")), zv::err::dwarf_version, 0},
      {"version 5 after a good unit", after_good(dwtest::Bytes().u32(8 + 3).u16(5).u8(1).u8(4).u32(0).uleb(1).str("b")),
       zv::err::dwarf_version, 0},
      {"version 1", unit(7 + 3, 1, 4).uleb(1).str("a"), zv::err::dwarf_version, zv::err::dwarf_version},
      {"version 6", unit(7 + 3, 6, 4).uleb(1).str("a"), zv::err::dwarf_version, zv::err::dwarf_version},
      {"64-bit format after a good unit", after_good(unit(0xFFFFFFFF, 5, 4).u32(0).u32(0)), zv::err::dwarf_version,
       zv::err::dwarf_version},
      {"length below 7 before a version 5 unit", unit(5, 2, 4).u16(0).u32(7 + 3).u16(5).u32(0).u8(4).uleb(1).str("a"),
       zv::err::format, zv::err::format},
      {"length past the section", after_good(unit(7 + 30, 5, 4).uleb(1).str("b")), zv::err::format, zv::err::format},
      {"header cut short after a good unit", after_good(dwtest::Bytes().u32(7).u16(5)), zv::err::format,
       zv::err::format},
  };
  for (const Case& c : cases) {
    for (bool modern : {false, true}) {
      const int expected = modern ? c.modern : c.classic;
      dwtest::TestRun t;
      t->dwarf.opt.dwarf5 = modern;
      EXPECT_EQ(zvtest::code_of(walk_bytes(t, one_abbreviation(), c.info)), expected) << c.what << ", modern " << modern;
      if (expected == zv::err::dwarf_version) {
        // Nothing of an earlier unit was read.
        EXPECT_TRUE(dwtest::lines_of(t.console, "HEADER:").empty()) << c.what << ", modern " << modern;
        // Nor the abbreviations.
        dwtest::TestRun b;
        b->dwarf.opt.dwarf5 = modern;
        EXPECT_EQ(zvtest::code_of(walk_bytes(b, broken, c.info)), expected) << c.what << ", modern " << modern;
      }
    }
  }
}

TEST(WalkErrors, SectionBeyondTheFile) {
  dwtest::TestRun t;
  EXPECT_TRUE(zvtest::raised(walk_bytes(t, one_abbreviation(), unit(7 + 3, 2, 4).uleb(1).str("a"), 1000),
                             {zv::err::format, "die_walk"}));
  EXPECT_EQ(t.console, "") << "nothing is written";
}

TEST(WalkErrors, AbbreviationCutByTheSectionEnd) {
  dwtest::TestRun t;
  // Code 1 with a pair and no (0, 0) before the end of ".debug_abbrev" (5
  // bytes): the next pair is the first 2 bytes after it.
  EXPECT_TRUE(zvtest::raised(
      walk_bytes(t, dwtest::Bytes().uleb(1).uleb(0x11).u8(0).uleb(3).uleb(8), unit(7 + 3, 2, 4).uleb(1).str("a")),
      {zv::err::format, "read_abbreviations", "abbreviation past the section", ".debug_abbrev", 7}));
}

TEST(WalkErrors, TooManyAbbreviationTables) {
  // Every 0 code begins a table: the 65536th ends the run.
  for (uint32_t zeros : {65535u, 65536u}) {
    dwtest::TestRun t;
    dwtest::Bytes abbrev = one_abbreviation();
    for (uint32_t i = 1; i < zeros; ++i) abbrev.u8(0);  // one_abbreviation ends with a 0 code
    std::optional<zv::RunError> error = walk_bytes(t, abbrev, unit(7 + 3, 2, 4).uleb(1).str("a"));
    if (zeros == 65535u) {
      EXPECT_FALSE(error) << zvtest::describe(error);
    } else {
      EXPECT_TRUE(zvtest::raised(error, {zv::err::undefined_symbol, "AbbrevStore::table_start"}));
      EXPECT_NE(t.console.find("\ncompileunit overflow.\n"), std::string::npos);
    }
  }
}

}  // namespace
