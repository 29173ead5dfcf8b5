#include "convert/frame_base.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by the frame-base list reader.
void emit_frame_base_list(Run&, uint32_t, uint32_t) {}

}  // namespace zv
