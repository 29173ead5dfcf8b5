#pragma once
// The walk over the units of ".debug_info", in stretches side by side.
//
// A large section is cut into a few stretches of whole units. The run walks
// the first one itself while each of the others is walked ahead on a thread
// of its own, by a run of its own that starts from what the unit before the
// stretch leaves behind (it walks that unit first and keeps only its state).
// Such a run hands out type indices from a base far above any real one and
// notes where it wrote them; the tables that hold the entries of all units
// log every key it looked for and did not find, and every key under which
// it left an entry for a DIE not met yet (dwarf/cross_unit_log.h).
//
// A stretch is taken only when it is what the walk would have made itself:
// it started from the state that the stretches before it ended with, it
// cleared the local type map before asking it, no earlier stretch holds a
// key it missed, none left an entry for a DIE in it, and the work of all
// stretches stays within the input's bound. Its type indices are then moved
// to follow those of the stretch before, and its records and console text
// follow in order. Otherwise the run walks every unit after the first
// stretch itself, as it always does, and notes why in
// WalkState::stretch_refusals.
#include <cstdint>

#include "dwarf/reader.h"

namespace zv {

struct Run;

// How many stretches the units of ".debug_info" are walked in (1: one
// after the other).
uint32_t stretch_count(const Run& run);

// Walks every unit of ".debug_info", in that many stretches where the unit
// lengths allow; the block is at the section's start. unit_bound: the bound
// of the tables indexed by unit offsets.
void walk_all_units(Run& run, uint32_t unit_bound, uint32_t stretches);

// The same for the run's reader, which the walk hands the units to.
class RunStretches final : public StretchWalker {
 public:
  explicit RunStretches(Run& run) : run_(run) {}
  uint32_t stretch_count() const override;
  void walk_all_units(uint32_t unit_bound, uint32_t stretches) override;

 private:
  Run& run_;
};

}  // namespace zv
