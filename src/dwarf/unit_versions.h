#pragma once
// The versions of ".debug_info" units that a run reads, and a look at every
// unit's header before the abbreviations are read.
#include <cstdint>

#include "base/console.h"
#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

struct DwarfReader;

// Without "-dwarf5" DWARF 2 and 3; modern mode adds the later versions as
// their reading is built.
inline constexpr uint16_t kClassicUnitVersions[] = {2, 3};
inline constexpr uint16_t kModernUnitVersions[] = {2, 3, 4, 5};

// Whether units of this version are read in the mode.
bool unit_version_read(uint16_t version, bool modern);

// Ends the run with "Dwarf version error" at the first unit, in the order
// the walk meets them, whose version the mode does not read, or that is in
// the 64-bit format. The abbreviation table is read before any unit, and
// read as DWARF 2 or 3 a later version's table fails in ways that hide the
// reason. Stops quietly where a unit header does not fit or its length is
// bad: the walk reports those when it gets there. A version 5 unit of a
// type other than DW_UT_compile and DW_UT_partial ends it the same way,
// after a console line that names the type and the unit's offset.
void check_unit_versions(const Input& in, const SectionDirectory::Entry& info, bool modern, Console& console);

// Modern mode: an input with ".debug_types" ends the run with "Dwarf version
// error" after a line that names its first type unit: type units are not
// read, and the types they hold would be missing from the records. Looked at
// with the unit versions, before anything of the debugging information is
// read.
void refuse_type_units(DwarfReader& run);

}  // namespace zv
