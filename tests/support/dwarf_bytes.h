#pragma once
// Byte builders for the DWARF sections of hand-made files: abbreviation
// tables, unit headers, line programs, and a relocatable file around them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "elf_builder.h"
#include "test_bytes.h"

namespace zvtest {

// One abbreviation: code, tag, children flag and (attribute, form) pairs.
struct Abbrev {
  uint32_t code;
  uint32_t tag;
  bool children;
  std::vector<std::pair<uint32_t, uint32_t>> specs;
};

inline std::vector<uint8_t> abbrev_table(const std::vector<Abbrev>& abbrevs) {
  Bytes b;
  for (const Abbrev& a : abbrevs) {
    b.uleb(a.code).uleb(a.tag).u8(a.children ? 1 : 0);
    for (auto [at, form] : a.specs) b.uleb(at).uleb(form);
    b.u8(0).u8(0);
  }
  return b.u8(0).bytes();
}

// A version 2 unit with 4-byte addresses and abbreviation offset 0 around body.
inline std::vector<uint8_t> unit(const std::vector<uint8_t>& body, bool little = true, uint16_t version = 2) {
  Bytes b(little);
  b.u32(static_cast<uint32_t>(body.size() + 7)).u16(version).u32(0).u8(4);
  return b.append(body).bytes();
}

// A line-number program of version 2: header values, include directories,
// file names (each in directory file_dir) and the opcodes.
struct LineProgram {
  uint8_t min_inst = 1;
  int8_t line_base = -5;
  uint8_t line_range = 14;
  uint8_t opcode_base = 10;
  std::vector<std::string> dirs;
  std::vector<std::string> files = {"a.c"};
  uint32_t file_dir = 0;
  std::vector<uint8_t> ops;

  std::vector<uint8_t> bytes(bool little = true) const {
    Bytes header(little);
    header.u8(min_inst).u8(1).u8(static_cast<uint8_t>(line_base)).u8(line_range).u8(opcode_base);
    static const uint8_t kLengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (unsigned i = 1; i < opcode_base; ++i) header.u8(i < sizeof kLengths ? kLengths[i - 1] : 0);
    for (const std::string& d : dirs) header.str(d);
    header.u8(0);
    for (const std::string& f : files) header.str(f).uleb(file_dir).uleb(0).uleb(0);
    header.u8(0);
    Bytes after(little);
    after.u16(2).u32(static_cast<uint32_t>(header.size())).append(header.bytes()).append(ops);
    Bytes all(little);
    return all.u32(static_cast<uint32_t>(after.size())).append(after.bytes()).bytes();
  }
};

// A relocatable ARM file with the given DWARF sections (empty ones left out).
struct DwarfSections {
  std::vector<uint8_t> abbrev, info, line, loc, str, ranges;
  // Further sections by name (".debug_addr" ...), in order.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> more;
};

inline std::vector<uint8_t> dwarf_elf(const DwarfSections& s, bool little = true) {
  zvtest::ElfBuilder b(little, 40, 1);
  b.add_section(".text", 1, 0x6, 0, {0, 0, 0, 0});
  if (!s.abbrev.empty()) b.add_section(".debug_abbrev", 1, 0, 0, s.abbrev, 1);
  if (!s.info.empty()) b.add_section(".debug_info", 1, 0, 0, s.info, 1);
  if (!s.line.empty()) b.add_section(".debug_line", 1, 0, 0, s.line, 1);
  if (!s.loc.empty()) b.add_section(".debug_loc", 1, 0, 0, s.loc, 1);
  if (!s.str.empty()) b.add_section(".debug_str", 1, 0, 0, s.str, 1);
  if (!s.ranges.empty()) b.add_section(".debug_ranges", 1, 0, 0, s.ranges, 1);
  for (const auto& [name, bytes] : s.more) b.add_section(name, 1, 0, 0, bytes, 1);
  return b.build();
}

}  // namespace zvtest
