#include "dwarf/tables.h"

#include "run/run.h"

namespace zv {

void TypeMap::define(Run& run, uint32_t key, uint32_t index) {
  auto [it, added] = map_.emplace(key, index);
  if (added) return;
  // The DIE was referenced before: tie the index handed out then to this one.
  TypeRecord r;
  r.type = tc::TYPEDEF;
  r.selfix = it->second;
  r.typeix = index;
  run.writer.write_type(r);
}

uint32_t TypeMap::ref(Run& run, uint32_t key) {
  uint32_t index;
  if (lookup(key, index)) return index;
  index = run.types.take();
  define(run, key, index);
  return index;
}

bool TypeMap::lookup(uint32_t key, uint32_t& index) const {
  auto it = map_.find(key);
  if (it == map_.end()) return false;
  index = it->second;
  return true;
}

void TypeTables::enter(Run& run, uint32_t cu_die_offset, uint32_t die_offset, uint32_t index) {
  local.define(run, cu_die_offset, index);
  global.define(run, die_offset, index);
}

void NameMap::add(uint32_t cu_offset, uint32_t section_offset, const char* text, int32_t type,
                  uint32_t external) {
  const uint32_t i = static_cast<uint32_t>(entries_.size());
  entries_.push_back({cu_offset, section_offset, text, type, external});
  by_cu_.emplace(cu_offset, i);
  by_section_.emplace(section_offset, i);
}

const char* NameMap::find(uint32_t offset, bool by_section_offset, int32_t* type, uint32_t* external) const {
  const auto& index = by_section_offset ? by_section_ : by_cu_;
  auto it = index.find(offset);
  if (it == index.end()) return "*****";
  const NameEntry& e = entries_[it->second];
  if (e.type != -1 && type) *type = e.type;
  if (external) *external = e.external;
  return e.text.c_str();
}

void NameMap::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  by_cu_.clear();
  by_section_.clear();
}

void MemberMap::add(uint32_t section_offset, uint32_t external, int32_t type) {
  map_.emplace(section_offset, Entry{external, type});
}

int MemberMap::find(uint32_t section_offset, uint32_t* external, int32_t* type) const {
  auto it = map_.find(section_offset);
  if (it == map_.end()) return -1;
  if (external) *external = it->second.external;
  if (type) *type = it->second.type;
  return 0;
}

void PendingPublicMap::add(const PublicRecord& record, uint32_t key) {
  auto [it, added] = map_.try_emplace(key);
  if (!added) return;  // the first record waiting under a key is the one found
  PendingPublic& p = it->second;
  p.name.assign(record.name.substr(0, 256));
  p.record = record;
  p.record.name = p.name;
}

PendingPublic* PendingPublicMap::find(uint32_t key) {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

}  // namespace zv
