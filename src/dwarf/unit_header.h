#pragma once
// The header of a ".debug_info" unit, read in the one place that knows its
// layouts: unit_length, version, debug_abbrev_offset and address_size in
// versions 2 to 4 (11 bytes); unit_length, version, unit_type,
// address_size and debug_abbrev_offset from version 5 on (12 bytes).
#include <cstdint>

namespace zv {

// Unit types of version 5 units.
namespace ut {
constexpr uint8_t compile = 1, type = 2, partial = 3, skeleton = 4, split_compile = 5, split_type = 6;
}

struct UnitHeader {
  // No header is shorter: a unit whose section holds fewer bytes has none.
  static constexpr uint32_t kShortest = 11;

  uint64_t available = 0;  // the section's bytes from the unit's start on
  uint32_t length = 0;     // unit_length: the unit's bytes after the field; 0xFFFFFFFF: the 64-bit format
  uint16_t version = 0;
  uint8_t unit_type = ut::compile;  // versions before 5 have only compile units
  uint8_t address_size = 0;
  uint32_t abbrev_offset = 0;
  uint32_t header_size = kShortest;

  // At least the shortest header lies in the section: every field up to the
  // version was read (the rest of a 12-byte header only when complete()).
  bool begins() const { return available >= kShortest; }
  bool dwarf64() const { return length == 0xFFFFFFFF; }
  // The length covers the shortest header's fields after it and stays in
  // the section.
  bool length_fits() const { return length >= kShortest - 4 && length <= available - 4; }
  // The whole header of the unit's version lies in the section, and its
  // length covers it.
  bool complete() const { return available >= header_size; }
  bool length_covers_header() const { return length >= header_size - 4; }
  // The DIE bytes after the header, and where the next unit begins relative
  // to this one's start.
  uint32_t body() const { return length + 4 - header_size; }
  uint64_t next() const { return uint64_t{length} + 4; }
};

// The header of the unit at the start of bytes, of which available lie in
// its section, in the file's byte order. Reads only bytes that lie there:
// with fewer than kShortest nothing but available is set; a 12-byte header
// cut short has its version (and what fits) only.
UnitHeader read_unit_header(const uint8_t* bytes, uint64_t available, bool little);

}  // namespace zv
