/*
 * Opens the DWARF 5 location and range lists for next_list_entry: the list kind alone picks the
 * section and the wording of each format error, so both kinds share one path.
 */
#include "dwarf/list_entries.h"

#include "base/error.h"
#include "dwarf/reader.h"

namespace zv {

namespace {

struct Checks {
  const char* section;
  const char* absent;
  const char* offset;
  const char* overrun;  // a read past the section, or past an entry's expression
  const char* unknown;
};

const Checks& checks_of(ListKind kind) {
  static constexpr Checks location{".debug_loclists", "no .debug_loclists", "location list beyond .debug_loclists",
                                   "location list overrun", "unknown DW_LLE code"};
  static constexpr Checks range{".debug_rnglists", "no .debug_rnglists", "range list beyond .debug_rnglists",
                                "range list overrun", "unknown DW_RLE code"};
  return kind == ListKind::location ? location : range;
}

const SectionDirectory::Entry& section_of(const SectionDirectory& d, ListKind kind) {
  return kind == ListKind::location ? d.loclists : d.rnglists;
}

// Where the list starts in the file, once its section and offset are known good.
uint32_t list_start(const SectionDirectory& d, ListKind kind, uint32_t offset) {
  const SectionDirectory::Entry& section = section_of(d, kind);
  if (!section.present()) error_exit(err::format, checks_of(kind).absent);
  // An offset equal to the size passes: with size 64, offset 64 puts the cursor at the section's
  // end, where the first read fails as an overrun instead.
  if (offset > section.size) error_exit(err::format, checks_of(kind).offset);
  return section.offset + offset;
}

}  // namespace

// The result refers to the run's input, sections and bases, so it must not outlive the run; an
// address size other than 2 becomes 4.
ListUnit list_unit(const DwarfReader& run) {
  return ListUnit{run.in, run.elf.sections, run.unit.bases, static_cast<uint8_t>(run.unit.address_size == 2 ? 2 : 4)};
}

// list_start is evaluated as a base-class argument, so an absent section or bad offset ends the
// run before any cursor exists.
ListCursor::ListCursor(Input& in, const SectionDirectory& d, ListKind kind, uint32_t offset)
    : SectionCursor(in, section_of(d, kind), list_start(d, kind, offset), checks_of(kind).section,
                    checks_of(kind).overrun) {}

void unknown_list_entry(ListKind kind) { error_exit(err::format, checks_of(kind).unknown); }

}  // namespace zv
