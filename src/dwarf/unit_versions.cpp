#include "dwarf/unit_versions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/error.h"
#include "dwarf/reader.h"
#include "dwarf/unit_header.h"

namespace zv {

bool unit_version_read(uint16_t version, bool modern) {
  if (modern) return std::find(std::begin(kModernUnitVersions), std::end(kModernUnitVersions), version) !=
                     std::end(kModernUnitVersions);
  return std::find(std::begin(kClassicUnitVersions), std::end(kClassicUnitVersions), version) !=
         std::end(kClassicUnitVersions);
}

namespace {

const char* unit_type_name(uint8_t type) {
  switch (type) {
    case ut::type: return "DW_UT_type";
    case ut::skeleton: return "DW_UT_skeleton";
    case ut::split_compile: return "DW_UT_split_compile";
    case ut::split_type: return "DW_UT_split_type";
    default: return nullptr;
  }
}

}  // namespace

void check_unit_versions(const Input& in, const SectionDirectory::Entry& info, bool modern, Console& console) {
  const uint8_t* bytes = in.data() + info.offset;
  const uint64_t size = info.size;
  // An error names the unit's offset in ".debug_info" after what was read.
  struct Cursor {
    uint64_t at = 0;
  } cursor;
  const ReadingScope reading(ReadingPosition{
      ".debug_info",
      [](const void* r, uint64_t& offset) {
        offset = static_cast<const Cursor*>(r)->at;
        return true;
      },
      &cursor});
  // The units follow each other as the walk steps from one to the next.
  for (uint64_t u = 0; u < size;) {
    if (info.align > 0 && u % info.align != 0) {
      const uint64_t pad = info.align - u % info.align;
      if (pad >= size - u) return;  // only padding is left
      u += pad;
    }
    const UnitHeader h = read_unit_header(bytes + u, size - u, in.little_endian());
    if (!h.begins()) return;
    cursor.at = u + 4;
    if (h.dwarf64()) error_exit(err::dwarf_version, "64-bit unit");
    if (!h.length_fits()) return;
    cursor.at = u + 6;
    if (!unit_version_read(h.version, modern)) error_exit(err::dwarf_version, "unit version");
    if (!h.complete() || !h.length_covers_header()) return;
    // Split and type units hold what other files or units complete: a
    // compile unit of this file would miss it.
    if (h.unit_type != ut::compile && h.unit_type != ut::partial) {
      cursor.at = u + 7;
      if (const char* name = unit_type_name(h.unit_type)) {
        console.printf("\nunit of type %s (%u) at offset 0x%08llX of .debug_info: split and type units are not read\n",
                       name, unsigned{h.unit_type}, static_cast<unsigned long long>(u));
      } else {
        console.printf("\nunit of unknown type 0x%02X at offset 0x%08llX of .debug_info: it is not read\n",
                       unsigned{h.unit_type}, static_cast<unsigned long long>(u));
      }
      error_exit(err::dwarf_version, "unit type");
    }
    u += h.next();
  }
}

void refuse_type_units(DwarfReader& run) {
  const SectionDirectory& d = run.elf.sections;
  // An empty section holds no type unit that anything could lack.
  if (!d.types.present() || d.types.size == 0) return;
  const Input& in = run.in;
  // The header of the first unit: length, version, abbreviation offset,
  // address size, then the 8-byte signature.
  constexpr uint32_t kSignatureAt = 11, kHeaderSize = 23;
  const uint8_t* p = in.within(d.types.offset, d.types.size) ? in.data() + d.types.offset : nullptr;
  const bool plain = p && !d.types_compressed && d.types.size >= kHeaderSize && std::memcmp(p, "ZLIB", 4) != 0 &&
                     std::memcmp(p, "\xff\xff\xff\xff", 4) != 0;
  if (plain) {
    uint64_t signature = 0;
    for (int i = 0; i < 8; ++i) signature = signature << 8 | p[kSignatureAt + (in.little_endian() ? 7 - i : i)];
    run.console.printf("\ntype unit at offset 0x00000000 of .debug_types, signature 0x%016llX: type units are not read\n",
                       static_cast<unsigned long long>(signature));
  } else {
    run.console.write("\ntype unit at offset 0x00000000 of .debug_types: type units are not read\n");
  }
  error_exit(err::dwarf_version, ".debug_types");
}

}  // namespace zv
