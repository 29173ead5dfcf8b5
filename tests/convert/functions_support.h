#pragma once
// A small stand-in for the DIE walk, so that the function and variable
// converters can be driven DIE by DIE from a test: each DIE is dispatched with
// the attribute record the test fills, and the end of a list of children runs
// the close action of its level. Listing lines are built from the record
// formats, so that expectations read like the listing.
#include <functional>
#include <string>

#include "dwarf/dwarf.h"
#include "run/run.h"
#include "test_bytes.h"

namespace fntest {

using zvtest::fmt;

// Listing lines, one per record.
inline std::string pub(uint32_t addr, const char* cls, uint32_t typeix, uint32_t modix, const std::string& name) {
  return fmt("\nPUBLIC:    mode=0000,addr=%08x,class=%-4s,typeix=%08x,modix=%08x,name=[%s]", addr, cls, typeix, modix,
             name.c_str());
}
inline std::string start(uint32_t addr, int indent = 0) {
  return fmt("\n%*sSTARTLOCAL:addr=%08x", indent, "", addr);
}
inline std::string end(uint32_t addr, int indent = 0) { return fmt("\n%*sENDLOCAL:  addr=%08x", indent, "", addr); }
inline std::string local(uint32_t offset, const char* cls, uint32_t typeix, const std::string& name) {
  return fmt("\nSETLOCAL:  offset=%08x,class=%-4s,typeix=%08x,name=[%s]", offset, cls, typeix, name.c_str());
}
inline std::string function_type(uint32_t selfix, uint32_t retix, unsigned argc) {
  return fmt("\nTYPE:      type=0x10:%-10s,selfix=%08x,retix=%08x ,argc=%04x", "FUNCTION", selfix, retix, argc);
}
inline std::string scope(uint32_t low, uint32_t high) {
  return fmt("\nSCOPE:     mode=00000000, low=%08x, high=%08x", low, high);
}
inline std::string spinfo(uint32_t addr, uint32_t val) { return fmt("\nSPINFO:    addr=%08x,val=%08x", addr, val); }

// Basic type indices: type code k has index k - 1.
constexpr uint32_t kInt = 5;   // 32SIGNED
constexpr uint32_t kChar = 1;  // 8SIGNED

struct Walker {
  std::string out;
  zv::Run run{&out};
  uint32_t next_offset = 0x100;

  explicit Walker(bool listing = true) {
    run.opt.listing = listing;
    run.sync_writer_mode();
    run.dwarf.walk.depth = 1;  // the children of a compile unit
    run.dwarf.walk.module_index = 1;
    run.dwarf.types.next_type_index = 60;
    run.dwarf.structs.init();
    run.dwarf.pool.init();
  }

  void gnu_c() {
    run.dwarf.compiler.id = 11;
    run.dwarf.compiler.version = 304;
    run.dwarf.unit.language_class = 1;
  }

  using Setup = std::function<void(zv::AttrRecord&, zv::LocationResult&)>;

  // One DIE: reset, filled by setup, dispatched; a DIE with children opens a level.
  uint32_t die(uint32_t tag, bool children, const Setup& setup) {
    zv::AttrRecord& a = run.dwarf.attr;
    run.dwarf.walk.close_action[run.dwarf.walk.depth] = zv::close::none;
    a.reset();
    a.tag = tag;
    a.has_children = children ? 1 : 0;
    a.die_offset = next_offset;
    a.cu_die_offset = next_offset;
    next_offset += 0x10;
    run.dwarf.loc.loc_ops.clear();
    if (setup) setup(a, run.dwarf.loc);
    zv::dispatch_die(run.dwarf);
    if (children) run.dwarf.walk.depth++;
    return a.die_offset;
  }

  // The null entry that ends a list of children.
  void end_children() {
    zv::WalkState& w = run.dwarf.walk;
    if (w.depth > 0) w.depth--;
    int32_t action = w.close_action[w.depth];
    if (action == zv::close::function) {
      run.writer.write_endlocal(w.scope_end[w.depth] - 1);
      w.function_depth--;
      zv::close_function_type(run.dwarf);
    } else if (action == zv::close::block) {
      run.writer.write_endlocal(w.scope_end[w.depth] - 1);
      w.function_depth--;
    } else if (action == zv::close::struct_) {
      if (run.dwarf.opt.ex)
        zv::struct_stack_pop_ex(run.dwarf);
      else
        zv::struct_stack_pop(run.dwarf);
    }
    w.close_action[w.depth] = zv::close::none;
  }
};

// Attribute setters for the common cases.
inline void name(zv::AttrRecord& a, const std::string& n) { zv::copy_text(a.name, sizeof a.name, n.c_str()); }
inline void range(zv::AttrRecord& a, uint32_t low, uint32_t high) {
  a.low_pc = low;
  a.has_low_pc = 1;
  a.high_pc = high;
  a.has_high_pc = 1;
}
inline void location(zv::AttrRecord& a, zv::LocationResult& l, uint8_t kind, uint32_t value) {
  a.has_location = 1;
  l.loc_kind = kind;
  l.loc_value = value;
  l.loc_ops.push_back({kind, value});
}

}  // namespace fntest
