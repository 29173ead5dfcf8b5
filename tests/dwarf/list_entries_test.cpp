// The lists of DWARF 5 units from hand-made bytes: every entry kind of
// ".debug_loclists" and ".debug_rnglists", the range table and ranges they
// give, and the bounds of their sections.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "dwarf/code_ranges.h"
#include "dwarf/dwarf.h"
#include "dwarf/list_entries.h"
#include "dwarf/loclist.h"
#include "run/run.h"

#include "raised.h"
#include "test_bytes.h"

namespace {

using zvtest::Bytes;

// The file: filler, ".debug_addr" at kAddr (its header, then the unit's
// addresses 0x1000, 0x2000, 0x3000), the list section at kList, and bytes
// after it that would read as the end of a list.
constexpr uint32_t kAddr = 0x10, kList = 0x30;
// Lies apart from 0x1000, 0x2000 and 0x3000 so that a result shows which base an entry used, and
// stays below 0x10000 so that it also fits the 2-byte address cases.
constexpr uint32_t kUnitBase = 0x8000;

// Holds one list in a run of its own, with the section offsets and unit state set by hand instead
// of parsed. `console` has to stay declared before `run`, whose initializer takes its address.
struct ListRun {
  std::string console;
  zv::Run run{&console};
  ListRun(const Bytes& list, zv::ListKind kind, unsigned address_size = 4) {
    Bytes addr(list.little);
    // The unit length leaves out its own 4 bytes: version (2), address size (1) and segment
    // selector size (1) make the 4, then come three addresses. With 4-byte addresses that is 16,
    // so the section takes 20 bytes and the first address sits at offset 8.
    addr.u32(4 + 3 * address_size).u16(5).u8(address_size).u8(0);
    for (uint32_t a : {0x1000u, 0x2000u, 0x3000u}) {
      if (address_size == 2) {
        addr.u16(a);
      } else {
        addr.u32(a);
      }
    }
    // Byte by byte: GCC 12 warns wrongly on a range insert of this shape.
    std::vector<uint8_t> file(kAddr, 0xAA);
    for (uint8_t b : addr.b) file.push_back(b);
    // Pads up to kList. The address section ends at 0x24 at the latest (0x10 + 20), so this only
    // grows the file; a table of more than 32 bytes would be cut here and the list would overwrite
    // its place.
    file.resize(kList, 0xAA);
    for (uint8_t b : list.b) file.push_back(b);
    // Zero is the end-of-list code of both kinds, so a reader that ran over the section would stop
    // quietly here instead of failing at the end of the file.
    file.resize(file.size() + 16, 0);
    run.in.open_bytes(file);
    run.in.set_byte_order(list.little);
    zv::SectionDirectory& d = run.elf.sections;
    d.addr.offset = kAddr;
    d.addr.size = static_cast<uint32_t>(addr.size());
    // Only the section of the tested kind is filled in, so a reader that looked in the other one
    // would not find this list.
    zv::SectionDirectory::Entry& section = kind == zv::ListKind::location ? d.loclists : d.rnglists;
    section.offset = kList;
    section.size = static_cast<uint32_t>(list.size());
    run.dwarf.opt.dwarf5 = true;
    run.dwarf.compiler.id = 11;
    run.dwarf.unit.version = 5;
    run.dwarf.unit.address_size = static_cast<uint8_t>(address_size);
    // The same base that evaluate() and ranges() pass as an argument; decode_location() is given
    // no base, so its test depends on the one in the unit state.
    run.dwarf.unit.cu_base_address = kUnitBase;
    run.dwarf.loc.loc_simple = 1;
    // A position in the filler, outside both sections. The tests expect to find the stream here
    // again after a list has been read.
    run.in.seek(3);
  }
  // `offset` counts from the start of the list section, not of the file. The tests expect 1 when
  // the list put a range in the table and 0 when it gave none.
  int evaluate(bool all_entries, uint32_t offset = 0) {
    return zv::evaluate_loclists_list(run.dwarf, offset, kUnitBase, all_entries);
  }
  std::vector<zv::CodeRange> ranges(uint32_t offset = 0) {
    return zv::read_rnglists_ranges(zv::list_unit(run.dwarf), offset, kUnitBase);
  }
};

using Ranges = std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint32_t>>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Flattens the range table into tuples, which gtest can compare and print whole. The order is
// begin, last address, kind, value, and the expected tables below must follow it.
Ranges table_of(const zv::Run& run) {
  Ranges out;
  for (const zv::LocationRange& r : run.dwarf.ranges.ranges) out.emplace_back(r.begin, r.end, r.kind, r.value);
  return out;
}

// Ends are exclusive here, unlike in table_of(): the pair 0x10, 0x20 from base 0x8000 gives 0x8010
// to 0x8020 here and 0x8010 to 0x801F there.
Pairs pairs_of(const std::vector<zv::CodeRange>& ranges) {
  Pairs out;
  for (const zv::CodeRange& r : ranges) out.emplace_back(r.begin, r.end);
  return out;
}

// DW_LLE_* and DW_RLE_*.
enum : unsigned {
  // The values count up from 0 and are written as the entry codes, so the order matters:
  // LLE_base_address is 6 and LLE_start_length is 8.
  LLE_end = 0, LLE_base_addressx, LLE_startx_endx, LLE_startx_length, LLE_offset_pair, LLE_default_location,
  LLE_base_address, LLE_start_end, LLE_start_length,
};
enum : unsigned {
  // Range lists have no default location, so from the base address on each code is one lower than
  // its location counterpart: 5, 6 and 7 instead of 6, 7 and 8.
  RLE_end = 0, RLE_base_addressx, RLE_startx_endx, RLE_startx_length, RLE_offset_pair, RLE_base_address,
  RLE_start_end, RLE_start_length,
};

// An entry's expression: its ULEB128 length, then DW_OP_reg<n>.
Bytes& reg(Bytes& b, unsigned n) { return b.uleb(1).u8(0x50 + n); }

constexpr uint8_t kReg = zv::rk::reg, kFbreg = zv::rk::fbreg;

TEST(LocationLists5, EveryEntryKindGivesTheRangeTableOfItsAddresses) {
  struct Case {
    const char* what;
    Bytes list;
    Ranges all;  // last addresses inclusive, as for ".debug_loc"
  };
  std::vector<Case> cases;
  // Builds the list in the chosen byte order and appends the end code itself, so the cases below
  // give just their entries.
  auto add = [&](const char* what, auto build, Ranges all, bool little = true) {
    Bytes b(little);
    build(b);
    b.u8(LLE_end);
    cases.push_back({what, b, all});
  };
  add("offset pair from the unit's base", [](Bytes& b) { reg(b.u8(LLE_offset_pair).uleb(0x10).uleb(0x20), 0); },
      {{0x8010, 0x801F, kReg, 0}});
  add("base address, then pairs from it",
      [](Bytes& b) {
        // The new base holds for the pairs that follow, until another base entry: 0x9000 + 0x10
        // gives 0x9010, and 0x9000 + 0x200 - 1 gives 0x91FF for the second pair.
        reg(b.u8(LLE_base_address).u32(0x9000).u8(LLE_offset_pair).uleb(0).uleb(8), 1);
        reg(b.u8(LLE_offset_pair).uleb(0x10).uleb(0x200), 2);
      },
      {{0x9000, 0x9007, kReg, 1}, {0x9010, 0x91FF, kReg, 2}});
  add("indexed base address",
      [](Bytes& b) { reg(b.u8(LLE_base_addressx).uleb(2).u8(LLE_offset_pair).uleb(4).uleb(8), 3); },
      {{0x3004, 0x3007, kReg, 3}});
  add("indexed start and end", [](Bytes& b) { reg(b.u8(LLE_startx_endx).uleb(0).uleb(1), 4); },
      {{0x1000, 0x1FFF, kReg, 4}});
  // The length 0x80 is the smallest that needs two ULEB128 bytes. Index 1 gives 0x2000, and 0x2000
  // + 0x80 - 1 is 0x207F.
  add("indexed start and length", [](Bytes& b) { reg(b.u8(LLE_startx_length).uleb(1).uleb(0x80), 5); },
      {{0x2000, 0x207F, kReg, 5}});
  add("start and end", [](Bytes& b) { reg(b.u8(LLE_start_end).u32(0x4000).u32(0x4010), 6); },
      {{0x4000, 0x400F, kReg, 6}});
  add("start and length", [](Bytes& b) { reg(b.u8(LLE_start_length).u32(0x5000).uleb(0x10), 7); },
      {{0x5000, 0x500F, kReg, 7}});
  // The four bytes of the address all differ, so a read in the wrong byte order can't give the
  // expected value.
  add("start and end, big-endian", [](Bytes& b) { reg(b.u8(LLE_start_end).u32(0x12345678).u32(0x12345680), 6); },
      {{0x12345678, 0x1234567F, kReg, 6}}, false);
  add("entries with their own addresses leave the base alone",
      [](Bytes& b) {
        reg(b.u8(LLE_start_end).u32(0x4000).u32(0x4010), 1);
        reg(b.u8(LLE_startx_length).uleb(0).uleb(4), 2);
        // Were the base moved by either entry above, this pair would start at 0x4000 or 0x1000
        // instead of 0x8000.
        reg(b.u8(LLE_offset_pair).uleb(0).uleb(4), 3);
      },
      {{0x4000, 0x400F, kReg, 1}, {0x1000, 0x1003, kReg, 2}, {0x8000, 0x8003, kReg, 3}});
  add("a default location covers no addresses of its own",
      [](Bytes& b) {
        // This entry has an expression but no addresses. The reader must still step over the
        // expression to find the next entry, and register 8 must not show up in the table.
        reg(b.u8(LLE_default_location), 8);
        reg(b.u8(LLE_offset_pair).uleb(0).uleb(4), 1);
      },
      {{0x8000, 0x8003, kReg, 1}});
  // As GCC writes it with -gvariable-location-views=incompat5 (readelf:
  // "v0000004 v0000000 views for:" the entry after it).
  add("GCC's view pairs cover no addresses",
      [](Bytes& b) {
        b.raw({0x09, 0x04, 0x00});
        reg(b.u8(LLE_offset_pair).uleb(0).uleb(0x20), 9);
        // 0x80 and 0x81 take two ULEB128 bytes each, so skipping a fixed two bytes after the code
        // would lose the place in the list. A view pair carries no expression.
        b.u8(0x09).uleb(0x80).uleb(0x81);
        reg(b.u8(LLE_offset_pair).uleb(0x20).uleb(0x40), 4);
      },
      {{0x8000, 0x801F, kReg, 9}, {0x8020, 0x803F, kReg, 4}});
  add("an expression of 130 bytes: 128 DW_OP_nop, DW_OP_breg5 -8",
      [](Bytes& b) {
        // The length 130 itself takes two ULEB128 bytes. It counts 128 nops, the opcode 0x75 and
        // the single byte of -8. The table keeps the offset -8 but not the number of the base
        // register.
        b.u8(LLE_offset_pair).uleb(0).uleb(2).uleb(130).fill(128, 0x96).u8(0x75).sleb(-8);
      },
      {{0x8000, 0x8001, kFbreg, uint32_t(-8)}});
  add("an empty list", [](Bytes&) {}, {});

  for (const Case& c : cases) {
    ListRun t(c.list, zv::ListKind::location);
    // Every case expects a table without this row, the empty list too, so evaluating must clear
    // the table even when it adds nothing.
    t.run.dwarf.ranges.add(1, 2, 3, 4);  // left from an earlier variable
    EXPECT_EQ(t.evaluate(true), c.all.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(table_of(t.run), c.all) << c.what;
    EXPECT_EQ(t.run.in.tell(), 3u) << c.what << ": the stream is put back";
  }

  // 2-byte addresses, in the entries and in ".debug_addr".
  Bytes small;
  reg(small.u8(LLE_base_address).u16(0x4000).u8(LLE_offset_pair).uleb(0x10).uleb(0x18), 1);
  reg(small.u8(LLE_start_end).u16(0x100).u16(0x180), 2);
  // Indexes step by the unit's address size: index 2 lies 4 bytes after the first address here,
  // and gives 0x3000.
  reg(small.u8(LLE_startx_length).uleb(2).uleb(4), 3);
  small.u8(LLE_end);
  ListRun t(small, zv::ListKind::location, 2);
  EXPECT_EQ(t.evaluate(true), 1);
  EXPECT_EQ(table_of(t.run), (Ranges{{0x4010, 0x4017, kReg, 1}, {0x100, 0x17F, kReg, 2}, {0x3000, 0x3003, kReg, 3}}));
}

// As for ".debug_loc" in modern mode: without all the entries, the first
// entry that names a place gives the location.
TEST(LocationLists5, TheFirstEntryThatNamesAPlace) {
  Bytes list;
  // This entry computes a value and so names no place; it must be passed over although it comes
  // first.
  list.u8(LLE_offset_pair).uleb(0).uleb(4).uleb(3).raw({0x71, 0x00, 0x9f});  // DW_OP_breg1 0, DW_OP_stack_value
  list.u8(LLE_offset_pair).uleb(4).uleb(0x10).uleb(2).raw({0x91, 0x78});    // DW_OP_fbreg -8
  // Names a place as well, but comes after the frame-relative entry that has already settled the
  // location, so register 2 must stay out of the table.
  reg(list.u8(LLE_offset_pair).uleb(0x10).uleb(0x20), 2);
  list.u8(LLE_end);
  ListRun t(list, zv::ListKind::location);
  EXPECT_EQ(t.evaluate(false), 1);
  EXPECT_EQ(table_of(t.run), (Ranges{{0x8004, 0x800F, kFbreg, uint32_t(-8)}}));
  EXPECT_EQ(t.run.dwarf.loc.loc_kind, zv::lk::breg_list);
  EXPECT_EQ(t.run.dwarf.loc.loc_value, uint32_t(-8));
  EXPECT_EQ(t.run.dwarf.loc.loc_simple, 1u);
  EXPECT_EQ(t.run.in.tell(), 3u);
}

// The unit's version picks the section of a DW_AT_location list: the same
// offset in ".debug_loc" holds another list.
TEST(LocationLists5, AUnitOfVersion5ReadsItsListsInDebugLoclists) {
  Bytes list;
  reg(list.u8(LLE_start_length).u32(0x4000).uleb(8), 6);
  list.u8(LLE_end);
  ListRun t(list, zv::ListKind::location);
  zv::SectionDirectory::Entry& loc = t.run.elf.sections.loc;
  loc.offset = kAddr + 8;  // ".debug_addr"'s addresses: the pair (0x1000, 0x2000), then 0x3000 and no expression
  loc.size = 12;
  // Offset 0 is valid in both sections, so only the unit's version decides which list is read. The
  // expected 0x4000 to 0x4007 can come from the list section alone.
  zv::decode_location(t.run.dwarf, zv::dw::FORM_sec_offset, 0, 0);
  EXPECT_EQ(t.run.dwarf.attr.has_location, 1);
  EXPECT_EQ(table_of(t.run), (Ranges{{0x4000, 0x4007, kReg, 6}}));

  // Nothing but the version changes. The old format has a 2-byte expression length after its
  // address pair; the low half of 0x3000 is read as that length, far more than the 2 bytes left of
  // the section's 12.
  t.run.dwarf.unit.version = 4;
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { zv::decode_location(t.run.dwarf, zv::dw::FORM_sec_offset, 0, 0); }),
                             {zv::err::format, "SectionCursor::beyond", "", ".debug_loc"}))
      << "version 4 reads .debug_loc";
}

TEST(RangeLists5, EveryEntryKindGivesItsRange) {
  struct Case {
    const char* what;
    Bytes list;
    Pairs ranges;
  };
  std::vector<Case> cases;
  // As for the location lists, the end code is added here. The expected ends are exclusive.
  auto add = [&](const char* what, auto build, Pairs ranges, bool little = true) {
    Bytes b(little);
    build(b);
    b.u8(RLE_end);
    cases.push_back({what, b, ranges});
  };
  add("offset pair from the unit's base", [](Bytes& b) { b.u8(RLE_offset_pair).uleb(0x10).uleb(0x20); },
      {{0x8010, 0x8020}});
  add("base address (code 5), then pairs from it",
      [](Bytes& b) { b.u8(RLE_base_address).u32(0x9000).u8(RLE_offset_pair).uleb(0).uleb(8); }, {{0x9000, 0x9008}});
  add("indexed base address", [](Bytes& b) { b.u8(RLE_base_addressx).uleb(2).u8(RLE_offset_pair).uleb(4).uleb(8); },
      {{0x3004, 0x3008}});
  add("indexed start and end", [](Bytes& b) { b.u8(RLE_startx_endx).uleb(0).uleb(1); }, {{0x1000, 0x2000}});
  add("indexed start and length", [](Bytes& b) { b.u8(RLE_startx_length).uleb(1).uleb(0x80); }, {{0x2000, 0x2080}});
  add("start and end (code 6)", [](Bytes& b) { b.u8(RLE_start_end).u32(0x4000).u32(0x4010); }, {{0x4000, 0x4010}});
  add("start and length (code 7)", [](Bytes& b) { b.u8(RLE_start_length).u32(0x5000).uleb(0x10); },
      {{0x5000, 0x5010}});
  add("big-endian", [](Bytes& b) { b.u8(RLE_start_end).u32(0x00400100).u32(0x00400180); },
      {{0x00400100, 0x00400180}}, false);
  add("empty ranges and ranges that end before they begin hold no code",
      [](Bytes& b) {
        // The three entries up to the zero length are dropped: 8 to 8, 0x20 down to 0x10, and 0x30
        // with length 0. The pair after them must still be read, so an empty range must not be
        // taken for the end of the list.
        b.u8(RLE_offset_pair).uleb(8).uleb(8);
        b.u8(RLE_start_end).u32(0x20).u32(0x10);
        b.u8(RLE_start_length).u32(0x30).uleb(0);
        b.u8(RLE_offset_pair).uleb(0).uleb(4);
      },
      {{0x8000, 0x8004}});
  add("an empty list", [](Bytes&) {}, {});
  for (const Case& c : cases) {
    ListRun t(c.list, zv::ListKind::range);
    EXPECT_EQ(pairs_of(t.ranges()), c.ranges) << c.what;
    EXPECT_EQ(t.run.in.tell(), 3u) << c.what << ": the stream is put back";
  }

  Bytes small;
  small.u8(RLE_base_address).u16(0x4000).u8(RLE_offset_pair).uleb(0x10).uleb(0x18);
  // Both addresses come from the table as they stand, so the base 0x4000 set just before is not
  // added to them.
  small.u8(RLE_startx_endx).uleb(0).uleb(2).u8(RLE_end);
  ListRun t(small, zv::ListKind::range, 2);
  EXPECT_EQ(pairs_of(t.ranges()), (Pairs{{0x4010, 0x4018}, {0x1000, 0x3000}}));
}

// Every entry, index, length and offset stays inside its section; the bytes
// after the section, which would end the list, are never read.
TEST(Lists5, NeverReadPastTheirSections) {
  struct Case {
    const char* what;
    zv::ListKind kind;
    Bytes list;
    zvtest::Raise want;
    uint32_t offset = 0;
  };
  const auto location = zv::ListKind::location, range = zv::ListKind::range;
  // The error expected when a read runs over the section. `at` is the offset within the section
  // where the failed item starts, not where the bytes run out.
  auto past = [](zv::ListKind kind, uint64_t at) {
    return kind == zv::ListKind::location
               ? zvtest::Raise{zv::err::format, "SectionCursor::beyond", "location list overrun",
                               ".debug_loclists", at}
               : zvtest::Raise{zv::err::format, "SectionCursor::beyond", "range list overrun",
                               ".debug_rnglists", at};
  };
  const zvtest::Raise index{zv::err::format, "", "address index"};
  std::vector<Case> cases;
  {
    Bytes b;
    // Code, two offsets, expression length and opcode take 5 bytes, so the read of the next
    // entry's code fails at offset 5.
    reg(b.u8(LLE_offset_pair).uleb(0).uleb(4), 0);
    cases.push_back({"location list without its end", location, b, past(location, 5)});
  }
  {
    Bytes b;
    b.u8(RLE_offset_pair).uleb(0).uleb(4);
    cases.push_back({"range list without its end", range, b, past(range, 3)});
  }
  {
    Bytes b;
    // The second address starts at offset 5, after the code and 4 address bytes, and has just 2 of
    // its 4 bytes.
    b.u8(LLE_start_end).u32(0x100).u16(0);
    cases.push_back({"an address cut off by the section end", location, b, past(location, 5)});
  }
  {
    Bytes b;
    // 0x80 has its continuation bit set but is the last byte. The number starts at offset 2, and
    // that is the place reported, not the missing byte at 3.
    b.u8(RLE_offset_pair).uleb(0).u8(0x80);
    cases.push_back({"a ULEB128 cut off by the section end", range, b, past(range, 2)});
  }
  {
    Bytes b;
    b.u8(LLE_offset_pair).uleb(0).uleb(4).uleb(8).u8(0x50);
    cases.push_back({"an expression longer than the section", location, b, past(location, 4)});
  }
  {
    Bytes b;
    // The expression's 3 bytes start at offset 4 with the opcode, so its operand starts at 5 and
    // has 2 bytes there.
    b.u8(LLE_offset_pair).uleb(0).uleb(8).uleb(3).raw({0x03, 0x00, 0x10}).u8(LLE_end);  // DW_OP_addr needs 4 bytes
    cases.push_back({"an operand past its expression", location, b, past(location, 5)});
  }
  {
    Bytes b;
    b.u8(LLE_default_location).uleb(4).u8(0x50);
    cases.push_back({"a default location longer than the section", location, b, past(location, 2)});
  }
  {
    Bytes b;
    // The table holds indexes 0 to 2; index 3 would start at 8 + 3 * 4 = 20, exactly the size of
    // the section.
    b.u8(LLE_startx_length).uleb(3).uleb(4).uleb(1).u8(0x50).u8(LLE_end);
    cases.push_back({"a start index past .debug_addr", location, b, index});
  }
  {
    Bytes b;
    // Times the address size of 4 this is 2^32, which wraps to 0 in 32 bits and would pass for
    // index 0. The bound has to hold without that wrap.
    b.u8(RLE_startx_endx).uleb(0).uleb(0x40000000).u8(RLE_end);
    cases.push_back({"an end index past .debug_addr", range, b, index});
  }
  {
    Bytes b;
    // In 32 bits this index times 4 wraps to -4, which would land at offset 4, within the
    // section's own header.
    b.u8(RLE_base_addressx).uleb(0xFFFFFFFF).u8(RLE_offset_pair).uleb(0).uleb(4).u8(RLE_end);
    cases.push_back({"a base index past .debug_addr", range, b, index});
  }
  {
    Bytes b;
    b.u8(0x0a).u8(LLE_end);
    cases.push_back({"an unknown location entry", location, b, {zv::err::format, "", "unknown DW_LLE code"}});
  }
  {
    Bytes b;
    b.u8(0x09).uleb(1).u8(0x80);
    cases.push_back({"a view pair cut off by the section end", location, b, past(location, 2)});
  }
  {
    Bytes b;
    b.u8(8).u8(RLE_end);  // the location lists' start_length
    cases.push_back({"an unknown range entry", range, b, {zv::err::format, "", "unknown DW_RLE code"}});
  }
  {
    Bytes b;
    b.u8(LLE_end);
    // The list is one byte long, so offset 2 is past its end and the list is refused before any
    // entry is read.
    cases.push_back({"a location list beyond its section", location, b,
                     {zv::err::format, "", "location list beyond .debug_loclists"}, 2});
    // Added to the section's file offset 0x30, this wraps in 32 bits to 0x20, a place inside the
    // file, so the offset must be checked against the section's size.
    cases.push_back({"a range list beyond its section", range, b,
                     {zv::err::format, "", "range list beyond .debug_rnglists"}, 0xFFFFFFF0});
    // An offset equal to the size gets past the check on where the list starts; it is the read of
    // the first code, at offset 1, that fails.
    cases.push_back({"a list at the end of its section", range, b, past(range, 1), 1});
  }
  for (const Case& c : cases) {
    ListRun t(c.list, c.kind);
    if (c.kind == location) {
      // All entries are asked for, since a reader content with the first place would have no need
      // to reach the missing end in the first case.
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { t.evaluate(true, c.offset); }), c.want)) << c.what;
    } else {
      EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { t.ranges(c.offset); }), c.want)) << c.what;
    }
  }

  Bytes indexed;
  indexed.u8(RLE_startx_endx).uleb(0).uleb(1).u8(RLE_end);
  ListRun no_addr(indexed, range);
  // The address bytes are still in the file; with the directory entry cleared, even index 0 has to
  // fail.
  no_addr.run.elf.sections.addr = {};
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { no_addr.ranges(); }), index)) << "no .debug_addr";

  Bytes end;
  end.u8(LLE_end);
  ListRun no_loclists(end, location);
  // The list is a bare end code that would otherwise read as empty. A missing section must raise
  // an error, not pass for an empty list.
  no_loclists.run.elf.sections.loclists = {};
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { no_loclists.evaluate(false); }),
                             {zv::err::format, "", "no .debug_loclists"}));
  ListRun no_rnglists(end, range);
  no_rnglists.run.elf.sections.rnglists = {};
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { no_rnglists.ranges(); }),
                             {zv::err::format, "", "no .debug_rnglists"}));
}

}  // namespace
