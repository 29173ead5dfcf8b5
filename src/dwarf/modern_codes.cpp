#include "dwarf/modern_codes.h"

#include <algorithm>
#include <iterator>

#include "dwarf/state.h"

namespace zv {

namespace {

using enum DefinedBy;

// Call sites and their parameters describe calls for a debugger that
// evaluates entry values; template packs and imports name what other DIEs
// already hold. Their children, if any, are walked as those of any tag that
// is passed over.
constexpr PassedOver kTags[] = {
    {0x08, dwarf2, "imported_declaration"},
    {0x48, dwarf5, "call_site"},
    {0x49, dwarf5, "call_site_parameter"},
    {0x4106, gnu, "GNU_template_template_param"},
    {0x4107, gnu, "GNU_template_parameter_pack"},
    {0x4108, gnu, "GNU_formal_parameter_pack"},
    {0x4109, gnu, "GNU_call_site"},
    {0x410a, gnu, "GNU_call_site_parameter"},
};

// What GCC 12 and clang 14 write beyond strict DWARF 3, and the rest of what
// DWARF 4 and 5 and the extensions define for C and C++ that no record
// holds. DW_AT_data_bit_offset and DW_AT_high_pc as an offset are read;
// the DWARF 3 attributes (0x4e to 0x68) are read and dropped in either mode.
constexpr PassedOver kAttributes[] = {
    // DWARF 5 also gives it to types, which clang writes for C++ classes.
    {0x36, dwarf2, "calling_convention"},
    {0x69, dwarf4, "signature"},
    {0x6a, dwarf4, "main_subprogram"},
    {0x6c, dwarf4, "const_expr"},
    {0x6d, dwarf4, "enum_class"},
    {0x6e, dwarf4, "linkage_name"},
    {0x6f, dwarf5, "string_length_bit_size"},
    {0x70, dwarf5, "string_length_byte_size"},
    {0x71, dwarf5, "rank"},
    // The bases of the DWARF 5 index forms.
    {0x72, dwarf5, "str_offsets_base"},
    {0x73, dwarf5, "addr_base"},
    {0x74, dwarf5, "rnglists_base"},
    {0x76, dwarf5, "dwo_name"},
    {0x77, dwarf5, "reference"},
    {0x78, dwarf5, "rvalue_reference"},
    {0x79, dwarf5, "macros"},
    {0x7a, dwarf5, "call_all_calls"},
    {0x7b, dwarf5, "call_all_source_calls"},
    {0x7c, dwarf5, "call_all_tail_calls"},
    {0x7d, dwarf5, "call_return_pc"},
    {0x7e, dwarf5, "call_value"},
    {0x7f, dwarf5, "call_origin"},
    {0x80, dwarf5, "call_parameter"},
    {0x81, dwarf5, "call_pc"},
    {0x82, dwarf5, "call_tail_call"},
    {0x83, dwarf5, "call_target"},
    {0x84, dwarf5, "call_target_clobbered"},
    {0x85, dwarf5, "call_data_location"},
    {0x86, dwarf5, "call_data_value"},
    {0x87, dwarf5, "noreturn"},
    {0x88, dwarf5, "alignment"},
    {0x89, dwarf5, "export_symbols"},
    {0x8a, dwarf5, "deleted"},
    {0x8b, dwarf5, "defaulted"},
    {0x8c, dwarf5, "loclists_base"},
    {0x2101, gnu, "sf_names"},
    {0x2102, gnu, "src_info"},
    {0x2103, gnu, "mac_info"},
    {0x2104, gnu, "src_coords"},
    {0x2105, gnu, "body_begin"},
    {0x2106, gnu, "body_end"},
    {0x2107, gnu, "GNU_vector"},
    {0x210f, gnu, "GNU_odr_signature"},
    {0x2110, gnu, "GNU_template_name"},
    {0x2111, gnu, "GNU_call_site_value"},
    {0x2112, gnu, "GNU_call_site_data_value"},
    {0x2113, gnu, "GNU_call_site_target"},
    {0x2114, gnu, "GNU_call_site_target_clobbered"},
    {0x2115, gnu, "GNU_tail_call"},
    {0x2116, gnu, "GNU_all_tail_call_sites"},
    {0x2117, gnu, "GNU_all_call_sites"},
    {0x2118, gnu, "GNU_all_source_call_sites"},
    {0x2119, gnu, "GNU_macros"},
    {0x211a, gnu, "GNU_deleted"},
    {0x2130, gnu, "GNU_dwo_name"},
    {0x2131, gnu, "GNU_dwo_id"},
    {0x2132, gnu, "GNU_ranges_base"},
    {0x2133, gnu, "GNU_addr_base"},
    {0x2134, gnu, "GNU_pubnames"},
    {0x2135, gnu, "GNU_pubtypes"},
    {0x2136, gnu, "GNU_discriminator"},
    // Location views: which of several locations at one address holds.
    {0x2137, gnu, "GNU_locviews"},
    {0x2138, gnu, "GNU_entry_view"},
    {0x3e00, llvm, "LLVM_include_path"},
    {0x3e01, llvm, "LLVM_config_macros"},
    {0x3e02, llvm, "LLVM_sysroot"},
    {0x3e03, llvm, "LLVM_tag_offset"},
    {0x3e07, llvm, "LLVM_apinotes"},
};

constexpr bool sorted(std::span<const PassedOver> t) {
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i - 1].code >= t[i].code) return false;
  return true;
}
static_assert(sorted(kTags) && sorted(kAttributes));

const PassedOver* entry(std::span<const PassedOver> t, uint32_t code) {
  auto it = std::lower_bound(t.begin(), t.end(), code, [](const PassedOver& e, uint32_t c) { return e.code < c; });
  return it != t.end() && it->code == code ? &*it : nullptr;
}

}  // namespace

std::span<const PassedOver> passed_over_tags() { return kTags; }
std::span<const PassedOver> passed_over_attributes() { return kAttributes; }

bool passed_over_tag(uint32_t tag) { return entry(kTags, tag) != nullptr; }
bool passed_over_attribute(uint32_t attribute) { return entry(kAttributes, attribute) != nullptr; }

bool beyond_strict_dwarf_tag(uint32_t tag) {
  // Asked for the first child of every scope: the tags below the first such
  // tag, nearly all that are asked for, are answered without the search.
  static constexpr uint32_t kFirst = [] {
    for (const PassedOver& e : kTags)
      if (e.by != DefinedBy::dwarf2 && e.by != DefinedBy::dwarf3) return e.code;
    return ~0u;
  }();
  if (tag < kFirst) return false;
  const PassedOver* e = entry(kTags, tag);
  return e && e->by != DefinedBy::dwarf2 && e->by != DefinedBy::dwarf3;
}

}  // namespace zv
