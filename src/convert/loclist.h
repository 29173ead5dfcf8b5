#pragma once
// Variable location lists in ".debug_loc" and the range table.
#include <cstdint>
#include <vector>

namespace zv {

struct Run;

struct LocationRange {
  uint32_t begin = 0;
  uint32_t end = 0;  // last address, inclusive
  uint8_t kind = 0;
  uint32_t value = 0;
};

struct RangeTable {
  std::vector<LocationRange> ranges;
  bool pending = false;  // ranges waiting for the variable handler
  void clear() {
    ranges.clear();
    pending = false;
  }
  void add(uint32_t begin, uint32_t end, uint8_t kind, uint32_t value) {
    ranges.push_back({begin, end, kind, value});
    pending = true;
  }
};

// 1 when at least one operation was handled, else 0. The main stream's
// position is put back before it returns.
int evaluate_location_list(Run& run, uint32_t file_offset, uint32_t base, bool all_entries);

}  // namespace zv
