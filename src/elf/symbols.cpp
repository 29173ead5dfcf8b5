#include "run/run.h"

namespace zv {

// Not yet converted: the symbol pass comes with a later change.
void symbol_pass(Run&, uint32_t, uint32_t, uint32_t) {}
void write_relocation_references(Run&, uint32_t, uint32_t, uint32_t, uint32_t, bool) {}

}  // namespace zv
