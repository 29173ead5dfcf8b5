/*
 * Keeps what the walk learns about DIEs by their offsets: type indices, names, static members and
 * waiting PUBLIC records, the first entry for a key winning. A type referenced before its DIE is
 * met gets an index at once; when the DIE comes, define finds the key taken and writes a TYPEDEF
 * record joining both indices. With a log set, missed names and members, new global references and
 * waiting records note their keys there.
 */
#include "dwarf/tables.h"

#include "object/writer.h"

namespace zv {

void TypeMap::define(const TypeMapContext& run, uint32_t key, uint32_t index) {
  if (log_ && !ordered_) log_->local_before_clear = true;
  auto [stored, added] = ordered_ ? ordered_map_.insert(key, index) : hashed_.insert(key, index);
  if (added) return;
  // The DIE was referenced before: tie the index handed out then to this one.
  TypeRecord r;
  // The index handed out earlier stays the stored one: if ref gave key 0x40 index 7 and its DIE
  // now brings 9, the record has selfix 7 and typeix 9, and lookups go on giving 7.
  r.type = tc::TYPEDEF;
  r.selfix = *stored;
  r.typeix = index;
  run.writer.write_type(r);
}

uint32_t TypeMap::ref_new(const TypeMapContext& run, uint32_t key) {
  uint32_t index;
  if (lookup(key, index)) return index;
  index = run.types.take();
  if (ordered_) {
    if (log_) log_->types.push_back(key);
    ordered_map_.insert_aside(key, index);
  } else {
    hashed_.insert(key, index);
  }
  return index;
}

bool TypeMap::lookup(uint32_t key, uint32_t& index) const {
  if (log_ && !ordered_) log_->local_before_clear = true;
  const uint32_t* stored = ordered_ ? ordered_map_.find(key) : hashed_.find(key);
  if (!stored) return false;
  index = *stored;
  return true;
}

void TypeTables::enter(const TypeMapContext& run, uint32_t cu_die_offset, uint32_t die_offset, uint32_t index) {
  local.define(run, cu_die_offset, index);
  global.define(run, die_offset, index);
}

void NameMap::add(uint32_t cu_offset, uint32_t section_offset, std::string_view text, int32_t type,
                  uint32_t external) {
  const uint32_t i = static_cast<uint32_t>(entries_.size());
  entries_.push_back({cu_offset, texts_.add(text).data(), type, external});
  if (by_cu_built_) by_cu_.insert(cu_offset, i);
  by_section_.insert(section_offset, i);
  // The subtraction wraps for an offset before the unit: with the unit at 0x100, offset 0xF0 gives
  // 0xFFFFFFF0, a huge value for the bound test to turn away.
  const uint32_t in_unit = section_offset - unit_start_;
  if (in_unit < unit_.bound()) unit_.insert(in_unit, i);
}

const char* NameMap::find(uint32_t offset, bool by_section_offset, int32_t* type, uint32_t* external) const {
  const NameEntry* e = find_entry(offset, by_section_offset);
  if (!e) {
    if (log_ && by_section_offset) log_->names.push_back(offset);
    return kMissing;
  }
  // A stored type of -1 leaves *type as the caller set it.
  if (e->type != -1 && type) *type = e->type;
  if (external) *external = e->external;
  return e->text;
}

const NameEntry* NameMap::find_entry(uint32_t offset, bool by_section_offset) const {
  if (!by_section_offset && !by_cu_built_) {
    // Goes through the entries in the order they were added, so that the first one for an offset
    // wins.
    for (uint32_t n = 0; n < entries_.size(); ++n) by_cu_.insert(entries_[n].cu_offset, n);
    by_cu_built_ = true;
  }
  const uint32_t* i = nullptr;
  if (by_section_offset) {
    const uint32_t in_unit = offset - unit_start_;
    if (in_unit < unit_.bound()) i = unit_.find(in_unit);
    if (!i) i = by_section_.find(offset);
  } else {
    i = by_cu_.find(offset);
  }
  return i ? &entries_[*i] : nullptr;
}

void NameMap::clear() {
  entries_.release();
  by_cu_.release();
  by_cu_built_ = false;
  by_section_.release();
  unit_.release();
  unit_start_ = 0;
  texts_.release();
}

void MemberMap::add(uint32_t section_offset, uint32_t external, int32_t type) {
  map_.insert(section_offset, Entry{external, type});
}

int MemberMap::find(uint32_t section_offset, uint32_t* external, int32_t* type) const {
  const Entry* e = map_.find(section_offset);
  if (!e) {
    if (log_) log_->members.push_back(section_offset);
    return -1;
  }
  if (external) *external = e->external;
  if (type) *type = e->type;
  return 0;
}

void PendingPublicMap::add(const PublicRecord& record, uint32_t key) {
  if (log_) log_->pending.push_back(key);
  auto [it, added] = map_.try_emplace(key);
  if (!added) return;  // the first record waiting under a key is the one found
  PendingPublic& p = it->second;
  p.name.assign(record.name.substr(0, 256));
  // The copied record's name still views the caller's text, so the next line points it at the
  // entry's own string, which stays in place because unordered_map does not move its elements on a
  // rehash.
  p.record = record;
  p.record.name = p.name;
}

PendingPublic* PendingPublicMap::find(uint32_t key) {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

}  // namespace zv
