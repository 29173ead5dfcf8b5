#include "dwarf/dwarf.h"
#include "run/run.h"

namespace zv {

// Transitional routing until the full tag dispatch lands.
void dispatch_die(Run& run) {
  if (run.attr.tag == dw::TAG_compile_unit) convert_compile_unit(run);
}

}  // namespace zv
