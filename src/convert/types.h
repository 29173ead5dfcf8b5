#pragma once
// Type conversion: base types, structures, unions, classes, members,
// enumerations, and the "-ex" structure pool.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwarf/options.h"
#include "dwarf/state.h"
#include "dwarf/tables.h"
#include "object/records.h"

namespace zv {

class Console;
class Input;
class Writer;

// Names in member and enumerator entries hold at most this many characters.
constexpr size_t kEntryNameMax = 255;

struct MemberEntry {
  uint32_t typeix = 0;
  uint32_t offset = 0;
  std::string name;
};

struct EnumeratorEntry {
  uint32_t value = 0;
  std::string name;
  bool operator==(const EnumeratorEntry&) const = default;
};

// The record image of a structure, union or class, with its own name storage.
struct StructImage {
  uint8_t type = 0;  // STRUCT, UNION or CLASS
  uint32_t selfix = 0;
  uint32_t size = 0;
  uint32_t count = 0;
  std::string name;
  // The TYPE record; it refers to name, so it lives no longer than this image.
  TypeRecord record() const;
};

// Structures held back until their children end. Levels 1 to 256 hold open
// structures; level 0 is never used.
class StructStack {
 public:
  static constexpr int kMaxLevels = 256;
  void init();
  void free();
  int level() const { return level_; }

  struct Level {
    StructImage image;
    std::vector<MemberEntry> members;
    uint32_t die_offset = 0;
    uint32_t cu_die_offset = 0;
    int32_t depth = 0;  // the walk depth of the structure's DIE
  };
  // Opens the next level; false when kMaxLevels structures are open already.
  bool open(const StructImage& image, uint32_t die_offset, uint32_t cu_die_offset, int32_t depth);
  // The innermost open structure; nullptr when none is open.
  Level* top();
  // Closes the innermost level.
  void close();

 private:
  std::vector<Level> levels_;  // index = level; storage is kept for reuse
  int level_ = 0;
};

// The enumeration held, apart from its type index.
struct EnumerationHeld {
  uint8_t size = 0;  // the extended form's size byte
  std::string name;
  std::vector<EnumeratorEntry> enumerators;  // the list of the whole run, reused
  bool open = false;  // an image is held (it stays held after its close)
  bool operator==(const EnumerationHeld&) const = default;
};

// The one enumeration whose enumerators are being read.
struct PendingEnumeration : EnumerationHeld {
  uint32_t selfix = 0;

  EnumerationHeld& held() { return *this; }
  const EnumerationHeld& held() const { return *this; }
  void clear();
};

// "-ex": every written structure, so that it can be re-issued with MEMBEREX records.
class StructPool {
 public:
  void init();
  void free();
  // Empties the unit-offset index.
  void new_unit();
  struct Item {
    StructImage image;
    std::vector<MemberEntry> members;
  };
  // Stores a written structure under both of its DIE offsets; the first
  // entry stored for an offset is the one found.
  void store(Item item, uint32_t cu_die_offset, uint32_t die_offset);
  // Records that the DIE at typedef_die_offset names the structure of
  // target_die_offset; nothing when that structure is not stored.
  void alias(uint32_t typedef_die_offset, uint32_t target_die_offset);
  // The structure of a reference; nullptr when none.
  const Item* find(uint32_t ref, bool section_relative) const;

 private:
  std::vector<Item> items_;
  std::unordered_map<uint32_t, uint32_t> unit_index_;  // cu_die_offset -> item
  struct SectionEntry {
    uint32_t value;  // item, or the die_offset of another entry when alias
    bool alias;
  };
  std::unordered_map<uint32_t, SectionEntry> section_index_;
};

// What the type converters take: the DIE being read, the walk's levels
// (that a structure or an enumeration closes), the type maps, the writer,
// and the tables of structures and enumerations.
struct TypeContext {
  AttrRecord& attr;
  WalkState& walk;
  TypeTables& types;
  Writer& writer;
  Console& console;
  Input& in;
  const DwarfOptions& opt;
  StructStack& structs;
  PendingEnumeration& enumeration;
  StructPool& pool;
  // The reader's, for the type maps that the converters enter DIEs in.
  const TypeMapContext& type_maps;

  operator const TypeMapContext&() const { return type_maps; }
};

// What re-issuing a stored structure takes.
struct PoolContext {
  StructPool& pool;
  Input& in;
  TypeTables& types;
  Writer& writer;
};

void convert_base_type(const TypeContext& run);
void convert_struct_type(const TypeContext& run);
void convert_member(const TypeContext& run);
void convert_enumeration_type(const TypeContext& run);

void struct_stack_init(const TypeContext& run);
void struct_stack_free(const TypeContext& run);
// Open a structure; more than 256 open ones end the run.
void struct_stack_push(const TypeContext& run, const StructImage& image);
void struct_stack_push_ex(const TypeContext& run, const StructImage& image, uint32_t die_offset,
                          uint32_t cu_die_offset);
// Adds a member to the innermost open structure, when the current DIE is one
// of its direct children.
void struct_add_member(const TypeContext& run, const MemberEntry& entry);
// Write the innermost structure with its members and close its level.
void struct_stack_pop(const TypeContext& run);
void struct_stack_pop_ex(const TypeContext& run);

void enumerator_list_init(const TypeContext& run);
void enumerator_list_free(const TypeContext& run);
void enumeration_open(const TypeContext& run, uint32_t selfix, const char* name);
void enumeration_open_ex(const TypeContext& run, uint32_t selfix, uint8_t size, const char* name);
void enumeration_add(const TypeContext& run, const EnumeratorEntry& entry);
void enumeration_close(const TypeContext& run);
void enumeration_close_ex(const TypeContext& run);

void struct_pool_init(const TypeContext& run);
void struct_pool_free(const TypeContext& run);
void struct_pool_new_unit(const TypeContext& run);
void struct_pool_alias(const TypeContext& run, uint32_t typedef_die_offset, uint32_t target_die_offset);
// Re-issues the structure of a variable split into pieces; its type index, or 0.
uint32_t struct_pool_reissue(const PoolContext& run, uint32_t ref, bool section_relative,
                             const std::vector<LocOp>& ops);

}  // namespace zv
