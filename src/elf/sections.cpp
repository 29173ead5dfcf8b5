#include "run/run.h"

namespace zv {

// Not yet converted: the section pass comes with a later change.
void read_section_header(Run&, uint32_t, uint16_t, uint32_t, uint16_t) {}
void load_debug_str(Run&) {}
void collect_bss_relocations(Run&) {}

}  // namespace zv
