// The DWARF 4 values that depend on other attributes of their DIE, turned
// into what the converters read once all of the DIE's attributes are read;
// and the DIEs that modern mode reads ahead of the walk.
#include <cstring>

#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "dwarf/modern_codes.h"
#include "dwarf/reader.h"
#include "elf/leb128.h"

namespace zv {

namespace {

// Typedefs and qualifiers between a member and the type that has the size.
constexpr int kMostTypeHops = 8;

// What peek_die found at an offset.
struct Peeked {
  bool die = false;   // a DIE of the selected abbreviations
  bool null = false;  // the 0 code that ends a list of children
  uint32_t tag = 0;
  uint8_t children = 0;
  uint64_t size = 0;  // its bytes
  bool read = false;  // its attributes were read: size counts them
};

// Reads the DIE at a section offset of the unit being walked (whose
// abbreviations are the selected ones) through the one attribute reader,
// handing each value to each as read (with what is known of the DIE so
// far), and puts the walk's block back where it was. Nothing is read at an
// offset outside the unit.
// read_attributes: whether the DIE's attributes are wanted, by its tag; when
// not, only its code is read (and its size is that of the code).
// look_up: as read_attribute_value's.
template <typename Each, typename Wanted>
Peeked peek_die(DwarfReader& run, uint64_t target, Each&& each, Wanted&& read_attributes, bool look_up = true) {
  Peeked p;
  if (target < uint64_t{run.unit.cu_offset} + run.unit.header_size || target >= run.unit.unit_end) return p;
  Input& in = run.in;
  const SectionDirectory::Entry& info = run.elf.sections.info;
  uint32_t code;
  // The code read where it lies: a DIE whose attributes are not wanted
  // leaves the walk's block where it is.
  const unsigned length = leb128::decode<false>(in.data() + info.offset + target, info.size - target, code);
  if (length != 0 && length < leb128::kTooLong) {
    const Abbreviation* ab = code ? run.abbrev.lookup(code) : nullptr;
    if (!ab || !read_attributes(ab->tag)) {
      p.size = length;
      p.null = code == 0;
      if (ab) {
        p.die = true;
        p.tag = ab->tag;
        p.children = ab->has_children;
      }
      in.charge(p.size);
      return p;
    }
  }
  const uint64_t back = in.block_file_offset();
  in.seek(static_cast<uint32_t>(info.offset + target));
  in.block_fill();
  p.size = in.block_read_uleb128(code);
  p.null = code == 0;
  const Abbreviation* ab = code ? run.abbrev.lookup(code) : nullptr;
  if (ab) {
    p.die = true;
    p.tag = ab->tag;
    p.children = ab->has_children;
  }
  p.read = ab && read_attributes(p.tag);
  if (p.read) {
    in.block_skip(ab->lead_skip);
    p.size += ab->lead_skip;
    char work[AttrValue::kWorkSize];
    for (uint32_t i = 0; i < ab->count; ++i) {
      const AttrSpec& s = run.abbrev.spec(ab->first + i);
      AttrValue v;
      v.form = s.form;
      v.reference = s.reference;
      v.work = work;
      p.size += read_attribute_value(run, s, v, look_up);
      // Nothing else takes the bytes that a location block leaves (also
      // one behind DW_FORM_indirect).
      if ((s.attribute == dw::AT_location || s.attribute == dw::AT_data_member_location) && is_block_form(v.form))
        in.block_skip(v.value);
      each(p, s, v);
      in.block_skip(s.skip_after);
      p.size += s.skip_after;
    }
  }
  // Every reference could send the reader through the same DIEs again.
  in.charge(p.size);
  in.seek(static_cast<uint32_t>(back));
  in.block_fill();
  return p;
}

template <typename Each>
Peeked peek_die(DwarfReader& run, uint64_t target, Each&& each) {
  return peek_die(run, target, each, [](uint32_t) { return true; });
}

// The byte size of the member's type: read from the type's DIE, or from the
// DIE that its DW_AT_type names where it has none (a typedef, a qualifier).
// The type's DIE may come after the member, as GCC gives C++ base types.
// 0 when it is not a DIE of the unit being walked.
uint32_t member_type_size(DwarfReader& run) {
  const AttrRecord& a = run.attr;
  if (!a.type_ref) return 0;
  const uint32_t cu = run.unit.cu_offset;
  uint64_t target = uint64_t{a.type_ref->raw} + (a.type_ref->section_relative ? 0 : cu);
  // A type read before gives the same size and charges the same work; where
  // the budget cannot take that work at once, the reads below fail where
  // they always did.
  UnitState& unit = run.unit;
  if (run.memo_member_sizes) {
    for (const UnitState::KnownSize& k : unit.member_sizes) {
      if (k.target == target && run.in.can_charge(k.work)) {
        run.in.charge(k.work);
        return k.size;
      }
    }
  }
  const uint64_t first = target, work_before = run.in.work();
  uint32_t size = 0;
  for (int hop = 0; hop < kMostTypeHops && size == 0; ++hop) {
    bool onward = false;
    const Peeked p = peek_die(run, target, [&](const Peeked&, const AttrSpec& s, const AttrValue& v) {
      if (s.attribute == dw::AT_byte_size && is_constant_form(v.form)) {
        size = v.value;
      } else if (s.attribute == dw::AT_type && is_reference_form(v.form)) {
        target = uint64_t{v.value} + (v.form == dw::FORM_ref_addr ? 0 : cu);
        onward = true;
      }
    });
    if (!p.die || !onward) break;
  }
  unit.member_sizes[unit.member_sizes_next] = {first, size, run.in.work() - work_before};
  unit.member_sizes_next = static_cast<uint8_t>((unit.member_sizes_next + 1) % unit.member_sizes.size());
  return size;
}

bool unit_holds(uint64_t first_bit, uint64_t last_bit, uint32_t bytes) {
  return first_bit / (8 * uint64_t{bytes}) == last_bit / (8 * uint64_t{bytes});
}

// DW_AT_data_bit_offset counts the bits from the start of the structure to
// the member's first bit. DWARF 2 and 3 give a bit field as a storage unit
// of DW_AT_byte_size bytes at DW_AT_data_member_location, and its
// DW_AT_bit_offset from the unit's most significant bit to the field's:
// in a big-endian file the field's own offset in the unit, in a
// little-endian one the bits above the field. The unit is the member's type
// as a compiler lays it out, aligned to its size; a field that does not fit
// there (a packed structure) gets the unit that begins at its first byte.
void place_by_data_bit_offset(DwarfReader& run) {
  AttrRecord& a = run.attr;
  const uint64_t first = a.data_bit_offset;
  const uint32_t* own_bit_size = a.bit_size.own();
  if (!own_bit_size) {
    // A member that is no bit field: its byte offset.
    a.data_member_location = a.data_bit_offset / 8;
    return;
  }
  const uint32_t bit_size = *own_bit_size;
  const uint64_t last = first + (bit_size ? bit_size : 1) - 1;
  const uint32_t* own_byte_size = a.byte_size.own();
  uint32_t bytes = own_byte_size ? *own_byte_size : member_type_size(run);
  if (bytes == 0) {
    // No size to be had: the smallest unit that holds the field.
    bytes = 4;
    for (uint32_t b : {1u, 2u, 4u, 8u}) {
      if (unit_holds(first, last, b)) {
        bytes = b;
        break;
      }
    }
  }
  uint64_t unit = first / (8 * uint64_t{bytes}) * bytes;
  if (!unit_holds(first, last, bytes)) unit = first / 8;
  const uint64_t in_unit = first - 8 * unit;
  a.data_member_location = static_cast<uint32_t>(unit);
  a.bit_offset = run.in.little_endian() ? static_cast<uint32_t>(8 * uint64_t{bytes} - in_unit - bit_size)
                                        : static_cast<uint32_t>(in_unit);
  // As a DWARF 3 member gives it; the BIT record's sign is by this size.
  a.byte_size.set(bytes);
}

// The texts of an attribute record, as far as they go: only the bytes they
// hold are copied.
class Texts {
 public:
  explicit Texts(const DieTexts& t)
      : name_length_(strnlen(t.name, sizeof t.name - 1)), comp_dir_length_(strnlen(t.comp_dir, sizeof t.comp_dir - 1)) {
    std::memcpy(name_, t.name, name_length_);
    std::memcpy(comp_dir_, t.comp_dir, comp_dir_length_);
  }
  void put(DieTexts& t) const {
    std::memcpy(t.name, name_, name_length_);
    t.name[name_length_] = 0;
    std::memcpy(t.comp_dir, comp_dir_, comp_dir_length_);
    t.comp_dir[comp_dir_length_] = 0;
  }

 private:
  size_t name_length_, comp_dir_length_;
  char name_[sizeof DieTexts::name];
  char comp_dir_[sizeof DieTexts::comp_dir];
};

// Every part of the record is one of those read_die_ahead puts back.
struct RecordParts : DieHeader, DieAttributes, DieOwnValues, DieTexts, KeptAttributes {};
static_assert(sizeof(AttrRecord) == sizeof(RecordParts));

}  // namespace

bool read_die_ahead(DwarfReader& run, uint32_t offset, AttrRecord& out) {
  if (offset <= run.attr.die_offset) return false;
  // The DIE's values go into the attribute record, as the walk would put
  // them there, and the record of the DIE being converted comes back. Its
  // texts are kept aside by what they hold: copying the whole record, texts
  // of 2.3 KB, three times took most of the time of a read ahead.
  AttrRecord& a = run.attr;
  const DieHeader header = a;
  const DieAttributes attributes = a;
  const DieOwnValues own = a;
  KeptAttributes kept = a.kept();
  Texts texts(a);
  a.reset();
  a.die_offset = offset;
  a.cu_die_offset = offset - run.unit.cu_offset;
  const Peeked p = peek_die(run, offset, [&](const Peeked& die, const AttrSpec& s, AttrValue& v) {
    // The rules of some references ask for the tag.
    a.tag = die.tag;
    switch (s.store) {
      // Locations would be evaluated, skipped attributes reported again
      // when the walk comes to the DIE: only that they are there counts.
      case st::location:
        a.has_location = 1;
        return;
      case st::member_location:
      case st::report:
        return;
      default:
        if (v.reference && !resolve_reference(run, s.store, v)) return;
        store_attribute(run, s, v);
    }
  });
  a.tag = p.tag;
  a.has_children = p.children;
  if (p.die && a.modern_pending) finish_die_attributes(run);
  static_cast<DieHeader&>(out) = a;
  static_cast<DieAttributes&>(out) = a;
  static_cast<DieOwnValues&>(out) = a;
  Texts(a).put(out);
  out.kept() = std::move(a.kept());
  static_cast<DieHeader&>(a) = header;
  static_cast<DieAttributes&>(a) = attributes;
  static_cast<DieOwnValues&>(a) = own;
  a.kept() = std::move(kept);
  texts.put(a);
  return p.die;
}

void take_unit_bases(DwarfReader& run) {
  UnitState& unit = run.unit;
  const uint64_t at = run.in.block_file_offset() - run.elf.sections.info.offset;
  auto take = [&unit](const Peeked&, const AttrSpec& s, const AttrValue& v) {
    // The bases are offsets into their sections (DW_FORM_sec_offset).
    if (v.form != dw::FORM_sec_offset) return;
    switch (s.attribute) {
      case dw::AT_str_offsets_base: unit.bases.str_offsets = v.value; break;
      case dw::AT_addr_base: unit.bases.addr = v.value; break;
      case dw::AT_loclists_base: unit.bases.loclists = v.value; break;
      case dw::AT_rnglists_base: unit.bases.rnglists = v.value; break;
      default: break;
    }
  };
  // The indexed values are read as their indices alone: the bases they need
  // are what this pass takes.
  peek_die(run, at, take, [](uint32_t) { return true; }, false);
}

bool children_beyond_strict_dwarf(DwarfReader& run) {
  const uint64_t info = run.elf.sections.info.offset;
  uint64_t at = run.in.block_file_offset() - info;
  // Each child's own children are looked at too; the 0 code at depth 0 ends
  // the DIE's children.
  for (int depth = 0; depth >= 0;) {
    // The first child of another tag decides: its attributes are not read
    // (and it is no DIE beyond strict DWARF).
    const Peeked p =
        peek_die(run, at, [](const Peeked&, const AttrSpec&, const AttrValue&) {}, beyond_strict_dwarf_tag);
    if (p.null) {
      --depth;
    } else if (!p.read || depth + p.children > kMaxDepth) {
      return false;
    } else {
      depth += p.children;
    }
    at += p.size;
  }
  return true;
}

void finish_die_attributes(DwarfReader& run) {
  AttrRecord& a = run.attr;
  a.modern_pending = false;
  if (a.high_pc_is_offset && a.has_high_pc) {
    // A size without the start it counts from names no range.
    if (a.has_low_pc) {
      a.high_pc += a.low_pc;
    } else {
      a.has_high_pc = 0;
    }
  }
  if (a.has_data_bit_offset) place_by_data_bit_offset(run);
}

}  // namespace zv
