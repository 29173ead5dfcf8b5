#pragma once
// The DWARF reader: what it owns while it reads the debugging information
// (the abbreviations, the attribute record of the DIE being read and its
// location, the unit and the walk, the compiler, the tables of DIE offsets
// that the attributes are resolved through), the parts of the run that it
// reads and writes through, and the options it follows. The walk hands
// every DIE to the converters through a DieSink, and the units to the
// stretches side by side through a StretchWalker.
#include <cstdint>

#include "base/console.h"
#include "base/prefault.h"
#include "base/releaser.h"
#include "base/usable_cpus.h"
#include "dwarf/abbrev.h"
#include "dwarf/loclist.h"
#include "dwarf/options.h"
#include "dwarf/state.h"
#include "dwarf/tables.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "object/writer.h"

namespace zv {

// The converters, as the walk calls them: the walk reads each DIE into the
// attribute record, the converters make its records. One virtual call per
// DIE and per level closed; none per attribute.
class DieSink {
 public:
  // The converters' tables: made empty before the first unit, freed after
  // the walk (on the releaser's thread, where that pays).
  virtual void set_up_tables() = 0;
  virtual void release_tables() = 0;
  // Starts converting the line programs ahead of the walk on a thread of
  // their own; stop_lines_ahead ends that, also when the walk fails.
  virtual void start_lines_ahead() = 0;
  virtual void stop_lines_ahead() = 0;
  // A unit header was read.
  virtual void begin_unit() = 0;
  // The DIE in the attribute record, its attributes read.
  virtual void convert_die() = 0;
  // The children of the level ended: the work that waited for them.
  virtual void close_level(int32_t level) = 0;

 protected:
  ~DieSink() = default;
};

// Walks the units of ".debug_info" in stretches side by side, each by a
// conversion of its own: the run provides it, being what can make those.
class StretchWalker {
 public:
  // How many stretches the units are walked in (1: one after the other).
  virtual uint32_t stretch_count() const = 0;
  // Walks every unit, in that many stretches where the unit lengths allow;
  // the block is at the section's start. unit_bound: the bound of the
  // tables indexed by unit offsets.
  virtual void walk_all_units(uint32_t unit_bound, uint32_t stretches) = 0;

 protected:
  ~StretchWalker() = default;
};

struct DwarfReader {
  DwarfReader(Input& in, ElfState& elf, Console& console, Writer& writer, Prefaulter& prefaulter,
              Releaser& releaser, const UsableCpuCount& cpus, DieSink& sink)
      : in(in),
        elf(elf),
        console(console),
        writer(writer),
        prefaulter(prefaulter),
        releaser(releaser),
        sink(sink),
        cpus_(cpus) {}
  DwarfReader(const DwarfReader&) = delete;
  DwarfReader& operator=(const DwarfReader&) = delete;

  // The run's parts.
  Input& in;
  ElfState& elf;
  Console& console;
  Writer& writer;
  // Maps the sections and tables ahead of the walk; frees them after it.
  Prefaulter& prefaulter;
  Releaser& releaser;
  DieSink& sink;
  // Unset: the units are walked one after the other.
  StretchWalker* stretch_walker = nullptr;

  DwarfOptions opt;
  CompilerId compiler;
  AbbrevStore abbrev;
  AttrRecord attr;
  LocationResult loc;
  // The ranges of the location list read last.
  RangeTable ranges;
  UnitState unit;
  // Whether member_type_size takes a size found before for the same type
  // DIE; off, every member's type is read again (the reference the tests
  // hold the memo to).
  bool memo_member_sizes = true;
  WalkState walk;
  TypeTables types;
  NameMap names;

  // The CPUs the run may keep busy: helper threads and stretches are
  // started only where there are several.
  unsigned cpus() const { return cpus_.get(); }
  // What the type maps hand indices out of and write through.
  operator const TypeMapContext&() { return type_maps_; }

 private:
  const UsableCpuCount& cpus_;
  const TypeMapContext type_maps_{types, writer};
};

}  // namespace zv
