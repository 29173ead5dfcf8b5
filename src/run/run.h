#pragma once
// Everything one conversion run owns. Every module reads and writes its state
// here; nothing lives in globals. The ELF passes are given only the parts
// they use, through the contexts made here.
#include <cstdint>
#include <string>

#include "convert/functions.h"
#include "convert/lines.h"
#include "convert/loclist.h"
#include "convert/types.h"
#include "dwarf/abbrev.h"
#include "dwarf/state.h"
#include "dwarf/tables.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "base/console.h"
#include "object/object_stream.h"
#include "object/writer.h"
#include "run/options.h"
#include "base/prefault.h"
#include "base/releaser.h"
#include "base/usable_cpus.h"

namespace zv {

class LineAhead;

struct Run {
  explicit Run(std::string* console_capture = nullptr)
      : console(console_capture), in(&console), writer(console, stream) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Options opt;
  Console console;
  ObjectStream stream;
  Input in;
  Writer writer;
  CompilerId compiler;
  ElfState elf;

  // DWARF reader and converters.
  AbbrevStore abbrev;
  AttrRecord attr;
  LocationResult loc;
  UnitState unit;
  WalkState walk;
  TypeTables types;
  NameMap names;
  MemberMap members;
  PendingPublicMap pending_publics;
  StructStack structs;
  PendingEnumeration enumeration;
  StructPool pool;
  AbstractTables abstract;
  RangeTable ranges;
  FileTable files;
  // The line programs read ahead during the walk, when they are.
  LineAhead* line_ahead = nullptr;
  // While units are converted in stretches side by side: what this run's
  // stretch asked of the tables that span units.
  CrossUnitLog* cross = nullptr;
  // Maps fresh memory ahead of the conversion while it runs.
  Prefaulter prefaulter;
  // Frees what the end of the run no longer needs. Last, so that its tasks
  // are done before any other member goes.
  Releaser releaser;

  // The version value of HEADER records: "-setver", or 1790.
  uint32_t version_value() const { return opt.setver == -1 ? 1790u : static_cast<uint32_t>(opt.setver); }
  // The CPUs the run may keep busy, counted when first asked for: helper
  // threads and stretches are started only where there are several.
  unsigned cpus() const {
    if (cpus_ == 0) cpus_ = usable_cpus();
    return cpus_;
  }
  // The options that the ELF passes follow.
  ElfOptions elf_options() const {
    ElfOptions o;
    o.b = opt.b;
    o.os = opt.os;
    o.objp = opt.objp;
    o.a = opt.a;
    o.label = opt.label;
    o.labelall = opt.labelall;
    o.modern = opt.dwarf5;
    return o;
  }
  // The parts of the run that each kind of ELF pass takes.
  ElfFile elf_file() { return {in, elf}; }
  ImageContext image_context() { return {in, elf, writer, elf_options()}; }
  // Copies the compiler as the walk identified it: made after the walk.
  SymbolContext symbol_context() { return {in, elf, writer, elf_options(), compiler.id, compiler.version}; }
  // Copies the options that the record writers follow.
  void sync_writer_mode() {
    writer.mode.listing = opt.listing;
    writer.mode.bin = opt.bin;
    writer.mode.scope = opt.scope;
    writer.mode.dupline = opt.dupline;
  }

 private:
  mutable unsigned cpus_ = 0;
};

// The conversion of the one input file; every failure goes through the error exit.
void run_conversion(Run& run, const std::string& input_name);
// The same on input that is already in memory.
void run_conversion_bytes(Run& run, const std::string& input_name, std::vector<uint8_t> bytes);
// Only the first passes of that conversion, which read the ELF structures:
// the ELF header (and the HEADER record), the program headers (unless "-b"),
// the section headers, the ".bss" relocations of ".debug_info" and
// ".debug_str". The rest (the debugging information, the symbol passes,
// SETPC) is left to the caller: tests of the passes that come after.
void run_elf_passes_bytes(Run& run, const std::string& input_name, std::vector<uint8_t> bytes);

}  // namespace zv
