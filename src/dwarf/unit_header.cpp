/*
 * Decodes a unit header byte by byte in the given byte order, choosing the field layout by version
 * and stopping before bytes outside the section.
 */
#include "dwarf/unit_header.h"

namespace zv {

UnitHeader read_unit_header(const uint8_t* p, uint64_t available, bool little) {
  UnitHeader h;
  h.available = available;
  if (available < UnitHeader::kShortest) return h;
  auto u16 = [&](const uint8_t* q) { return static_cast<uint16_t>(little ? (q[0] | q[1] << 8) : (q[0] << 8 | q[1])); };
  auto u32 = [&](const uint8_t* q) {
    return little ? (q[0] | q[1] << 8 | q[2] << 16 | uint32_t{q[3]} << 24)
                  : (uint32_t{q[0]} << 24 | q[1] << 16 | q[2] << 8 | q[3]);
  };
  h.length = u32(p);
  h.version = u16(p + 4);
  if (h.version == 5) {
    // Set before the bounds check, so that a version 5 header with only 11 bytes available returns
    // with complete() false.
    h.header_size = 12;
    if (available < h.header_size) return h;
    h.unit_type = p[6];
    h.address_size = p[7];
    h.abbrev_offset = u32(p + 8);
  } else {
    h.abbrev_offset = u32(p + 6);
    h.address_size = p[10];
  }
  return h;
}

}  // namespace zv
