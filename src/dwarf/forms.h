#pragma once
// How the bytes of a value lie in each form: the one place that knows a
// form's width, which the attribute steps (attribute_steps.h) and the entry
// formats of version 5 line program headers both read forms by. What a value
// means is left to each of them.
#include <cstdint>

#include "dwarf/state.h"

namespace zv::form {

enum class Bytes : uint8_t {
  unknown,   // no form the readers know
  none,      // no bytes: DW_FORM_flag_present, and DW_FORM_implicit_const (its value is in the abbreviation)
  fixed,     // width bytes
  address,   // the unit's address size
  ref_addr,  // the address size in DWARF 2, 4 bytes later
  uleb,
  sleb,
  string,    // up to its NUL, which is part of it
  block,     // a length field of width bytes (0: ULEB128), then that many bytes
  indirect,  // a ULEB128 form code, then the value in that form
};

struct Layout {
  Bytes bytes = Bytes::unknown;
  uint8_t width = 0;
};

// The layout of a form; modern: the forms of DWARF 4 and 5 and of the GNU
// extensions, which modern mode ("-dwarf5") reads, are known too.
constexpr Layout layout(uint32_t form, bool modern) {
  switch (form) {
    case dw::FORM_data1:
    case dw::FORM_flag:
    case dw::FORM_ref1: return {Bytes::fixed, 1};
    case dw::FORM_data2:
    case dw::FORM_ref2: return {Bytes::fixed, 2};
    case dw::FORM_data4:
    case dw::FORM_ref4:
    case dw::FORM_strp: return {Bytes::fixed, 4};
    case dw::FORM_data8: return {Bytes::fixed, 8};
    case dw::FORM_addr: return {Bytes::address, 0};
    case dw::FORM_ref_addr: return {Bytes::ref_addr, 0};
    case dw::FORM_udata:
    case dw::FORM_ref_udata: return {Bytes::uleb, 0};
    case dw::FORM_sdata: return {Bytes::sleb, 0};
    case dw::FORM_string: return {Bytes::string, 0};
    case dw::FORM_block1: return {Bytes::block, 1};
    case dw::FORM_block2: return {Bytes::block, 2};
    case dw::FORM_block4: return {Bytes::block, 4};
    case dw::FORM_block: return {Bytes::block, 0};
    case dw::FORM_indirect: return {Bytes::indirect, 0};
    default: break;
  }
  if (!modern) return {};
  switch (form) {
    // Offsets into other sections are read as the 4-byte offsets of the
    // 32-bit format: 64-bit units end the run before any value is read.
    case dw::FORM_sec_offset:
    case dw::FORM_line_strp:
    case dw::FORM_strp_sup:
    case dw::FORM_ref_sup4:
    case dw::FORM_GNU_ref_alt:
    case dw::FORM_GNU_strp_alt: return {Bytes::fixed, 4};
    case dw::FORM_ref_sig8:
    case dw::FORM_ref_sup8: return {Bytes::fixed, 8};
    case dw::FORM_data16: return {Bytes::fixed, 16};
    case dw::FORM_exprloc: return {Bytes::block, 0};
    case dw::FORM_flag_present:
    case dw::FORM_implicit_const: return {Bytes::none, 0};
    case dw::FORM_strx1:
    case dw::FORM_addrx1: return {Bytes::fixed, 1};
    case dw::FORM_strx2:
    case dw::FORM_addrx2: return {Bytes::fixed, 2};
    case dw::FORM_strx3:
    case dw::FORM_addrx3: return {Bytes::fixed, 3};
    case dw::FORM_strx4:
    case dw::FORM_addrx4: return {Bytes::fixed, 4};
    case dw::FORM_strx:
    case dw::FORM_addrx:
    case dw::FORM_loclistx:
    case dw::FORM_rnglistx:
    case dw::FORM_GNU_addr_index:
    case dw::FORM_GNU_str_index: return {Bytes::uleb, 0};
    default: return {};
  }
}

// The forms whose value is an index of ".debug_str_offsets".
constexpr bool is_strx(uint32_t form) {
  return form == dw::FORM_strx || (form >= dw::FORM_strx1 && form <= dw::FORM_strx4);
}

// The number that a value of the form at the reader gives, for the forms
// laid out as fixed or uleb: a fixed one of up to 4 bytes by the reader's
// fixed(n), a ULEB128 one by its uleb(); a wider one (DW_FORM_data8,
// DW_FORM_data16) is passed over by skip(n) and gives 0.
template <typename Reader>
uint64_t read_number(Reader& r, Layout l) {
  if (l.bytes == Bytes::uleb) return r.uleb();
  if (l.width <= 4) return r.fixed(l.width);
  r.skip(l.width);
  return 0;
}

}  // namespace zv::form
