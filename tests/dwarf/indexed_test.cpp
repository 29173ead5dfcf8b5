// The indexed tables of DWARF 5 units: ".debug_addr" entries of the unit's
// address size, ".debug_str_offsets" entries, the offset tables of the list
// sections (relative to their base) and the strings of a string section,
// in both byte orders; every entry and string bounded by its section.
#include <gtest/gtest.h>

#include <string>

#include "dwarf/indexed.h"
#include "raised.h"
#include "run/run.h"
#include "test_bytes.h"

namespace {

using Bytes = zvtest::Bytes;

// One section in the run's input.
struct Tables {
  std::string console;
  zv::Run run{&console};
  zv::SectionDirectory& d = run.elf.sections;

  using Member = zv::SectionDirectory::Entry zv::SectionDirectory::*;
  Tables(bool little, Member section, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> all(16, 0xEE);  // the section begins at 16, and a byte follows it
    {
      zv::SectionDirectory::Entry& entry = d.*section;
      entry.offset = static_cast<uint32_t>(all.size());
      entry.size = static_cast<uint32_t>(bytes.size());
      for (uint8_t b : bytes) all.push_back(b);  // GCC 12 warns wrongly on a range insert here
      all.push_back(0xEE);
    }
    run.in.open_bytes(all);
    run.in.set_byte_order(little);
  }
};

TEST(Indexed, AddressesOfTheUnitsTable) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    // A first contribution (header, two addresses), then a second one whose
    // entries begin at 0x18, then one of two-byte addresses from 0x28.
    Bytes addr(little);
    addr.u32(12).u16(5).u8(4).u8(0).u32(0x1000).u32(0x2000);
    addr.u32(12).u16(5).u8(4).u8(0).u32(0x80001234).u32(0x5678);
    addr.u32(8).u16(5).u8(2).u8(0).u16(0x8000).u16(0x1234);
    Tables s(little, &zv::SectionDirectory::addr, addr.bytes());
    zv::UnitBases bases;
    zv::IndexedAddress a = zv::indexed_address(s.run.in, s.d, bases, 4, 1);
    EXPECT_EQ(a.value, 0x2000u);
    EXPECT_EQ(a.entry_offset, 12u);
    bases.addr = 0x18;
    a = zv::indexed_address(s.run.in, s.d, bases, 4, 0);
    EXPECT_EQ(a.value, 0x80001234u);
    EXPECT_EQ(a.entry_offset, 0x18u);
    // Two-byte addresses: entries of two bytes.
    zv::UnitBases two;
    two.addr = 0x28;
    a = zv::indexed_address(s.run.in, s.d, two, 2, 1);
    EXPECT_EQ(a.value, 0x1234u);
    EXPECT_EQ(a.entry_offset, 0x2au);

    const zvtest::Raise past{zv::err::format, "entry_at", "address index"};
    // The last entry ends at the contribution's end; the next lies past it,
    // in the next contribution's header, or past the section.
    EXPECT_FALSE(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, bases, 4, 1); }));
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, bases, 4, 2); }), past));
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, zv::UnitBases{}, 4, 2); }), past));
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, two, 2, 2); }), past));
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, bases, 4, 0xFFFFFFFF); }), past));
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, bases, 4, uint64_t{1} << 40); }),
                               {zv::err::format, "indexed_address", "address index"}));
    bases.addr = 0x1000;
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, bases, 4, 0); }), past));
    // No ".debug_addr" at all.
    s.d.addr = zv::SectionDirectory::Entry{};
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_address(s.run.in, s.d, zv::UnitBases{}, 4, 0); }), past));
  }
}

TEST(Indexed, StringOffsets) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    Bytes offsets(little);
    // The first contribution's two offsets, then a second one's.
    offsets.u32(12).u16(5).u16(0).u32(0x11).u32(0x22334455);
    offsets.u32(8).u16(5).u16(0).u32(0x33);
    Tables s(little, &zv::SectionDirectory::str_offsets, offsets.bytes());
    const zv::UnitBases bases;  // the first contribution's entries, from 8
    EXPECT_EQ(zv::indexed_string_offset(s.run.in, s.d, bases, 0), 0x11u);
    EXPECT_EQ(zv::indexed_string_offset(s.run.in, s.d, bases, 1), 0x22334455u);
    const zvtest::Raise past{zv::err::format, "entry_at", "string index"};
    // Index 2 lies in the second contribution: its header.
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_string_offset(s.run.in, s.d, bases, 2); }), past));
    zv::UnitBases second;
    second.str_offsets = 24;
    EXPECT_EQ(zv::indexed_string_offset(s.run.in, s.d, second, 0), 0x33u);
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_string_offset(s.run.in, s.d, second, 1); }), past));
  }
}

TEST(Indexed, ListOffsetsAreRelativeToTheirTable) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    // A header with three offsets of the table at 12 (8, 10, 12), then four
    // bytes of lists, to the section's end at 28.
    Bytes lists(little);
    lists.u32(24).u16(5).u8(4).u8(0).u32(3).u32(8).u32(10).u32(12).u8(0).u8(0).u8(0).u8(0);
    Tables s(little, &zv::SectionDirectory::rnglists, lists.bytes());
    ASSERT_EQ(s.d.rnglists.size, 28u);
    EXPECT_EQ(zv::indexed_list_offset(s.run.in, s.d.rnglists, 12, 0), 20u);
    EXPECT_EQ(zv::indexed_list_offset(s.run.in, s.d.rnglists, 12, 1), 22u);
    EXPECT_EQ(zv::indexed_list_offset(s.run.in, s.d.rnglists, 12, 2), 24u);
    // Index 3's entry would be list bytes, past the table's three; index 4's would lie at 28.
    for (uint64_t index : {3, 4})
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_list_offset(s.run.in, s.d.rnglists, 12, index); }),
                                 {zv::err::format, "entry_at", "list index"}))
          << index;
    EXPECT_TRUE(zvtest::raised(
        zvtest::error_of([&] { zv::indexed_list_offset(s.run.in, s.d.loclists, 12, 0); }),
        {zv::err::format, "entry_at", "list index"}))
        << "no .debug_loclists";
  }
}

// An index names an entry of its unit's contribution: the header before the
// base gives the contribution's length (".debug_str_offsets") or its
// offset_entry_count (the list sections). An entry past it, though inside
// the section, is another unit's or no entry at all.
TEST(Indexed, IndicesStayInTheirUnitsContribution) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    {
      Bytes offsets(little);
      offsets.u32(8).u16(5).u16(0).u32(0x11);
      offsets.u32(8).u16(5).u16(0).u32(0x22);
      Tables s(little, &zv::SectionDirectory::str_offsets, offsets.bytes());
      const zvtest::Raise bad{zv::err::format, "entry_at", "string index"};
      zv::UnitBases bases;
      EXPECT_EQ(zv::indexed_string_offset(s.run.in, s.d, bases, 0), 0x11u);
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_string_offset(s.run.in, s.d, bases, 1); }), bad));
      bases.str_offsets = 20;
      EXPECT_EQ(zv::indexed_string_offset(s.run.in, s.d, bases, 0), 0x22u);
      // A base with no room for its contribution's header before it.
      bases.str_offsets = 0;
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_string_offset(s.run.in, s.d, bases, 0); }),
                                 {zv::err::format, "contribution_end", "string offsets header"}));
    }
    {
      // offset_entry_count 2; the list bytes after the table are no entry.
      Bytes lists(little);
      lists.u32(20).u16(5).u8(4).u8(0).u32(2).u32(8).u32(9).u32(0).u8(0).u8(0);
      Tables s(little, &zv::SectionDirectory::rnglists, lists.bytes());
      EXPECT_EQ(zv::indexed_list_offset(s.run.in, s.d.rnglists, 12, 1), 21u);
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_list_offset(s.run.in, s.d.rnglists, 12, 2); }),
                                 {zv::err::format, "entry_at", "list index"}));
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_list_offset(s.run.in, s.d.rnglists, 2, 0); }),
                                 {zv::err::format, "contribution_end", "list table header"}));
    }
  }
}

TEST(Indexed, ListsLieInTheirOwnContribution) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    // Two contributions: the first's table (at 12) names offsets 8 and 9 of
    // it, the list at 20 its last byte; the second's table (at 33) names 4.
    Bytes lists(little);
    lists.u32(17).u16(5).u8(4).u8(0).u32(2).u32(8).u32(9).u8(0);
    lists.u32(13).u16(5).u8(4).u8(0).u32(1).u32(4).u8(0);
    Tables s(little, &zv::SectionDirectory::loclists, lists.bytes());
    ASSERT_EQ(s.d.loclists.size, 38u);
    EXPECT_EQ(zv::indexed_list_offset(s.run.in, s.d.loclists, 12, 0), 20u);
    // Offset 9 of the first table is the second contribution's first byte.
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_list_offset(s.run.in, s.d.loclists, 12, 1); }),
                               {zv::err::format, "indexed_list_offset", "list index"}));
    EXPECT_EQ(zv::indexed_list_offset(s.run.in, s.d.loclists, 33, 0), 37u);
    // The second table holds one offset: the next entry is the list's byte and past the section.
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::indexed_list_offset(s.run.in, s.d.loclists, 33, 1); }),
                               {zv::err::format, "entry_at", "list index"}));
  }
}

// The header before a base is a version 5 contribution's that its section
// holds whole; the addresses' one gives the unit's address size. A base
// with no room for a header before it, or amid a contribution's entries,
// has none.
TEST(Indexed, HeadersOfTheContributions) {
  enum Kind { addr, str, list };
  const struct {
    const char* what;
    Kind kind;
    std::vector<uint8_t> (*bytes)(bool little);
    uint32_t base;
  } cases[] = {
      {"address table of version 4", addr, [](bool l) { return Bytes(l).u32(8).u16(4).u8(4).u8(0).u32(1).bytes(); }, 8},
      {"address table longer than its section", addr,
       [](bool l) { return Bytes(l).u32(12).u16(5).u8(4).u8(0).u32(1).bytes(); }, 8},
      {"two-byte addresses for a unit of four", addr,
       [](bool l) { return Bytes(l).u32(8).u16(5).u8(2).u8(0).u32(1).bytes(); }, 8},
      {"address table with segment selectors", addr,
       [](bool l) { return Bytes(l).u32(12).u16(5).u8(4).u8(4).u32(0).u32(1).bytes(); }, 8},
      {"address base amid the entries", addr,
       [](bool l) { return Bytes(l).u32(16).u16(5).u8(4).u8(0).u32(1).u32(2).u32(3).bytes(); }, 12},
      {"address base with no room for a header", addr,
       [](bool l) { return Bytes(l).u32(8).u16(5).u8(4).u8(0).u32(1).bytes(); }, 4},
      {"string offsets of version 2", str, [](bool l) { return Bytes(l).u32(8).u16(2).u16(0).u32(1).bytes(); }, 8},
      {"string offsets longer than their section", str,
       [](bool l) { return Bytes(l).u32(0xFFFFFFF0).u16(5).u16(0).u32(1).bytes(); }, 8},
      {"string base amid the entries", str,
       [](bool l) { return Bytes(l).u32(12).u16(5).u16(0).u32(1).u32(2).bytes(); }, 12},
      {"list table of version 4", list,
       [](bool l) { return Bytes(l).u32(13).u16(4).u8(4).u8(0).u32(1).u32(4).u8(0).bytes(); }, 12},
      {"list table longer than its section", list,
       [](bool l) { return Bytes(l).u32(14).u16(5).u8(4).u8(0).u32(1).u32(4).u8(0).bytes(); }, 12},
      {"list base with no room for a header", list,
       [](bool l) { return Bytes(l).u32(13).u16(5).u8(4).u8(0).u32(1).u32(4).u8(0).bytes(); }, 8},
  };
  for (bool little : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (little ? ", little-endian" : ", big-endian"));
      using Member = zv::SectionDirectory::Entry zv::SectionDirectory::*;
      const Member member = c.kind == addr  ? &zv::SectionDirectory::addr
                            : c.kind == str ? &zv::SectionDirectory::str_offsets
                                            : &zv::SectionDirectory::loclists;
      Tables s(little, member, c.bytes(little));
      zv::UnitBases bases;
      bases.addr = bases.str_offsets = c.base;
      const char* check = c.kind == addr ? "address table header" : c.kind == str ? "string offsets header"
                                                                                   : "list table header";
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] {
                                   if (c.kind == addr) zv::indexed_address(s.run.in, s.d, bases, 4, 0);
                                   if (c.kind == str) zv::indexed_string_offset(s.run.in, s.d, bases, 0);
                                   if (c.kind == list) zv::indexed_list_offset(s.run.in, s.d.loclists, c.base, 0);
                                 }),
                                 {zv::err::format, "contribution_end", check}));
    }
  }
}

TEST(Indexed, StringsOfAStringSection) {
  Tables s(true, &zv::SectionDirectory::line_str, Bytes().str("/src").text("dir").bytes());
  EXPECT_STREQ(zv::section_string_at(s.run.in, s.d.line_str, 0, "check"), "/src");
  EXPECT_STREQ(zv::section_string_at(s.run.in, s.d.line_str, 2, "check"), "rc");
  EXPECT_STREQ(zv::section_string_at(s.run.in, s.d.line_str, 4, "check"), "");
  const zvtest::Raise bad{zv::err::format, "section_string_at", "check"};
  // "dir" runs to the section's end without its NUL; offsets at and past the end.
  for (uint64_t offset : {uint64_t{5}, uint64_t{7}, uint64_t{8}, uint64_t{1} << 33})
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::section_string_at(s.run.in, s.d.line_str, offset, "check"); }), bad))
        << offset;
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::section_string_at(s.run.in, s.d.str, 0, "check"); }), bad))
      << "no section";
}

}  // namespace
