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
    run.walk.depth = 1;  // the children of a compile unit
    run.walk.module_index = 1;
    run.types.next_type_index = 60;
    run.structs.init();
    run.pool.init();
  }

  void gnu_c() {
    run.compiler.id = 11;
    run.compiler.version = 304;
    run.unit.language_class = 1;
  }

  using Setup = std::function<void(zv::AttrRecord&, zv::LocationResult&)>;

  // One DIE: reset, filled by setup, dispatched; a DIE with children opens a level.
  uint32_t die(uint32_t tag, bool children, const Setup& setup) {
    zv::AttrRecord& a = run.attr;
    run.walk.close_action[run.walk.depth] = zv::close::none;
    a.reset();
    a.tag = tag;
    a.has_children = children ? 1 : 0;
    a.die_offset = next_offset;
    a.cu_die_offset = next_offset;
    next_offset += 0x10;
    run.loc.loc_ops.clear();
    if (setup) setup(a, run.loc);
    zv::dispatch_die(run);
    if (children) run.walk.depth++;
    return a.die_offset;
  }

  // The null entry that ends a list of children.
  void end_children() {
    zv::WalkState& w = run.walk;
    if (w.depth > 0) w.depth--;
    int32_t action = w.close_action[w.depth];
    if (action == zv::close::function) {
      run.writer.write_endlocal(w.scope_end[w.depth] - 1);
      w.function_depth--;
      zv::close_function_type(run);
    } else if (action == zv::close::block) {
      run.writer.write_endlocal(w.scope_end[w.depth] - 1);
      w.function_depth--;
    } else if (action == zv::close::struct_) {
      if (run.opt.ex)
        zv::struct_stack_pop_ex(run);
      else
        zv::struct_stack_pop(run);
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
