// Decoding one attribute value into the attribute record.
#include <cstdio>
#include <cstring>
#include <string>

#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "base/error.h"
#include "dwarf/forms.h"
#include "dwarf/indexed.h"
#include "dwarf/modern_codes.h"
#include "dwarf/reader.h"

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
// report_skipped indexes this table after testing attribute <= 0x4d, the last of its 0x4e entries;
// a change in length has to move that bound as well.
static_assert(sizeof kAttributeNames / sizeof kAttributeNames[0] == 0x4e);

constexpr const char* kFormNames[] = {"",     "addr",  "",      "block2", "block4", "data2",
                                      "data4", "data8", "string", "block", "block1", "data1",
                                      "flag",  "sdata", "strp",  "udata", "ref_addr", "ref1",
                                      "ref2",  "ref4",  "ref8",  "ref_udata", "indirect"};
// Same tie as above: 0x17 entries, and report_skipped tests form <= 0x16 before it looks a name
// up.
static_assert(sizeof kFormNames / sizeof kFormNames[0] == 0x17);

// Behind DW_FORM_indirect modern mode takes every form it adds but
// DW_FORM_implicit_const, whose value is in the abbreviation, which
// DW_FORM_indirect does not have.
bool allowed_behind_indirect(uint32_t form, bool modern) {
  if (modern && form != dw::FORM_implicit_const && form::layout(form, false).bytes == form::Bytes::unknown &&
      form::layout(form, true).bytes != form::Bytes::unknown)
    return true;
  return is_reference_form(form) || form == dw::FORM_udata || form == dw::FORM_data1 || form == dw::FORM_data2 ||
         form == dw::FORM_data4 || form == dw::FORM_data8 || form == dw::FORM_string;
}

[[noreturn]] void undefined_form(DwarfReader& run, uint32_t form) {
  run.console.printf("\nundefined FORM from'0x%08X'", form);
  error_exit(err::undefined_symbol);
}

// The forms that name what another file holds (a supplementary object
// file, a split unit's ".dwo", dwz's common file): the values are not in
// this one.
[[noreturn]] void refused_form(DwarfReader& run, uint32_t form) {
  const char* name = form == dw::FORM_ref_sup4         ? "DW_FORM_ref_sup4"
                     : form == dw::FORM_ref_sup8       ? "DW_FORM_ref_sup8"
                     : form == dw::FORM_strp_sup       ? "DW_FORM_strp_sup"
                     : form == dw::FORM_GNU_addr_index ? "DW_FORM_GNU_addr_index"
                     : form == dw::FORM_GNU_str_index  ? "DW_FORM_GNU_str_index"
                     : form == dw::FORM_GNU_ref_alt    ? "DW_FORM_GNU_ref_alt"
                                                       : "DW_FORM_GNU_strp_alt";
  run.console.printf("\nunread FORM %s'0x%08X': its value lies in another file\n", name, form);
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
      // 0x2084 lies between the last two ranges and is not ignored, so decode_attribute passes it
      // to report_skipped.
      return (at >= 0x4a && at <= 0x68) || (at >= 0x2080 && at <= 0x2083) || (at >= 0x2085 && at <= 0x2087);
  }
}

}  // namespace

void report_skipped(DwarfReader& run, uint32_t attribute, uint32_t form, uint32_t value) {
  if (run.opt.dwarf5 && passed_over_attribute(attribute)) return;
  // A reference's value is its type index by now.
  if (is_reference_form(form)) value = run.types.printed(value);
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

namespace {

// The same for a text of known length: most names have no angle brackets and
// are copied whole.
// Returns whether out holds the text unchanged.
bool remove_template_arguments_n(const char* in, size_t length, char* out, unsigned room) {
  // Without room not even the closing zero can be written; false keeps store_name from recording
  // the text as its own copy.
  if (room == 0) return false;
  if (!std::memchr(in, '<', length) && !std::memchr(in, '>', length)) {
    // One byte of the room is kept for the closing zero. A text cut here makes n smaller than
    // length, and so the result false.
    size_t n = length < room - 1 ? length : room - 1;
    std::memcpy(out, in, n);
    out[n] = 0;
    return n == length;
  }
  // This path reads up to a zero byte and does not look at length, so a text with a bracket in it
  // must be zero-terminated. At least one bracket is dropped, hence the false.
  remove_template_arguments(in, out, room);
  return false;
}

}  // namespace

// Copies the characters that stand at bracket depth 0 and drops the brackets themselves: "map<int,
// list<a>>::find" takes the depth through 1, 2, 1 and 0 and gives "map::find". Text past the room
// is dropped, and the result is closed with a zero.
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

void store_name(DwarfReader& run, const char* text, size_t length, bool text_stays) {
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

void store_producer(DwarfReader& run, const char* text) { run.attr.producer.set(std::string(text, strnlen(text, 255))); }

namespace {

// DW_FORM_ref_sig8 names a type unit by its signature; type units are not
// read, and a type they hold would be missing from the records.
[[noreturn]] void type_unit_reference(DwarfReader& run) {
  uint8_t b[8];
  run.in.block_read_bytes(b, 8);
  uint64_t signature = 0;
  for (int i = 0; i < 8; ++i) signature = signature << 8 | b[run.in.little_endian() ? 7 - i : i];
  run.console.printf("\ntype unit of signature 0x%016llX referenced: type units are not read\n",
                     static_cast<unsigned long long>(signature));
  error_exit(err::dwarf_version, "type unit reference");
}

// What a step does with a value of the attribute.
uint8_t store_kind(uint32_t attribute, bool modern) {
  if (attribute == dw::AT_ranges) return st::ranges;
  if (attribute == dw::AT_entry_pc) return st::entry_pc;
  if (modern) {
    if (attribute == dw::AT_data_bit_offset) return st::data_bit_offset;
    // A step of its own, so that the pass for the bases sees it.
    if (attribute == dw::AT_str_offsets_base || attribute == dw::AT_addr_base ||
        attribute == dw::AT_rnglists_base || attribute == dw::AT_loclists_base)
      return st::unit_base;
    if (passed_over_attribute(attribute)) return st::none;
  }
  if (ignored_attribute(attribute)) return st::none;
  switch (attribute) {
    case dw::AT_location: return st::location;
    case dw::AT_name: return st::name;
    case dw::AT_byte_size: return st::byte_size;
    case dw::AT_bit_offset: return st::bit_offset;
    case dw::AT_bit_size: return st::bit_size;
    case dw::AT_stmt_list: return st::stmt_list;
    case dw::AT_low_pc: return st::low_pc;
    case dw::AT_high_pc: return st::high_pc;
    case dw::AT_language: return st::language;
    case dw::AT_comp_dir: return st::comp_dir;
    case dw::AT_const_value: return st::const_value;
    case dw::AT_default_value:
    case dw::AT_inline: return st::inline_;
    case dw::AT_producer: return st::producer;
    case dw::AT_upper_bound: return st::upper_bound;
    case dw::AT_abstract_origin: return st::abstract_origin;
    case dw::AT_artificial: return st::artificial;
    case dw::AT_count: return st::count;
    case dw::AT_data_member_location: return st::member_location;
    case dw::AT_decl_file: return st::decl_file;
    case dw::AT_decl_line: return st::decl_line;
    case dw::AT_declaration: return st::declaration;
    case dw::AT_encoding: return st::encoding;
    case dw::AT_external: return st::external;
    case dw::AT_frame_base: return st::frame_base;
    case dw::AT_specification: return st::specification;
    case dw::AT_type: return st::type;
    case 0x2000: return st::vendor_2000;
    case 0x2001: return st::vendor_2001;
    default: return st::report;
  }
}

// The stores that use the value's text.
bool takes_text(uint8_t store) {
  return store == st::name || store == st::comp_dir || store == st::producer || store == st::specification;
}

// A block of the value: its length field, then its bytes.
uint32_t read_block(DwarfReader& run, const AttrSpec& s, AttrValue& v) {
  Input& in = run.in;
  if (s.width) {
    v.value = in.block_read(s.width);
    v.length_field = s.width;
  } else {
    v.length_field = in.block_read_uleb128(v.value);
  }
  // The bytes of DW_AT_location and DW_AT_data_member_location are left to
  // the location decoders; the others become the value's text.
  const bool location = s.read == rd::location_block;
  // DW_FORM_exprloc is a location expression whatever its attribute: no
  // length rule, and the decoders take it as a block.
  const bool expression = s.form == dw::FORM_exprloc;
  // The length rule reads no byte of the block, so it comes first.
  if (!location && !expression && v.value > 255) {
    run.console.printf("\nlong length'0x%08X'", v.value);
    error_exit(err::undefined_symbol);
  }
  // A block that claims more bytes than ".debug_info" has left is corrupt;
  // an expression, more than its unit has left.
  const SectionDirectory::Entry& info = run.elf.sections.info;
  uint64_t at = in.block_file_offset();
  uint64_t end = static_cast<uint64_t>(info.offset) + (expression ? run.unit.unit_end : info.size);
  if (v.value > 0x7FFFFFFF || at > end || v.value > end - at) error_exit(err::format);
  if (expression) v.form = dw::FORM_block;
  if (!location && !takes_text(s.store)) {
    // No store reads the bytes (call-site values, mostly): passed over.
    in.block_skip(v.value);
    v.form = dw::FORM_block;
  } else if (!location) {
    // Only an expression can be longer than the work room; the rest of it is
    // passed over.
    const uint32_t kept = v.value < AttrValue::kWorkSize ? v.value : AttrValue::kWorkSize - 1;
    for (uint32_t i = 0; i < kept; ++i) v.work[i] = static_cast<char>(in.block_byte());
    if (kept < v.value) in.block_skip(v.value - kept);
    v.work[kept] = 0;
    v.text = v.work;
    v.text_length = std::strlen(v.work);
    v.form = dw::FORM_block;
  }
  return v.length_field + v.value;
}

}  // namespace

AttrSpec compile_attribute(uint32_t attribute, uint32_t form, bool modern) {
  AttrSpec s;
  s.attribute = attribute;
  s.form = form;
  s.store = store_kind(attribute, modern);
  // A reference that modern mode passes over takes no type index: nothing
  // would ever be written under it.
  s.reference = is_reference_form(form) && attribute != dw::AT_sibling &&
                !(modern && s.store == st::none && passed_over_attribute(attribute));
  // The bytes by the form's layout, then what some forms' values mean.
  const form::Layout layout = form::layout(form, modern);
  s.width = layout.width;
  const bool location = attribute == dw::AT_location || attribute == dw::AT_data_member_location;
  switch (layout.bytes) {
    case form::Bytes::fixed: s.read = rd::fixed; break;
    case form::Bytes::address: s.read = rd::address; break;
    case form::Bytes::ref_addr: s.read = rd::ref_addr; break;
    case form::Bytes::uleb: s.read = rd::uleb; break;
    case form::Bytes::sleb: s.read = rd::sleb; break;
    case form::Bytes::string: s.read = rd::string; break;
    // The bytes of DW_AT_location and DW_AT_data_member_location are left
    // to the location decoders.
    case form::Bytes::block: s.read = location ? rd::location_block : rd::block; break;
    case form::Bytes::indirect: s.read = rd::indirect; break;
    case form::Bytes::none: s.read = form == dw::FORM_implicit_const ? rd::implicit : rd::present; break;
    case form::Bytes::unknown: s.read = rd::undefined; break;
  }
  // The text is looked up only where it is stored.
  if (form == dw::FORM_strp && takes_text(s.store)) s.read = rd::strp;
  if (!modern) return s;
  switch (form) {
    case dw::FORM_ref_sig8:
      s.read = rd::signature;
      break;
    case dw::FORM_strx:
    case dw::FORM_strx1:
    case dw::FORM_strx2:
    case dw::FORM_strx3:
    case dw::FORM_strx4:
    case dw::FORM_addrx:
    case dw::FORM_addrx1:
    case dw::FORM_addrx2:
    case dw::FORM_addrx3:
    case dw::FORM_addrx4: {
      // The index is looked up only where the value is used; a string only
      // where its text is stored.
      const bool strx = form::is_strx(form);
      if (strx ? takes_text(s.store) : s.store != st::none) s.read = strx ? rd::strx : rd::addrx;
      break;
    }
    case dw::FORM_loclistx:
    case dw::FORM_rnglistx:
      if (s.store != st::none) s.read = rd::listx;
      break;
    case dw::FORM_line_strp:
      if (takes_text(s.store)) s.read = rd::line_strp;
      break;
    case dw::FORM_ref_sup4:
    case dw::FORM_ref_sup8:
    case dw::FORM_strp_sup:
    case dw::FORM_GNU_addr_index:
    case dw::FORM_GNU_str_index:
    case dw::FORM_GNU_ref_alt:
    case dw::FORM_GNU_strp_alt:
      s.read = rd::refused;
      break;
    default:
      break;
  }
  return s;
}

namespace {

// An index of the forms that give one: width bytes, or a ULEB128 number.
uint32_t read_index(Input& in, const AttrSpec& s, uint32_t& index) {
  if (s.width == 0) return in.block_read_uleb128(index);
  index = in.block_read(s.width);
  return s.width;
}

// The text of a string section at an offset (the stores cut it).
void take_text(AttrValue& v, const char* text) {
  v.text = text;
  v.text_length = strnlen(text, AttrValue::kWorkSize);
  v.text_stays = v.text_length < AttrValue::kWorkSize;
}

}  // namespace

uint32_t read_attribute_value(DwarfReader& run, const AttrSpec& s, AttrValue& v, bool look_up) {
  Input& in = run.in;
  switch (s.read) {
    case rd::fixed:
      v.value = in.block_read(s.width);
      return s.width;
    case rd::address:
    case rd::ref_addr: {
      // DW_FORM_ref_addr has the width of an address in DWARF 2.
      const bool short_address = run.unit.address_size == 2 && (s.read == rd::address || run.unit.version == 2);
      const int width = short_address ? 2 : 4;
      v.value = in.block_read(width);
      return static_cast<uint32_t>(width);
    }
    case rd::uleb:
      return in.block_read_uleb128(v.value);
    case rd::sleb: {
      int32_t value;
      const uint32_t n = in.block_read_sleb128(value);
      v.value = static_cast<uint32_t>(value);
      return n;
    }
    case rd::string: {
      uint32_t n;
      if (!read_string_in_place(in, v, n)) {
        n = in.block_read_string(v.work);
        v.text = v.work;
        v.text_length = std::strlen(v.work);
        v.value = n < 2047 ? n : 2047;
      }
      return n;
    }
    case rd::strp:
      read_strp(run, v);
      return 4;
    case rd::block:
    case rd::location_block:
      return read_block(run, s, v);
    case rd::indirect: {
      uint32_t actual;
      const uint32_t n = in.block_read_uleb128(actual);
      if (!allowed_behind_indirect(actual, run.opt.dwarf5)) undefined_form(run, actual);
      const AttrSpec direct = compile_attribute(s.attribute, actual, run.opt.dwarf5);
      v.form = actual;
      v.reference = direct.reference;
      return n + read_attribute_value(run, direct, v, look_up);
    }
    case rd::present:
      v.value = 1;
      return 0;
    case rd::implicit:
      v.value = s.implicit_value;
      return 0;
    case rd::strx:
    case rd::addrx:
    case rd::listx: {
      uint32_t index;
      const uint32_t n = read_index(in, s, index);
      v.value = index;
      if (!look_up) return n;
      const SectionDirectory& sec = run.elf.sections;
      const UnitBases& bases = run.unit.bases;
      if (s.read == rd::strx) {
        // The text as of DW_FORM_strp at that offset, which the unit's table
        // gives and so must name a string of ".debug_str".
        v.value = indexed_string_offset(in, sec, bases, index);
        const char* text = debug_str_at(run.elf, v.value);
        if (!text) error_exit(err::format, "string offset");
        take_text(v, text);
      } else if (s.read == rd::addrx) {
        v.value = indexed_address(in, sec, bases, run.unit.address_size, index).value;
        v.form = dw::FORM_addr;
      } else {
        const bool loclist = s.form == dw::FORM_loclistx;
        v.value = indexed_list_offset(in, loclist ? sec.loclists : sec.rnglists,
                                      loclist ? bases.loclists : bases.rnglists, index);
        // As the offset of DW_FORM_sec_offset, into the list section of version 5.
        v.form = dw::FORM_sec_offset;
      }
      return n;
    }
    case rd::line_strp:
      v.value = in.block_read(4);
      take_text(v, section_string_at(in, run.elf.sections.line_str, v.value, "line string offset"));
      return 4;
    case rd::refused:
      refused_form(run, s.form);
    case rd::signature:
      type_unit_reference(run);
    default:
      undefined_form(run, s.form);
  }
}

const char* find_declaration(DwarfReader& run, uint32_t offset) {
  AttrRecord& a = run.attr;
  // A definition is as external as the declaration it completes: GCC puts
  // DW_AT_external on the declaration of a member function or a namespace
  // variable only.
  uint32_t declared_external = 0;
  const char* declared = run.names.find(offset, true, &a.type, &declared_external);
  if (declared_external) a.external = declared_external;
  return declared;
}

uint32_t take_read_attribute(DwarfReader& run, const AttrSpec& s) {
  char work[AttrValue::kWorkSize];
  AttrValue v;
  v.form = s.form;
  v.reference = s.reference;
  v.work = work;
  const uint32_t consumed = read_attribute_value(run, s, v);
  if (v.reference && !resolve_reference(run, s.store, v)) return consumed;
  store_attribute(run, s, v);
  return consumed;
}

uint32_t decode_attribute(DwarfReader& run, uint32_t attribute, uint32_t form) {
  return take_attribute(run, compile_attribute(attribute, form, run.opt.dwarf5));
}

}  // namespace zv
