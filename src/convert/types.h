#pragma once
// Type conversion: base types, structures, unions, classes, members,
// enumerations, and the "-ex" structure pool.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwarf/state.h"
#include "object/records.h"

namespace zv {

struct Run;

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

void convert_base_type(Run& run);
void convert_struct_type(Run& run);
void convert_member(Run& run);
void convert_enumeration_type(Run& run);

void struct_stack_init(Run& run);
void struct_stack_free(Run& run);
// Open a structure; more than 256 open ones end the run.
void struct_stack_push(Run& run, const StructImage& image);
void struct_stack_push_ex(Run& run, const StructImage& image, uint32_t die_offset, uint32_t cu_die_offset);
// Adds a member to the innermost open structure, when the current DIE is one
// of its direct children.
void struct_add_member(Run& run, const MemberEntry& entry);
// Write the innermost structure with its members and close its level.
void struct_stack_pop(Run& run);
void struct_stack_pop_ex(Run& run);

void enumerator_list_init(Run& run);
void enumerator_list_free(Run& run);
void enumeration_open(Run& run, uint32_t selfix, const char* name);
void enumeration_open_ex(Run& run, uint32_t selfix, uint8_t size, const char* name);
void enumeration_add(Run& run, const EnumeratorEntry& entry);
void enumeration_close(Run& run);
void enumeration_close_ex(Run& run);

void struct_pool_init(Run& run);
void struct_pool_free(Run& run);
void struct_pool_new_unit(Run& run);
void struct_pool_alias(Run& run, uint32_t typedef_die_offset, uint32_t target_die_offset);
// Re-issues the structure of a variable split into pieces; its type index, or 0.
uint32_t struct_pool_reissue(Run& run, uint32_t ref, bool section_relative, const std::vector<LocOp>& ops);

}  // namespace zv
