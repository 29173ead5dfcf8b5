#include "dwarf/code_ranges.h"

#include "base/error.h"
#include "dwarf/list_entries.h"
#include "dwarf/loclist.h"

namespace zv {

namespace {

// The ranges of most lists: an inlined function or block split in a few.
constexpr size_t kTypicalRanges = 8;

}  // namespace

std::vector<CodeRange> read_code_ranges(Input& in, const SectionDirectory::Entry& section, uint32_t offset,
                                        unsigned address_size, uint32_t base) {
  if (!section.present()) error_exit(err::format, "no .debug_ranges");
  if (offset > section.size) error_exit(err::format, "range list beyond .debug_ranges");
  SectionCursor c(in, section, section.offset + offset, ".debug_ranges");
  const unsigned asz = address_size == 2 ? 2 : 4;
  std::vector<CodeRange> ranges;
  // Room for a typical list at once: growing from one entry cost most of a
  // call.
  ranges.reserve(kTypicalRanges);
  for (;;) {
    const uint32_t begin = c.address(asz);
    const uint32_t end = c.address(asz);
    if (begin == 0 && end == 0) break;
    if (base_address_selection(begin, asz)) {
      base = end;
      continue;
    }
    // An empty range holds no code; one that ends before it begins is no range.
    if (end <= begin) continue;
    ranges.push_back({base + begin, base + end});
  }
  return ranges;
}

std::vector<CodeRange> read_rnglists_ranges(const ListUnit& u, uint32_t offset, uint32_t base) {
  std::vector<CodeRange> ranges;
  ranges.reserve(kTypicalRanges);
  each_rnglists_range(u, offset, base, [&ranges](const CodeRange& r) { ranges.push_back(r); });
  return ranges;
}

}  // namespace zv
