#include "dwarf/dwarf.h"
#include "run/run.h"

namespace zv {

// Transitional: replaced by attribute decoding.
uint32_t decode_attribute(Run&, uint32_t, uint32_t) { return 0; }
void remove_template_arguments(const char* in, char* out, unsigned room) { copy_text(out, room, in); }

}  // namespace zv
