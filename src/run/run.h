#pragma once
// Everything one conversion run owns. Every module reads and writes its state
// here; nothing lives in globals. The ELF passes are given only the parts
// they use, through the contexts made here; the DWARF reader and the
// converters own their state in the conversion context, which holds
// references to the parts of the run that they read and write through.
#include <cstdint>
#include <string>

#include "base/console.h"
#include "base/prefault.h"
#include "base/releaser.h"
#include "base/usable_cpus.h"
#include "convert/convert.h"
#include "dwarf/options.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "object/object_stream.h"
#include "object/writer.h"
#include "run/options.h"
#include "run/stretches.h"

namespace zv {

struct Run {
  explicit Run(std::string* console_capture = nullptr)
      : console(console_capture),
        in(&console),
        writer(console, stream),
        dwarf(in, elf, console, writer, prefaulter, releaser, cpus_),
        stretches_(*this) {
    dwarf.stretch_walker = &stretches_;
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Options opt;
  Console console;
  ObjectStream stream;
  Input in;
  Writer writer;
  ElfState elf;
  // The DWARF reader and the converters.
  ConvertContext dwarf;

 private:
  UsableCpuCount cpus_;
  RunStretches stretches_;

 public:
  // Maps fresh memory ahead of the conversion while it runs.
  Prefaulter prefaulter;
  // Frees what the end of the run no longer needs. Last, so that its tasks
  // are done before any other member goes.
  Releaser releaser;

  // The version value of HEADER records: "-setver", or 1790.
  uint32_t version_value() const { return opt.setver == -1 ? 1790u : static_cast<uint32_t>(opt.setver); }
  // The CPUs the run may keep busy, counted when first asked for: helper
  // threads and stretches are started only where there are several.
  unsigned cpus() const { return cpus_.get(); }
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
  // The options that the DWARF reader and the converters follow.
  DwarfOptions dwarf_options() const {
    DwarfOptions o;
    o.listing = opt.listing;
    o.v = opt.v;
    o.op = opt.op;
    o.ex = opt.ex;
    o.lineonly = opt.lineonly;
    o.fullpath = opt.fullpath;
    o.noline = opt.noline;
    o.addline = opt.addline;
    o.dwarf5 = opt.dwarf5;
    o.version_value = version_value();
    o.modules = opt.modules;
    return o;
  }
  // The parts of the run that each kind of ELF pass takes.
  ElfFile elf_file() { return {in, elf}; }
  ImageContext image_context() { return {in, elf, writer, elf_options()}; }
  // Copies the compiler as the walk identified it: made after the walk.
  SymbolContext symbol_context() {
    return {in, elf, writer, elf_options(), dwarf.compiler.id, dwarf.compiler.version};
  }
  // Copies the options that the record writers follow.
  void sync_writer_mode() {
    writer.mode.listing = opt.listing;
    writer.mode.bin = opt.bin;
    writer.mode.scope = opt.scope;
    writer.mode.dupline = opt.dupline;
  }
  // Copies the options that the DWARF reader and the converters follow.
  void sync_dwarf_options() { dwarf.opt = dwarf_options(); }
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
