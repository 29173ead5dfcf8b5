// The DWARF 4 values that depend on other attributes of their DIE, turned
// into what the converters read once all of the DIE's attributes are read.
#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "run/run.h"

namespace zv {

namespace {

constexpr uint32_t kUnitHeaderSize = 11;
// Typedefs and qualifiers between a member and the type that has the size.
constexpr int kMostTypeHops = 8;

// The byte size of the member's type: read from the type's DIE, or from the
// DIE that its DW_AT_type names where it has none (a typedef, a qualifier),
// through the one attribute reader without storing anything. The type's DIE
// may come after the member, as GCC gives C++ base types. 0 when it is not a
// DIE of the unit being walked (whose abbreviations are the selected ones).
// The walk's block is put back where it was.
uint32_t member_type_size(Run& run) {
  const AttrRecord& a = run.attr;
  if (!a.own_type_ref) return 0;
  Input& in = run.in;
  const uint32_t cu = run.unit.cu_offset;
  const uint64_t info = run.elf.sections.info.offset;
  uint64_t target = uint64_t{a.own_type_ref_raw} + (a.own_type_ref_section_relative ? 0 : cu);
  const uint64_t back = in.block_file_offset();
  char work[AttrValue::kWorkSize];
  uint32_t size = 0;
  for (int hop = 0; hop < kMostTypeHops && size == 0; ++hop) {
    if (target < uint64_t{cu} + kUnitHeaderSize || target >= run.unit.unit_end) break;
    in.seek(static_cast<uint32_t>(info + target));
    in.block_fill();
    uint32_t code;
    uint64_t read = in.block_read_uleb128(code);
    const Abbreviation* ab = code ? run.abbrev.lookup(code) : nullptr;
    if (!ab) break;
    in.block_skip(ab->lead_skip);
    read += ab->lead_skip;
    bool onward = false;
    for (uint32_t i = 0; i < ab->count; ++i) {
      const AttrSpec& s = run.abbrev.spec(ab->first + i);
      AttrValue v;
      v.form = s.form;
      v.reference = s.reference;
      v.work = work;
      read += read_attribute_value(run, s, v);
      // Nothing else takes the bytes that a location block leaves.
      if (s.read == rd::location_block) in.block_skip(v.value);
      if (s.attribute == dw::AT_byte_size && is_constant_form(v.form)) {
        size = v.value;
      } else if (s.attribute == dw::AT_type && is_reference_form(v.form)) {
        target = uint64_t{v.value} + (v.form == dw::FORM_ref_addr ? 0 : cu);
        onward = true;
      }
      in.block_skip(s.skip_after);
      read += s.skip_after;
    }
    // Every bit field could send the reader through its type's DIEs again.
    in.charge(read);
    if (!onward) break;
  }
  in.seek(static_cast<uint32_t>(back));
  in.block_fill();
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
void place_by_data_bit_offset(Run& run) {
  AttrRecord& a = run.attr;
  const uint64_t first = a.data_bit_offset;
  if (!a.own_bit_size) {
    // A member that is no bit field: its byte offset.
    a.data_member_location = a.data_bit_offset / 8;
    return;
  }
  const uint64_t last = first + (a.bit_size ? a.bit_size : 1) - 1;
  uint32_t bytes = a.own_byte_size ? a.byte_size : member_type_size(run);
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
  a.bit_offset = run.in.little_endian() ? static_cast<uint32_t>(8 * uint64_t{bytes} - in_unit - a.bit_size)
                                        : static_cast<uint32_t>(in_unit);
  // As a DWARF 3 member gives it; the BIT record's sign is by this size.
  a.byte_size = bytes;
  a.own_byte_size = true;
}

}  // namespace

void finish_die_attributes(Run& run) {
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
