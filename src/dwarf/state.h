#pragma once
// The state that the DWARF reader and the converters share while the
// debugging information is read: the attribute record of the DIE being read,
// its location result, the compile unit's values, the compiler identification
// and the walk state.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "object/records.h"

namespace zv {

struct DwarfReader;

// DWARF constants used by name.
namespace dw {
// Tags.
constexpr uint32_t TAG_array_type = 0x01, TAG_class_type = 0x02, TAG_enumeration_type = 0x04,
                   TAG_formal_parameter = 0x05, TAG_label = 0x0a, TAG_lexical_block = 0x0b, TAG_member = 0x0d,
                   TAG_pointer_type = 0x0f, TAG_reference_type = 0x10, TAG_compile_unit = 0x11,
                   TAG_structure_type = 0x13, TAG_subroutine_type = 0x15, TAG_typedef = 0x16,
                   TAG_union_type = 0x17, TAG_inheritance = 0x1c, TAG_inlined_subroutine = 0x1d,
                   TAG_ptr_to_member_type = 0x1f, TAG_subrange_type = 0x21, TAG_base_type = 0x24,
                   TAG_const_type = 0x26, TAG_enumerator = 0x28, TAG_subprogram = 0x2e, TAG_variable = 0x34,
                   TAG_volatile_type = 0x35, TAG_partial_unit = 0x3c;
// Tags of DWARF 4 and 5 that modern mode converts.
constexpr uint32_t TAG_rvalue_reference_type = 0x42, TAG_template_alias = 0x43, TAG_atomic_type = 0x47,
                   TAG_immutable_type = 0x4b;
// Forms.
constexpr uint32_t FORM_addr = 0x01, FORM_block2 = 0x03, FORM_block4 = 0x04, FORM_data2 = 0x05,
                   FORM_data4 = 0x06, FORM_data8 = 0x07, FORM_string = 0x08, FORM_block = 0x09,
                   FORM_block1 = 0x0a, FORM_data1 = 0x0b, FORM_flag = 0x0c, FORM_sdata = 0x0d, FORM_strp = 0x0e,
                   FORM_udata = 0x0f, FORM_ref_addr = 0x10, FORM_ref1 = 0x11, FORM_ref2 = 0x12, FORM_ref4 = 0x13,
                   FORM_ref8 = 0x14, FORM_ref_udata = 0x15, FORM_indirect = 0x16;
// Forms of DWARF 4, read in modern mode only.
constexpr uint32_t FORM_sec_offset = 0x17, FORM_exprloc = 0x18, FORM_flag_present = 0x19, FORM_ref_sig8 = 0x20;
// Attributes.
constexpr uint32_t AT_sibling = 0x01, AT_location = 0x02, AT_name = 0x03, AT_ordering = 0x09,
                   AT_byte_size = 0x0b, AT_bit_offset = 0x0c, AT_bit_size = 0x0d, AT_stmt_list = 0x10,
                   AT_low_pc = 0x11, AT_high_pc = 0x12, AT_language = 0x13, AT_import = 0x18,
                   AT_comp_dir = 0x1b, AT_const_value = 0x1c, AT_containing_type = 0x1d,
                   AT_default_value = 0x1e, AT_inline = 0x20, AT_lower_bound = 0x22, AT_producer = 0x25,
                   AT_prototyped = 0x27, AT_return_addr = 0x2a, AT_start_scope = 0x2c, AT_stride_size = 0x2e,
                   AT_upper_bound = 0x2f, AT_abstract_origin = 0x31, AT_accessibility = 0x32,
                   AT_artificial = 0x34, AT_count = 0x37, AT_data_member_location = 0x38,
                   AT_decl_column = 0x39, AT_decl_file = 0x3a, AT_decl_line = 0x3b, AT_declaration = 0x3c,
                   AT_encoding = 0x3e, AT_external = 0x3f, AT_frame_base = 0x40, AT_identifier_case = 0x42,
                   AT_macro_info = 0x43, AT_specification = 0x47, AT_type = 0x49, AT_entry_pc = 0x52,
                   AT_ranges = 0x55, AT_data_bit_offset = 0x6b;
}  // namespace dw

// Close actions of a nesting level.
namespace close {
constexpr int32_t none = 0, function = 1, block = 2, skip = 3, array = 4, struct_ = -1, enumeration = -2;
}

// The one record that describes the DIE being read.
struct AttrRecord {
  // Set by the walk before the attributes are decoded.
  uint32_t tag = 0;
  uint8_t has_children = 0;
  uint32_t die_offset = 0;     // from the start of ".debug_info"
  uint32_t cu_die_offset = 0;  // from the start of the unit header
  uint32_t value_offset = 0;   // of the attribute being decoded, from the unit header

  // Reset before every DIE.
  char name[2048] = {};
  // The bytes name was copied from unchanged, NUL-terminated, when they stay
  // where they are for the walk (the input's or ".debug_str"'s); a hint only:
  // whoever uses it checks that name still holds them.
  const char* name_source = nullptr;
  uint32_t name_source_length = 0;
  char comp_dir[256] = {};
  int32_t type = -1;
  uint32_t external = 0;
  uint32_t bit_offset = 0xFF;
  int32_t stmt_list = -1;
  uint32_t low_pc = 0;
  uint8_t has_low_pc = 0;
  uint32_t high_pc = 0;
  uint8_t has_high_pc = 0;
  uint32_t language = 0;
  uint32_t decl_flags = 0;  // bit 0: decl_file seen, bit 1: decl_line seen
  uint32_t declaration = 0;
  uint32_t inline_ = 0;  // DW_AT_inline and DW_AT_default_value
  uint32_t abstract_origin = 0;
  uint32_t artificial = 0;
  uint32_t specification = 0;
  int32_t frame_base = -1;
  uint32_t data_member_location = 0;
  uint8_t has_location = 0;
  uint32_t loc_piece_seen = 0;
  // Whether this DIE itself gave DW_AT_byte_size, a constant DW_AT_upper_bound
  // or DW_AT_count: a value kept from another DIE names another type's size.
  bool own_byte_size = false;
  bool own_upper_bound = false;
  bool own_count = false;
  // This DIE's own DW_AT_type reference before conversion.
  bool own_type_ref = false;
  uint32_t own_type_ref_raw = 0;
  uint32_t own_type_ref_section_relative = 0;
  // Code in several ranges: DW_AT_ranges, an offset into ".debug_ranges"
  // (DW_FORM_data4 in DWARF 2 and 3, DW_FORM_sec_offset from DWARF 4 on),
  // and DW_AT_entry_pc, the address where the code is entered. Stored in
  // every mode, read only in modern mode.
  uint32_t ranges_offset = 0;
  bool has_ranges = false;
  uint32_t entry_pc = 0;
  bool has_entry_pc = false;

  // Not reset.
  uint32_t decl_file = 0;
  uint32_t decl_line = 0;

  // Kept: the value of the last DIE that had the attribute.
  uint32_t byte_size = 0;
  uint32_t bit_size = 0;
  uint32_t encoding = 0;
  uint32_t const_value = 0;
  uint32_t upper_bound = 0;
  uint32_t count = 0;
  char producer[256] = {};
  uint32_t ref_is_section_relative = 0;
  uint32_t ref_raw = 0;
  uint32_t vendor_2000 = 0;
  uint32_t vendor_2001 = 0;

  // Modern mode ("-dwarf5") only, reset before every DIE. The DWARF 4
  // values that depend on other attributes of their DIE, which may come
  // after them: finish_die_attributes turns them into the fields above once
  // all of the DIE's attributes are read.
  bool modern_pending = false;     // something below waits for the end of the DIE
  bool high_pc_is_offset = false;  // DW_AT_high_pc in a constant form: an offset from low_pc
  bool own_bit_size = false;       // this DIE gave DW_AT_bit_size
  bool has_data_bit_offset = false;
  uint32_t data_bit_offset = 0;  // DW_AT_data_bit_offset: bits from the start of the structure

  void reset() {
    name[0] = 0;
    name_source = nullptr;
    comp_dir[0] = 0;
    type = -1;
    external = 0;
    bit_offset = 0xFF;
    stmt_list = -1;
    has_low_pc = 0;
    has_high_pc = 0;
    language = 0;
    decl_flags = 0;
    declaration = 0;
    inline_ = 0;
    abstract_origin = 0;
    artificial = 0;
    specification = 0;
    frame_base = -1;
    data_member_location = 0;
    has_location = 0;
    loc_piece_seen = 0;
    own_byte_size = own_upper_bound = own_count = false;
    own_type_ref = false;
    has_ranges = false;
    has_entry_pc = false;
    modern_pending = high_pc_is_offset = own_bit_size = has_data_bit_offset = false;
  }
};

// Copies text into a fixed field, cutting it to fit.
inline void copy_text(char* dest, size_t room, const char* src) {
  size_t n = std::strlen(src);
  if (n >= room) n = room - 1;
  std::memcpy(dest, src, n);
  dest[n] = 0;
}

struct LocOp {
  uint8_t kind = 0;
  uint32_t value = 0;
  bool operator==(const LocOp&) const = default;
};

// Where the current DIE's object lives (DW_AT_location).
struct LocationResult {
  uint8_t loc_kind = 0;
  uint32_t loc_value = 0;
  std::vector<LocOp> loc_ops;  // the handled operations, in order
  uint32_t loc_simple = 1;
  uint32_t addr_operand_offset = 0;
};

// Location kinds.
namespace lk {
constexpr uint8_t addr = 0x03, deref = 0x06, plus_uconst = 0x23, reg = 0x50, breg_list = 0x70, fbreg = 0x91,
                  piece = 0x93, vendor = 0xe0;
}

// The compiler that produced the input, as the compile units identify it.
struct CompilerId {
  int32_t id = 0;
  int32_t version = 0;
  uint32_t h8c = 0;  // Hitachi H8C: DW_OP_regx numbers get 8 added
};

// Values of the current compile unit.
struct UnitState {
  uint32_t cu_offset = 0;  // section offset of the unit header
  uint8_t address_size = 4;
  uint16_t version = 2;  // DWARF version of the unit header
  uint32_t unit_end = 0;  // section offset of the first byte after the unit
  uint32_t cu_low_pc = 0;
  uint32_t cu_base_address = 0;
  uint32_t cu_high_pc = 0xFFFFFFFF;
  int32_t language_class = 0;  // 1 C, 2 C++, 0 other
  std::string module_name;
};

constexpr int kMaxDepth = 256;

// The walk over ".debug_info".
struct WalkState {
  int32_t depth = 0;
  int32_t close_action[kMaxDepth + 1] = {};
  uint32_t scope_end[kMaxDepth + 1] = {};
  // Where the scope of a level begins (modern mode keeps scopes inside
  // their enclosing scope).
  uint32_t scope_start[kMaxDepth + 1] = {};
  int32_t function_depth = 0;
  int32_t pending_element_type = -1;
  // The FUNCTION type of the function being read, written when its scope closes.
  TypeRecord pending_function_type{};
  // The level whose DIE is that function, so that only its direct
  // DW_TAG_formal_parameter children count as its parameters (-1: none).
  int32_t pending_function_level = -1;
  // Outer functions' pending types, kept while a nested subprogram is read.
  struct SavedFunctionType {
    TypeRecord type;
    int32_t level;
  };
  std::vector<SavedFunctionType> saved_function_types;
  std::string class_name;
  // The class names that enclosing DIEs had set, restored when the children of
  // the class that replaced them end: a class inside a namespace or another
  // class qualifies only its own members.
  struct ClassScope {
    int32_t level;
    std::string outer;
  };
  std::vector<ClassScope> class_scopes;
  // class_name without template arguments, for the class name it was made
  // from: every member declaration asks for it.
  std::string plain_class_name, plain_class_name_of;
  std::string qualified_name;  // scratch for a declaration's qualified name
  uint32_t module_index = 0;
  bool skip_cu = false;
  uint32_t cu_counter = 0;
  bool percent_mark[100] = {};
  // Stretches of units converted side by side: 0 lets the size of
  // ".debug_info" decide, 1 converts the units one after the other, and n
  // asks for n stretches wherever the run allows them (tests).
  uint32_t stretches = 0;
  // The pages of ".debug_info" behind the walk go back to the system.
  bool release_walked = false;
  // The stretches after the first that the last walk took.
  uint32_t stretches_taken = 0;
  // Called after each DIE has been dispatched, when set: lets tests watch the
  // walk DIE by DIE.
  std::function<void(DwarfReader&)> after_dispatch;
};

}  // namespace zv
