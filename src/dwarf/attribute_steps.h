#pragma once
// The steps that take one attribute value: an abbreviation's (attribute,
// form) pairs are compiled into steps once, when the abbreviation is stored,
// and every value the walk reads is taken by its step: read by its form,
// references resolved, then stored by its attribute. decode_attribute takes
// a single pair the same way.
#include <cstddef>
#include <cstdint>

#include "dwarf/abbrev.h"
#include "dwarf/dwarf.h"
#include "dwarf/forms.h"
#include "dwarf/reader.h"

namespace zv {

// How a step reads its value: by form.
namespace rd {
enum : uint8_t {
  fixed,           // width bytes (8: the low half of data8), and strp's offset alone
  address,         // the unit's address size
  ref_addr,        // an address's width in DWARF 2, 4 bytes later
  uleb,
  sleb,
  string,          // the text in place
  strp,            // an offset into ".debug_str" and the text there
  block,           // a length field of width bytes (0: ULEB128), then the bytes as text
  location_block,  // the same, with the bytes left to the location decoders
  indirect,        // a ULEB128 form code, then the value in that form
  present,         // DW_FORM_flag_present: no bytes, the value 1
  signature,       // DW_FORM_ref_sig8: a type unit, which ends the run
  undefined,       // a form that is not read: it ends the run
  // Modern mode only.
  implicit,   // DW_FORM_implicit_const: no bytes, the abbreviation's value
  strx,       // an index (width bytes; 0: ULEB128) of ".debug_str_offsets", and the text there
  addrx,      // an index (the same) of ".debug_addr": the address there, as DW_FORM_addr gives it
  listx,      // a ULEB128 index of the unit's location or range list offsets: that list's offset
  line_strp,  // an offset into ".debug_line_str" and the text there
  refused,    // a form of supplementary or split files, which ends the run
};
}

// What a step does with the value: by attribute.
namespace st {
enum : uint8_t {
  none,  // read and dropped (a reference still takes its type index)
  location,
  name,
  byte_size,
  bit_offset,
  bit_size,
  stmt_list,
  low_pc,
  high_pc,
  language,
  comp_dir,
  const_value,
  inline_,  // DW_AT_inline and DW_AT_default_value
  producer,
  upper_bound,
  abstract_origin,
  artificial,
  count,
  member_location,
  decl_file,
  decl_line,
  declaration,
  encoding,
  external,
  frame_base,
  specification,
  type,
  vendor_2000,
  vendor_2001,
  ranges,
  entry_pc,
  report,  // the skipped-attribute report
  // Modern mode only.
  data_bit_offset,
  unit_base,  // a base of the unit's indexed tables: taken before the unit DIE is read (take_unit_bases)
};
}

// The step of a pair: how it reads, what it stores, whether the value is a
// reference to resolve. modern: the run's "-dwarf5", which adds the forms and
// attributes of DWARF 4 and the extensions.
AttrSpec compile_attribute(uint32_t attribute, uint32_t form, bool modern);

inline bool is_reference_form(uint32_t form) {
  return form == dw::FORM_ref_addr || form == dw::FORM_ref1 || form == dw::FORM_ref2 || form == dw::FORM_ref4 ||
         form == dw::FORM_ref_udata;
}
// DW_FORM_block, block1, block2, block4; DW_FORM_exprloc's value is taken as a
// DW_FORM_block once read.
inline bool is_block_form(uint32_t form) { return form::layout(form, false).bytes == form::Bytes::block; }
// DW_FORM_implicit_const and DW_FORM_data16 are read in modern mode only.
inline bool is_constant_form(uint32_t form) {
  return form == dw::FORM_data1 || form == dw::FORM_data2 || form == dw::FORM_data4 || form == dw::FORM_data8 ||
         form == dw::FORM_udata || form == dw::FORM_sdata || form == dw::FORM_implicit_const ||
         form == dw::FORM_data16;
}

// One value as read.
struct AttrValue {
  static constexpr size_t kWorkSize = 2048;
  uint32_t value = 0;
  // The form read: behind DW_FORM_indirect the form given there, and
  // DW_FORM_block for a block whose bytes became the text.
  uint32_t form = 0;
  bool reference = false;
  uint32_t length_field = 0;  // bytes of a block's length field
  // The text of a string, a ".debug_str" offset, a block or a declaration,
  // NUL-terminated; its length (kWorkSize for any longer, which the stores
  // cut); text_stays: it lies in the input or in ".debug_str" for the walk.
  const char* text = "";
  size_t text_length = 0;
  bool text_stays = false;
  char* work = nullptr;  // kWorkSize bytes for a text that has to be copied (not rd::fixed)
};

// Reads the value of a step that is not rd::fixed; returns the bytes consumed.
// look_up false: an indexed value (strx, addrx, listx) is its index alone, for
// the pass that takes the unit's bases before they are known.
uint32_t read_attribute_value(DwarfReader& run, const AttrSpec& s, AttrValue& v, bool look_up = true);
// DW_AT_specification: the name of the declaration at the section offset,
// whose type and external flag it takes.
const char* find_declaration(DwarfReader& run, uint32_t offset);
// DW_AT_name from a text of the given length; text_stays: the text, NUL-
// terminated at length, stays where it is for the walk.
void store_name(DwarfReader& run, const char* text, size_t length, bool text_stays);
// DW_AT_producer, cut to 255 characters: out of line, so that the stores
// stay small enough to be inlined into the walk.
void store_producer(DwarfReader& run, const char* text);
void report_skipped(DwarfReader& run, uint32_t attribute, uint32_t form, uint32_t value);

// References: the value becomes a type index, or for a DIE that is looked
// up by offset, a section offset. false when the value is to be dropped.
inline bool resolve_reference(DwarfReader& run, uint8_t store, AttrValue& v) {
  AttrRecord& a = run.attr;
  const bool section_relative = v.form == dw::FORM_ref_addr;
  if (store == st::type && run.compiler.id == 11 && a.tag == dw::TAG_subrange_type) return false;
  if (store == st::specification || store == st::abstract_origin) {
    // A DIE is named by its section offset, so that a unit-relative
    // reference never finds a DIE of another unit.
    if (!section_relative) v.value += run.unit.cu_offset;
    if (store == st::specification) {
      v.text = find_declaration(run, v.value);
      v.text_stays = false;
    }
    return true;
  }
  // Also for an attribute that is dropped or reported: the reference still
  // takes its type index.
  a.ref.set(Reference{v.value, section_relative});
  if (store == st::type) a.type_ref = Reference{v.value, section_relative};
  v.value = section_relative ? run.types.global.ref(run, v.value) : run.types.local.ref(run, v.value);
  return true;
}

// Stores the value by the step's attribute.
inline void store_attribute(DwarfReader& run, const AttrSpec& s, const AttrValue& v) {
  AttrRecord& a = run.attr;
  switch (s.store) {
    case st::none:
      break;
    case st::location:
      decode_location(run, v.form, v.value, v.length_field);
      break;
    case st::name:
      store_name(run, v.text, v.text_length, v.text_stays);
      break;
    case st::byte_size:
      a.byte_size.set(v.value);
      break;
    case st::bit_offset:
      a.bit_offset = v.value;
      break;
    case st::bit_size:
      a.bit_size.set(v.value);
      break;
    case st::stmt_list:
      a.stmt_list = static_cast<int32_t>(v.value);
      break;
    case st::low_pc:
      a.low_pc = v.value;
      a.has_low_pc = 1;
      break;
    case st::high_pc:
      a.high_pc = v.value;
      a.has_high_pc = 1;
      // In a constant form, DWARF 4 makes it the size of the range: the DIE's
      // DW_AT_low_pc, which may come after it, is added at the DIE's end.
      if (run.opt.dwarf5 && is_constant_form(v.form)) {
        a.high_pc_is_offset = true;
        a.modern_pending = true;
      } else {
        a.high_pc_is_offset = false;
      }
      break;
    case st::language:
      a.language = v.value;
      break;
    case st::comp_dir:
      copy_text(a.comp_dir, sizeof a.comp_dir, v.text);
      break;
    case st::const_value:
      a.const_value.set(v.value);
      break;
    case st::inline_:
      a.inline_ = v.value;
      break;
    case st::producer:
      store_producer(run, v.text);
      break;
    case st::upper_bound:
      if (is_constant_form(v.form)) a.upper_bound = v.value;
      break;
    case st::abstract_origin:
      a.abstract_origin = v.value;
      break;
    case st::artificial:
      a.artificial = v.value;
      break;
    case st::count:
      if (is_constant_form(v.form)) a.count = v.value;
      break;
    case st::member_location:
      // A constant is the member's byte offset, as DWARF 3 producers give it.
      if (is_block_form(v.form)) {
        decode_member_location(run, v.value);
      } else if (is_constant_form(v.form)) {
        a.data_member_location = v.value;
      }
      break;
    case st::decl_file:
      a.decl_file = v.value;
      break;
    case st::decl_line:
      a.decl_line = v.value;
      break;
    case st::declaration:
      a.declaration = v.value;
      break;
    case st::encoding:
      a.encoding.set(v.value);
      break;
    case st::external:
      a.external = v.value;
      break;
    case st::frame_base:
      a.frame_base = is_block_form(v.form) ? -1 : static_cast<int32_t>(v.value);
      break;
    case st::specification:
      a.specification = v.value;
      copy_text(a.name, sizeof a.name, v.text);
      break;
    case st::type:
      // Not a reference: a value of the input, not a type index.
      a.type = static_cast<int32_t>(is_reference_form(v.form) ? v.value : run.types.raw_index(v.value));
      break;
    case st::vendor_2000:
      if (run.compiler.id == 10) a.vendor_2000.set(v.value);
      break;
    case st::vendor_2001:
      if (run.compiler.id == 10) a.vendor_2001.set(v.value);
      break;
    case st::ranges:
      // A constant in DWARF 2 and 3, DW_FORM_sec_offset (0x17) later.
      if (is_constant_form(v.form) || v.form == dw::FORM_sec_offset) {
        a.ranges_offset = v.value;
        a.has_ranges = true;
      }
      break;
    case st::entry_pc:
      if (v.form == dw::FORM_addr) {
        a.entry_pc = v.value;
        a.has_entry_pc = true;
      }
      break;
    case st::report:
      report_skipped(run, s.attribute, v.form, v.value);
      break;
    case st::unit_base:
      break;
    case st::data_bit_offset:
      // The place of a bit field or a member, turned into the DWARF 3
      // attributes once the DIE's size and type are known.
      if (is_constant_form(v.form)) {
        a.data_bit_offset = v.value;
        a.has_data_bit_offset = true;
        a.modern_pending = true;
      }
      break;
  }
}

// DW_FORM_string when the block holds the whole text: it is taken in place.
// false, with nothing read, when the block does not.
inline bool read_string_in_place(Input& in, AttrValue& v, uint32_t& consumed) {
  // A string of 256 characters or more is cut with a mark, as the block
  // reader cuts it.
  const char* at = in.block_string_in_place(256, consumed);
  if (!at) return false;
  v.text = at;
  v.text_length = consumed - 1;
  v.text_stays = true;
  v.value = consumed < 2047 ? consumed : 2047;
  return true;
}

// DW_FORM_strp: the offset, and the text there (none beyond the section).
inline void read_strp(DwarfReader& run, AttrValue& v) {
  v.value = run.in.block_read(4);
  if (const char* s = debug_str_at(run.elf, v.value)) {
    v.text = s;
    v.text_length = strnlen(s, AttrValue::kWorkSize);
    v.text_stays = v.text_length < AttrValue::kWorkSize;
  }
}

// Takes a value of the steps that take_attribute leaves to it.
uint32_t take_read_attribute(DwarfReader& run, const AttrSpec& s);

// Takes one value by its step: the block is at the value; returns the bytes
// consumed.
inline uint32_t take_attribute(DwarfReader& run, const AttrSpec& s) {
  AttrValue v;
  v.form = s.form;
  uint32_t consumed = s.width;
  // The pairs of nearly every DIE: a number or a name.
  switch (s.read) {
    [[likely]] case rd::fixed:
      v.value = run.in.block_read(s.width);
      break;
    case rd::strp:
      read_strp(run, v);
      break;
    case rd::present:
      // DWARF 4 gives nearly every flag this way.
      v.value = 1;
      consumed = 0;
      break;
    case rd::implicit:
      // GCC gives the file of nearly every declaration this way.
      v.value = s.implicit_value;
      consumed = 0;
      break;
    case rd::string:
      if (read_string_in_place(run.in, v, consumed)) break;
      [[fallthrough]];
    default:
      return take_read_attribute(run, s);
  }
  if (s.reference && !resolve_reference(run, s.store, v)) return consumed;
  store_attribute(run, s, v);
  return consumed;
}

}  // namespace zv
