#pragma once
// Code in several address ranges (DW_AT_ranges): the range lists of
// ".debug_ranges" and, for units of version 5, ".debug_rnglists".
#include <cstdint>
#include <vector>

#include "dwarf/list_entries.h"
#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

struct CodeRange {
  uint32_t begin = 0;
  uint32_t end = 0;  // the first address after the range
};

// The ranges of the list at the offset into the section (".debug_ranges"),
// in the list's order, empty ones left out. Addresses of address_size bytes
// (2 or 4) count from base, the unit's base address, until a base-address
// selection entry gives another. An absent section, an offset beyond it or
// a list that runs past its end is a format error. The input's position is
// put back.
std::vector<CodeRange> read_code_ranges(Input& in, const SectionDirectory::Entry& section, uint32_t offset,
                                        unsigned address_size, uint32_t base);
// The same for the list at offset into ".debug_rnglists", whose entries
// count from base (the unit's base address) until a base-address entry gives
// another; an unknown entry kind or an address index outside ".debug_addr" is
// a format error too.
std::vector<CodeRange> read_rnglists_ranges(const ListUnit& u, uint32_t offset, uint32_t base);

// The same ranges handed to each as they are read, for a caller that keeps
// none of them: without the vector, whose memory cost a block scope more
// than reading its list.
template <typename Each>
void each_rnglists_range(const ListUnit& u, uint32_t offset, uint32_t base, Each&& each) {
  ListCursor c(u.in, u.sections, ListKind::range, offset);
  ListEntry e;
  while (next_list_entry(c, ListKind::range, u, base, e)) {
    // As in ".debug_ranges".
    if (e.end <= e.begin) continue;
    each(CodeRange{e.begin, e.end});
  }
}

}  // namespace zv
