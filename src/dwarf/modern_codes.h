#pragma once
// Tags and attributes of DWARF 3 to 5 and of the GNU and LLVM extensions
// that modern mode ("-dwarf5") knows without a reader of their own: the
// tags it converts as the DWARF 3 tag they stand for, and the tags and
// attributes that carry nothing the records hold, which it reads and passes
// over without the "undefined TAG" or "skipping..." line that a run without
// "-dwarf5" prints for them. Codes that nobody defines are still reported in
// either mode.
#include <cstdint>
#include <span>

#include "dwarf/state.h"

namespace zv {

// Who defines a code: the DWARF version that brought it, or the extension.
enum class DefinedBy : uint8_t { dwarf2, dwarf3, dwarf4, dwarf5, gnu, llvm };

struct PassedOver {
  uint32_t code;
  DefinedBy by;
  const char* name;  // without its DW_TAG_ or DW_AT_ prefix
};

// Sorted by code.
std::span<const PassedOver> passed_over_tags();
std::span<const PassedOver> passed_over_attributes();

// The DWARF 3 tag that modern mode converts the tag as; the tag itself when
// there is none. Types that the records hold as the DWARF 3 type they stand
// for, as strict DWARF 3 from GCC gives them: an rvalue reference is a
// reference, a template alias a typedef, and the DWARF 5 qualifiers qualify
// as const and volatile do; a partial unit is converted as a compile unit.
// Inline: asked for every DIE, where a call and a
// loop over a table of them took about 1% of a modern-mode run.
inline uint32_t modern_tag_as(uint32_t tag) {
  // Nearly every tag lies below the converted ones: one comparison.
  if (tag < dw::TAG_partial_unit) return tag;
  switch (tag) {
    case dw::TAG_partial_unit:
      return dw::TAG_compile_unit;
    case dw::TAG_rvalue_reference_type:
      return dw::TAG_reference_type;
    case dw::TAG_template_alias:
      return dw::TAG_typedef;
    case dw::TAG_atomic_type:
      return dw::TAG_volatile_type;
    case dw::TAG_immutable_type:
      return dw::TAG_const_type;
    default:
      return tag;
  }
}

// Whether modern mode passes over the code without a word.
bool passed_over_tag(uint32_t tag);
bool passed_over_attribute(uint32_t attribute);
// A tag that is passed over and that strict DWARF 2 and 3 do not have.
bool beyond_strict_dwarf_tag(uint32_t tag);

}  // namespace zv
