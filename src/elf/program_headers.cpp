#include "run/run.h"

namespace zv {

// Not yet converted: program headers are read by a later change.
void read_program_header(Run&, uint32_t, uint16_t, uint32_t) {}

}  // namespace zv
