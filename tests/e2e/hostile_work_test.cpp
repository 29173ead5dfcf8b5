// Bounded work: a small file must not make the converter read one line
// program, list or structure again and again for every reference to it, or
// copy one long name for every entry, without end. Past a bound in
// proportion to the file's size the run ends with "Format error"; a real
// file stays far below it.
#include <functional>

#include "hostile_support.h"

namespace {

using hostile::Bytes;
using hostile::DwarfSections;
using hostile::ends_cleanly;
using hostile::error_of;
namespace dw = hostile::dw;

constexpr uint32_t TAG_class_type = 0x02, AT_declaration = 0x3c;

// count compile units, each naming the one line program at offset 0.
std::vector<uint8_t> units_sharing_lines(int count, const hostile::LineProgram& program) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, false, {{dw::AT_name, dw::FORM_string}, {dw::AT_stmt_list, dw::FORM_data4}}}});
  Bytes info;
  for (int i = 0; i < count; ++i) info.append(hostile::unit(Bytes().uleb(1).str("m.c").u32(0).bytes()));
  s.info = info.bytes();
  s.line = program.bytes();
  return hostile::dwarf_elf(s);
}

// A program of rows special opcodes after a DW_LNE_set_address.
hostile::LineProgram rows(int count) {
  hostile::LineProgram p;
  Bytes ops;
  ops.u8(0).u8(5).u8(2).u32(0x1000);
  ops.fill(static_cast<size_t>(count), 0x20);  // one line and one address on
  p.ops = ops.bytes();
  return p;
}

// One unit whose line program names files in one long include directory.
std::vector<uint8_t> files_in_long_directory(size_t dir_length, int files) {
  hostile::LineProgram p;
  p.dirs = {std::string(dir_length, 'd')};
  p.files.assign(static_cast<size_t>(files), "f.c");
  p.file_dir = 1;
  return units_sharing_lines(1, p);
}

// A Hitachi SHC unit of count file-level variables that all name one
// location list of entries entries ("-op" reads every entry).
std::vector<uint8_t> variables_sharing_a_list(int count, int entries) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, true, {{dw::AT_producer, dw::FORM_string}}},
       {2, dw::TAG_variable, false, {{dw::AT_location, dw::FORM_data4}}}});
  Bytes body;
  body.uleb(1).str("Hitachi SHC:V6");
  for (int i = 0; i < count; ++i) body.uleb(2).u32(0);
  s.info = hostile::unit(body.u8(0).bytes());
  Bytes loc;
  for (int i = 0; i < entries; ++i) loc.u32(0x10 * i).u32(0x10 * i + 0x10).u8(1).u8(0x51);  // DW_OP_reg1
  s.loc = loc.u32(0).u32(0).bytes();
  return hostile::dwarf_elf(s);
}

// An IAR unit of count functions that all name one frame-base list.
std::vector<uint8_t> functions_sharing_a_frame_base(int count, int entries) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, true, {{dw::AT_producer, dw::FORM_string}}},
                                    {2, dw::TAG_subprogram, false,
                                     {{dw::AT_name, dw::FORM_string},
                                      {dw::AT_low_pc, dw::FORM_addr},
                                      {dw::AT_high_pc, dw::FORM_addr},
                                      {dw::AT_frame_base, dw::FORM_data4}}}});
  Bytes body;
  body.uleb(1).str("IAR ARM 5.1");
  for (int i = 0; i < count; ++i) body.uleb(2).str("f").u32(0x1000).u32(0x1010).u32(0);
  s.info = hostile::unit(body.u8(0).bytes());
  Bytes loc;
  for (int i = 0; i < entries; ++i) loc.u32(0x10 * i).u32(0x10 * i + 0x10).u16(2).u8(0x71).u8(0x04);  // breg1 4
  s.loc = loc.u32(0).u32(0).bytes();
  return hostile::dwarf_elf(s);
}

// With "-ex": a structure of members members, and count variables split into
// pieces whose type it is; each variable writes the structure again.
std::vector<uint8_t> pieces_of_one_structure(int members, int count) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, true, {}},
                                    {2, dw::TAG_structure_type, true, {{dw::AT_byte_size, dw::FORM_data1}}},
                                    {3, dw::TAG_member, false, {}},
                                    {4, dw::TAG_variable, false,
                                     {{dw::AT_name, dw::FORM_string},
                                      {dw::AT_type, dw::FORM_ref4},
                                      {dw::AT_location, dw::FORM_block1}}}});
  Bytes body;
  body.uleb(1);
  body.uleb(2).u8(4);  // the structure: its DIE lies at unit offset 12
  for (int i = 0; i < members; ++i) body.uleb(3);
  body.u8(0);
  for (int i = 0; i < count; ++i) body.uleb(4).str("v").u32(12).u8(2).u8(0x93).u8(4);  // DW_OP_piece 4
  s.info = hostile::unit(body.u8(0).bytes());
  return hostile::dwarf_elf(s);
}

// A class of a long name whose children are count declarations of long
// names, each entered under its qualified name (the names come from
// ".debug_str": a string form holds 255 characters at most).
std::vector<uint8_t> declarations_in_a_long_class(size_t name_length, int count) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, true, {}},
                                    {2, TAG_class_type, true, {{dw::AT_name, dw::FORM_strp}}},
                                    {3, dw::TAG_member, false,
                                     {{dw::AT_name, dw::FORM_strp}, {AT_declaration, dw::FORM_flag}}}});
  Bytes body;
  body.uleb(1).uleb(2).u32(0);
  for (int i = 0; i < count; ++i) body.uleb(3).u32(0).u8(1);
  s.info = hostile::unit(body.u8(0).u8(0).bytes());
  s.str = Bytes().str(std::string(name_length, 'c')).bytes();
  return hostile::dwarf_elf(s);
}

// A unit whose one file has a name of count "d/" components, then count "..".
std::vector<uint8_t> path_of_many_dotdots(int count) {
  std::string name;
  for (int i = 0; i < count; ++i) name += "d/";
  for (int i = 0; i < count; ++i) name += "../";
  name += "x.c";
  hostile::LineProgram p;
  p.files = {name};
  return units_sharing_lines(1, p);
}

struct Case {
  const char* label;
  std::function<std::vector<uint8_t>()> make;
  std::vector<std::string> options;
  const char* message;  // of the error line; nullptr for a conversion
  const char* section = "";  // what was being read when the bound was passed
};

TEST(HostileWork, MultipliedWorkEndsTheRun) {
  const Case cases[] = {
      {"2000 units share one line program of 20000 rows", [] { return units_sharing_lines(2000, rows(20000)); }, {},
       "Format error", ".debug_line"},
      {"20000 files in one directory of 50000 characters", [] { return files_in_long_directory(50000, 20000); },
       {"-fullpath"}, "Format error", ".debug_line"},
      {"a path of 20000 \"..\" components", [] { return path_of_many_dotdots(20000); }, {"-s", "-fullpath"},
       "Format error", ".debug_line"},
      {"10000 variables share one location list of 4000 entries, -op",
       [] { return variables_sharing_a_list(10000, 4000); }, {"-op"}, "Format error", ".debug_loc"},
      {"5000 functions share one frame-base list of 4000 entries",
       [] { return functions_sharing_a_frame_base(5000, 4000); }, {}, "Format error", ".debug_loc"},
      {"5000 variables re-issue one structure of 5000 members, -ex",
       [] { return pieces_of_one_structure(5000, 5000); }, {"-ex"}, "Format error", ".debug_info"},
      {"50000 declarations in a class of a 2000-character name",
       [] { return declarations_in_a_long_class(2000, 50000); }, {}, "Format error", ".debug_info"},
      // Sharing in a modest measure is no fault: every reader still runs.
      {"4 units share one line program", [] { return units_sharing_lines(4, rows(100)); }, {}, nullptr},
      {"50 files in one directory of 200 characters", [] { return files_in_long_directory(200, 50); },
       {"-fullpath"}, nullptr},
      {"a path of 20 \"..\" components", [] { return path_of_many_dotdots(20); }, {"-fullpath"}, nullptr},
      {"100 variables share one location list of 20 entries, -op",
       [] { return variables_sharing_a_list(100, 20); }, {"-op"}, nullptr},
      {"100 functions share one frame-base list of 20 entries",
       [] { return functions_sharing_a_frame_base(100, 20); }, {}, nullptr},
      {"100 variables re-issue one structure of 100 members, -ex",
       [] { return pieces_of_one_structure(100, 100); }, {"-ex"}, nullptr},
      {"100 declarations in a class of a 200-character name",
       [] { return declarations_in_a_long_class(200, 100); }, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zv::MemoryResult r = hostile::convert(c.make(), c.options);
    EXPECT_TRUE(ends_cleanly(r, c.options));
    if (c.message) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(error_of(r.console), c.message);
      // The bound, and not a check of the structures read, ends the run.
      EXPECT_TRUE(zvtest::raised(r.error, {zv::err::format, "Input::over_budget", "", c.section}));
    } else {
      EXPECT_EQ(r.status, 0) << r.console.substr(0, 2000);
    }
  }
}

// Units that share a line program each write its rows.
TEST(HostileWork, SharedLineProgramIsReadForEveryUnit) {
  zv::MemoryResult r = hostile::convert(units_sharing_lines(3, rows(4)), {"-s"});
  ASSERT_EQ(r.status, 0) << r.console;
  std::vector<std::string> lines;
  for (size_t at = r.console.find("\nLINE:"); at != std::string::npos; at = r.console.find("\nLINE:", at + 1))
    lines.push_back(r.console.substr(at, r.console.find('\n', at + 1) - at));
  ASSERT_EQ(lines.size() % 3, 0u);
  ASSERT_FALSE(lines.empty());
  size_t third = lines.size() / 3;
  for (size_t i = 0; i < third; ++i) {
    EXPECT_EQ(lines[i], lines[i + third]);
    EXPECT_EQ(lines[i], lines[i + 2 * third]);
  }
}

}  // namespace

namespace {

// The ".bss" relocations of ".debug_info" are looked up once per static
// variable, whatever order the relocation section lists them in.
TEST(HostileWork, BssRelocationsInAnyOrder) {
  constexpr int kVariables = 40;
  zvtest::ElfBuilder b(zvtest::ElfBuilder::kLittle, 40, 1);
  size_t text = b.add_section(".text", 1, 0x6, 0, {0, 0, 0, 0});
  b.add_section(".data", 1, 0x3, 0, std::vector<uint8_t>(16, 0));
  size_t bss = b.add_nobits(".bss", 0x3, 0, 0x100);
  uint32_t sym = b.add_symbol("b", 0, zvtest::ElfBuilder::kObject, static_cast<uint16_t>(bss));
  b.add_relocations(".rel.text", {{0, sym, 2, 0}}, false, static_cast<uint32_t>(text));
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, true, {}},
       {2, dw::TAG_variable, false, {{dw::AT_name, dw::FORM_string}, {dw::AT_location, dw::FORM_block1}}}});
  Bytes body;
  body.uleb(1);
  for (int i = 0; i < kVariables; ++i) body.uleb(2).str("v").u8(5).u8(0x03).u32(0x10 * i);  // DW_OP_addr
  s.info = hostile::unit(body.u8(0).bytes());
  b.add_section(".debug_abbrev", 1, 0, 0, s.abbrev, 1);
  size_t info = b.add_section(".debug_info", 1, 0, 0, s.info, 1);
  // The operand of variable i lies at 17 + 9 i: the unit header (11), the
  // unit's DIE (1), the code, name and block length (4) and DW_OP_addr (1).
  // Every second variable is in ".bss", listed last first.
  std::vector<zvtest::ElfBuilder::Relocation> rels;
  for (int i = kVariables - 2; i >= 0; i -= 2) rels.push_back({static_cast<uint32_t>(17 + 9 * i), sym, 2, 0});
  b.add_relocations(".rel.debug_info", rels, false, static_cast<uint32_t>(info));

  zv::MemoryResult r = hostile::convert(b.build(), {"-s"});
  ASSERT_EQ(r.status, 0) << r.console;
  // Behind the code (4 bytes and the module name "input" of 6, rounded to 8)
  // and, in ".bss", behind ".data" (16 bytes) too.
  std::vector<uint32_t> addrs;
  for (size_t at = r.console.find("\nPUBLIC:"); at != std::string::npos; at = r.console.find("\nPUBLIC:", at + 1)) {
    std::string line = r.console.substr(at + 1, r.console.find('\n', at + 1) - at - 1);
    if (line.find(",name=[v]") == std::string::npos) continue;  // not the "%%" reference of ".rel.text"
    addrs.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.find("addr=") + 5, 8), nullptr, 16)));
  }
  std::vector<uint32_t> expected;
  for (int i = 0; i < kVariables; ++i) expected.push_back(0x10 * i + 12 + (i % 2 == 0 ? 16 : 0));
  ASSERT_EQ(addrs.size(), expected.size());
  for (size_t i = 0; i < addrs.size(); ++i) EXPECT_EQ(addrs[i], expected[i]) << i;
}

}  // namespace
