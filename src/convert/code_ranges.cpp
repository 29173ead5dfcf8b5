/*
 * Walks pairs of begin and end offsets up to a pair of zeros, adding the running base to each pair
 * it keeps.
 */
#include "convert/code_ranges.h"

#include "base/error.h"
#include "convert/loclist.h"
#include "run/run.h"

namespace zv {

std::vector<CodeRange> read_code_ranges(Run& run, uint32_t offset) {
  const SectionDirectory::Entry& section = run.elf.sections.ranges;
  if (!section.present()) error_exit(err::format, "no .debug_ranges");
  if (offset > section.size) error_exit(err::format, "range list beyond .debug_ranges");
  SectionCursor c(run.in, section, section.offset + offset, ".debug_ranges");
  const unsigned asz = run.unit.address_size == 2 ? 2 : 4;
  uint32_t base = run.unit.cu_base_address;
  std::vector<CodeRange> ranges;
  for (;;) {
    const uint32_t begin = c.address(asz);
    const uint32_t end = c.address(asz);
    // Tested before the empty-range check, which would skip this terminator and read on past the
    // list.
    if (begin == 0 && end == 0) break;
    if (base_address_selection(begin, asz)) {
      base = end;
      continue;
    }
    // An empty range holds no code; one that ends before it begins is no range.
    if (end <= begin) continue;
    // With base 0x1000, the pair 0x10 and 0x20 gives 0x1010 to 0x1020.
    ranges.push_back({base + begin, base + end});
  }
  return ranges;
}

}  // namespace zv
