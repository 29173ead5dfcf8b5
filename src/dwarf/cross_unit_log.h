#pragma once
// What one stretch of units asked of the tables that collect the entries of
// every unit, when stretches are converted side by side, each by a run of its
// own: the keys it looked for and did not find, which an earlier stretch may
// hold, and the keys under which it left entries for DIEs not met yet, which
// a later stretch may meet. The tables log into it themselves while it is
// set on them: no lookup of the walk can pass it by.
#include <cstdint>
#include <vector>

namespace zv {

struct CrossUnitLog {
  std::vector<uint32_t> names;        // NameMap, by section offset
  std::vector<uint32_t> members;      // MemberMap
  std::vector<uint32_t> variables;    // abstract variables
  std::vector<uint32_t> subprograms;  // abstract subprograms
  std::vector<uint32_t> types;        // the global type map: referenced before defined
  std::vector<uint32_t> pending;      // PendingPublicMap: added
  // A type value was read that is no reference: no log can vouch for it.
  bool unsure = false;
  // A type index went into the console text, where the stretch's indices
  // are not moved.
  bool printed_index = false;
  // The local type map was asked before it was first cleared, while it held
  // what the units before the stretch would have left in it.
  bool local_before_clear = false;

  void clear() { *this = CrossUnitLog{}; }
};

}  // namespace zv
