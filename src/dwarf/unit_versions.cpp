#include "dwarf/unit_versions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/error.h"
#include "dwarf/reader.h"

namespace zv {

bool unit_version_read(uint16_t version, bool modern) {
  if (modern) return std::find(std::begin(kModernUnitVersions), std::end(kModernUnitVersions), version) !=
                     std::end(kModernUnitVersions);
  return std::find(std::begin(kClassicUnitVersions), std::end(kClassicUnitVersions), version) !=
         std::end(kClassicUnitVersions);
}

void check_unit_versions(const Input& in, const SectionDirectory::Entry& info, bool modern) {
  // The unit length and version lie where they do in every version.
  constexpr uint64_t kHeaderSize = 11;
  const uint8_t* bytes = in.data() + info.offset;
  const bool little = in.little_endian();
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
    if (size - u < kHeaderSize) return;
    const uint8_t* p = bytes + u;
    const uint32_t length = little ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24)
                                   : (uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    cursor.at = u + 4;
    if (length == 0xFFFFFFFF) error_exit(err::dwarf_version, "64-bit unit");
    if (length < 7 || length > size - u - 4) return;
    const uint16_t version = static_cast<uint16_t>(little ? (p[4] | p[5] << 8) : (p[4] << 8 | p[5]));
    cursor.at = u + 6;
    if (!unit_version_read(version, modern)) error_exit(err::dwarf_version, "unit version");
    u += uint64_t{length} + 4;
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
