#include "dwarf/indexed.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"

namespace zv {

namespace {

// width bytes at offset of the section, in the file's byte order; error 6
// unless they lie in it and before end.
uint32_t entry_at(const Input& in, const SectionDirectory::Entry& section, uint64_t offset, unsigned width,
                  const char* check, uint64_t end = UINT64_MAX) {
  if (!section.present() || offset > section.size || width > section.size - offset || offset > end ||
      width > end - offset)
    error_exit(err::format, check);
  const uint8_t* p = in.data() + section.offset + offset;
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = in.little_endian() ? v | uint32_t{p[i]} << (8 * i) : v << 8 | p[i];
  return v;
}

// The end of the contribution whose header, header_size bytes long, ends at
// base: its unit_length counts the bytes after itself. An index of the unit
// names an entry of its own contribution, not of the next one. A header
// outside the section fails as the entry would (index_check); one that is
// not that of a version 5 contribution held whole by its section, or of a
// table of addresses of another size than the unit's or with segment
// selectors (address_size; 0: no addresses), fails as header_check.
uint64_t contribution_end(const Input& in, const SectionDirectory::Entry& section, uint32_t base,
                          unsigned header_size, uint8_t address_size, const char* index_check,
                          const char* header_check) {
  if (base < header_size) error_exit(err::format, header_check);
  const uint64_t start = base - header_size;
  const uint64_t end = start + 4 + entry_at(in, section, start, 4, index_check);
  if (end > section.size || end < base || entry_at(in, section, start + 4, 2, index_check) != 5)
    error_exit(err::format, header_check);
  if (address_size && (entry_at(in, section, start + 6, 1, index_check) != address_size ||
                       entry_at(in, section, start + 7, 1, index_check) != 0))
    error_exit(err::format, header_check);
  return end;
}

}  // namespace

IndexedAddress indexed_address(const Input& in, const SectionDirectory& d, const UnitBases& bases,
                               uint8_t address_size, uint64_t index) {
  const unsigned width = address_size == 2 ? 2 : 4;
  const uint64_t at = uint64_t{bases.addr} + index * width;
  if (index > (uint64_t{1} << 32)) error_exit(err::format, "address index");
  const uint64_t end = contribution_end(in, d.addr, bases.addr, UnitBases::kAddrDefault, address_size,
                                        "address index", "address table header");
  return IndexedAddress{entry_at(in, d.addr, at, width, "address index", end), static_cast<uint32_t>(at)};
}

uint32_t indexed_string_offset(const Input& in, const SectionDirectory& d, const UnitBases& bases, uint64_t index) {
  if (index > (uint64_t{1} << 32)) error_exit(err::format, "string index");
  const uint64_t end = contribution_end(in, d.str_offsets, bases.str_offsets, UnitBases::kStrDefault, 0,
                                        "string index", "string offsets header");
  return entry_at(in, d.str_offsets, uint64_t{bases.str_offsets} + index * 4, 4, "string index", end);
}

uint32_t indexed_list_offset(const Input& in, const SectionDirectory::Entry& section, uint32_t base, uint64_t index) {
  if (index > (uint64_t{1} << 32)) error_exit(err::format, "list index");
  // The table holds offset_entry_count offsets, the header's last field; a
  // list lies in the contribution after it.
  const uint64_t end =
      contribution_end(in, section, base, UnitBases::kListsDefault, 0, "list index", "list table header");
  const uint64_t count = entry_at(in, section, uint64_t{base} - 4, 4, "list index");
  const uint32_t relative =
      entry_at(in, section, uint64_t{base} + index * 4, 4, "list index", std::min(end, base + count * 4));
  const uint64_t at = uint64_t{base} + relative;
  if (at >= end) error_exit(err::format, "list index");
  return static_cast<uint32_t>(at);
}

const char* section_string_at(const Input& in, const SectionDirectory::Entry& section, uint64_t offset,
                              const char* check) {
  if (!section.present() || offset >= section.size) error_exit(err::format, check);
  const char* at = reinterpret_cast<const char*>(in.data() + section.offset + offset);
  if (!std::memchr(at, 0, section.size - offset)) error_exit(err::format, check);
  return at;
}

}  // namespace zv
