#pragma once
// Functions, scopes and variables.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "object/records.h"

namespace zv {

struct Run;

// The PUBLIC image of an inline function's abstract instance.
struct AbstractSubprogram {
  uint16_t mode = 0;
  uint32_t addr = 0;
  uint8_t cls = 0;
  uint32_t typeix = 0;
  uint32_t modix = 0;
  std::string name;
};

struct AbstractVariable {
  uint32_t typeix = 0;
  std::string name;
};

// Both tables are keyed by the section-relative offset of the DIE.
struct AbstractTables {
  // The first store for a key is the one found.
  void subprogram_store(const PublicRecord& image, uint32_t key);
  const AbstractSubprogram* subprogram_find(uint32_t key) const;
  // The last store for a key is the one found.
  void variable_store(uint32_t key, uint32_t typeix, std::string_view name);
  const AbstractVariable* variable_find(uint32_t key) const;

  void clear() {
    subprograms.clear();
    variables.clear();
  }

  std::unordered_map<uint32_t, AbstractSubprogram> subprograms;
  std::unordered_map<uint32_t, AbstractVariable> variables;
};

void convert_subprogram(Run& run);
void convert_variable(Run& run);
// Writes the pending FUNCTION type at the close of a function's scope and
// restores an outer function's pending type.
void close_function_type(Run& run);

}  // namespace zv
