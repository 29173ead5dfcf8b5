#pragma once
// Code in several address ranges (DW_AT_ranges): the range lists of
// ".debug_ranges".
#include <cstdint>
#include <vector>

namespace zv {

struct Run;

struct CodeRange {
  uint32_t begin = 0;
  uint32_t end = 0;  // the first address after the range
};

// The ranges of the list at the offset into ".debug_ranges", in the list's
// order, empty ones left out. Addresses count from the unit's base address
// until a base-address selection entry gives another. An absent section, an
// offset beyond it or a list that runs past its end is a format error.
std::vector<CodeRange> read_code_ranges(Run& run, uint32_t offset);

}  // namespace zv
