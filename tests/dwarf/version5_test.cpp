// DWARF 5 units walked in modern mode, from a hand-written fixture
// (dwarf/version5_forms.s) in both byte orders: the 12-byte unit header,
// DW_FORM_implicit_const, the indexed forms through the unit's bases (given
// after the values that need them), DW_FORM_line_strp, DW_FORM_data16 and
// DW_OP_addrx. DIE offsets and values are those llvm-dwarfdump reads from
// the same bytes; where it reads a high_pc of DW_FORM_addrx1/addrx2 as the
// index plus the offset, the value is low_pc plus the offset, as DWARF 5
// defines it.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dwarf_support.h"
#include "test_support.h"

namespace {

using dwtest::walk_fixture;
using dwtest::WalkResult;

struct Walked {
  WalkResult w;
  std::vector<zv::LocationResult> locations;  // after each DIE, in the order of w.dies
};

Walked walk_version5(bool little) {
  Walked r;
  r.w = walk_fixture(little ? "dwarf/version5_forms_le.o" : "dwarf/version5_forms_be.o",
                     [](zv::Run& run) { run.opt.dwarf5 = true; },
                     [&r](zv::DwarfReader& d) { r.locations.push_back(d.loc); });
  return r;
}

TEST(Version5, UnitsAndTheirDies) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const Walked r = walk_version5(little);
    const WalkResult& w = r.w;
    ASSERT_EQ(w.error, 0) << zvtest::describe(w.raised) << w.console;
    EXPECT_EQ(w.console.find("skipping"), std::string::npos) << w.console;

    const struct {
      uint32_t die_offset;
      const char* name;
      int32_t depth;
    } dies[] = {{0x0c, "v5forms.c", 0}, {0x2a, "in_data", 1}, {0x33, "in_bss", 1}, {0x3c, "int", 1},
                {0x40, "f", 1},         {0x48, "", 2},        {0x50, "wide", 2},  {0x76, "partial.c", 0},
                {0x81, "short", 1}};
    ASSERT_EQ(w.dies.size(), std::size(dies));
    for (size_t i = 0; i < std::size(dies); ++i) {
      SCOPED_TRACE(dies[i].name);
      EXPECT_EQ(w.dies[i].attr.die_offset, dies[i].die_offset);
      EXPECT_EQ(w.dies[i].attr.cu_die_offset, dies[i].die_offset - (i < 7 ? 0 : 0x6a));
      EXPECT_STREQ(w.dies[i].attr.name, dies[i].name);
      EXPECT_EQ(w.dies[i].depth, dies[i].depth);
    }

    // The unit DIE: producer and name by strx1 before DW_AT_str_offsets_base,
    // the directory by line_strp, low_pc by addrx through DW_AT_addr_base.
    const zv::AttrRecord& cu = w.at(0x0c)->attr;
    EXPECT_EQ(cu.producer.value(), "clang version 14.0.6");
    EXPECT_STREQ(cu.comp_dir, "/fixtures/v5");
    EXPECT_EQ(cu.language, 0x1du);
    EXPECT_EQ(cu.low_pc, 0x10u);
    EXPECT_EQ(cu.high_pc, 0x30u);

    // implicit_const: the abbreviation's values, no bytes in the DIEs.
    for (uint32_t v : {0x2au, 0x33u}) {
      EXPECT_EQ(w.at(v)->attr.decl_file, std::optional<uint32_t>(1));
      EXPECT_EQ(w.at(v)->attr.decl_line, std::optional<uint32_t>(7));
    }
    ASSERT_NE(w.at(0x3c)->attr.byte_size.own(), nullptr);
    EXPECT_EQ(*w.at(0x3c)->attr.byte_size.own(), 4u);
    ASSERT_NE(w.at(0x81)->attr.byte_size.own(), nullptr);
    EXPECT_EQ(*w.at(0x81)->attr.byte_size.own(), 2u);

    // DW_OP_addrx 1 and 2: ".debug_addr" entries 1 and 2 of the unit's
    // table, .data + 4 and .bss + 0xc, at 0x18 and 0x1c of the section.
    const zv::LocationResult& in_data = r.locations[1];
    const zv::LocationResult& in_bss = r.locations[2];
    EXPECT_EQ(in_data.loc_kind, zv::lk::addr);
    EXPECT_EQ(in_data.loc_value, 4u);
    EXPECT_TRUE(in_data.addr_indexed);
    EXPECT_EQ(in_data.addr_entry_offset, 0x18u);
    EXPECT_EQ(in_bss.loc_value, 0xcu);
    EXPECT_EQ(in_bss.addr_entry_offset, 0x1cu);

    // f: low_pc by addrx1; DW_AT_frame_base by loclistx 1, the list at
    // 0x15 of ".debug_loclists".
    const zv::AttrRecord& f = w.at(0x40)->attr;
    EXPECT_EQ(f.low_pc, 0x10u);
    EXPECT_EQ(f.high_pc, 0x30u);
    EXPECT_EQ(f.frame_base, 0x15);
    // The block: low_pc by addrx2 (entry 3, .text + 0x14), DW_AT_ranges by
    // rnglistx 1, the list at 0x15 of ".debug_rnglists".
    const zv::AttrRecord& block = w.at(0x48)->attr;
    EXPECT_EQ(block.low_pc, 0x14u);
    EXPECT_EQ(block.high_pc, 0x1cu);
    EXPECT_TRUE(block.has_ranges);
    EXPECT_EQ(block.ranges_offset, 0x15u);
    // data16 01 02 ... 10: its low 32 bits are its first four bytes in a
    // little-endian file, its last four in a big-endian one.
    EXPECT_EQ(w.at(0x50)->attr.const_value.value(), little ? 0x04030201u : 0x0d0e0f10u);
  }
}

// Without "-dwarf5" the first unit's version ends the run, before the
// abbreviations, which a DWARF 2 or 3 reading cannot parse.
TEST(Version5, RefusedWithoutModernMode) {
  for (const char* fixture : {"dwarf/version5_forms_le.o", "dwarf/version5_forms_be.o"}) {
    SCOPED_TRACE(fixture);
    WalkResult w = walk_fixture(fixture);
    EXPECT_TRUE(zvtest::raised(w.raised, {zv::err::dwarf_version, "check_unit_versions", "unit version", ".debug_info", 6}));
    EXPECT_TRUE(w.dies.empty());
  }
}

}  // namespace

namespace {

// The DIEs of an llvm-dwarfdump listing: offset, DW_AT_name, DW_AT_low_pc
// and DW_AT_decl_line, as far as the DIE has them.
struct DumpedDie {
  uint32_t offset = 0;
  std::string name;
  std::optional<uint32_t> low_pc, decl_line;
};

std::vector<DumpedDie> dumped_dies(const std::string& dump) {
  std::vector<DumpedDie> out;
  std::istringstream in(dump);
  const std::regex die(R"re(^0x([0-9a-f]{8}): +DW_TAG_\w+)re"), name(R"re(^ +DW_AT_name\t\("(.*)"\)$)re"),
      low_pc(R"re(^ +DW_AT_low_pc\t\(0x([0-9a-f]+)\)$)re"), decl_line(R"re(^ +DW_AT_decl_line\t\((\d+)\)$)re");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, die)) {
      out.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), "", {}, {}});
    } else if (out.empty()) {
      continue;
    } else if (std::regex_match(line, m, name)) {
      out.back().name = m[1];
    } else if (std::regex_match(line, m, low_pc)) {
      out.back().low_pc = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    } else if (std::regex_match(line, m, decl_line)) {
      out.back().decl_line = static_cast<uint32_t>(std::stoul(m[1]));
    }
  }
  return out;
}

}  // namespace

// clang's DWARF 5 object: every DIE that llvm-dwarfdump lists (its
// .dwarfdump.txt) is walked at its offset, with its name (by strx1),
// low_pc (by addrx) and line (of the unit's line program, version 5, which
// is dropped from the run here: its reading is the line programs' own).
TEST(Version5, ClangObjectAsLlvmDwarfdumpReadsIt) {
  const std::string fixture = "modern/clang_armeb_O0.dw5.o";
  WalkResult w = walk_fixture(fixture, [](zv::Run& run) {
    run.opt.dwarf5 = true;
    run.elf.sections.line = zv::SectionDirectory::Entry{};
  });
  ASSERT_EQ(w.error, 0) << zvtest::describe(w.raised) << w.console;
  const std::vector<DumpedDie> dumped = dumped_dies(zvtest::read_text(zvtest::fixture(fixture + ".dwarfdump.txt")));
  ASSERT_GT(dumped.size(), 50u);
  ASSERT_EQ(w.dies.size(), dumped.size());
  for (size_t i = 0; i < dumped.size(); ++i) {
    const zv::AttrRecord& a = w.dies[i].attr;
    SCOPED_TRACE(zvtest::fmt("DIE 0x%08x", dumped[i].offset));
    EXPECT_EQ(a.die_offset, dumped[i].offset);
    EXPECT_EQ(a.name, dumped[i].name);
    if (dumped[i].low_pc) {
      EXPECT_EQ(a.low_pc, *dumped[i].low_pc);
    }
    EXPECT_EQ(a.decl_line, dumped[i].decl_line);
  }
}
