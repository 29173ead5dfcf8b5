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

struct MemberEntry {
  uint32_t typeix = 0;
  uint32_t offset = 0;
  std::string name;
};

struct EnumeratorEntry {
  uint32_t value = 0;
  std::string name;
};

// Structures held back until their children end.
class StructStack {
 public:
  static constexpr int kMaxLevels = 256;
  void init();
  void free();
  int level() const { return level_; }

  struct Level {
    TypeRecord image;
    std::string name;  // image.name points here
    std::vector<MemberEntry> members;
    uint32_t die_offset = 0;
    uint32_t cu_die_offset = 0;
  };
  Level& top() { return levels_[level_]; }
  std::vector<Level>& levels() { return levels_; }
  void set_level(int l) { level_ = l; }

 private:
  std::vector<Level> levels_;
  int level_ = 0;
};

struct PendingEnumeration {
  TypeRecord image;          // short form
  EnumTypeRecord image_ex;   // "-ex" form
  std::string name;
  std::vector<EnumeratorEntry> enumerators;
  bool open = false;
};

// "-ex": every written structure, so that it can be re-issued with MEMBEREX records.
class StructPool {
 public:
  void init();
  void free();
  void new_unit();
  struct Item {
    TypeRecord image;
    std::string name;
    std::vector<MemberEntry> members;
  };
  // Stores a written structure under both of its DIE offsets.
  void store(const Item& item, uint32_t cu_die_offset, uint32_t die_offset);
  void alias(uint32_t typedef_die_offset, uint32_t target_die_offset);
  // The structure of a reference; nullptr when none.
  const Item* find(uint32_t ref, bool section_relative) const;

 private:
  std::vector<Item> items_;
  std::unordered_map<uint32_t, uint32_t> unit_index_;  // cu_die_offset -> item
  struct SectionEntry {
    uint32_t value;
    bool alias;
  };
  std::unordered_map<uint32_t, SectionEntry> section_index_;
};

void convert_base_type(Run& run);
void convert_struct_type(Run& run);
void convert_member(Run& run);
void convert_enumeration_type(Run& run);
void struct_add_member(Run& run, const MemberEntry& entry);
void struct_stack_pop(Run& run);
void struct_stack_pop_ex(Run& run);
void enumeration_add(Run& run, const EnumeratorEntry& entry);
void enumeration_close(Run& run);
void enumeration_close_ex(Run& run);
void struct_pool_alias(Run& run, uint32_t typedef_die_offset, uint32_t target_die_offset);
// Re-issues the structure of a variable split into pieces; its type index, or 0.
uint32_t struct_pool_reissue(Run& run, uint32_t ref, bool section_relative, const std::vector<LocOp>& ops);

}  // namespace zv
