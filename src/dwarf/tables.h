#pragma once
// The DIE bookkeeping tables: the type-index counter, the maps from DIE
// offsets to type indices with the forward-reference rule, the name map, the
// static member map and the pending public map. Lookups give the first entry
// added for a key. While a CrossUnitLog is set on them (stretches of units
// walked side by side), the walk's lookups log themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dwarf/cross_unit_log.h"
#include "dwarf/offset_map.h"
#include "object/records.h"

namespace zv {

class Writer;
struct CrossUnitLog;
struct TypeTables;

// What the type maps use: the counter that they hand out new indices from,
// the writer of the TYPEDEF records that tie an index handed out before its
// DIE was met to the DIE's own.
// Made once by the reader; the reader and the type converters' context
// convert to it.
struct TypeMapContext {
  TypeTables& types;
  Writer& writer;
};

// One map from DIE offsets to type indices.
class TypeMap {
 public:
  // An ordered map suits the global map, whose lookups are few; the local
  // one, asked at every type reference, is indexed by the unit offset.
  explicit TypeMap(bool ordered = false) : ordered_(ordered) {}
  // Enters (key, index); when the key is there already, writes TYPEDEF
  // {selfix = stored index, typeix = index} and keeps the stored entry.
  void define(const TypeMapContext& run, uint32_t key, uint32_t index);
  // The stored index, or a new index from the counter that is defined at once.
  uint32_t ref(const TypeMapContext& run, uint32_t key) {
    if (!ordered_) {
      // A key found here was entered before, and logged then.
      if (const uint32_t* stored = hashed_.find(key)) return *stored;
    }
    return ref_new(run, key);
  }
  // The stored index; logs nothing.
  bool lookup(uint32_t key, uint32_t& index) const;
  // Forgets every entry (the local map at each converted compile unit). The
  // local map logs no more from here on: what it holds now is the stretch's.
  void clear() {
    hashed_.clear();
    ordered_map_.clear();
    if (!ordered_) log_ = nullptr;
  }
  // The global map logs the keys it hands out new indices for (referenced
  // before their DIE was met); the local map, whether it is asked before its
  // first clear. nullptr stops.
  void log_to(CrossUnitLog* log) { log_ = log; }
  void release() {
    hashed_.release();
    ordered_map_.release();
  }
  // Keys below the bound are kept in a flat array (the local map: unit
  // offsets); forgets every entry.
  void set_dense_bound(uint32_t bound) { hashed_.set_bound(bound); }

 private:
  uint32_t ref_new(const TypeMapContext& run, uint32_t key);

  bool ordered_;
  CrossUnitLog* log_ = nullptr;
  DenseOffsetMap hashed_;
  // Keyed by the offsets of the DIEs defined, in the order of the walk; the
  // DIEs referenced before their definition aside.
  OrderedOffsetMap<uint32_t> ordered_map_;
};

struct TypeTables {
  uint32_t next_type_index = 0;
  TypeMap local{false};  // keyed by cu_die_offset, cleared per unit
  TypeMap global{true};  // keyed by die_offset

  uint32_t take() { return next_type_index++; }
  // Enters a converted DIE of the current attribute record under index i.
  void enter(const TypeMapContext& run, uint32_t cu_die_offset, uint32_t die_offset, uint32_t index);
  // A type value that the input gives as a constant: used as it is, an
  // index that no map handed out.
  uint32_t raw_index(uint32_t value) {
    if (log_) log_->unsure = true;
    return value;
  }
  // A type index as the console text shows it.
  uint32_t printed(uint32_t index) {
    if (log_) log_->printed_index = true;
    return index;
  }
  void log_to(CrossUnitLog* log) {
    log_ = log;
    local.log_to(log);
    global.log_to(log);
  }

 private:
  CrossUnitLog* log_ = nullptr;
};

struct NameEntry {
  uint32_t cu_offset = 0;
  const char* text = nullptr;  // in the map's text store
  int32_t type = -1;
  uint32_t external = 0;  // the declaration's DW_AT_external
};

class NameMap {
 public:
  // What find gives for an offset without an entry.
  static constexpr const char* kMissing = "*****";
  // Logs nothing.
  bool contains(uint32_t section_offset) const { return find_entry(section_offset, true) != nullptr; }
  void add(uint32_t cu_offset, uint32_t section_offset, std::string_view text, int32_t type, uint32_t external = 0);
  // The text of the first entry recorded with that offset (section-relative
  // or compile-unit-relative), or "*****"; stores the entry's type at *type
  // when it is not -1, and the declaration's external flag at *external when
  // asked. The text stays valid until the next add. A miss by section
  // offset is logged.
  const char* find(uint32_t offset, bool by_section_offset, int32_t* type, uint32_t* external = nullptr) const;
  void log_to(CrossUnitLog* log) { log_ = log; }
  void clear();
  // Entries of the unit being walked are also kept by their offset in it,
  // below the bound: references mostly name a declaration of their own unit.
  void set_unit_bound(uint32_t bound) { unit_.set_bound(bound); }
  void begin_unit(uint32_t cu_offset) {
    unit_start_ = cu_offset;
    unit_.clear();
  }

 private:
  const NameEntry* find_entry(uint32_t offset, bool by_section_offset) const;

  CrossUnitLog* log_ = nullptr;
  ChunkedArray<NameEntry> entries_;
  // First entry per offset. The walk asks by section offset only: the index
  // by unit offset is built when it is first asked for, then kept up.
  mutable OffsetMap<uint32_t> by_cu_;
  mutable bool by_cu_built_ = false;
  OrderedOffsetMap<uint32_t> by_section_;  // first entry per offset
  // First entry per offset of the unit begun last, by offset from its start.
  DenseOffsetMap unit_;
  uint32_t unit_start_ = 0;
  TextStore texts_;
};

class MemberMap {
 public:
  void add(uint32_t section_offset, uint32_t external, int32_t type);
  // 0 when found (external and type stored), -1 when not, which is logged.
  int find(uint32_t section_offset, uint32_t* external, int32_t* type) const;
  // Logs nothing.
  bool contains(uint32_t section_offset) const { return map_.find(section_offset) != nullptr; }
  void clear() { map_.release(); }
  void log_to(CrossUnitLog* log) { log_ = log; }

 private:
  CrossUnitLog* log_ = nullptr;
  struct Entry {
    uint32_t external;
    int32_t type;
  };
  OffsetMap<Entry> map_;
};

// A PUBLIC record waiting for the name of its declaration.
struct PendingPublic {
  PublicRecord record;  // record.name points into name
  std::string name;
};

class PendingPublicMap {
 public:
  // Logs the key: the record waits for a DIE not met yet.
  void add(const PublicRecord& record, uint32_t key);
  // The first entry with the key, to be completed in place; nullptr when none.
  PendingPublic* find(uint32_t key);
  // Logs nothing.
  bool contains(uint32_t key) const { return map_.count(key) != 0; }
  void clear() { map_.clear(); }
  void log_to(CrossUnitLog* log) { log_ = log; }

 private:
  CrossUnitLog* log_ = nullptr;
  std::unordered_map<uint32_t, PendingPublic> map_;
};

}  // namespace zv
