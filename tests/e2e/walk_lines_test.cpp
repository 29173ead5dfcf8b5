// The line records of whole conversions: each unit gets the rows of its own
// line program, whatever order the programs lie in, and the rules that
// depend on the unit (its producer, its address size, "-fullpath" with its
// compilation directory) hold in every run, also where the programs are
// read ahead of the walk.
#include "hostile_support.h"
#include "line_records.h"

namespace {

using hostile::Bytes;
namespace dw = hostile::dw;

constexpr uint32_t AT_comp_dir = 0x1b;

struct Unit {
  std::string name, producer, comp_dir;
  uint32_t program = 0;  // index of its line program
  uint32_t low = 0x1000, high = 0x2000;
  uint8_t address_size = 4;
};

// DW_LNE_set_address with an operand of n bytes.
Bytes& set_address(Bytes& b, uint32_t address, unsigned n = 4) {
  b.u8(0).uleb(1 + n).u8(2);
  for (unsigned i = 0; i < n; ++i) b.u8(uint8_t(address >> (8 * i)));
  return b;
}

std::vector<uint8_t> file_of(const std::vector<Unit>& units, const std::vector<hostile::LineProgram>& programs) {
  hostile::DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1,
                                     dw::TAG_compile_unit,
                                     false,
                                     {{dw::AT_name, dw::FORM_string},
                                      {dw::AT_producer, dw::FORM_string},
                                      {AT_comp_dir, dw::FORM_string},
                                      {dw::AT_stmt_list, dw::FORM_data4},
                                      {dw::AT_low_pc, dw::FORM_addr},
                                      {dw::AT_high_pc, dw::FORM_addr}}}});
  std::vector<uint32_t> starts;
  for (const hostile::LineProgram& p : programs) {
    starts.push_back(uint32_t(s.line.size()));
    std::vector<uint8_t> b = p.bytes();
    s.line.insert(s.line.end(), b.begin(), b.end());
  }
  // A program no unit names, so that the section is large enough to be read
  // ahead of the walk, as in a large file.
  hostile::LineProgram filler;
  filler.ops.assign(64 << 10, 1);  // DW_LNS_copy
  std::vector<uint8_t> b = filler.bytes();
  s.line.insert(s.line.end(), b.begin(), b.end());
  Bytes info;
  for (const Unit& u : units) {
    Bytes body;
    body.uleb(1).str(u.name).str(u.producer).str(u.comp_dir).u32(starts.at(u.program));
    if (u.address_size == 2) {
      body.u16(uint16_t(u.low)).u16(uint16_t(u.high));
    } else {
      body.u32(u.low).u32(u.high);
    }
    info.u32(uint32_t(body.size() + 7)).u16(2).u32(0).u8(u.address_size).append(body.bytes());
  }
  s.info = info.bytes();
  return hostile::dwarf_elf(s);
}

// Rows at 0x1000, 0x1008 and 0x1010, lines 1 to 3.
hostile::LineProgram three_rows(const std::string& file) {
  hostile::LineProgram p;
  p.files = {file};
  Bytes ops;
  set_address(ops, 0x1000).u8(1);
  ops.u8(2).uleb(8).u8(3).sleb(1).u8(1);
  ops.u8(2).uleb(8).u8(3).sleb(1).u8(1);
  p.ops = ops.bytes();
  return p;
}

using Records = std::vector<std::string>;

TEST(WalkLines, EachUnitGetsItsOwnProgram) {
  const Records a = {"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1008", "LINE 3 0x1010", "ENDLINE 0"};
  const Records b = {"FILE b.c", "LINE 1 0x1000", "LINE 2 0x1008", "LINE 3 0x1010", "ENDLINE 0"};
  auto cat = [](std::vector<Records> parts) {
    Records all;
    for (const Records& r : parts) all.insert(all.end(), r.begin(), r.end());
    return all;
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> programs;  // of the units, in order
    Records expected;
  };
  const Case cases[] = {
      {"in the order of the section", {0, 1}, cat({a, b})},
      {"in reverse order", {1, 0}, cat({b, a})},
      {"one program for two units", {0, 0}, cat({a, a})},
      {"the second program only", {1}, b},
  };
  for (const Case& c : cases) {
    std::vector<Unit> units;
    for (uint32_t p : c.programs) units.push_back({"u.c", "tcc 0.9", "", p});
    zv::MemoryResult r = hostile::convert(file_of(units, {three_rows("a.c"), three_rows("b.c")}), {"-o", "out.kfo"});
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.console;
    EXPECT_EQ(line_records(r.object, zvtest::OtherRecords::pass_over), c.expected) << c.what;
  }
}

TEST(WalkLines, RulesOfTheUnitHold) {
  // A unit of the ARM compiler of version 250 drops the rows at or above its high_pc.
  {
    Unit u{"u.c", "Norcroft C", "", 0, 0x1000, 0x1010};
    zv::MemoryResult r = hostile::convert(file_of({u}, {three_rows("a.c")}), {"-o", "out.kfo"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(line_records(r.object, zvtest::OtherRecords::pass_over), (Records{"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1008", "ENDLINE 0"}));
  }
  // "-fullpath" joins the files to the compilation directory.
  for (bool fullpath : {false, true}) {
    Unit u{"u.c", "tcc 0.9", "/work/prj", 0};
    std::vector<std::string> options = {"-o", "out.kfo"};
    if (fullpath) options.insert(options.begin(), "-fullpath");
    zv::MemoryResult r = hostile::convert(file_of({u}, {three_rows("a.c")}), options);
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string file = fullpath ? "FILE /work/prj/a.c" : "FILE a.c";
    EXPECT_EQ(line_records(r.object, zvtest::OtherRecords::pass_over), (Records{file, "LINE 1 0x1000", "LINE 2 0x1008", "LINE 3 0x1010", "ENDLINE 0"}))
        << "fullpath " << fullpath;
  }
  // A unit of 2-byte addresses takes 2 bytes of DW_LNE_set_address, whatever
  // its stated length.
  {
    hostile::LineProgram p;
    Bytes ops;
    set_address(ops, 0x00011234).u8(1);
    p.ops = ops.bytes();
    Unit u{"u.c", "tcc 0.9", "", 0, 0x1000, 0x2000, 2};
    zv::MemoryResult r = hostile::convert(file_of({u}, {p}), {"-o", "out.kfo"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(line_records(r.object, zvtest::OtherRecords::pass_over), (Records{"FILE a.c", "LINE 1 0x1234", "ENDLINE 0"}));
  }
}

// A row at address 0xFFFFFFFF (where linkers put discarded code) only
// changes the pending line number; the next unit's first row with that
// number is then dropped. The runs that read the programs ahead must carry
// that over just as the listing, which reads every program in the walk, does.
TEST(WalkLines, ALineNumberLeftAtTheLastAddressCarriesOver) {
  hostile::LineProgram discarded;
  discarded.files = {"a.c"};
  Bytes ops;
  set_address(ops, 0xFFFFFFFF).u8(3).sleb(9).u8(1);  // line 10
  ops.u8(0).uleb(1).u8(1);                           // DW_LNE_end_sequence
  discarded.ops = ops.bytes();
  hostile::LineProgram two_rows;
  two_rows.files = {"b.c"};
  Bytes ops2;
  set_address(ops2, 0x1000).u8(3).sleb(9).u8(1);  // line 10 at 0x1000
  ops2.u8(2).uleb(4).u8(3).sleb(1).u8(1);         // line 11 at 0x1004
  two_rows.ops = ops2.bytes();

  const std::vector<Unit> units = {{"a.c", "tcc 0.9", "", 0}, {"b.c", "tcc 0.9", "", 1}, {"c.c", "tcc 0.9", "", 1}};
  const std::vector<uint8_t> file = file_of(units, {discarded, two_rows});
  const Records expected = {"FILE a.c", "ENDLINE 0",
                            // Line 10 is the pending number still: dropped.
                            "FILE b.c", "LINE 11 0x1004", "ENDLINE 0",
                            // That ENDLINE wrote a pair, so the writer starts afresh.
                            "FILE b.c", "LINE 10 0x1000", "LINE 11 0x1004", "ENDLINE 0"};
  zv::MemoryResult r = hostile::convert(file, {"-o", "out.kfo"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(line_records(r.object, zvtest::OtherRecords::pass_over), expected);
  zv::MemoryResult listed = hostile::convert(file, {"-s"});
  ASSERT_EQ(listed.status, 0) << listed.console;
  EXPECT_NE(listed.console.find("\nFILE:      [b.c]\nLINE:      line=11    ,addr=00001004\nENDLINE:"), std::string::npos)
      << listed.console;
}

}  // namespace
