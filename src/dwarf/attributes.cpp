// Decoding one attribute value into the attribute record.
#include <cstdio>
#include <cstring>

#include "dwarf/dwarf.h"
#include "base/error.h"
#include "run/run.h"

namespace zv {

namespace {

// Attribute names of the skipped-attribute report, by code; "" where the
// report prints an empty name.
constexpr const char* kAttributeNames[] = {
    nullptr,  // 0x00: sixteen blanks
    "sibling", "location", "name", "", "", "", "", "", "ordering", "subscr_data", "byte_size", "bit_offset",
    "bit_size", "", "element_list", "stmt_list", "low_pc", "high_pc", "language", "member", "discr",
    "discr_value", "visibility", "import", "string_length", "common_reference", "comp_dir", "const_value",
    "containing_type", "default_value", "", "inline", "is_optional", "lower_bound", "", "", "producer", "",
    "prototyped", "", "", "return_addr", "", "start_scope", "", "stride_size", "upper_bound", "",
    "abstract_origin", "accessibility", "address_class", "artificial", "base_types", "calling_convention",
    "count", "data_member_location", "decl_column", "decl_file", "decl_line", "declaration", "discr_list",
    "encoding", "external", "frame_base", "friend", "identifier_case", "macro_info", "namelist_item",
    "priority", "segment", "specification", "static_link", "type", "use_location", "variable_parameter",
    "virtuality", "vtable_elem_location"};
static_assert(sizeof kAttributeNames / sizeof kAttributeNames[0] == 0x4e);

constexpr const char* kFormNames[] = {"",     "addr",  "",      "block2", "block4", "data2",
                                      "data4", "data8", "string", "block", "block1", "data1",
                                      "flag",  "sdata", "strp",  "udata", "ref_addr", "ref1",
                                      "ref2",  "ref4",  "ref8",  "ref_udata", "indirect"};
static_assert(sizeof kFormNames / sizeof kFormNames[0] == 0x17);

bool is_reference(uint32_t form) {
  return form == dw::FORM_ref_addr || form == dw::FORM_ref1 || form == dw::FORM_ref2 || form == dw::FORM_ref4 ||
         form == dw::FORM_ref_udata;
}

bool is_block(uint32_t form) {
  return form == dw::FORM_block || form == dw::FORM_block1 || form == dw::FORM_block2 || form == dw::FORM_block4;
}

bool is_constant(uint32_t form) {
  return form == dw::FORM_data1 || form == dw::FORM_data2 || form == dw::FORM_data4 || form == dw::FORM_data8 ||
         form == dw::FORM_udata || form == dw::FORM_sdata;
}

bool allowed_behind_indirect(uint32_t form) {
  return is_reference(form) || form == dw::FORM_udata || form == dw::FORM_data1 || form == dw::FORM_data2 ||
         form == dw::FORM_data4 || form == dw::FORM_data8 || form == dw::FORM_string;
}

[[noreturn]] void undefined_form(Run& run, uint32_t form) {
  run.console.printf("\nundefined FORM from'0x%08X'", form);
  error_exit(err::undefined_symbol);
}

// Attributes that are read and dropped.
bool ignored_attribute(uint32_t at) {
  switch (at) {
    case dw::AT_sibling:
    case dw::AT_ordering:
    case dw::AT_import:
    case dw::AT_containing_type:
    case dw::AT_lower_bound:
    case dw::AT_prototyped:
    case dw::AT_return_addr:
    case dw::AT_start_scope:
    case dw::AT_accessibility:
    case dw::AT_decl_column:
    case dw::AT_identifier_case:
    case dw::AT_macro_info:
    case 0x2002:
    case 0x2007:
    case 0x2092:
      return true;
    default:
      return (at >= 0x4a && at <= 0x68) || (at >= 0x2080 && at <= 0x2083) || (at >= 0x2085 && at <= 0x2087);
  }
}

void report_skipped(Run& run, uint32_t attribute, uint32_t form, uint32_t value) {
  char line[128];
  std::string text = "skipping...";
  if (attribute <= 0x4d) {
    const char* name = kAttributeNames[attribute];
    if (!name) {
      std::snprintf(line, sizeof line, "at:0x%02x %16s / ", attribute, "");
    } else if (*name) {
      char padded[32];
      std::snprintf(padded, sizeof padded, "AT_%s", name);
      std::snprintf(line, sizeof line, "at:0x%02x %-16.16s / ", attribute, padded);
    } else {
      std::snprintf(line, sizeof line, "at:0x%02x  / ", attribute);
    }
  } else {
    std::snprintf(line, sizeof line, "at:0x%04x xxxxxx         / ", attribute);
  }
  text += line;
  if (form <= 0x16) {
    if (*kFormNames[form]) {
      std::snprintf(line, sizeof line, "%-8.8s / ", kFormNames[form]);
    } else {
      std::snprintf(line, sizeof line, " / ");
    }
  } else {
    std::snprintf(line, sizeof line, "form:0x%04x / ", form);
  }
  text += line;
  std::snprintf(line, sizeof line, "0x%08x\n", value);
  text += line;
  run.console.write(text);
}

}  // namespace

namespace {

// The same for a text of known length: most names have no angle brackets and
// are copied whole.
// Returns whether out holds the text unchanged.
bool remove_template_arguments_n(const char* in, size_t length, char* out, unsigned room) {
  if (room == 0) return false;
  if (!std::memchr(in, '<', length) && !std::memchr(in, '>', length)) {
    size_t n = length < room - 1 ? length : room - 1;
    std::memcpy(out, in, n);
    out[n] = 0;
    return n == length;
  }
  remove_template_arguments(in, out, room);
  return false;
}

}  // namespace

void remove_template_arguments(const char* in, char* out, unsigned room) {
  if (room == 0) return;
  unsigned n = 0;
  int depth = 0;
  for (const char* c = in; *c; ++c) {
    if (*c == '<') {
      ++depth;
    } else if (*c == '>') {
      --depth;
    } else if (depth == 0 && n + 1 < room) {
      out[n++] = *c;
    }
  }
  out[n] = 0;
}

void store_name(Run& run, const char* text, size_t length, bool text_stays) {
  char* name = run.attr.name;
  run.attr.name_source = nullptr;
  if (length < sizeof run.attr.name) {
    if (remove_template_arguments_n(text, length, name, sizeof run.attr.name) && text_stays) {
      run.attr.name_source = text;
      run.attr.name_source_length = static_cast<uint32_t>(length);
    }
    return;
  }
  // The value is cut to the room of the decoder's text first.
  char work[sizeof run.attr.name];
  std::memcpy(work, text, sizeof work - 1);
  work[sizeof work - 1] = 0;
  remove_template_arguments(work, name, sizeof run.attr.name);
}

uint8_t attribute_fast_kind(uint32_t attribute, uint32_t form, uint8_t& width) {
  width = 0;
  switch (form) {
    case dw::FORM_data1: case dw::FORM_flag: case dw::FORM_ref1: width = 1; break;
    case dw::FORM_data2: case dw::FORM_ref2: width = 2; break;
    case dw::FORM_data4: case dw::FORM_ref4: case dw::FORM_strp: width = 4; break;
    case dw::FORM_data8: width = 8; break;
    default: break;
  }
  // A sibling reference is passed over; every other reference of an
  // ignored attribute still takes its type index.
  if (attribute == dw::AT_sibling && is_reference(form) && form != dw::FORM_ref_addr)
    return form == dw::FORM_ref_udata ? fast::skip_uleb : fast::skip_fixed;
  const bool unit_ref = form == dw::FORM_ref1 || form == dw::FORM_ref2 || form == dw::FORM_ref4;
  // The value is dropped, but the reference still takes its type index.
  if (ignored_attribute(attribute) && unit_ref) return fast::ignored_ref;
  if (attribute == dw::AT_abstract_origin && unit_ref) return fast::abstract_origin;
  if (ignored_attribute(attribute) && !is_reference(form) && !is_block(form)) {
    if (width) return fast::skip_fixed;
    if (form == dw::FORM_udata) return fast::skip_uleb;
    if (form == dw::FORM_sdata) return fast::skip_sleb;
    if (form == dw::FORM_string) return fast::skip_string;
    return fast::none;
  }
  const bool data = form == dw::FORM_data1 || form == dw::FORM_data2 || form == dw::FORM_data4;
  if (attribute == dw::AT_decl_file && data) return fast::decl_file;
  if (attribute == dw::AT_decl_line && data) return fast::decl_line;
  // Constants stored as they stand (a flag is one byte).
  const bool flag_or_data = data || form == dw::FORM_flag;
  if (flag_or_data) {
    switch (attribute) {
      case dw::AT_byte_size: return fast::byte_size;
      case dw::AT_external: return fast::external;
      case dw::AT_declaration: return fast::declaration;
      case dw::AT_artificial: return fast::artificial;
      case dw::AT_encoding: return fast::encoding;
      case dw::AT_bit_size: return fast::bit_size;
      case dw::AT_bit_offset: return fast::bit_offset;
      default: break;
    }
  }
  if (data) {
    switch (attribute) {
      case dw::AT_upper_bound: return fast::upper_bound;
      case dw::AT_const_value: return fast::const_value;
      case dw::AT_data_member_location: return fast::member_offset;
      case dw::AT_inline: return fast::inline_;
      case dw::AT_default_value: return fast::inline_;
      default: break;
    }
  }
  // An address has the unit's address size; the walk asks for it.
  if (form == dw::FORM_addr && attribute == dw::AT_low_pc) return fast::low_pc;
  if (form == dw::FORM_addr && attribute == dw::AT_high_pc) return fast::high_pc;
  if (attribute == dw::AT_type && (form == dw::FORM_ref1 || form == dw::FORM_ref2 || form == dw::FORM_ref4))
    return fast::type_ref;
  if (attribute == dw::AT_name && form == dw::FORM_strp) return fast::name_strp;
  if (attribute == dw::AT_name && form == dw::FORM_string) return fast::name_string;
  return fast::none;
}

uint32_t decode_attribute(Run& run, uint32_t attribute, uint32_t form) {
  Input& in = run.in;
  AttrRecord& a = run.attr;
  // The text of a string value or the bytes of a block value.
  char work[2048];
  work[0] = 0;
  // The text of the value: work, or a string that lies in the file, of at
  // most 2047 characters either way.
  const char* text = work;
  size_t text_length = 0;
  uint32_t consumed = 0;
  uint32_t value = 0;
  uint32_t length_field = 0;  // bytes of a block's length field

  if (form == dw::FORM_indirect) {
    uint32_t actual;
    consumed += in.block_read_uleb128(actual);
    if (!allowed_behind_indirect(actual)) undefined_form(run, actual);
    form = actual;
  }

  // Step 1: the value by form.
  auto fixed = [&](int n) {
    consumed += static_cast<uint32_t>(n);
    return in.block_read(n);
  };
  switch (form) {
    case dw::FORM_addr:
      value = fixed(run.unit.address_size == 2 ? 2 : 4);
      break;
    case dw::FORM_block2:
      length_field = 2;
      value = fixed(2);
      break;
    case dw::FORM_block4:
      length_field = 4;
      value = fixed(4);
      break;
    case dw::FORM_block:
      length_field = in.block_read_uleb128(value);
      consumed += length_field;
      break;
    case dw::FORM_block1:
      length_field = 1;
      value = fixed(1);
      break;
    case dw::FORM_data1:
    case dw::FORM_flag:
    case dw::FORM_ref1:
      value = fixed(1);
      break;
    case dw::FORM_data2:
    case dw::FORM_ref2:
      value = fixed(2);
      break;
    case dw::FORM_data4:
    case dw::FORM_ref4:
      value = fixed(4);
      break;
    case dw::FORM_data8: {
      // The low half of the 64-bit value: the first word in a little-endian
      // file, the second in a big-endian one.
      uint32_t first = fixed(4);
      uint32_t second = fixed(4);
      value = in.little_endian() ? first : second;
      break;
    }
    case dw::FORM_string: {
      // A string of 256 characters or more is cut with a mark, as the
      // block reader cuts it.
      uint32_t n;
      if (const char* at = in.block_string_in_place(256, n)) {
        text = at;
        text_length = n - 1;
      } else {
        n = in.block_read_string(work);
        text_length = std::strlen(work);
      }
      consumed += n;
      value = n < 2047 ? n : 2047;
      break;
    }
    case dw::FORM_sdata: {
      int32_t v;
      consumed += in.block_read_sleb128(v);
      value = static_cast<uint32_t>(v);
      break;
    }
    case dw::FORM_udata:
    case dw::FORM_ref_udata:
      consumed += in.block_read_uleb128(value);
      break;
    case dw::FORM_strp: {
      value = fixed(4);
      const char* s = debug_str_at(run.elf, value);
      if (s) {
        text = s;
        text_length = strnlen(s, sizeof work);
        if (text_length == sizeof work) {
          copy_text(work, sizeof work, s);
          text = work;
          text_length = sizeof work - 1;
        }
      }
      break;
    }
    case dw::FORM_ref_addr:
      // DWARF 2 gives it the width of an address.
      value = fixed(run.unit.version == 2 && run.unit.address_size == 2 ? 2 : 4);
      break;
    default:
      undefined_form(run, form);
  }

  // Step 2: blocks.
  const bool location_block =
      is_block(form) && (attribute == dw::AT_location || attribute == dw::AT_data_member_location);
  if (is_block(form)) {
    // The length rule reads no byte of the block, so it comes first.
    if (!location_block && value > 255) {
      run.console.printf("\nlong length'0x%08X'", value);
      error_exit(err::undefined_symbol);
    }
    // A block that claims more bytes than ".debug_info" has left is corrupt.
    const SectionDirectory::Entry& info = run.elf.sections.info;
    uint64_t at = in.block_file_offset();
    uint64_t end = static_cast<uint64_t>(info.offset) + info.size;
    if (value > 0x7FFFFFFF || at > end || value > end - at) error_exit(err::format);
    if (!location_block) {
      for (uint32_t i = 0; i < value; ++i) work[i] = static_cast<char>(in.block_byte());
      work[value] = 0;
      text_length = std::strlen(work);
      form = dw::FORM_block;
    }
    consumed += value;
  }

  // Step 3: references.
  if (is_reference(form) && attribute != dw::AT_sibling) {
    const bool section_relative = form == dw::FORM_ref_addr;
    if (run.compiler.id == 11 && a.tag == dw::TAG_subrange_type && attribute == dw::AT_type) return consumed;
    if (attribute == dw::AT_specification || attribute == dw::AT_abstract_origin) {
      // A DIE is named by its section offset, so that a unit-relative
      // reference never finds a DIE of another unit.
      if (!section_relative) value += run.unit.cu_offset;
      if (attribute == dw::AT_specification) {
        // A definition is as external as the declaration it completes: GCC
        // puts DW_AT_external on the declaration of a member function or a
        // namespace variable only.
        uint32_t declared_external = 0;
        const char* declared = run.names.find(value, true, &a.type, &declared_external);
        if (declared == NameMap::kMissing && run.cross) run.cross->names.push_back(value);
        copy_text(work, sizeof work, declared);
        text = work;
        text_length = std::strlen(work);
        if (declared_external) a.external = declared_external;
      }
    } else {
      a.ref_is_section_relative = section_relative ? 1 : 0;
      a.ref_raw = value;
      if (attribute == dw::AT_type) {
        a.own_type_ref = true;
        a.own_type_ref_raw = value;
        a.own_type_ref_section_relative = a.ref_is_section_relative;
      }
      value = section_relative ? run.types.global.ref(run, value) : run.types.local.ref(run, value);
    }
  }

  // Step 4: storing by attribute.
  if (ignored_attribute(attribute)) return consumed;
  switch (attribute) {
    case dw::AT_location:
      if (location_block) {
        decode_location(run, form, value, length_field);
      } else {
        decode_location(run, form, value, 0);
      }
      break;
    case dw::AT_name:
      remove_template_arguments_n(text, text_length, a.name, sizeof a.name);
      break;
    case dw::AT_byte_size:
      a.byte_size = value;
      a.own_byte_size = true;
      break;
    case dw::AT_bit_offset:
      a.bit_offset = value;
      break;
    case dw::AT_bit_size:
      a.bit_size = value;
      break;
    case dw::AT_stmt_list:
      a.stmt_list = static_cast<int32_t>(value);
      break;
    case dw::AT_low_pc:
      a.low_pc = value;
      a.has_low_pc = 1;
      break;
    case dw::AT_high_pc:
      a.high_pc = value;
      a.has_high_pc = 1;
      break;
    case dw::AT_language:
      a.language = value;
      break;
    case dw::AT_comp_dir:
      copy_text(a.comp_dir, sizeof a.comp_dir, text);
      break;
    case dw::AT_const_value:
      a.const_value = value;
      break;
    case dw::AT_default_value:
    case dw::AT_inline:
      a.inline_ = value;
      break;
    case dw::AT_producer:
      copy_text(a.producer, sizeof a.producer, text);
      break;
    case dw::AT_upper_bound:
      a.upper_bound = value;
      a.own_upper_bound = is_constant(form);
      break;
    case dw::AT_abstract_origin:
      a.abstract_origin = value;
      break;
    case dw::AT_artificial:
      a.artificial = value;
      break;
    case dw::AT_count:
      a.count = value;
      a.own_count = is_constant(form);
      break;
    case dw::AT_data_member_location:
      // A constant is the member's byte offset, as DWARF 3 producers give it.
      if (location_block) {
        decode_member_location(run, value);
      } else if (is_constant(form)) {
        a.data_member_location = value;
      }
      break;
    case dw::AT_decl_file:
      a.decl_file = value;
      a.decl_flags |= 1;
      break;
    case dw::AT_decl_line:
      a.decl_line = value;
      a.decl_flags |= 2;
      break;
    case dw::AT_declaration:
      a.declaration = value;
      break;
    case dw::AT_encoding:
      a.encoding = value;
      break;
    case dw::AT_external:
      a.external = value;
      break;
    case dw::AT_frame_base:
      a.frame_base = is_block(form) ? -1 : static_cast<int32_t>(value);
      break;
    case dw::AT_specification:
      a.specification = value;
      copy_text(a.name, sizeof a.name, text);
      break;
    case dw::AT_type:
      // Not a reference: a value of the input, not a type index.
      if (!is_reference(form) && run.cross) run.cross->unsure = true;
      a.type = static_cast<int32_t>(value);
      break;
    case 0x2000:
      if (run.compiler.id == 10) a.vendor_2000 = value;
      break;
    case 0x2001:
      if (run.compiler.id == 10) a.vendor_2001 = value;
      break;
    default:
      report_skipped(run, attribute, form, value);
      break;
  }
  return consumed;
}

}  // namespace zv
