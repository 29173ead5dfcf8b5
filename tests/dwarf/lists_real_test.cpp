// The lists of real DWARF 5 output (GCC 12: offset pairs, base addresses,
// starts and lengths; clang 14: offset pairs, lists named by index) as
// llvm-dwarfdump reads them, and the range tables they give against those
// of the DWARF 4 build of the same code. The unit's base address and
// ".debug_addr" base, and the offsets of lists named by index, come from the
// dump: the decoders are called directly, with the unit state set up as the
// unit DIE gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dwarf/code_ranges.h"
#include "dwarf/list_entries.h"
#include "dwarf/loclist.h"
#include "run/options.h"
#include "run/run.h"
#include "test_support.h"

namespace {

struct DumpEntry {
  uint32_t begin = 0, end = 0;
  std::string expression;  // of a location entry
};

// A list that a DIE's DW_AT_location, DW_AT_frame_base or DW_AT_ranges
// names, in the unit's order.
struct DumpList {
  bool ranges = false;
  uint32_t offset = 0;  // into its section
  std::vector<DumpEntry> entries;
  uint16_t version = 0;  // of its unit
  uint32_t low_pc = 0;   // of its unit DIE: the base address
  uint32_t addr_base = zv::UnitBases::kAddrDefault;
};

uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// The lists of the ".debug_info" part of an llvm-dwarfdump text dump.
std::vector<DumpList> dump_lists(const std::string& dump) {
  const std::regex unit(R"(^0x[0-9a-f]+: \w+ Unit: .* version = 0x([0-9a-f]+),)");
  const std::regex die(R"(^0x[0-9a-f]+:\s+DW_TAG_)");
  const std::regex unit_value(R"(^\s+DW_AT_(low_pc|addr_base)\s+\(0x([0-9a-f]+)\)$)");
  const std::regex list(
      R"(^\s+DW_AT_(location|frame_base|ranges)\s+\((?:indexed \(0x[0-9a-f]+\) (?:loclist|rangelist) = )?0x([0-9a-f]+)(:?)\s*$)");
  const std::regex entry(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\)(?: "[^"]*")?(.*)$)");
  std::vector<DumpList> out;
  std::istringstream in(dump);
  std::string text;
  uint16_t version = 0;
  uint32_t low_pc = 0, addr_base = zv::UnitBases::kAddrDefault;
  int dies_in_unit = 0;
  std::smatch m;
  while (std::getline(in, text)) {
    if (text.rfind(".debug_", 0) == 0 && text.rfind(".debug_info contents:", 0) != 0) break;
    if (std::regex_search(text, m, unit)) {
      version = static_cast<uint16_t>(hex(m[1]));
      low_pc = 0;
      addr_base = zv::UnitBases::kAddrDefault;
      dies_in_unit = 0;
    } else if (std::regex_search(text, m, die)) {
      ++dies_in_unit;
    } else if (dies_in_unit == 1 && std::regex_match(text, m, unit_value)) {
      (m[1] == "low_pc" ? low_pc : addr_base) = hex(m[2]);
    } else if (std::regex_match(text, m, list)) {
      DumpList l;
      l.ranges = m[1] == "ranges";
      l.offset = hex(m[2]);
      l.version = version;
      l.low_pc = low_pc;
      l.addr_base = addr_base;
      // The list's entries follow, the last one closing the attribute's value.
      bool closed = false;
      while (!closed && std::getline(in, text) && std::regex_match(text, m, entry)) {
        DumpEntry e{hex(m[1]), hex(m[2]), m[3]};
        if (l.ranges) {
          closed = e.expression == ")";
          e.expression.clear();
        } else {
          if (e.expression.rfind(": ", 0) == 0) e.expression.erase(0, 2);
          const auto opened = std::count(e.expression.begin(), e.expression.end(), '(');
          const auto shut = std::count(e.expression.begin(), e.expression.end(), ')');
          closed = shut > opened;
          if (closed) e.expression.pop_back();
        }
        l.entries.push_back(e);
      }
      out.push_back(l);
    }
  }
  return out;
}

// A fixture's sections as the run finds them in modern mode.
struct Fixture {
  std::string console;
  zv::Run run{&console};
  std::vector<DumpList> lists;
  explicit Fixture(const std::string& name) {
    const std::string relative = "modern/" + name;
    zv::apply_option_tokens(run.opt, {"-s", "-dwarf5", relative});
    run.sync_writer_mode();
    zv::run_elf_passes_bytes(run, relative, zvtest::read_file(zvtest::fixture(relative)));
    run.sync_dwarf_options();
    run.dwarf.compiler.id = 11;  // GCC and clang alike
    lists = dump_lists(zvtest::read_text(zvtest::fixture(relative + ".dwarfdump.txt")));
  }
  // The unit state of the list's unit, as its header and unit DIE give it.
  void enter_unit(const DumpList& l) {
    zv::UnitState& u = run.dwarf.unit;
    u.version = l.version;
    u.address_size = 4;
    u.cu_low_pc = u.cu_base_address = l.low_pc;
    u.bases = zv::UnitBases{};
    u.bases.addr = l.addr_base;
  }
};

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
using Ranges = std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint32_t>>;

Ranges table_of(const zv::Run& run) {
  Ranges out;
  for (const zv::LocationRange& r : run.dwarf.ranges.ranges) out.emplace_back(r.begin, r.end, r.kind, r.value);
  return out;
}

std::string name_of(const testing::TestParamInfo<const char*>& i) {
  std::string s = i.param;
  for (char& c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

class RealLists5 : public testing::TestWithParam<const char*> {};

// Every entry of every list of the DWARF 5 units, in order: the location
// entries with the addresses they cover, the ranges without the empty ones.
TEST_P(RealLists5, EveryListAsLlvmDwarfdumpReadsIt) {
  Fixture f(GetParam());
  int locations = 0, ranges = 0;
  for (const DumpList& l : f.lists) {
    if (l.version != 5) continue;
    f.enter_unit(l);
    Pairs expected, read;
    for (const DumpEntry& e : l.entries)
      if (!l.ranges || e.end > e.begin) expected.emplace_back(e.begin, e.end);
    if (l.ranges) {
      ++ranges;
      for (const zv::CodeRange& r : zv::read_rnglists_ranges(zv::list_unit(f.run.dwarf), l.offset, l.low_pc))
        read.emplace_back(r.begin, r.end);
    } else {
      ++locations;
      zv::ListCursor c(f.run.in, f.run.elf.sections, zv::ListKind::location, l.offset);
      uint32_t base = l.low_pc;
      zv::ListEntry e;
      while (zv::next_list_entry(c, zv::ListKind::location, zv::list_unit(f.run.dwarf), base, e)) {
        read.emplace_back(e.begin, e.end);
        c.skip(e.expression_length);
      }
    }
    EXPECT_EQ(read, expected) << (l.ranges ? "range" : "location") << " list at 0x" << std::hex << l.offset;
  }
  EXPECT_GT(locations, 0);
  EXPECT_GT(ranges, 0);
}

// The range table of every list whose entries each name one register or
// one register-relative place, or compute a value (which names no place):
// DW_OP_reg<n> gives a register range, DW_OP_breg<n> and DW_OP_fbreg a
// frame-relative one, from the entry's start to the address before its end.
TEST_P(RealLists5, RangeTablesOfPlainLists) {
  Fixture f(GetParam());
  const std::regex reg(R"(^DW_OP_reg(\d+) \S+$)");
  const std::regex breg(R"(^DW_OP_(?:breg\d+ \S+?|fbreg )([+-]?\d+)$)");
  int checked = 0;
  for (const DumpList& l : f.lists) {
    if (l.version != 5 || l.ranges) continue;
    Ranges expected;
    bool plain = true;
    std::smatch m;
    for (const DumpEntry& e : l.entries) {
      if (std::regex_match(e.expression, m, reg)) {
        expected.emplace_back(e.begin, e.end - 1, zv::rk::reg, std::stoul(m[1]));
      } else if (std::regex_match(e.expression, m, breg)) {
        expected.emplace_back(e.begin, e.end - 1, zv::rk::fbreg, static_cast<uint32_t>(std::stol(m[1])));
      } else if (e.expression.find("DW_OP_stack_value") == std::string::npos ||
                 e.expression.find("DW_OP_piece") != std::string::npos) {
        plain = false;
      }
    }
    if (!plain) continue;
    ++checked;
    f.enter_unit(l);
    for (bool all_entries : {true, false}) {
      f.run.dwarf.loc = {};
      f.run.dwarf.loc.loc_simple = 1;
      const int handled = zv::evaluate_loclists_list(f.run.dwarf, l.offset, l.low_pc, all_entries);
      const Ranges want = all_entries || expected.empty() ? expected : Ranges{expected.front()};
      EXPECT_EQ(table_of(f.run), want) << "list at 0x" << std::hex << l.offset << (all_entries ? ", all entries" : "");
      EXPECT_EQ(handled, expected.empty() ? 0 : 1) << "list at 0x" << std::hex << l.offset;
    }
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Modern, RealLists5,
                         testing::Values("gcc_arm_O2.dw5.o", "gxx_arm_O2.dw5.elf", "gcc_mips_O2.dw5.elf",
                                         "newlib_printf.dw5.elf", "clang_thumb_O2.dw5.o"),
                         name_of);

// The DWARF 4 and DWARF 5 builds of one configuration hold the same code:
// their location lists cover the same addresses in the same DIE order, and
// each variable's location comes out the same from ".debug_loc" and from
// ".debug_loclists".
class SameCodeLists : public testing::TestWithParam<const char*> {};

TEST_P(SameCodeLists, AVariableGetsTheSameRangeTableFromEitherBuild) {
  const std::string name = GetParam();
  const size_t dot = name.find('.');
  Fixture four(name.substr(0, dot) + ".dw4" + name.substr(dot)), five(name.substr(0, dot) + ".dw5" + name.substr(dot));
  std::vector<const DumpList*> lists4, lists5;
  for (const DumpList& l : four.lists)
    if (!l.ranges) lists4.push_back(&l);
  for (const DumpList& l : five.lists)
    if (!l.ranges) lists5.push_back(&l);
  ASSERT_EQ(lists4.size(), lists5.size());
  ASSERT_FALSE(lists4.empty());
  for (size_t i = 0; i < lists4.size(); ++i) {
    const DumpList& l4 = *lists4[i];
    const DumpList& l5 = *lists5[i];
    ASSERT_EQ(l4.version, 4);
    ASSERT_EQ(l5.version, 5);
    ASSERT_EQ(l4.entries.size(), l5.entries.size()) << "list " << i;
    for (size_t e = 0; e < l4.entries.size(); ++e) {
      ASSERT_EQ(l4.entries[e].begin, l5.entries[e].begin) << "list " << i;
      ASSERT_EQ(l4.entries[e].end, l5.entries[e].end) << "list " << i;
    }
    four.enter_unit(l4);
    five.enter_unit(l5);
    for (bool all_entries : {false, true}) {
      for (Fixture* f : {&four, &five}) {
        f->run.dwarf.loc = {};
        f->run.dwarf.loc.loc_simple = 1;
        f->run.dwarf.attr = {};
      }
      const int handled4 = zv::evaluate_location_list(four.run.dwarf, four.run.elf.sections.loc.offset + l4.offset,
                                                      l4.low_pc, all_entries);
      const int handled5 = zv::evaluate_loclists_list(five.run.dwarf, l5.offset, l5.low_pc, all_entries);
      SCOPED_TRACE(testing::Message() << "list " << i << (all_entries ? ", all entries" : ", first entry"));
      EXPECT_EQ(handled5, handled4);
      EXPECT_EQ(five.run.dwarf.ranges, four.run.dwarf.ranges);
      EXPECT_EQ(five.run.dwarf.loc.loc_ops, four.run.dwarf.loc.loc_ops);
      EXPECT_EQ(five.run.dwarf.loc.loc_simple, four.run.dwarf.loc.loc_simple);
      EXPECT_EQ(five.run.dwarf.attr.loc_piece_seen, four.run.dwarf.attr.loc_piece_seen);
      if (handled4) {
        EXPECT_EQ(five.run.dwarf.loc.loc_kind, four.run.dwarf.loc.loc_kind);
        EXPECT_EQ(five.run.dwarf.loc.loc_value, four.run.dwarf.loc.loc_value);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modern, SameCodeLists,
                         testing::Values("gcc_arm_O2.o", "gxx_arm_O2.elf", "gcc_mips_O2.elf", "clang_thumb_O2.o"),
                         name_of);

}  // namespace
