// DWARF 5 units through the whole run: the relocated addresses of a
// relocatable object's ".debug_addr" (dwarf/version5_forms.s), the bases
// of each unit, and the inputs that end a modern run: split, type and
// unknown unit types, the forms of supplementary and split files, indices
// and offsets outside their sections, headers cut short. Without "-dwarf5"
// every one of them ends with "Dwarf version error", as any version 5 unit
// does.
#include <regex>
#include <sstream>

#include "hostile_support.h"

namespace {

using hostile::Bytes;
namespace dw = hostile::dw;

constexpr uint32_t AT_comp_dir = 0x1b, AT_ranges = 0x55, AT_str_offsets_base = 0x72, AT_addr_base = 0x73,
                   AT_rnglists_base = 0x74, AT_loclists_base = 0x8c;
constexpr uint32_t FORM_sec_offset = 0x17, FORM_exprloc = 0x18, FORM_strx1 = 0x25, FORM_addrx = 0x1b,
                   FORM_line_strp = 0x1f, FORM_loclistx = 0x22, FORM_rnglistx = 0x23;

// The PUBLIC records of a listing: address, class and name.
std::vector<std::string> publics(const std::string& listing) {
  const std::regex pub(R"(^PUBLIC: +mode=\w+,addr=([0-9a-f]{8}),class=([A-Z|]+) *,typeix=\w+,modix=\w+,name=\[(.*)\]$)");
  std::vector<std::string> out;
  std::istringstream in(listing);
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, pub)) out.push_back(std::string(m[1]) + " " + std::string(m[2]) + " " + std::string(m[3]));
  return out;
}

// From readelf -S of the fixtures: ".text" is 0x30 bytes, ".data" 8, no
// ".rodata"; the module name "v5" takes 3 bytes with its NUL, rounded to 4
// (ARM), or to 8 plus MIPS's 32 bytes of header. Static data lies behind
// the code and the module name, ".bss" behind ".data" too. The variables'
// ".debug_addr" entries hold .data + 4 and .bss + 0xc (their relocations
// are against the section symbols); f's low_pc is .text + 0x10.
TEST(Dwarf5Units, AddressesOfDebugAddrAreRelocatedAsOperandsAre) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "ARM" : "MIPS");
    zvtest::ScratchDir dir;
    zvtest::write_file(dir.file("v5.o"), zvtest::read_file(zvtest::fixture(
                                             little ? "dwarf/version5_forms_le.o" : "dwarf/version5_forms_be.o")));
    zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-dwarf5", "-s", "v5.o"});
    ASSERT_EQ(r.status, 0) << r.out;
    const uint32_t data_base = 0x30 + (little ? 4 : 8 + 32), data_size = 8;
    EXPECT_EQ(publics(r.out), (std::vector<std::string>{
                                  zvtest::fmt("%08x REL|STAT in_data", 4 + data_base),
                                  zvtest::fmt("%08x REL|STAT in_bss", 0xc + data_base + data_size),
                                  "00000010 STAT f",
                              }));

    zvtest::ProcessResult classic = zvtest::run_zelvorn(dir.path(), {"v5.o"});
    EXPECT_EQ(classic.status, 255);
    EXPECT_EQ(hostile::error_of(classic.out), "Dwarf version error");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"v5.o"});
  }
}

// A version 5 unit of the given type around body: 4-byte addresses,
// abbreviation offset 0.
Bytes unit5(const Bytes& body, uint8_t type = 1) {
  return Bytes().u32(static_cast<uint32_t>(body.size() + 8)).u16(5).u8(type).u8(4).u32(0).add(body);
}

// ".debug_str_offsets", ".debug_addr": a contribution's header, then its entries.
std::vector<uint8_t> str_offsets(const std::vector<uint32_t>& entries) {
  Bytes b;
  b.u32(static_cast<uint32_t>(4 + 4 * entries.size())).u16(5).u16(0);
  for (uint32_t e : entries) b.u32(e);
  return b.bytes();
}
std::vector<uint8_t> addresses(const std::vector<uint32_t>& entries) {
  Bytes b;
  b.u32(static_cast<uint32_t>(4 + 4 * entries.size())).u16(5).u8(4).u8(0);
  for (uint32_t e : entries) b.u32(e);
  return b.bytes();
}
// ".debug_loclists", ".debug_rnglists": a header with an offset table of
// the given entries (relative to the table), then an end-of-list entry.
std::vector<uint8_t> lists(const std::vector<uint32_t>& offsets) {
  Bytes b;
  b.u32(static_cast<uint32_t>(8 + 4 * offsets.size() + 1)).u16(5).u8(4).u8(0).u32(static_cast<uint32_t>(offsets.size()));
  for (uint32_t o : offsets) b.u32(o);
  return b.u8(0).bytes();
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
using More = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// A file of one version 5 compile unit DIE with the pairs and their value bytes.
std::vector<uint8_t> unit_die(const Pairs& pairs, const Bytes& values, const More& more = {}) {
  hostile::DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, false, pairs}});
  s.info = unit5(Bytes().uleb(1).add(values)).bytes();
  s.str = Bytes().str("a.c").bytes();
  s.more = more;
  return hostile::dwarf_elf(s);
}

// A file whose ".debug_info" is the given bytes, with a compile unit's abbreviation.
std::vector<uint8_t> info_of(const Bytes& info) {
  hostile::DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, false, {{dw::AT_name, dw::FORM_string}}}});
  s.info = info.bytes();
  return hostile::dwarf_elf(s);
}

std::string refused_unit(const char* type, unsigned code, unsigned offset) {
  return zvtest::fmt("\nunit of type %s (%u) at offset 0x%08X of .debug_info: split and type units are not read\n",
                     type, code, offset);
}
std::string unknown_unit(unsigned code) {
  return zvtest::fmt("\nunit of unknown type 0x%02X at offset 0x00000000 of .debug_info: it is not read\n", code);
}
std::string refused_form(const char* name, unsigned code) {
  return zvtest::fmt("\nunread FORM %s'0x%08X': its value lies in another file\n", name, code);
}

struct Case {
  const char* label;
  std::vector<uint8_t> file;
  const char* message;  // modern mode's error line
  std::string before;   // what the console shows just before it ("" for nothing asked)
  zvtest::Raise raise;
  const char* classic = "Dwarf version error";  // the error line without "-dwarf5"
};

TEST(Dwarf5Units, InputsThatEndAModernRun) {
  using zv::err::format;
  const char* kVersion = "Dwarf version error";
  const char* kFormat = "Format error";
  auto unit_type = [](unsigned offset) { return zvtest::Raise{zv::err::dwarf_version, "check_unit_versions", "unit type", ".debug_info", offset + 7}; };
  // A good unit of 0x11 bytes in front of a refused one.
  const Bytes good = unit5(Bytes().uleb(1).str("a.c"));
  ASSERT_EQ(good.size(), 0x11u);
  const Bytes twelve_zeros = Bytes().fill(12, 0);
  auto form_case = [](const char* label, uint32_t form, const Bytes& value, const char* name) {
    return Case{label, unit_die({{dw::AT_name, form}}, value), "Undefined symbol...", refused_form(name, form),
                {zv::err::undefined_symbol, "refused_form"}};
  };
  const zvtest::Raise string_index{format, "entry_at", "string index"}, address_index{format, "entry_at", "address index"},
      list_index{format, "entry_at", "list index"}, line_string{format, "section_string_at", "line string offset"};

  const Case cases[] = {
      {"DW_UT_type", info_of(unit5(twelve_zeros, 2)), kVersion, refused_unit("DW_UT_type", 2, 0), unit_type(0)},
      {"DW_UT_skeleton after a compile unit", info_of(Bytes(good).add(unit5(twelve_zeros, 4))), kVersion,
       refused_unit("DW_UT_skeleton", 4, 0x11), unit_type(0x11)},
      {"DW_UT_split_compile", info_of(unit5(twelve_zeros, 5)), kVersion, refused_unit("DW_UT_split_compile", 5, 0),
       unit_type(0)},
      {"DW_UT_split_type", info_of(unit5(twelve_zeros, 6)), kVersion, refused_unit("DW_UT_split_type", 6, 0),
       unit_type(0)},
      {"unit type 0", info_of(unit5(twelve_zeros, 0)), kVersion, unknown_unit(0), unit_type(0)},
      {"unit type 7", info_of(unit5(twelve_zeros, 7)), kVersion, unknown_unit(7), unit_type(0)},
      {"unit type 0x80 (DW_UT_lo_user)", info_of(unit5(twelve_zeros, 0x80)), kVersion, unknown_unit(0x80), unit_type(0)},

      form_case("DW_FORM_ref_sup4", 0x1c, Bytes().u32(0), "DW_FORM_ref_sup4"),
      form_case("DW_FORM_strp_sup", 0x1d, Bytes().u32(0), "DW_FORM_strp_sup"),
      form_case("DW_FORM_ref_sup8", 0x24, Bytes().u32(0).u32(0), "DW_FORM_ref_sup8"),
      form_case("DW_FORM_GNU_addr_index", 0x1f01, Bytes().uleb(0), "DW_FORM_GNU_addr_index"),
      form_case("DW_FORM_GNU_str_index", 0x1f02, Bytes().uleb(0), "DW_FORM_GNU_str_index"),
      form_case("DW_FORM_GNU_ref_alt", 0x1f20, Bytes().u32(0), "DW_FORM_GNU_ref_alt"),
      form_case("DW_FORM_GNU_strp_alt", 0x1f21, Bytes().u32(0), "DW_FORM_GNU_strp_alt"),

      // Indices: one entry past the unit's table.
      {"strx1 index past .debug_str_offsets",
       unit_die({{dw::AT_name, FORM_strx1}}, Bytes().u8(1), {{".debug_str_offsets", str_offsets({0})}}), kFormat, "",
       string_index},
      {"strx1 without .debug_str_offsets", unit_die({{dw::AT_name, FORM_strx1}}, Bytes().u8(0)), kFormat, "",
       string_index},
      {"addrx index past .debug_addr",
       unit_die({{dw::AT_low_pc, FORM_addrx}}, Bytes().uleb(1), {{".debug_addr", addresses({0x1000})}}), kFormat, "",
       address_index},
      {"loclistx index past the offset table",
       unit_die({{dw::AT_frame_base, FORM_loclistx}}, Bytes().uleb(1), {{".debug_loclists", lists({4})}}), kFormat,
       "", list_index},
      {"rnglistx index past the offset table",
       unit_die({{AT_ranges, FORM_rnglistx}}, Bytes().uleb(1), {{".debug_rnglists", lists({4})}}), kFormat, "",
       list_index},
      {"rnglistx entry that points past the section",
       unit_die({{AT_ranges, FORM_rnglistx}}, Bytes().uleb(0), {{".debug_rnglists", lists({0x40})}}), kFormat, "",
       {format, "indexed_list_offset", "list index"}},
      // Bases, given after the values that need them.
      {"DW_AT_str_offsets_base past its section",
       unit_die({{dw::AT_name, FORM_strx1}, {AT_str_offsets_base, FORM_sec_offset}}, Bytes().u8(0).u32(0x100),
                {{".debug_str_offsets", str_offsets({0})}}),
       kFormat, "", string_index},
      {"DW_AT_addr_base past its section",
       unit_die({{dw::AT_low_pc, FORM_addrx}, {AT_addr_base, FORM_sec_offset}}, Bytes().uleb(0).u32(0x100),
                {{".debug_addr", addresses({0x1000})}}),
       kFormat, "", address_index},
      {"DW_AT_loclists_base past its section",
       unit_die({{dw::AT_frame_base, FORM_loclistx}, {AT_loclists_base, FORM_sec_offset}}, Bytes().uleb(0).u32(0x100),
                {{".debug_loclists", lists({4})}}),
       kFormat, "", list_index},
      {"DW_AT_rnglists_base past its section",
       unit_die({{AT_ranges, FORM_rnglistx}, {AT_rnglists_base, FORM_sec_offset}}, Bytes().uleb(0).u32(0x100),
                {{".debug_rnglists", lists({4})}}),
       kFormat, "", list_index},
      {"line_strp past .debug_line_str",
       unit_die({{AT_comp_dir, FORM_line_strp}}, Bytes().u32(4), {{".debug_line_str", Bytes().str("abc").bytes()}}),
       kFormat, "", line_string},
      {"line_strp of a string that the section ends before its NUL",
       unit_die({{AT_comp_dir, FORM_line_strp}}, Bytes().u32(1), {{".debug_line_str", Bytes().text("abc").bytes()}}),
       kFormat, "", line_string},
      // Headers: 11 bytes of a 12-byte one; a length that covers only 11.
      {"version 5 header cut short", info_of(Bytes().u32(7).u16(5).u8(1).u8(4).u8(0).u8(0).u8(0)), kFormat, "",
       {format, "walk_units", "unit header cut short", ".debug_info", 6}},
      {"version 5 unit length of an 11-byte header",
       info_of(Bytes().u32(7).u16(5).u8(1).u8(4).u32(0).add(Bytes(good))), kFormat, "",
       {format, "walk_units", "unit length", ".debug_info", 6}},
      {"fewer bytes than any header", info_of(Bytes().u32(7).u16(5).u8(1).u8(4)), kFormat, "",
       {format, "walk_units", "unit header cut short", ".debug_info", 0}, "Format error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> modern = {"-dwarf5"};
    zv::MemoryResult r = hostile::convert(c.file, modern);
    EXPECT_TRUE(hostile::ends_cleanly(r, modern));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(hostile::error_of(r.console), c.message) << r.console;
    EXPECT_TRUE(zvtest::raised(r.error, c.raise));
    const std::string tail = c.before + "Error : " + c.message + "\n";
    EXPECT_TRUE(r.console.size() >= tail.size() &&
                r.console.compare(r.console.size() - tail.size(), tail.size(), tail) == 0)
        << r.console;
    hostile::ProgramRun p = hostile::run_program(c.file, modern);
    EXPECT_EQ(p.status, 255);
    EXPECT_EQ(p.left, std::vector<std::string>{});

    zv::MemoryResult classic = hostile::convert(c.file);
    EXPECT_EQ(classic.status, 255);
    EXPECT_EQ(hostile::error_of(classic.console), c.classic) << classic.console;
    EXPECT_TRUE(classic.object.empty());
  }
}

// Each unit reads through its own bases; a unit without them through the
// first contribution of each section (whose entries follow its header), not
// through those of the unit before it.
TEST(Dwarf5Units, BasesAreEachUnitsOwn) {
  hostile::DwarfSections s;
  constexpr uint32_t AT_location = 0x02;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, true, {{dw::AT_name, dw::FORM_string}, {AT_str_offsets_base, FORM_sec_offset}}},
       {2, dw::TAG_compile_unit, true, {{dw::AT_name, dw::FORM_string}}},
       {3, dw::TAG_variable, false, {{dw::AT_name, FORM_strx1}, {AT_location, FORM_exprloc}}}});
  // ".debug_str": "first" at 0, "second" at 6. The first contribution of
  // ".debug_str_offsets" names "first", the second (its entries from 0x14) "second".
  s.str = Bytes().str("first").str("second").bytes();
  std::vector<uint8_t> offsets = str_offsets({0});
  const std::vector<uint8_t> second = str_offsets({6});
  offsets.insert(offsets.end(), second.begin(), second.end());
  s.more = {{".debug_str_offsets", offsets}};
  auto variable = [](uint32_t address) { return Bytes().uleb(3).u8(0).uleb(5).u8(0x03).u32(address).u8(0); };
  s.info = unit5(Bytes().uleb(1).str("a.c").u32(0x14).add(variable(0x100)))
               .add(unit5(Bytes().uleb(2).str("b.c").add(variable(0x200))))
               .bytes();
  zv::MemoryResult r = hostile::convert(hostile::dwarf_elf(s), {"-dwarf5", "-s"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(publics(r.console), (std::vector<std::string>{"00000100 STAT second", "00000200 STAT first"}));
}

}  // namespace
