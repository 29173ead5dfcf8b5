#include "convert/types.h"

#include "run/run.h"

namespace zv {

// Transitional: replaced by type conversion.
void StructStack::init() {}
void StructStack::free() {}
void StructPool::init() {}
void StructPool::free() {}
void StructPool::new_unit() {}
void StructPool::store(const Item&, uint32_t, uint32_t) {}
void StructPool::alias(uint32_t, uint32_t) {}
const StructPool::Item* StructPool::find(uint32_t, bool) const { return nullptr; }
void convert_base_type(Run&) {}
void convert_struct_type(Run&) {}
void convert_member(Run&) {}
void convert_enumeration_type(Run&) {}
void struct_add_member(Run&, const MemberEntry&) {}
void struct_stack_pop(Run&) {}
void struct_stack_pop_ex(Run&) {}
void enumeration_add(Run&, const EnumeratorEntry&) {}
void enumeration_close(Run&) {}
void enumeration_close_ex(Run&) {}
void struct_pool_alias(Run&, uint32_t, uint32_t) {}
uint32_t struct_pool_reissue(Run&, uint32_t, bool, const std::vector<LocOp>&) { return 0; }

}  // namespace zv
