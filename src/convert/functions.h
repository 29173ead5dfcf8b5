#pragma once
// Functions, scopes and variables.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "object/records.h"

namespace zv {

struct Run;

struct AbstractSubprogram {
  PublicRecord record;  // record.name points into name
  std::string name;
};

struct AbstractVariable {
  uint32_t typeix = 0;
  std::string name;
};

struct AbstractTables {
  std::unordered_map<uint32_t, AbstractSubprogram> subprograms;  // first store per key wins
  std::unordered_map<uint32_t, AbstractVariable> variables;      // last store per key wins
  void clear() {
    subprograms.clear();
    variables.clear();
  }
};

void convert_subprogram(Run& run);
void convert_variable(Run& run);
// Writes the pending FUNCTION type at the close of a function's scope and
// restores an outer function's pending type.
void close_function_type(Run& run);

}  // namespace zv
