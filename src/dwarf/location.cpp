#include "dwarf/dwarf.h"
#include "run/run.h"

namespace zv {

// Transitional: replaced by location-block decoding.
void decode_location(Run&, uint32_t, uint32_t, uint32_t) {}
void decode_member_location(Run&, uint32_t) {}
int skip_operands(Run&, uint8_t, int32_t&) { return -1; }
int skip_operands_direct(Run&, uint8_t, int32_t&) { return -1; }

}  // namespace zv
