#pragma once
// The tables that the values of a DWARF 5 unit index: ".debug_addr",
// ".debug_str_offsets" and the offset tables at the start of a unit's
// ".debug_loclists" and ".debug_rnglists" contribution. Each index is taken
// relative to the base its unit DIE gives (UnitBases); an index whose entry
// does not lie in its section ends the run with error 6, and so does one
// past its unit's string offsets (as their header's unit_length counts them)
// or past its list offset table (offset_entry_count).
#include <cstdint>

#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

// The bases of one unit, from the attributes of its unit DIE; absent, the
// first contribution of each section, whose entries follow its header.
struct UnitBases {
  static constexpr uint32_t kAddrDefault = 8;   // unit_length, version, address_size, segment_selector_size
  static constexpr uint32_t kStrDefault = 8;    // unit_length, version, padding
  static constexpr uint32_t kListsDefault = 12;  // unit_length, version, sizes, offset_entry_count
  uint32_t addr = kAddrDefault;
  uint32_t str_offsets = kStrDefault;
  uint32_t loclists = kListsDefault;
  uint32_t rnglists = kListsDefault;
  bool operator==(const UnitBases&) const = default;
};

// An address of ".debug_addr" and where its entry lies in the section (for
// the relocations of relocatable input).
struct IndexedAddress {
  uint32_t value = 0;
  uint32_t entry_offset = 0;
};

// The index-th address of the unit's table: address_size bytes (2 or 4).
IndexedAddress indexed_address(const Input& in, const SectionDirectory& d, const UnitBases& bases,
                               uint8_t address_size, uint64_t index);
// The ".debug_str" offset of the index-th string of the unit.
uint32_t indexed_string_offset(const Input& in, const SectionDirectory& d, const UnitBases& bases, uint64_t index);
// The section offset of the index-th list of a ".debug_loclists" or
// ".debug_rnglists" contribution whose offset table starts at base: the
// table's entries are relative to base.
uint32_t indexed_list_offset(const Input& in, const SectionDirectory::Entry& section, uint32_t base, uint64_t index);

// The NUL-terminated string at offset of a string section such as
// ".debug_line_str"; error 6 (named by check) when the offset lies outside
// the section or no NUL ends the string inside it.
const char* section_string_at(const Input& in, const SectionDirectory::Entry& section, uint64_t offset,
                              const char* check);

}  // namespace zv
