#include "dwarf/tables.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by the bookkeeping tables.
void TypeMap::define(Run&, uint32_t key, uint32_t index) { map_.emplace(key, index); }
uint32_t TypeMap::ref(Run& run, uint32_t key) {
  auto it = map_.find(key);
  if (it != map_.end()) return it->second;
  uint32_t i = run.types.take();
  map_.emplace(key, i);
  return i;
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
void NameMap::add(uint32_t, uint32_t, const char*, int32_t) {}
const char* NameMap::find(uint32_t, bool, int32_t*) const { return "*****"; }
void NameMap::clear() {}
void MemberMap::add(uint32_t, uint32_t, int32_t) {}
int MemberMap::find(uint32_t, uint32_t*, int32_t*) const { return -1; }
void PendingPublicMap::add(const PublicRecord&, uint32_t) {}
PendingPublic* PendingPublicMap::find(uint32_t) { return nullptr; }

}  // namespace zv
