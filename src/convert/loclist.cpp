#include "convert/loclist.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by the location-list reader.
int evaluate_location_list(Run&, uint32_t, uint32_t, bool) { return 0; }

}  // namespace zv
