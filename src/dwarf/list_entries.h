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

namespace list_detail {

// The entry kinds of a location list (DW_LLE_*). A range list (DW_RLE_*)
// has the same up to offset_pair and no default location: its codes from
// base_address on are one lower.
enum Lle : uint8_t {
  end_of_list = 0,
  base_addressx = 1,
  startx_endx = 2,
  startx_length = 3,
  offset_pair = 4,
  default_location = 5,
  base_address = 6,
  start_end = 7,
  start_length = 8,
  // GCC's location views (-gvariable-location-views=incompat5): the views
  // of the entry after it, two ULEB128 numbers; it covers no addresses.
  gnu_view_pair = 9,
};

inline uint32_t address_at(const ListUnit& u, uint64_t index) {
  return indexed_address(u.in, u.sections, u.bases, u.address_size, index).value;
}

}  // namespace list_detail

// The format error of an entry kind that its list does not have.
[[noreturn]] void unknown_list_entry(ListKind kind);

// Reads up to the next entry that covers addresses; false at the end of the
// list. base is the base address of the offset pairs, which base-address
// entries change. A default location covers no addresses of its own (it
// stands for those no other entry covers): it is passed over with its
// expression, and so are GCC's view pairs. An unknown entry kind, an
// address index outside ".debug_addr" and an entry that runs past the
// cursor's end are format errors. Inline: a call per entry cost more than
// most entries take to read.
inline bool next_list_entry(SectionCursor& c, ListKind kind, const ListUnit& u, uint32_t& base, ListEntry& out) {
  const bool location = kind == ListKind::location;
  for (;;) {
    const uint8_t code = c.u8();
    if (code > (location ? list_detail::gnu_view_pair : list_detail::start_length - 1)) unknown_list_entry(kind);
    const uint8_t entry = !location && code >= list_detail::default_location ? code + 1 : code;
    uint32_t begin = 0, end = 0;
    switch (entry) {
      case list_detail::end_of_list:
        return false;
      case list_detail::base_addressx:
        base = list_detail::address_at(u, c.uleb());
        continue;
      case list_detail::base_address:
        base = c.address(u.address_size);
        continue;
      case list_detail::default_location:
        c.skip(c.uleb());
        continue;
      case list_detail::gnu_view_pair:
        c.uleb();
        c.uleb();
        continue;
      case list_detail::startx_endx:
        begin = list_detail::address_at(u, c.uleb());
        end = list_detail::address_at(u, c.uleb());
        break;
      case list_detail::startx_length:
        begin = list_detail::address_at(u, c.uleb());
        end = begin + c.uleb();
        break;
      case list_detail::offset_pair:
        begin = base + c.uleb();
        end = base + c.uleb();
        break;
      case list_detail::start_end:
        begin = c.address(u.address_size);
        end = c.address(u.address_size);
        break;
      case list_detail::start_length:
        begin = c.address(u.address_size);
        end = begin + c.uleb();
        break;
    }
    out.begin = begin;
    out.end = end;
    out.expression_length = location ? c.uleb() : 0;
    return true;
  }
}

// A cursor on the list at offset into its section (".debug_loclists" or
// ".debug_rnglists" by kind): an absent section or an offset beyond it is a
// format error, and so is a read past the section's end (or an expression's),
// each with a check of its own.
class ListCursor : public SectionCursor {
 public:
  ListCursor(Input& in, const SectionDirectory& d, ListKind kind, uint32_t offset);
};

}  // namespace zv
