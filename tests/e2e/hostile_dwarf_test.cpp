// Hostile debugging information: strings at and past a section's end,
// over-long LEB128 numbers, nesting past its limit, a line program that
// divides by 0, lists without their terminating entry.
#include <functional>

#include "hostile_support.h"

namespace {

using hostile::Abbrev;
using hostile::Bytes;
using hostile::DwarfSections;
using hostile::ends_cleanly;
using hostile::error_of;
namespace dw = hostile::dw;

constexpr uint32_t TAG_namespace = 0x39;
constexpr uint32_t AT_declaration = 0x3c;

// The names of the MODULE records in a listing ("name=[...]"), in order.
std::vector<std::string> module_names(const std::string& listing) {
  std::vector<std::string> names;
  const std::string head = "\nMODULE:    modix=";
  for (size_t at = listing.find(head); at != std::string::npos; at = listing.find(head, at + 1)) {
    size_t name = listing.find(",name=[", at) + 7;
    names.push_back(listing.substr(name, listing.find("]\n", name) - name));
  }
  return names;
}

// A compile unit whose name is a ".debug_str" offset; with a statement list
// (and no ".debug_line") it writes its MODULE record with that name.
std::vector<uint8_t> unit_named_by_strp(uint32_t offset, const std::vector<uint8_t>& str) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, false, {{dw::AT_name, dw::FORM_strp}, {dw::AT_stmt_list, dw::FORM_data4}}}});
  s.info = hostile::unit(Bytes().uleb(1).u32(offset).u32(0).bytes());
  s.str = str;
  return hostile::dwarf_elf(s);
}

TEST(HostileDwarf, DebugStrOffsetsAtAndPastTheEnd) {
  // "abc", then "xyz" that the section's end cuts off before its NUL.
  const std::vector<uint8_t> str = Bytes().str("abc").text("xyz").bytes();
  const struct {
    uint32_t offset;
    const char* name;
  } cases[] = {{0, "abc"}, {4, "xyz"}, {6, "z"}, {7, ""}, {8, ""}, {0xFFFFFFFF, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    zv::MemoryResult r = hostile::convert(unit_named_by_strp(c.offset, str), {"-s"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(module_names(r.console), std::vector<std::string>{c.name});
  }
}

struct Case {
  const char* label;
  std::function<std::vector<uint8_t>()> make;
  std::vector<std::string> options;
  const char* message;  // of the error line; nullptr for a conversion
  const char* before;   // what the output shows just before the error line, or nullptr
  zvtest::Raise raise{};  // the check that ends the run
};

// A unit of one compile unit DIE whose only attribute has the given form
// and value bytes.
std::vector<uint8_t> unit_with_attribute(uint32_t form, const std::vector<uint8_t>& value) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, false, {{dw::AT_byte_size, form}}}});
  s.info = hostile::unit(Bytes().uleb(1).append(value).bytes());
  return hostile::dwarf_elf(s);
}

// A LEB128 number of n bytes: n - 1 with the top bit set, then 0x01.
std::vector<uint8_t> leb_of(size_t n) { return Bytes().fill(n - 1, 0x80).u8(0x01).bytes(); }

// A compile unit with a line program.
std::vector<uint8_t> unit_with_lines(const std::vector<uint8_t>& line) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, false, {{dw::AT_name, dw::FORM_string}, {dw::AT_stmt_list, dw::FORM_data4}}}});
  s.info = hostile::unit(Bytes().uleb(1).str("a.c").u32(0).bytes());
  s.line = line;
  return hostile::dwarf_elf(s);
}

// levels nested DIEs below the compile unit: the unit is level 0, the
// innermost DIE (without children) level `levels`.
std::vector<uint8_t> nested(uint32_t tag, int levels) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, true, {}},
                                    {2, tag, true, {{dw::AT_name, dw::FORM_string}}},
                                    {3, tag, false, {{dw::AT_name, dw::FORM_string}}}});
  Bytes body;
  body.uleb(1);
  for (int i = 1; i < levels; ++i) body.uleb(2).str("s");
  body.uleb(3).str("s");
  body.fill(static_cast<size_t>(levels), 0);  // the ends of the children lists
  s.info = hostile::unit(body.bytes());
  return hostile::dwarf_elf(s);
}

// A Hitachi SHC unit whose variable has a location list (all of whose
// entries "-op" reads), or an IAR unit whose function has a frame-base list.
std::vector<uint8_t> unit_with_list(const char* producer, uint32_t tag, uint32_t attribute,
                                    const std::vector<uint8_t>& loc) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, true, {{dw::AT_producer, dw::FORM_string}, {dw::AT_name, dw::FORM_string}}},
       {2, tag, false,
        {{dw::AT_name, dw::FORM_string},
         {dw::AT_low_pc, dw::FORM_addr},
         {dw::AT_high_pc, dw::FORM_addr},
         {attribute, dw::FORM_data4}}}});
  s.info = hostile::unit(
      Bytes().uleb(1).str(producer).str("a.c").uleb(2).str("v").u32(0x1000).u32(0x1100).u32(0).u8(0).bytes());
  s.loc = loc;
  return hostile::dwarf_elf(s);
}

// List entries (begin, end, a 1-byte or 2-byte length, DW_OP_reg1) without the terminating pair.
std::vector<uint8_t> unterminated_list(int entries, bool length_u16) {
  Bytes b;
  for (int i = 0; i < entries; ++i) {
    b.u32(0x10 * i).u32(0x10 * i + 0x10);
    if (length_u16) {
      b.u16(2).u8(0x71).u8(0x04);  // DW_OP_breg1 4
    } else {
      b.u8(1).u8(0x51);  // DW_OP_reg1
    }
  }
  return b.bytes();
}

constexpr const char* kGcc = "GNU C17 12.2.0";

// A GNU C unit whose function is given by DW_AT_ranges alone.
std::vector<uint8_t> unit_with_ranges(uint32_t offset, const std::vector<uint8_t>& ranges) {
  constexpr uint32_t AT_ranges = 0x55;
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, true, {{dw::AT_producer, dw::FORM_string}, {dw::AT_name, dw::FORM_string}}},
       {2, dw::TAG_subprogram, false, {{dw::AT_name, dw::FORM_string}, {AT_ranges, dw::FORM_data4}}}});
  s.info = hostile::unit(Bytes().uleb(1).str(kGcc).str("a.c").uleb(2).str("f").u32(offset).u8(0).bytes());
  s.ranges = ranges;
  return hostile::dwarf_elf(s);
}

// A GNU C unit whose variable's location is the block.
std::vector<uint8_t> unit_with_location(const std::vector<uint8_t>& block) {
  DwarfSections s;
  s.abbrev = hostile::abbrev_table(
      {{1, dw::TAG_compile_unit, true, {{dw::AT_producer, dw::FORM_string}, {dw::AT_name, dw::FORM_string}}},
       {2, dw::TAG_variable, false, {{dw::AT_name, dw::FORM_string}, {dw::AT_location, dw::FORM_block1}}}});
  s.info = hostile::unit(Bytes()
                             .uleb(1)
                             .str(kGcc)
                             .str("a.c")
                             .uleb(2)
                             .str("v")
                             .u8(static_cast<unsigned>(block.size()))
                             .append(block)
                             .u8(0)
                             .bytes());
  return hostile::dwarf_elf(s);
}

TEST(HostileDwarf, EndCleanlyWithTheirError) {
  using zv::err::format;
  const zvtest::Raise too_deep{format, "walk_unit_dies", "nesting depth", ".debug_info"};
  const zvtest::Raise long_in_info{zv::err::undefined_symbol, "Input::leb128_too_long", "", ".debug_info"};
  const zvtest::Raise line_range{format, "LineProgram::line_range", "", ".debug_line"};
  // A list entry is 8 bytes of addresses, its length and its expression.
  auto beyond = [](const char* section, uint64_t offset) {
    return zvtest::Raise{format, "SectionCursor::beyond", "", section, offset};
  };
  const Case cases[] = {
      // The name runs on past its unit into the bytes that follow the section.
      {"DW_FORM_string without its NUL at the end of .debug_info",
       [] {
         DwarfSections s;
         s.abbrev = hostile::abbrev_table({{1, dw::TAG_compile_unit, false, {{dw::AT_name, dw::FORM_string}}}});
         s.info = hostile::unit(Bytes().uleb(1).text("abc").bytes());
         return hostile::dwarf_elf(s);
       },
       {}, "Format error", nullptr, {format, "walk_unit_dies", "DIE past its unit", ".debug_info"}},
      {"file name without its NUL at the end of .debug_line",
       [] {
         hostile::LineProgram p;
         p.files = {"name.c"};
         std::vector<uint8_t> line = p.bytes();
         // Cut inside the name and make both lengths end there.
         size_t cut = 0;
         for (size_t i = 0; i + 1 < line.size(); ++i)
           if (line[i] == 'n' && line[i + 1] == 'a') cut = i + 2;
         line.resize(cut);
         Bytes fix;
         fix.u32(static_cast<uint32_t>(cut - 4)).u16(2).u32(static_cast<uint32_t>(cut - 10));
         std::copy(fix.bytes().begin(), fix.bytes().end(), line.begin());
         return unit_with_lines(line);
       },
       {}, "Format error", nullptr, {format, "SectionCursor::beyond", "", ".debug_line"}},
      {"LEB128 of 15 bytes in .debug_info", [] { return unit_with_attribute(dw::FORM_udata, leb_of(15)); }, {},
       nullptr, nullptr},
      {"LEB128 of 16 bytes in .debug_info", [] { return unit_with_attribute(dw::FORM_udata, leb_of(16)); }, {},
       "Undefined symbol...", "\nlong LEB128\n", long_in_info},
      {"signed LEB128 of 16 bytes in .debug_info", [] { return unit_with_attribute(0x0d, leb_of(16)); }, {},
       "Undefined symbol...", "\nlong SLEB128\n", long_in_info},
      {"abbreviation code of 16 bytes",
       [] {
         DwarfSections s;
         s.abbrev = Bytes().append(leb_of(16)).uleb(dw::TAG_compile_unit).u8(0).u8(0).u8(0).u8(0).bytes();
         s.info = hostile::unit(Bytes().uleb(1).bytes());
         return hostile::dwarf_elf(s);
       },
       {}, "Undefined symbol...", "\nlong LEB128\n", {zv::err::undefined_symbol, "Input::leb128_too_long", "", ".debug_abbrev"}},
      {"LEB128 of 16 bytes in a line program",
       [] {
         hostile::LineProgram p;
         p.ops = Bytes().u8(2).append(leb_of(16)).u8(1).bytes();  // DW_LNS_advance_pc, DW_LNS_copy
         return unit_with_lines(p.bytes());
       },
       {}, "Undefined symbol...", "\nlong LEB128(nonbuf)\n", {zv::err::undefined_symbol, "Input::leb128_too_long", "", ".debug_line"}},
      {"line_range 0 with a special opcode",
       [] {
         hostile::LineProgram p;
         p.line_range = 0;
         p.ops = Bytes().u8(0).u8(5).u8(2).u32(0x1000).u8(20).bytes();  // DW_LNE_set_address, special opcode
         return unit_with_lines(p.bytes());
       },
       {}, "Format error", nullptr, line_range},
      {"line_range 0 with DW_LNS_const_add_pc",
       [] {
         hostile::LineProgram p;
         p.line_range = 0;
         p.ops = Bytes().u8(8).bytes();
         return unit_with_lines(p.bytes());
       },
       {}, "Format error", nullptr, line_range},
      // The unit is level 0; 256 levels (0 to 255) are what the walk holds.
      {"256 levels of nesting", [] { return nested(TAG_namespace, 255); }, {}, nullptr, nullptr},
      {"300 levels of nesting", [] { return nested(TAG_namespace, 299); }, {}, "Format error", nullptr, too_deep},
      {"254 nested structures", [] { return nested(dw::TAG_structure_type, 254); }, {}, nullptr, nullptr},
      // 257 structures inside one another need 258 levels.
      {"257 nested structures", [] { return nested(dw::TAG_structure_type, 257); }, {}, "Format error", nullptr,
       too_deep},
      {"257 nested structures, -ex", [] { return nested(dw::TAG_structure_type, 257); }, {"-ex"}, "Format error",
       nullptr, too_deep},
      // With "-op" a Hitachi SHC producer's lists are read to their terminating entry.
      {"location list without its terminating entry, -op",
       [] { return unit_with_list("Hitachi SHC:V6", dw::TAG_variable, dw::AT_location, unterminated_list(3, false)); },
       {"-op"}, "Format error", nullptr, beyond(".debug_loc", 3 * 10)},
      // Without "-op" only the first entry is read.
      {"location list without its terminating entry",
       [] { return unit_with_list("Hitachi SHC:V6", dw::TAG_variable, dw::AT_location, unterminated_list(3, false)); },
       {}, nullptr, nullptr},
      {"location list cut inside its first entry",
       [] {
         std::vector<uint8_t> loc = unterminated_list(1, false);
         loc.resize(6);
         return unit_with_list("Hitachi SHC:V6", dw::TAG_variable, dw::AT_location, loc);
       },
       {}, "Format error", nullptr, beyond(".debug_loc", 4)},
      // IAR functions write their frame-base list as SPINFO records.
      {"frame-base list without its terminating entry",
       [] { return unit_with_list("IAR ARM 5.1", dw::TAG_subprogram, dw::AT_frame_base, unterminated_list(3, true)); },
       {}, "Format error", nullptr, beyond(".debug_loc", 3 * 12)},
      // Modern mode: range lists, and the operands of the operations it adds.
      {"range list beyond .debug_ranges, -dwarf5",
       [] { return unit_with_ranges(0x40, Bytes().u32(0x10).u32(0x20).u32(0).u32(0).bytes()); }, {"-dwarf5"},
       "Format error", nullptr, {format, "read_code_ranges", "range list beyond .debug_ranges"}},
      {"range list without its end, -dwarf5", [] { return unit_with_ranges(0, Bytes().u32(0x10).u32(0x20).bytes()); },
       {"-dwarf5"}, "Format error", nullptr, beyond(".debug_ranges", 8)},
      {"DW_AT_ranges without .debug_ranges, -dwarf5", [] { return unit_with_ranges(0, {}); }, {"-dwarf5"},
       "Format error", nullptr, {format, "read_code_ranges", "no .debug_ranges"}},
      // Without "-dwarf5" a function given by DW_AT_ranges alone has no code here.
      {"DW_AT_ranges without .debug_ranges", [] { return unit_with_ranges(0, {}); }, {}, nullptr, nullptr},
      {"entry_value longer than its list entry, -dwarf5",
       [] {
         return unit_with_list(kGcc, dw::TAG_variable, dw::AT_location,
                               Bytes().u32(0).u32(8).u16(3).u8(0xf3).uleb(9).u8(0x50).u32(0).u32(0).bytes());
       },
       {"-dwarf5"}, "Format error", nullptr, beyond(".debug_loc", 12)},
      {"implicit_value longer than its block, -dwarf5",
       [] { return unit_with_location(Bytes().u8(0x9e).uleb(4).u8(0x50).u8(0x51).bytes()); }, {"-dwarf5"},
       "Format error", nullptr, {format, "BlockOperands::skip", "", ".debug_info"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file = c.make();
    zv::MemoryResult r = hostile::convert(file, c.options);
    EXPECT_TRUE(ends_cleanly(r, c.options));
    EXPECT_TRUE(zvtest::raised(r.error, c.raise));
    if (c.message) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(error_of(r.console), c.message);
      if (c.before) {
        std::string tail = std::string(c.before) + "Error : " + c.message + "\n";
        EXPECT_TRUE(r.console.size() >= tail.size() &&
                    r.console.compare(r.console.size() - tail.size(), tail.size(), tail) == 0)
            << r.console;
      }
    } else {
      EXPECT_EQ(r.status, 0) << r.console;
    }
    hostile::ProgramRun p = hostile::run_program(file, c.options);
    EXPECT_EQ(p.status, r.status);
    EXPECT_EQ(p.left, hostile::expected_files(p.status, c.options));
  }
}

}  // namespace
