#include "dwarf/abbrev.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by the abbreviation store.
void AbbrevStore::init() {}
void AbbrevStore::free() {}
void AbbrevStore::table_start(Run&, uint32_t) {}
void AbbrevStore::add(Run&, uint32_t, uint32_t, uint8_t, const AttrSpec*, uint8_t) {}
void AbbrevStore::select(Run&, uint32_t) {}
const Abbreviation& AbbrevStore::find(Run&, uint32_t) const {
  static const Abbreviation none;
  return none;
}
uint32_t AbbrevStore::table_start_offset(uint32_t) const { return 0; }
void read_abbreviations(Run&) {}

}  // namespace zv
