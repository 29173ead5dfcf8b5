#pragma once
// Functions, scopes and variables.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/lines.h"
#include "convert/types.h"
#include "dwarf/cross_unit_log.h"
#include "dwarf/loclist.h"
#include "dwarf/offset_map.h"
#include "dwarf/options.h"
#include "dwarf/state.h"
#include "dwarf/tables.h"
#include "elf/elf.h"

#include "object/records.h"

namespace zv {

class Console;
class Input;
class Writer;
struct DwarfReader;

// The PUBLIC image of an inline function's abstract instance.
struct AbstractSubprogram {
  uint16_t mode = 0;
  uint32_t addr = 0;
  uint8_t cls = 0;
  uint32_t typeix = 0;
  uint32_t modix = 0;
  std::string_view name;  // in the tables' text store
};

struct AbstractVariable {
  uint32_t typeix = 0;
  std::string_view name;
};

// Both tables are keyed by the section-relative offset of the DIE.
class AbstractTables {
 public:
  // The first store for a key is the one found. A key not found is logged.
  void subprogram_store(const PublicRecord& image, uint32_t key);
  const AbstractSubprogram* subprogram_find(uint32_t key) const;
  // The last store for a key is the one found. source, when given, is
  // where name may have been copied from unchanged (NUL-terminated at
  // source_length): a name found there is kept as its place.
  void variable_store(uint32_t key, uint32_t typeix, std::string_view name, const char* source = nullptr,
                      uint32_t source_length = 0);
  // The same for a DIE that the walk has not come to yet, read ahead: kept
  // aside, so that the DIEs before it keep their place in the ordered run.
  void subprogram_store_ahead(const PublicRecord& image, uint32_t key);
  void variable_store_ahead(uint32_t key, uint32_t typeix, std::string_view name);
  // The bytes (the input's) whose names are kept by their place.
  void set_name_sources(const char* base, uint64_t size) {
    source_base_ = base;
    source_size_ = size;
  }
  // The variable stays valid until the next call. A key not found is logged.
  const AbstractVariable* variable_find(uint32_t key) const;
  // Log nothing.
  bool holds_subprogram(uint32_t key) const { return subprograms_.find(key) != nullptr; }
  bool holds_variable(uint32_t key) const { return variables_.find(key) != nullptr; }

  void clear();
  void log_to(CrossUnitLog* log) { log_ = log; }

 private:
  // A large walk stores a variable for every parameter of every declaration,
  // with few distinct names: each name is kept once.
  uint32_t name_id(std::string_view name);
  AbstractSubprogram subprogram_of(const PublicRecord& image);

  struct Variable {
    uint32_t typeix;
    uint32_t name;  // index into names_, or with kInSource the offset of the name in the sources
  };
  static constexpr uint32_t kInSource = 0x80000000, kNoName = 0xFFFFFFFF;
  CrossUnitLog* log_ = nullptr;
  uint32_t empty_name_ = kNoName;  // the id of "", once it has one
  const char* source_base_ = nullptr;
  uint64_t source_size_ = 0;
  OrderedOffsetMap<AbstractSubprogram> subprograms_;
  OrderedOffsetMap<Variable> variables_;
  std::vector<std::string_view> names_;
  OffsetMap<uint32_t> name_by_hash_;  // the first name with each hash
  TextStore texts_;
  mutable AbstractVariable found_;
};

// What the function and variable converters take: the DIE being read and
// its location, the walk's levels and scopes, the unit and the compiler,
// the writer, and the tables that concrete instances and definitions
// find their abstract instances and declarations in.
struct FunctionContext {
  AttrRecord& attr;
  WalkState& walk;
  LocationResult& loc;
  RangeTable& ranges;
  const CompilerId& compiler;
  const UnitState& unit;
  const ElfState& elf;
  const DwarfOptions& opt;
  TypeTables& types;
  Writer& writer;
  Input& in;
  Console& console;
  AbstractTables& abstract;
  PendingPublicMap& pending_publics;
  FileTable& files;
  StructPool& pool;  // "-ex": a variable in pieces re-issues its structure
  // Modern mode: reads ahead the DIEs that a concrete instance names before
  // the walk comes to them, and looks at a DIE's children ahead of it.
  DwarfReader& reader;

  operator PoolContext() const { return {pool, in, types, writer}; }
};

void convert_subprogram(const FunctionContext& run);
void convert_variable(const FunctionContext& run);
// Modern mode: the scope of a lexical block, or of an inlined call given by
// DW_AT_ranges, kept inside the enclosing scope.
void open_block_scope(const FunctionContext& run);
// Writes the pending FUNCTION type at the close of a function's scope and
// restores an outer function's pending type.
void close_function_type(const FunctionContext& run);

}  // namespace zv
