#include "convert/functions.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by the function and variable converters.
void convert_subprogram(Run&) {}
void convert_variable(Run&) {}
void close_function_type(Run&) {}

}  // namespace zv
