#include "dwarf/list_entries.h"

#include "base/error.h"
#include "dwarf/reader.h"

namespace zv {

namespace {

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

struct Checks {
  const char* section;
  const char* absent;
  const char* offset;
  const char* overrun;  // a read past the section, or past an entry's expression
  const char* unknown;
};

const Checks& checks_of(ListKind kind) {
  static constexpr Checks location{".debug_loclists", "no .debug_loclists", "location list beyond .debug_loclists",
                                   "location list overrun", "unknown DW_LLE code"};
  static constexpr Checks range{".debug_rnglists", "no .debug_rnglists", "range list beyond .debug_rnglists",
                                "range list overrun", "unknown DW_RLE code"};
  return kind == ListKind::location ? location : range;
}

const SectionDirectory::Entry& section_of(const SectionDirectory& d, ListKind kind) {
  return kind == ListKind::location ? d.loclists : d.rnglists;
}

// Where the list starts in the file, once its section and offset are known good.
uint32_t list_start(const SectionDirectory& d, ListKind kind, uint32_t offset) {
  const SectionDirectory::Entry& section = section_of(d, kind);
  if (!section.present()) error_exit(err::format, checks_of(kind).absent);
  if (offset > section.size) error_exit(err::format, checks_of(kind).offset);
  return section.offset + offset;
}

uint32_t address_at(const ListUnit& u, uint64_t index) {
  return indexed_address(u.in, u.sections, u.bases, u.address_size, index).value;
}

}  // namespace

ListUnit list_unit(const DwarfReader& run) {
  return ListUnit{run.in, run.elf.sections, run.unit.bases, static_cast<uint8_t>(run.unit.address_size == 2 ? 2 : 4)};
}

ListCursor::ListCursor(Input& in, const SectionDirectory& d, ListKind kind, uint32_t offset)
    : SectionCursor(in, section_of(d, kind), list_start(d, kind, offset), checks_of(kind).section,
                    checks_of(kind).overrun) {}

bool next_list_entry(SectionCursor& c, ListKind kind, const ListUnit& u, uint32_t& base, ListEntry& out) {
  const bool location = kind == ListKind::location;
  for (;;) {
    const uint8_t code = c.u8();
    if (code > (location ? gnu_view_pair : start_length - 1)) error_exit(err::format, checks_of(kind).unknown);
    const uint8_t entry = !location && code >= default_location ? code + 1 : code;
    uint32_t begin = 0, end = 0;
    switch (entry) {
      case end_of_list:
        return false;
      case base_addressx:
        base = address_at(u, c.uleb());
        continue;
      case base_address:
        base = c.address(u.address_size);
        continue;
      case default_location:
        c.skip(c.uleb());
        continue;
      case gnu_view_pair:
        c.uleb();
        c.uleb();
        continue;
      case startx_endx:
        begin = address_at(u, c.uleb());
        end = address_at(u, c.uleb());
        break;
      case startx_length:
        begin = address_at(u, c.uleb());
        end = begin + c.uleb();
        break;
      case offset_pair:
        begin = base + c.uleb();
        end = base + c.uleb();
        break;
      case start_end:
        begin = c.address(u.address_size);
        end = c.address(u.address_size);
        break;
      case start_length:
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

}  // namespace zv
