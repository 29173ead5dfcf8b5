#pragma once
// The entries of the lists of DWARF 5 units: location lists in
// ".debug_loclists" and range lists in ".debug_rnglists". The two sections
// share their entry kinds (location lists have one more, the default
// location), so one reader resolves both to the addresses an entry covers.
#include <cstdint>

#include "dwarf/indexed.h"
#include "dwarf/loclist.h"
#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

struct DwarfReader;

// What the entries of one unit's lists read their addresses through.
struct ListUnit {
  Input& in;
  const SectionDirectory& sections;  // ".debug_addr" for the indexed addresses
  const UnitBases& bases;
  uint8_t address_size = 4;  // 2 or 4
};
ListUnit list_unit(const DwarfReader& run);

enum class ListKind : uint8_t { location, range };

// An entry that covers addresses: from begin to the first address after it.
// A location entry's expression of expression_length bytes follows at the
// cursor.
struct ListEntry {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t expression_length = 0;
  bool operator==(const ListEntry&) const = default;
};

// Reads up to the next entry that covers addresses; false at the end of the
// list. base is the base address of the offset pairs, which base-address
// entries change. A default location covers no addresses of its own (it
// stands for those no other entry covers): it is passed over with its
// expression, and so are GCC's view pairs. An unknown entry kind, an address index outside ".debug_addr"
// and an entry that runs past the cursor's end are format errors.
bool next_list_entry(SectionCursor& c, ListKind kind, const ListUnit& u, uint32_t& base, ListEntry& out);

// A cursor on the list at offset into its section (".debug_loclists" or
// ".debug_rnglists" by kind): an absent section or an offset beyond it is a
// format error, and so is a read past the section's end (or an expression's),
// each with a check of its own.
class ListCursor : public SectionCursor {
 public:
  ListCursor(Input& in, const SectionDirectory& d, ListKind kind, uint32_t offset);
};

}  // namespace zv
