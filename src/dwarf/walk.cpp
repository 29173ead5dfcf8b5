#include "dwarf/dwarf.h"
#include "run/run.h"

namespace zv {

// Not yet converted: the DIE walk comes with a later change.
void die_walk(Run&) {}

}  // namespace zv
