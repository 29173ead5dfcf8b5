#include "dwarf/dwarf.h"
#include "run/run.h"

namespace zv {

// Transitional: replaced by the compile-unit handler.
void convert_compile_unit(Run&) {}
void identify_producer(Run&, const char*) {}
bool gnu_cxx3(const Run& run) {
  return run.compiler.id == 11 && run.compiler.version >= 300 && run.unit.language_class == 2;
}

}  // namespace zv
