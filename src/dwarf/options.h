#pragma once
// The options that the DWARF reader and the converters follow, copied from
// the run's options when the conversion starts.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

// A compile unit asked for with "-g".
struct ModuleEntry {
  std::string name;  // at most 63 characters
  bool found = false;  // the walk met the unit
};

struct DwarfOptions {
  bool listing = false;   // -s
  bool v = false;         // -v
  bool op = false;        // -op
  bool ex = false;        // -ex; a compile unit may switch it on
  bool lineonly = false;  // -lineonly
  bool fullpath = false;  // -fullpath
  bool noline = false;    // -noline
  bool addline = false;   // -addline
  bool dwarf5 = false;    // -dwarf5: modern mode
  uint32_t version_value = 1790;  // of the HEADER records: "-setver", or 1790
  std::vector<ModuleEntry> modules;  // -g; the walk marks those it meets
};

}  // namespace zv
