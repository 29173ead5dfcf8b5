#pragma once
// The conversion of the debugging information: the DWARF reader together
// with the tables the converters keep, and the converters that the walk
// hands every DIE to.
#include <cstdint>
#include <optional>

#include "convert/functions.h"
#include "convert/line_ahead.h"
#include "convert/lines.h"
#include "convert/types.h"
#include "dwarf/reader.h"
#include "dwarf/tables.h"

namespace zv {

// The reader with the converters' tables: everything the conversion of the
// debugging information owns. The routing of DIEs and the compile-unit
// converter take it whole, since they use nearly all of it; the other
// converters take contexts of their own, which it converts to.
struct ConvertContext : private DieSink, DwarfReader {
  ConvertContext(Input& in, ElfState& elf, Console& console, Writer& writer, Prefaulter& prefaulter,
                 Releaser& releaser, const UsableCpuCount& cpus)
      : DwarfReader(in, elf, console, writer, prefaulter, releaser, cpus, *this) {}

  MemberMap members;
  PendingPublicMap pending_publics;
  StructStack structs;
  PendingEnumeration enumeration;
  StructPool pool;
  AbstractTables abstract;
  FileTable files;
  // The line programs read ahead during the walk, when they are.
  LineAhead* line_ahead = nullptr;

  // The other converters' contexts, given wherever one of them is called
  // with the whole: the type and function converters' are made once, with
  // the conversion; the line converter's copies the unit's values as they
  // are at the call.
  operator const TypeContext&() { return type_context_; }
  operator const FunctionContext&() { return function_context_; }
  operator PoolContext() { return {pool, in, types, writer}; }
  operator LineContext() {
    return {in,         elf.sections, files, writer, console, compiler, unit.address_size, unit.cu_high_pc,
            opt.noline, opt.dwarf5, &unit.bases};
  }

 private:
  // The walk's calls (convert.cpp).
  void set_up_tables() override;
  void release_tables() override;
  void start_lines_ahead() override;
  void stop_lines_ahead() override;
  void begin_unit() override;
  void convert_die() override;
  void close_level(int32_t level) override;

  std::optional<LineAhead> ahead_;
  const TypeContext type_context_{attr, walk, types, writer, console, in, opt, structs, enumeration, pool, *this};
  const FunctionContext function_context_{attr,   walk,  loc,     ranges, compiler, unit,     elf,
                                          opt,    types, writer,  in,     console,  abstract,
                                          pending_publics, files, pool,   *this};
};

// Routes the DIE in the attribute record by its tag.
void dispatch_die(ConvertContext& run);

// DW_TAG_compile_unit.
void convert_compile_unit(ConvertContext& run);
// Identifies the compiler from a producer string (id and the version rules).
void identify_producer(ConvertContext& run, const char* producer);

// "GNU C++ 3 or later": compiler id 11, version 300 or more, a C++ unit.
bool gnu_cxx3(const DwarfReader& run);

}  // namespace zv
