#include "convert/types.h"

#include <cstring>

#include "base/console.h"
#include "base/error.h"
#include "elf/input.h"
#include "object/writer.h"

namespace zv {

namespace {

std::string entry_name(const char* name) {
  size_t n = std::strlen(name);
  return std::string(name, n > kEntryNameMax ? kEntryNameMax : n);
}

uint32_t type_or_0(int32_t type) { return type == -1 ? 0 : static_cast<uint32_t>(type); }

// The predefined type index of each (encoding, byte size) key.
struct BaseTypeKey {
  uint32_t key;
  uint32_t index;
};
constexpr BaseTypeKey kBaseTypes[] = {
    {0x0000, 0},  // no encoding
    {0x0104, 5},  // address, 4 bytes: 32SIGNED
    {0x0201, 1},  {0x0202, 3}, {0x0204, 5},   // boolean
    {0x0404, 9},  {0x0408, 10}, {0x040C, 0},  // float; 12 bytes has no type of its own
    {0x0500, 0},  {0x0501, 1}, {0x0502, 3}, {0x0504, 5}, {0x0508, 7},  // signed
    {0x0601, 1},                                                        // signed char
    {0x0700, 0},  {0x0701, 2}, {0x0702, 4}, {0x0704, 6}, {0x0708, 8},  // unsigned
    {0x0801, 2},                                                        // unsigned char
    {0x8000, 0},                                                        // lo_user
};

constexpr uint32_t kEncodingComplexFloat = 3;
constexpr uint32_t kEncodingUnsigned = 7, kEncodingUtf = 0x10;  // DW_ATE_unsigned, DW_ATE_UTF

uint8_t struct_code(uint32_t tag) {
  if (tag == dw::TAG_class_type) return tc::CLASS;
  if (tag == dw::TAG_union_type) return tc::UNION;
  return tc::STRUCT;
}

uint8_t bit_sign(uint32_t byte_size) {
  switch (byte_size) {
    case 1: return 0x83;
    case 2: return 0x85;
    case 4: return 0x87;
    default: return 0;
  }
}

void push_level(const TypeContext& run, const StructImage& image, uint32_t die_offset, uint32_t cu_die_offset) {
  if (!run.structs.open(image, die_offset, cu_die_offset, run.walk.depth)) {
    error_exit_text("Struct nesting overflow (max 256)\n");
  }
}

// Writes the innermost structure and its members; the count is the number of entries.
void write_level(const TypeContext& run, StructStack::Level& l) {
  l.image.count = static_cast<uint32_t>(l.members.size());
  run.writer.write_type(l.image.record());
  for (const MemberEntry& m : l.members) {
    MemberRecord r;
    r.typeix = m.typeix;
    r.offset = m.offset;
    r.name = m.name;
    run.writer.write_member(r);
  }
}

void write_enumerators(const TypeContext& run) {
  for (const EnumeratorEntry& e : run.enumeration.enumerators) {
    MemberRecord r;
    r.value = e.value;
    r.name = e.name;
    run.writer.write_member(r);
  }
}

// One piece of a variable's location: where it lives and how many bytes it holds.
struct Piece {
  bool located = false;  // an empty piece (the bytes are not available) has no place
  uint8_t kind = 0;
  uint32_t value = 0;
  uint32_t size = 0;
};

// Every DW_OP_piece entry closes one piece; the last location entry since the
// previous piece entry says where it lives.
std::vector<Piece> pieces_of(const std::vector<LocOp>& ops) {
  std::vector<Piece> pieces;
  Piece current;
  for (const LocOp& op : ops) {
    if (op.kind == lk::piece) {
      current.size = op.value;
      pieces.push_back(current);
      current = Piece{};
    } else {
      current.located = true;
      current.kind = op.kind;
      current.value = op.value;
    }
  }
  return pieces;
}

}  // namespace

TypeRecord StructImage::record() const {
  TypeRecord r;
  r.type = type;
  r.selfix = selfix;
  r.size = size;
  r.count = count;
  r.name = name;
  return r;
}

// ---- structure nesting stack ----

void StructStack::init() {
  levels_.clear();
  level_ = 0;
}

void StructStack::free() {
  levels_.clear();
  levels_.shrink_to_fit();
  level_ = 0;
}

bool StructStack::open(const StructImage& image, uint32_t die_offset, uint32_t cu_die_offset, int32_t depth) {
  if (level_ >= kMaxLevels) return false;
  ++level_;
  if (levels_.size() <= static_cast<size_t>(level_)) levels_.resize(static_cast<size_t>(level_) + 1);
  Level& l = levels_[static_cast<size_t>(level_)];
  l.image = image;
  l.members.clear();
  l.die_offset = die_offset;
  l.cu_die_offset = cu_die_offset;
  l.depth = depth;
  return true;
}

StructStack::Level* StructStack::top() {
  return level_ == 0 ? nullptr : &levels_[static_cast<size_t>(level_)];
}

void StructStack::close() {
  if (level_ > 0) --level_;
}

void struct_stack_init(const TypeContext& run) { run.structs.init(); }
void struct_stack_free(const TypeContext& run) { run.structs.free(); }

void struct_stack_push(const TypeContext& run, const StructImage& image) {
  push_level(run, image, run.attr.die_offset, run.attr.cu_die_offset);
}

void struct_stack_push_ex(const TypeContext& run, const StructImage& image, uint32_t die_offset,
                          uint32_t cu_die_offset) {
  push_level(run, image, die_offset, cu_die_offset);
}

void struct_add_member(const TypeContext& run, const MemberEntry& entry) {
  StructStack::Level* l = run.structs.top();
  // Only the structure's own children are its members: those of a nested
  // declaration that was not converted must not land in the enclosing one.
  if (l == nullptr || run.walk.depth != l->depth + 1) return;
  MemberEntry e = entry;
  if (e.name.size() > kEntryNameMax) e.name.resize(kEntryNameMax);
  l->members.push_back(std::move(e));
}

void struct_stack_pop(const TypeContext& run) {
  StructStack::Level* l = run.structs.top();
  if (l == nullptr) return;
  write_level(run, *l);
  run.structs.close();
}

void struct_stack_pop_ex(const TypeContext& run) {
  StructStack::Level* l = run.structs.top();
  if (l == nullptr) return;
  write_level(run, *l);
  StructPool::Item item;
  item.image = l->image;
  item.members = l->members;
  run.pool.store(std::move(item), l->cu_die_offset, l->die_offset);
  run.structs.close();
}

// ---- enumerations ----

void PendingEnumeration::clear() {
  selfix = 0;
  size = 0;
  name.clear();
  enumerators.clear();
  open = false;
}

void enumerator_list_init(const TypeContext& run) { run.enumeration.clear(); }

void enumerator_list_free(const TypeContext& run) {
  run.enumeration.clear();
  run.enumeration.enumerators.shrink_to_fit();
}

void enumeration_open(const TypeContext& run, uint32_t selfix, const char* name) {
  PendingEnumeration& p = run.enumeration;
  p.selfix = selfix;
  p.size = 0;
  p.name = entry_name(name);
  p.enumerators.clear();
  p.open = true;
}

void enumeration_open_ex(const TypeContext& run, uint32_t selfix, uint8_t size, const char* name) {
  enumeration_open(run, selfix, name);
  run.enumeration.size = size;
}

void enumeration_add(const TypeContext& run, const EnumeratorEntry& entry) {
  EnumeratorEntry e = entry;
  if (e.name.size() > kEntryNameMax) e.name.resize(kEntryNameMax);
  run.enumeration.enumerators.push_back(std::move(e));
}

void enumeration_close(const TypeContext& run) {
  PendingEnumeration& p = run.enumeration;
  if (!p.open) return;
  TypeRecord r;
  r.type = tc::ENUM;
  r.selfix = p.selfix;
  r.count = static_cast<uint32_t>(p.enumerators.size());
  r.name = p.name;
  run.writer.write_type(r);
  write_enumerators(run);
}

void enumeration_close_ex(const TypeContext& run) {
  PendingEnumeration& p = run.enumeration;
  if (!p.open) return;
  EnumTypeRecord r;
  r.selfix = p.selfix;
  r.count = static_cast<uint32_t>(p.enumerators.size());
  r.size = p.size;
  r.name = p.name;
  run.writer.write_enum_type(r);
  write_enumerators(run);
}

// ---- structure pool ----

void StructPool::init() {
  items_.clear();
  unit_index_.clear();
  section_index_.clear();
}

void StructPool::free() {
  init();
  items_.shrink_to_fit();
}

void StructPool::new_unit() { unit_index_.clear(); }

void StructPool::store(Item item, uint32_t cu_die_offset, uint32_t die_offset) {
  uint32_t pos = static_cast<uint32_t>(items_.size());
  items_.push_back(std::move(item));
  unit_index_.emplace(cu_die_offset, pos);
  section_index_.emplace(die_offset, SectionEntry{pos, false});
}

void StructPool::alias(uint32_t typedef_die_offset, uint32_t target_die_offset) {
  if (section_index_.find(target_die_offset) == section_index_.end()) return;
  section_index_.emplace(typedef_die_offset, SectionEntry{target_die_offset, true});
}

const StructPool::Item* StructPool::find(uint32_t ref, bool section_relative) const {
  if (!section_relative) {
    auto it = unit_index_.find(ref);
    return it == unit_index_.end() ? nullptr : &items_[it->second];
  }
  // An alias only ever names an entry that was there before it, so the chain
  // ends; the bound guards against a table that says otherwise.
  for (size_t steps = 0; steps <= section_index_.size(); ++steps) {
    auto it = section_index_.find(ref);
    if (it == section_index_.end()) return nullptr;
    if (!it->second.alias) return &items_[it->second.value];
    ref = it->second.value;
  }
  return nullptr;
}

void struct_pool_init(const TypeContext& run) { run.pool.init(); }
void struct_pool_free(const TypeContext& run) { run.pool.free(); }
void struct_pool_new_unit(const TypeContext& run) { run.pool.new_unit(); }

void struct_pool_alias(const TypeContext& run, uint32_t typedef_die_offset, uint32_t target_die_offset) {
  run.pool.alias(typedef_die_offset, target_die_offset);
}

uint32_t struct_pool_reissue(const PoolContext& run, uint32_t ref, bool section_relative,
                             const std::vector<LocOp>& ops) {
  const StructPool::Item* item = run.pool.find(ref, section_relative);
  if (item == nullptr) return 0;
  // Every variable may re-issue one large structure.
  run.in.charge(item->members.size());
  uint32_t s = run.types.take();
  TypeRecord t = item->image.record();
  t.selfix = s;
  run.writer.write_type(t);

  std::vector<Piece> pieces = pieces_of(ops);
  size_t current = 0;
  uint32_t o = 0;
  auto piece_size = [&]() { return current < pieces.size() ? pieces[current].size : 0u; };
  for (const MemberEntry& m : item->members) {
    if (m.offset != o) {
      // A hole between members: pass over the piece that fills it.
      o += piece_size();
      if (current < pieces.size()) ++current;
    }
    MemberExRecord r;
    r.typeix = m.typeix;
    r.name = m.name;
    if (current < pieces.size() && pieces[current].located) {
      const Piece& p = pieces[current];
      r.cls = p.kind == lk::addr ? sc::STAT : p.kind == lk::reg ? sc::REG : sc::AUTO;
      r.offset = p.value;
    } else {
      // Beyond the last piece, or a piece whose bytes are not available.
      r.cls = sc::NONE;
      r.offset = 0;
    }
    run.writer.write_memberex(r);
    o += piece_size();
    if (current < pieces.size()) ++current;
  }
  return s;
}

// ---- converters ----

void convert_base_type(const TypeContext& run) {
  const AttrRecord& a = run.attr;
  uint32_t encoding = a.encoding.value();
  const uint32_t byte_size = a.byte_size.value();
  // DW_ATE_UTF (DWARF 4: char16_t, char32_t) is what strict DWARF 3 calls
  // an unsigned integer of that size.
  if (run.opt.dwarf5 && encoding == kEncodingUtf) encoding = kEncodingUnsigned;
  uint32_t key = encoding * 256u + byte_size;
  uint32_t index = 0;
  bool known = false;
  for (const BaseTypeKey& k : kBaseTypes) {
    if (k.key == key) {
      index = k.index;
      known = true;
      break;
    }
  }
  if (!known && encoding != kEncodingComplexFloat) {
    run.console.printf("\nundefined AT_encoding'0x%08X' AT_byte_size'0x%08X'\n", a.encoding.value(), byte_size);
  }
  run.types.enter(run, a.cu_die_offset, a.die_offset, index);
}

void convert_struct_type(const TypeContext& run) {
  const AttrRecord& a = run.attr;
  StructImage image;
  image.type = struct_code(a.tag);
  // A definition that completes a declaration takes the declaration's index.
  image.selfix = a.specification != 0 ? run.types.global.ref(run, a.specification) : run.types.next_type_index;
  // A size kept from another DIE would be another type's size.
  image.size = a.byte_size.own() ? *a.byte_size.own() : 0;
  image.name = entry_name(a.name);
  if (a.has_children == 1) {
    if (run.opt.ex) {
      struct_stack_push_ex(run, image, a.die_offset, a.cu_die_offset);
    } else {
      struct_stack_push(run, image);
    }
    run.walk.close_action[run.walk.depth] = close::struct_;
  } else {
    image.count = 0;
    run.writer.write_type(image.record());
  }
  run.types.enter(run, a.cu_die_offset, a.die_offset, image.selfix);
  ++run.types.next_type_index;
}

void convert_member(const TypeContext& run) {
  AttrRecord& a = run.attr;
  if (std::strncmp(a.name, "__b_", 4) == 0) a.name[0] = 0;
  if (std::strcmp(a.name, "__VPTR") == 0) return;
  if (a.bit_offset != 0xFF) {
    TypeRecord bit;
    bit.type = tc::BIT;
    bit.selfix = run.types.take();
    bit.sign = bit_sign(a.byte_size.value());
    bit.size = a.bit_size.value();
    bit.offs = a.bit_offset;
    run.writer.write_type(bit);
    a.type = static_cast<int32_t>(bit.selfix);
  }
  if (a.external != 0) return;  // a static data member has no place in the structure
  MemberEntry e;
  e.typeix = type_or_0(a.type);
  e.offset = a.data_member_location;
  e.name = entry_name(a.name);
  struct_add_member(run, e);
}

void convert_enumeration_type(const TypeContext& run) {
  const AttrRecord& a = run.attr;
  uint32_t i = run.types.next_type_index;
  if (run.opt.ex) {
    enumeration_open_ex(run, i, static_cast<uint8_t>(a.byte_size.value() & 0xFF), a.name);
  } else {
    enumeration_open(run, i, a.name);
  }
  if (a.has_children == 1) {
    run.walk.close_action[run.walk.depth] = close::enumeration;
  } else if (run.opt.ex) {
    // Written at once, as a structure without members is, so that the index
    // that references to it name is defined.
    enumeration_close_ex(run);
  } else {
    enumeration_close(run);
  }
  run.types.enter(run, a.cu_die_offset, a.die_offset, i);
  ++run.types.next_type_index;
}

}  // namespace zv
