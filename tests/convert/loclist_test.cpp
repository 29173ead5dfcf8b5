// Location lists of ".debug_loc": the location result, the range table, the
// length field by producer and the bounds of the section.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dwarf/loclist.h"
#include "base/error.h"
#include "run/run.h"

#include "raised.h"
#include "test_bytes.h"

namespace {

// Bytes in either byte order.
using zvtest::Bytes;

// The form of the length field in front of an expression. For the one-byte expression in
// LengthFieldByProducer, u8 and uleb both write the byte 01, while u16 writes 01 00 or 00 01
// depending on the byte order.
enum class Len { u8, u16, uleb };

// One list entry: begin, end, the length field and the expression.
void entry(Bytes& out, uint32_t begin, uint32_t end, const std::vector<uint8_t>& expr, Len len, unsigned asz = 4) {
  // The address size sets the width of begin and end alone; the length field keeps the form given
  // by len.
  if (asz == 2) {
    out.u16(begin).u16(end);
  } else {
    out.u32(begin).u32(end);
  }
  // The length is taken from expr itself, so entry() cannot write a length that disagrees with its
  // expression. A test that wants that writes the bytes by hand.
  if (len == Len::u8) out.u8(unsigned(expr.size()));
  if (len == Len::u16) out.u16(unsigned(expr.size()));
  if (len == Len::uleb) out.uleb(uint32_t(expr.size()));
  // The expression is copied as it stands, so a caller writes multi-byte operands in the list's
  // byte order: {0x03, 0x34, 0x12} is the address 0x1234 in a little-endian list.
  out.b.insert(out.b.end(), expr.begin(), expr.end());
}

// A pair of zero addresses with no length field after it. asz must match the entries before it.
void terminator(Bytes& out, unsigned asz = 4) {
  if (asz == 2) {
    out.u16(0).u16(0);
  } else {
    out.u32(0).u32(0);
  }
}

// It is not zero, so an offset within the section and an offset in the file cannot be mistaken for
// each other: section offset 0 is file offset 0x20.
constexpr uint32_t kLoc = 0x20;  // where ".debug_loc" starts in the test file

// A file with some leading bytes, the list as ".debug_loc", and trailing bytes
// that lie outside the section.
struct ListRun {
  std::string console;
  zv::Run run{&console};
  explicit ListRun(const Bytes& list, int compiler_id, std::vector<uint8_t> after = {}) {
    std::vector<uint8_t> file(kLoc, 0xAA);
    file.insert(file.end(), list.b.begin(), list.b.end());
    file.insert(file.end(), after.begin(), after.end());
    run.in.open_bytes(file);
    run.in.set_byte_order(list.little);
    run.elf.sections.loc.offset = kLoc;
    run.elf.sections.loc.size = uint32_t(list.b.size());
    run.dwarf.compiler.id = compiler_id;
    run.dwarf.loc.loc_simple = 1;
    run.dwarf.loc.loc_ops.clear();
    run.in.seek(5);
  }
  int evaluate(uint32_t base, bool all_entries, uint32_t at = 0) {
    return zv::evaluate_location_list(run.dwarf, kLoc + at, base, all_entries);
  }
};

std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint32_t>> ranges(const zv::Run& run) {
  std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint32_t>> out;
  for (const zv::LocationRange& r : run.dwarf.ranges.ranges) out.emplace_back(r.begin, r.end, r.kind, r.value);
  return out;
}

std::vector<std::pair<uint8_t, uint32_t>> ops(const zv::Run& run) {
  std::vector<std::pair<uint8_t, uint32_t>> out;
  for (const zv::LocOp& o : run.dwarf.loc.loc_ops) out.emplace_back(o.kind, o.value);
  return out;
}

using Ranges = std::vector<std::tuple<uint32_t, uint32_t, uint8_t, uint32_t>>;
using Ops = std::vector<std::pair<uint8_t, uint32_t>>;

TEST(LocationList, FirstEntryOnlyAndTheStreamPutBack) {
  // GNU lists carry a 2-byte length. The second entry holds an undefined
  // operation, which would end the run if it were read.
  Bytes list;
  entry(list, 0x10, 0x24, {0x54}, Len::u16);  // DW_OP_reg4
  entry(list, 0x24, 0x30, {0xff}, Len::u16);
  terminator(list);
  ListRun t(list, 11);
  t.run.dwarf.ranges.add(1, 2, 3, 4);  // left from an earlier variable
  EXPECT_EQ(t.evaluate(0x8000, false), 1);
  EXPECT_EQ(ranges(t.run), (Ranges{{0x8010, 0x8023, 0x50, 4}}));
  EXPECT_TRUE(t.run.dwarf.ranges.pending);
  EXPECT_EQ(t.run.dwarf.loc.loc_kind, 0x50);
  EXPECT_EQ(t.run.dwarf.loc.loc_value, 4u);
  EXPECT_EQ(t.run.dwarf.loc.loc_simple, 0u);
  EXPECT_EQ(t.run.in.tell(), 5u);
}

TEST(LocationList, TwoEntriesWithAndWithoutAllEntries) {
  Bytes list;
  entry(list, 0, 0x10, {0x91, 0x78}, Len::u16);  // DW_OP_fbreg -8
  entry(list, 0x10, 0x40, {0x52}, Len::u16);     // DW_OP_reg2
  terminator(list);

  ListRun first(list, 11);
  EXPECT_EQ(first.evaluate(0x1000, false), 1);
  EXPECT_EQ(ranges(first.run), (Ranges{{0x1000, 0x100F, 0x91, uint32_t(-8)}}));
  EXPECT_EQ(first.run.dwarf.loc.loc_kind, 0x70);
  EXPECT_EQ(first.run.dwarf.loc.loc_value, uint32_t(-8));
  EXPECT_EQ(first.run.dwarf.loc.loc_simple, 1u);

  ListRun all(list, 11);
  EXPECT_EQ(all.evaluate(0x1000, true), 1);
  EXPECT_EQ(ranges(all.run), (Ranges{{0x1000, 0x100F, 0x91, uint32_t(-8)}, {0x1010, 0x103F, 0x50, 2}}));
  EXPECT_EQ(all.run.dwarf.loc.loc_kind, 0x50);
  EXPECT_EQ(ops(all.run), (Ops{{0x70, uint32_t(-8)}, {0x50, 2}}));
  EXPECT_EQ(all.run.in.tell(), 5u);
}

TEST(LocationList, LengthFieldByProducer) {
  struct Case {
    int id, version;
    Len len;
  };
  const Case cases[] = {
      {1, 0, Len::u8},   {7, 0, Len::u16},  {5, 5, Len::u16},  {5, 6, Len::u16},
      {5, 4, Len::uleb}, {11, 0, Len::u16}, {0, 0, Len::u16},  {3, 0, Len::uleb},
  };
  for (bool little : {true, false}) {
    for (const Case& c : cases) {
      Bytes list;
      list.little = little;
      // The one-byte expression DW_OP_reg0 is lost when its length is misread.
      entry(list, 0x100, 0x104, {0x50}, c.len);
      terminator(list);
      ListRun t(list, c.id);
      t.run.dwarf.compiler.version = c.version;
      EXPECT_EQ(t.evaluate(0, false), 1) << "compiler " << c.id << " version " << c.version << " little " << little;
      EXPECT_EQ(ranges(t.run), (Ranges{{0x100, 0x103, 0x50, 0}})) << "compiler " << c.id << " little " << little;
    }
  }
}

TEST(LocationList, OperationTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> expr;
    uint32_t h8c;
    int result;
    Ranges ranges;
    uint8_t kind;
    uint32_t value;
    uint32_t simple;
    Ops ops;
  };
  // Base 0x1000, entry (0, 8): every range is (0x1000, 0x1007).
  const uint32_t b = 0x1000, e = 0x1007;
  const Case cases[] = {
      {"regx under the H8C flag", {0x90, 0x03}, 1, 1, {{b, e, 0x50, 11}}, 0x50, 3, 0, {{0x50, 3}}},
      {"regx", {0x90, 0x03}, 0, 1, {{b, e, 0x50, 3}}, 0x50, 3, 0, {{0x50, 3}}},
      {"constu is read as consts is", {0x10, 0x05}, 0, 1, {{b, e, 3, 5}}, 3, 5, 0, {{3, 5}}},
      {"consts", {0x11, 0x7f}, 0, 1, {{b, e, 3, uint32_t(-1)}}, 3, uint32_t(-1), 0, {{3, uint32_t(-1)}}},
      {"plus_uconst as in a block", {0x23, 0x10}, 0, 1, {}, 0x23, 16, 1, {{0x23, 16}}},
      {"addr then deref", {0x03, 0x00, 0x20, 0x00, 0x00, 0x06}, 0, 1, {{b, e, 3, 0x2000}}, 6, 0x2000, 0,
       {{3, 0x2000}, {6, 0x2000}}},
      {"const1s, const2u, const4u",
       {0x09, 0xfe, 0x0a, 0x34, 0x12, 0x0c, 0x78, 0x56, 0x34, 0x12},
       0, 1,
       {{b, e, 3, uint32_t(-2)}, {b, e, 3, 0x1234}, {b, e, 3, 0x12345678}},
       3, 0x12345678, 0,
       {{3, uint32_t(-2)}, {3, 0x1234}, {3, 0x12345678}}},
      {"breg5", {0x75, 0x0c}, 0, 1, {{b, e, 0x91, 12}}, 0x70, 12, 1, {{0x70, 12}}},
      {"piece", {0x93, 0x04}, 0, 1, {}, 0x93, 4, 1, {{0x93, 4}}},
      {"vendor 0xe0 keeps the previous value", {0x51, 0xe0}, 0, 1, {{b, e, 0x50, 1}, {b, e, 0xE0, 0}}, 0xe0, 1, 0,
       {{0x50, 1}, {0xe0, 1}}},
      {"deref first: no previous value", {0x06}, 0, 1, {}, 6, 0, 0, {{6, 0}}},
      {"lit0 alone is passed over", {0x30}, 0, 0, {}, 0x30, 7, 1, {}},
      {"0x00 and nop are passed over", {0x00, 0x96}, 0, 0, {}, 0x96, 7, 1, {}},
      // GCC puts DW_OP_GNU_uninit after a register even with -gstrict-dwarf.
      {"register, then GNU_uninit", {0x52, 0xf0}, 0, 1, {{b, e, 0x50, 2}}, 0xf0, 2, 0, {{0x50, 2}}},
      {"bregx and pick are passed over", {0x92, 0x01, 0x02, 0x15, 0x00, 0x57}, 0, 1, {{b, e, 0x50, 7}}, 0x50, 7, 0,
       {{0x50, 7}}},
  };
  for (const Case& c : cases) {
    Bytes list;
    entry(list, 0, 8, c.expr, Len::u16);
    terminator(list);
    ListRun t(list, 11);
    t.run.dwarf.compiler.h8c = c.h8c;
    t.run.dwarf.loc.loc_value = 7;  // from an earlier DIE
    EXPECT_EQ(t.evaluate(0x1000, false), c.result) << c.what;
    EXPECT_EQ(ranges(t.run), c.ranges) << c.what;
    EXPECT_EQ(t.run.dwarf.ranges.pending, !c.ranges.empty()) << c.what;
    EXPECT_EQ(t.run.dwarf.loc.loc_kind, c.kind) << c.what;
    EXPECT_EQ(t.run.dwarf.loc.loc_value, c.value) << c.what;
    EXPECT_EQ(t.run.dwarf.loc.loc_simple, c.simple) << c.what;
    EXPECT_EQ(ops(t.run), c.ops) << c.what;
    EXPECT_EQ(t.run.dwarf.attr.loc_piece_seen, c.kind == 0x93 ? 1u : 0u) << c.what;
  }
}

TEST(LocationList, EmptyListAndAddressSize2) {
  Bytes empty;
  terminator(empty);
  ListRun t(empty, 11);
  t.run.dwarf.ranges.add(1, 2, 3, 4);
  EXPECT_EQ(t.evaluate(0x1000, true), 0);
  EXPECT_TRUE(t.run.dwarf.ranges.ranges.empty());
  EXPECT_FALSE(t.run.dwarf.ranges.pending);

  Bytes small;
  entry(small, 0x10, 0x20, {0x03, 0x34, 0x12}, Len::u16, 2);  // DW_OP_addr with a 2-byte operand
  terminator(small, 2);
  ListRun s(small, 11);
  s.run.dwarf.unit.address_size = 2;
  EXPECT_EQ(s.evaluate(0x100, true), 1);
  EXPECT_EQ(ranges(s.run), (Ranges{{0x110, 0x11F, 3, 0x1234}}));
}

TEST(LocationList, BigEndianList) {
  // As a big-endian MIPS GCC writes it: DW_OP_breg29 24, then DW_OP_reg16.
  Bytes list;
  list.little = false;
  // Begin 4, end 0x2c, length 2, then 0x8d = 0x70 + 29 and the offset 0x18 = 24. The range keeps
  // the offset but not the base register 29.
  list.raw({0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x02, 0x8d, 0x18});
  list.raw({0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x40, 0x00, 0x01, 0x60});
  terminator(list);
  ListRun t(list, 11);
  EXPECT_EQ(t.evaluate(0x400000, true), 1);
  EXPECT_EQ(ranges(t.run), (Ranges{{0x400004, 0x40002b, 0x91, 24}, {0x40002c, 0x40003f, 0x50, 16}}));
}

TEST(LocationList, UndefinedOperationEndsTheRun) {
  Bytes list;
  entry(list, 0, 8, {0x9a, 0, 0, 0, 0}, Len::u16);  // DW_OP_call_ref
  terminator(list);
  ListRun t(list, 11);
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { t.evaluate(0, false); }),
                             {zv::err::undefined_symbol, "evaluate_location_list", "", ".debug_loc", 11}));
  EXPECT_EQ(t.console, "\nundefined OP'0x0000009A' in AT_location.\n");
}

// The cursor refuses every read that passes the readable part; the offset
// is where in ".debug_loc" the refused read begins (an entry's addresses
// take 8 bytes, its length 2).
TEST(LocationList, NeverReadsPastTheSection) {
  // Bytes after the section would read as a terminator; they must not be used.
  const std::vector<uint8_t> zeros(16, 0);
  auto beyond = [](uint64_t offset) {
    return zvtest::Raise{zv::err::format, "SectionCursor::beyond", "", ".debug_loc", offset};
  };
  struct Case {
    const char* what;
    Bytes list;
    bool all_entries;
    uint32_t at;
    zvtest::Raise want;
  };
  std::vector<Case> cases;
  {
    Bytes l;
    entry(l, 0, 8, {0x50}, Len::u16);
    cases.push_back({"list without its terminator", l, true, 0, beyond(11)});
  }
  {
    Bytes l;
    l.u32(0).u32(8).u16(16).u8(0x50);  // a length of 16 bytes, beyond the section
    cases.push_back({"expression longer than the section", l, false, 0, beyond(10)});
  }
  {
    Bytes l;
    entry(l, 0, 8, {0x03, 0x00, 0x10}, Len::u16);  // DW_OP_addr needs 4 bytes, the length gives 3
    terminator(l);
    cases.push_back({"operand past the expression's length", l, false, 0, beyond(11)});
  }
  {
    Bytes l;
    entry(l, 0, 8, {0x90, 0x83}, Len::u16);  // a ULEB128 that the expression cuts off
    terminator(l);
    cases.push_back({"number cut off by the length", l, false, 0, beyond(11)});
  }
  {
    Bytes l;
    terminator(l);
    cases.push_back(
        {"offset beyond the section", l, false, 64, {zv::err::format, "checked_end", "start outside the section"}});
  }
  for (Case& c : cases) {
    ListRun t(c.list, 11, zeros);
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { t.evaluate(0, c.all_entries, c.at); }), c.want)) << c.what;
  }

  Bytes l;
  terminator(l);
  ListRun absent(l, 11);
  absent.run.elf.sections.loc = {};
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { absent.evaluate(0, false); }),
                             {zv::err::format, "checked_end", "no section"}));
}

// ---- modern mode ----

// A base-address selection entry: begin all ones, end the new base.
void base_selection(Bytes& out, uint32_t base, unsigned asz = 4) {
  if (asz == 2) {
    out.u16(0xFFFF).u16(base);
  } else {
    out.u32(0xFFFFFFFF).u32(base);
  }
}

TEST(ModernLocationList, BaseAddressSelectionEntriesSetTheBaseOfTheEntriesAfterThem) {
  Bytes list;
  base_selection(list, 0x8000);
  entry(list, 0x10, 0x20, {0x54}, Len::u16);        // DW_OP_reg4
  base_selection(list, 0x9000);
  entry(list, 0, 8, {0x91, 0x7c}, Len::u16);        // DW_OP_fbreg -4
  terminator(list);
  ListRun all(list, 11);
  all.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(all.evaluate(0x1000, true), 1);
  EXPECT_EQ(ranges(all.run), (Ranges{{0x8010, 0x801F, 0x50, 4}, {0x9000, 0x9007, 0x91, uint32_t(-4)}}));

  // The selection entry is no entry of its own: the first is the next one.
  ListRun first(list, 11);
  first.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(first.evaluate(0x1000, false), 1);
  EXPECT_EQ(ranges(first.run), (Ranges{{0x8010, 0x801F, 0x50, 4}}));
  EXPECT_EQ(first.run.in.tell(), 5u);

  Bytes small;
  base_selection(small, 0x4000, 2);
  entry(small, 0x10, 0x20, {0x51}, Len::u16, 2);   // DW_OP_reg1
  terminator(small, 2);
  ListRun two(small, 11);
  two.run.dwarf.opt.dwarf5 = true;
  two.run.dwarf.unit.address_size = 2;
  EXPECT_EQ(two.evaluate(0x1000, false), 1);
  EXPECT_EQ(ranges(two.run), (Ranges{{0x4010, 0x401F, 0x50, 1}}));
}

TEST(ModernLocationList, ExpressionLengthIsTwoBytesForEveryProducer) {
  // A 1-byte or LEB128 length would read 1 and take the 0 after it for the
  // expression, DW_OP_reg0 for the next entry's begin.
  for (int id : {1, 3, 5, 7, 11, 0}) {
    Bytes list;
    entry(list, 0x100, 0x104, {0x50}, Len::u16);
    terminator(list);
    ListRun t(list, id);
    t.run.dwarf.opt.dwarf5 = true;
    t.run.dwarf.compiler.version = 400;
    EXPECT_EQ(t.evaluate(0, false), 1) << "compiler " << id;
    EXPECT_EQ(ranges(t.run), (Ranges{{0x100, 0x103, 0x50, 0}})) << "compiler " << id;
  }
}

// An entry that computes a value names no place; the first entry that names
// one gives the location, as a strict DWARF 2 or 3 build (which leaves the
// computed entries out) would have it first.
TEST(ModernLocationList, EntriesThatComputeAValueNameNoPlace) {
  Bytes list;
  entry(list, 0, 4, {0x71, 0x00, 0x9f}, Len::u16);         // DW_OP_breg1 0, DW_OP_stack_value
  entry(list, 4, 0x10, {0x91, 0x78}, Len::u16);            // DW_OP_fbreg -8
  entry(list, 0x10, 0x20, {0xf3, 0x01, 0x50, 0x9f}, Len::u16);  // GNU_entry_value [reg0], stack_value
  entry(list, 0x20, 0x30, {0x9e, 0x01, 0x53}, Len::u16);   // implicit_value [53]
  terminator(list);

  ListRun first(list, 11);
  first.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(first.evaluate(0x1000, false), 1);
  EXPECT_EQ(ranges(first.run), (Ranges{{0x1004, 0x100F, 0x91, uint32_t(-8)}}));
  EXPECT_EQ(ops(first.run), (Ops{{0x70, uint32_t(-8)}}));
  EXPECT_EQ(first.run.dwarf.loc.loc_value, uint32_t(-8));
  EXPECT_EQ(first.run.dwarf.loc.loc_simple, 1u) << "the dropped entry leaves nothing behind";

  ListRun all(list, 11);
  all.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(all.evaluate(0x1000, true), 1);
  EXPECT_EQ(ranges(all.run), (Ranges{{0x1004, 0x100F, 0x91, uint32_t(-8)}}));
  EXPECT_EQ(all.run.dwarf.loc.loc_kind, 0x70);

  // Without "-dwarf5" the first entry ends the run, as it always did.
  ListRun plain(list, 11);
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { plain.evaluate(0x1000, false); }),
                             {zv::err::undefined_symbol, "evaluate_location_list"}));
  EXPECT_EQ(plain.console, "\nundefined OP'0x0000009F' in AT_location.\n");

  Bytes values;
  entry(values, 0, 4, {0x30, 0x9f}, Len::u16);  // DW_OP_lit0, DW_OP_stack_value
  entry(values, 4, 8, {0x0c, 0x10, 0, 0, 0, 0x9b}, Len::u16);  // const4u 0x10, form_tls_address
  terminator(values);
  ListRun none(values, 11);
  none.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(none.evaluate(0, false), 0);
  EXPECT_TRUE(ranges(none.run).empty());
  EXPECT_TRUE(none.run.dwarf.loc.loc_ops.empty());
}

TEST(ModernLocationList, APieceThatIsAValueStandsEmpty) {
  Bytes list;
  // DW_OP_reg3, DW_OP_piece 4, DW_OP_breg1 0, DW_OP_stack_value, DW_OP_piece 4
  entry(list, 0, 8, {0x53, 0x93, 0x04, 0x71, 0x00, 0x9f, 0x93, 0x04}, Len::u16);
  terminator(list);
  ListRun t(list, 11);
  t.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(t.evaluate(0, false), 1);
  EXPECT_EQ(ops(t.run), (Ops{{0x50, 3}, {0x93, 4}, {0x93, 4}}));
  EXPECT_EQ(ranges(t.run), (Ranges{{0, 7, 0x50, 3}}));
  EXPECT_EQ(t.run.dwarf.loc.loc_kind, 0x93);
}

TEST(ModernLocationList, UnknownOperationEndsOnlyItsEntry) {
  Bytes list;
  entry(list, 0, 4, {0x91, 0x08, 0x01, 0x93}, Len::u16);  // fbreg 8, then the unknown 0x01
  entry(list, 4, 8, {0x52}, Len::u16);                    // DW_OP_reg2
  terminator(list);
  ListRun t(list, 11);
  t.run.dwarf.opt.dwarf5 = true;
  EXPECT_EQ(t.evaluate(0, false), 1);
  EXPECT_EQ(ranges(t.run), (Ranges{{4, 7, 0x50, 2}}));
  EXPECT_EQ(ops(t.run), (Ops{{0x50, 2}}));
  EXPECT_EQ(t.console, "\nundefined OP'0x00000001' in AT_location, no location.\n");
  EXPECT_EQ(t.run.in.tell(), 5u);
}

TEST(ModernLocationList, OperandsNeverPassTheirExpression) {
  // The expression starts at 10 (addresses 8, length 2); each operand is
  // refused where its read begins.
  auto beyond = [](uint64_t offset) {
    return zvtest::Raise{zv::err::format, "SectionCursor::beyond", "", ".debug_loc", offset};
  };
  const struct {
    const char* what;
    std::vector<uint8_t> expr;
    uint64_t at;
  } cases[] = {
      {"entry_value of 5 bytes with 1 left", {0xa3, 0x05, 0x50}, 12},
      {"implicit_value of 4 bytes with 2 left", {0x9e, 0x04, 0x50, 0x51}, 12},
      {"const_type's size byte missing", {0xa4, 0x30}, 12},
      {"implicit_pointer's 4-byte DIE offset with 2 left", {0xa0, 0x00, 0x00}, 11},
  };
  for (const auto& c : cases) {
    Bytes list;
    entry(list, 0, 8, c.expr, Len::u16);
    terminator(list);
    ListRun t(list, 11);
    t.run.dwarf.opt.dwarf5 = true;
    EXPECT_TRUE(zvtest::raised(zvtest::error_of([&] { t.evaluate(0, false); }), beyond(c.at))) << c.what;
  }
}

}  // namespace

namespace {

// DW_OP_addrx and DW_OP_constx in a list entry (modern mode): the address
// of the unit's ".debug_addr" table, read as DW_OP_addr gives it.
TEST(LocationList, IndexedAddressesAsDwarfOpAddr) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    auto evaluated = [&](const std::vector<uint8_t>& expr) {
      Bytes list(little);
      entry(list, 0x10, 0x24, expr, Len::u16);
      terminator(list);
      // ".debug_addr" behind the list: a header, then 0x5000 and 0x1234.
      const std::vector<uint8_t> addr = Bytes(little).u32(12).u16(5).u8(4).u8(0).u32(0x5000).u32(0x1234).bytes();
      ListRun t(list, 11, addr);
      t.run.dwarf.opt.dwarf5 = true;
      t.run.elf.sections.addr.offset = kLoc + uint32_t(list.b.size());
      t.run.elf.sections.addr.size = uint32_t(addr.size());
      EXPECT_EQ(t.evaluate(0x8000, false), 1);
      return std::make_tuple(ranges(t.run), ops(t.run), t.run.dwarf.loc.loc_kind, t.run.dwarf.loc.loc_simple);
    };
    const auto direct = evaluated(little ? std::vector<uint8_t>{0x03, 0x34, 0x12, 0, 0}
                                         : std::vector<uint8_t>{0x03, 0, 0, 0x12, 0x34});
    ASSERT_EQ(std::get<0>(direct), (Ranges{{0x8010, 0x8023, 0x03, 0x1234}}));
    EXPECT_EQ(evaluated({0xa1, 0x01}), direct);
    EXPECT_EQ(evaluated({0xa2, 0x01}), direct);
  }
}

}  // namespace
