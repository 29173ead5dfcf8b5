#pragma once
// The abbreviation store: every abbreviation of ".debug_abbrev", per table.
// Tables are numbered in the order in which they begin; a lookup by (table,
// code) gives the first abbreviation added with that code.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/prefault.h"

namespace zv {

struct DwarfReader;

struct AttrSpec {
  uint32_t attribute = 0;
  uint32_t form = 0;
  // Set when stored (attribute_steps.h): how the walk reads the value (rd::)
  // and the width of a fixed-size form or block length, what it stores
  // (st::), and whether it is a reference to resolve.
  uint8_t read = 0;
  uint8_t width = 0;
  uint8_t store = 0;
  bool reference = false;
  uint8_t skip_after = 0;  // bytes of passed-over pairs that follow this one
  // DW_FORM_implicit_const: the value that ".debug_abbrev" gives.
  uint32_t implicit_value = 0;
};

// One shape of abbreviation: the tables of a section share most of theirs,
// so each shape is stored once, whatever the tables and codes that use it.
struct Abbreviation {
  uint32_t tag = 0;
  uint8_t has_children = 0;
  // The walk's steps: the pairs as stored, with the fixed-size pairs passed
  // over added to the step before them (or to lead_skip when first).
  uint8_t count = 0;
  uint16_t lead_skip = 0;
  uint32_t first = 0;  // index of its first step in the pool
};

class AbbrevStore {
 public:
  static constexpr uint32_t kMaxTables = 65536;
  static constexpr unsigned kMaxPairs = 32;

  void init();
  void free();
  // Room for the codes of a section of this many bytes, so that their index
  // never grows by copying while it is filled.
  void reserve_for(uint32_t section_size);
  // A new table begins at this section-relative offset (error 15 at the 65536th).
  void table_start(DwarfReader& run, uint32_t offset);
  // Stores one abbreviation in the table begun last. shape: its bytes from
  // the tag to the closing pair, which stay where they are while the store
  // is used; equal bytes give the same abbreviation.
  void add(DwarfReader& run, uint32_t code, std::string_view shape, uint32_t tag, uint8_t children,
           const AttrSpec* specs, uint8_t count);
  // Selects the table that begins at this section-relative offset (error 15 when none does).
  void select(DwarfReader& run, uint32_t offset);
  // The abbreviation of a code in the selected table (error 15 when there is none).
  const Abbreviation& find(DwarfReader& run, uint32_t code) const {
    if (const Abbreviation* a = dense_find(code)) return *a;
    return find_other(run, code);
  }
  // The same without an error: nullptr when there is none.
  const Abbreviation* lookup(uint32_t code) const {
    if (const Abbreviation* a = dense_find(code)) return a;
    return sparse_find(code);
  }
  const AttrSpec& spec(uint32_t index) const { return pool_[index]; }
  // The number of the table begun last.
  uint32_t table_count() const { return table_count_; }
  // Where a table begins; 0 for a number that no table has.
  uint32_t table_start_offset(uint32_t table) const;
  uint32_t selected() const { return selected_; }

 private:
  const Abbreviation* dense_find(uint32_t code) const {
    if (selected_ >= dense_start_.size()) return nullptr;
    const uint32_t start = dense_start_[selected_];
    const uint32_t end = selected_ + 1 < dense_start_.size() ? dense_start_[selected_ + 1] : static_cast<uint32_t>(dense_.size());
    return code < end - start && dense_[start + code] != kNone ? &abbreviations_[dense_[start + code]] : nullptr;
  }
  const Abbreviation* sparse_find(uint32_t code) const;
  const Abbreviation& find_other(DwarfReader& run, uint32_t code) const;
  // A new shape's walk steps, stored at the end of the pool.
  Abbreviation steps_of(uint32_t tag, uint8_t children, const AttrSpec* specs, uint8_t count, bool modern);
  static uint64_t key(uint32_t table, uint32_t code) { return static_cast<uint64_t>(table) << 32 | code; }

  std::vector<uint32_t> starts_{0};  // start offset of each table; table 0 begins at 0
  uint32_t table_count_ = 0;
  uint32_t selected_ = 0;
  // The steps of the frequent pairs, worked out once: attribute and form
  // below these bounds, store 0xFF while not known yet.
  static constexpr uint32_t kCachedAttributes = 128, kCachedForms = 32;
  std::vector<AttrSpec> step_cache_;
  std::vector<AttrSpec> pool_;
  std::vector<Abbreviation> abbreviations_;
  std::unordered_map<std::string_view, uint32_t> shapes_;  // shape bytes -> index in abbreviations_
  // The first abbreviation added with a key: small codes by table and code
  // (producers number them from 1 up), the others by key. The dense indexes
  // of all tables lie end to end in one array, table t from dense_start_[t]:
  // tables are filled one after the other. A code far above the number of
  // abbreviations goes by key, so that a few large codes cannot make the
  // array huge.
  static constexpr uint32_t kDenseSlack = 64;
  uint32_t table_added_ = 0;  // abbreviations stored in the table begun last
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  std::vector<uint32_t> dense_;
  std::vector<uint32_t> dense_start_;
  std::unordered_map<uint64_t, uint32_t> sparse_;
  // start offset -> the smallest table number that begins there
  std::unordered_map<uint32_t, uint32_t> by_start_{{0, 0}};
  FillAhead dense_ahead_;
};

// Parses the whole ".debug_abbrev" section; the block is positioned at its start.
void read_abbreviations(DwarfReader& run);

}  // namespace zv
