#include "convert/lines.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by the line-number program reader.
void convert_line_program(Run&, uint32_t, const char*, bool) {}
void file_table_add(Run& run, const char* name, const char*) { run.files.paths.emplace_back(name); }
std::string file_table_name(Run& run, uint32_t n, bool) {
  if (n == 0) n = 1;
  return n <= run.files.paths.size() ? run.files.paths[n - 1] : std::string();
}

}  // namespace zv
