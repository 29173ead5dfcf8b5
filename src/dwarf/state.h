#pragma once
// The state that the DWARF reader and the converters share while the
// debugging information is read: the attribute record of the DIE being read,
// its location result, the compile unit's values, the compiler identification
// and the walk state.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dwarf/indexed.h"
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
// Forms of DWARF 5, and the GNU forms of split DWARF and of dwz; modern mode only.
constexpr uint32_t FORM_strx = 0x1a, FORM_addrx = 0x1b, FORM_ref_sup4 = 0x1c, FORM_strp_sup = 0x1d,
                   FORM_data16 = 0x1e, FORM_line_strp = 0x1f, FORM_implicit_const = 0x21, FORM_loclistx = 0x22,
                   FORM_rnglistx = 0x23, FORM_ref_sup8 = 0x24, FORM_strx1 = 0x25, FORM_strx2 = 0x26,
                   FORM_strx3 = 0x27, FORM_strx4 = 0x28, FORM_addrx1 = 0x29, FORM_addrx2 = 0x2a,
                   FORM_addrx3 = 0x2b, FORM_addrx4 = 0x2c, FORM_GNU_addr_index = 0x1f01, FORM_GNU_str_index = 0x1f02,
                   FORM_GNU_ref_alt = 0x1f20, FORM_GNU_strp_alt = 0x1f21;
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
// The bases of a DWARF 5 unit's indexed tables.
constexpr uint32_t AT_str_offsets_base = 0x72, AT_addr_base = 0x73, AT_rnglists_base = 0x74,
                   AT_loclists_base = 0x8c;
}  // namespace dw

// Close actions of a nesting level.
namespace close {
constexpr int32_t none = 0, function = 1, block = 2, skip = 3, array = 4, struct_ = -1, enumeration = -2;
}

// A reference as the DIE gave it, before it became a type index.
struct Reference {
  uint32_t raw = 0;
  bool section_relative = false;  // DW_FORM_ref_addr
  bool operator==(const Reference&) const = default;
};

// An attribute value that the DIEs after the one that gave it still see,
// until another DIE gives the attribute again.
template <typename T>
class Kept {
 public:
  // The DIE being read gives the value.
  void set(T v) {
    value_ = std::move(v);
    own_ = true;
  }
  // The value of the DIE being read; nullptr when it gave none.
  const T* own() const { return own_ ? &value_ : nullptr; }
  // Its own value, else the one kept from the last DIE that gave one.
  const T& value() const { return value_; }
  // A new DIE: the value is kept, no longer its own.
  void carry() { own_ = false; }
  bool operator==(const Kept&) const = default;

 private:
  T value_{};
  bool own_ = false;
};

// The attribute values kept from DIE to DIE, and from unit to unit: every
// member is a Kept value.
struct KeptAttributes {
  Kept<uint32_t> byte_size, bit_size, encoding, const_value;
  Kept<std::string> producer;  // at most 255 characters
  // The last reference of any attribute, dropped ones included.
  Kept<Reference> ref;
  Kept<uint32_t> vendor_2000, vendor_2001;  // compiler id 10 only

  void carry() {
    // Names every member: one added without a name here does not compile.
    auto& [a, b, c, d, e, f, g, h] = *this;
    (a.carry(), b.carry(), c.carry(), d.carry(), e.carry(), f.carry(), g.carry(), h.carry());
  }
  bool operator==(const KeptAttributes&) const = default;
};

// Set by the walk before the attributes of a DIE are decoded.
struct DieHeader {
  uint32_t tag = 0;
  uint8_t has_children = 0;
  uint32_t die_offset = 0;     // from the start of ".debug_info"
  uint32_t cu_die_offset = 0;  // from the start of the unit header
  uint32_t value_offset = 0;   // of the attribute being decoded, from the unit header
};

// The values of the DIE being read alone, reset as a whole before every DIE.
struct DieAttributes {
  // The bytes name was copied from unchanged, NUL-terminated, when they stay
  // where they are for the walk (the input's or ".debug_str"'s); a hint only:
  // whoever uses it checks that name still holds them.
  const char* name_source = nullptr;
  uint32_t name_source_length = 0;
  int32_t type = -1;
  uint32_t external = 0;
  uint32_t bit_offset = 0xFF;
  int32_t stmt_list = -1;
  uint32_t low_pc = 0;
  uint32_t high_pc = 0;
  uint32_t language = 0;
  uint32_t declaration = 0;
  uint32_t inline_ = 0;  // DW_AT_inline and DW_AT_default_value
  uint32_t abstract_origin = 0;
  uint32_t artificial = 0;
  uint32_t specification = 0;
  int32_t frame_base = -1;
  uint32_t data_member_location = 0;
  uint32_t loc_piece_seen = 0;
  uint8_t has_low_pc = 0;
  uint8_t has_high_pc = 0;
  uint8_t has_location = 0;
};

// Values that are the DIE's only when it gives them, reset as a whole
// before every DIE: a bound that is no constant (an unknown or variable
// length) is none.
struct DieOwnValues {
  std::optional<uint32_t> upper_bound, count;
  std::optional<uint32_t> decl_file, decl_line;
  // DW_AT_type as given, before it became a type index.
  std::optional<Reference> type_ref;
  // Code in several ranges: DW_AT_ranges, an offset into ".debug_ranges"
  // (DW_FORM_data4 in DWARF 2 and 3, DW_FORM_sec_offset from DWARF 4 on),
  // and DW_AT_entry_pc, the address where the code is entered. Stored in
  // every mode, read only in modern mode.
  uint32_t ranges_offset = 0;
  bool has_ranges = false;
  uint32_t entry_pc = 0;
  bool has_entry_pc = false;
  // Modern mode ("-dwarf5") only. The DWARF 4 values that depend on other
  // attributes of their DIE, which may come after them:
  // finish_die_attributes turns them into the fields above once all of the
  // DIE's attributes are read.
  bool modern_pending = false;     // something below waits for the end of the DIE
  bool high_pc_is_offset = false;  // DW_AT_high_pc in a constant form: an offset from low_pc
  bool has_data_bit_offset = false;
  uint32_t data_bit_offset = 0;  // DW_AT_data_bit_offset: bits from the start of the structure
};

// Each of the two parts is cleared with a few stores; as one part of 128
// bytes it was cleared with a string instruction, whose start-up cost for
// every DIE made the conversion of the large benchmark input about a tenth
// slower.
static_assert(sizeof(DieAttributes) <= 80 && sizeof(DieOwnValues) <= 80);

// The texts of the DIE being read. Only their terminators are reset before
// every DIE: clearing all of their 2.3 KB for every DIE took 30% more
// instructions on the medium benchmark input.
struct DieTexts {
  char name[2048] = {};
  char comp_dir[256] = {};

  void clear() {
    auto& [a, b] = *this;  // every member: one added without a name here does not compile
    a[0] = b[0] = 0;
  }
};

// The one record that describes the DIE being read, by lifetime.
struct AttrRecord : DieHeader, DieAttributes, DieOwnValues, DieTexts, KeptAttributes {
  KeptAttributes& kept() { return *this; }
  const KeptAttributes& kept() const { return *this; }
  // Before every DIE: its own values reset, the kept ones carried.
  void reset() {
    // Copied from constants: a temporary was built on the stack first.
    static constexpr DieAttributes kFresh{};
    static constexpr DieOwnValues kFreshOwn{};
    static_cast<DieAttributes&>(*this) = kFresh;
    static_cast<DieOwnValues&>(*this) = kFreshOwn;
    DieTexts::clear();
    KeptAttributes::carry();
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
  // The address came from ".debug_addr" (DW_OP_addrx, DW_OP_constx): its
  // entry's offset there takes the place of the operand's.
  bool addr_indexed = false;
  uint32_t addr_entry_offset = 0;
  bool operator==(const LocationResult&) const = default;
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
  bool operator==(const CompilerId&) const = default;
};

// Values of the current compile unit. The header's values and the bases are
// set by walk_units at every unit's start, before its first DIE (the bases
// then by take_unit_bases), and the known bit-field type sizes emptied there;
// the unit DIE's values are set by the compile unit converter when it reads
// that DIE and stay until the next one does. The stretches compare and hand
// on the whole struct (run/stretches.cpp).
struct UnitState {
  // From the unit header.
  uint32_t cu_offset = 0;  // section offset of the unit header
  uint8_t address_size = 4;
  uint16_t version = 2;  // DWARF version of the unit header
  uint32_t unit_end = 0;  // section offset of the first byte after the unit
  uint8_t header_size = 11;  // bytes of the unit header: 12 from version 5 on
  // From the unit DIE.
  uint32_t cu_low_pc = 0;
  uint32_t cu_base_address = 0;
  uint32_t cu_high_pc = 0xFFFFFFFF;
  int32_t language_class = 0;  // 1 C, 2 C++, 0 other
  std::string module_name;
  // DWARF 5: the unit's bases into the indexed tables (dwarf/indexed.h):
  // the defaults at the unit's start, then what its unit DIE gives.
  UnitBases bases;
  // The byte sizes that the types of the unit's bit fields (by the offset
  // of the DIE a member names) were found to have, and the work that
  // finding each charged: the members of a structure mostly share a type.
  // An empty slot holds offset 0, where no DIE of a unit lies: size 0 and
  // no work, as a read there gives.
  struct KnownSize {
    uint64_t target = 0;
    uint32_t size = 0;
    uint64_t work = 0;
    bool operator==(const KnownSize&) const = default;
  };
  std::array<KnownSize, 4> member_sizes{};
  uint8_t member_sizes_next = 0;  // the slot the next new size takes
  bool operator==(const UnitState&) const = default;
};

constexpr int kMaxDepth = 256;

// Why the walk did not take a stretch of units walked ahead (see
// run/stretches.h), in the order the checks are made.
enum class StretchRefusal : uint8_t {
  none,                     // it passed every check
  not_done,                 // its walk did not end (an error, no memory, no thread)
  unsure,                   // it read a value that no log can vouch for
  printed_index,            // it printed a type index in its console text, where indices are not moved
  start_state_differs,      // it started from another state than the stretches before it ended with
  local_types_not_cleared,  // it asked the local type map before clearing it
  too_many_types,           // it handed out more type indices than its span holds
  ex_switched_on,           // one of its units switched "-ex" on
  work_bound,               // the work of the stretches so far passes the input's bound
  member_missed,            // an earlier stretch holds a static member it missed
  name_missed,              // ... a declaration name it missed
  variable_missed,          // ... an abstract variable it missed
  subprogram_missed,        // ... an abstract subprogram it missed
  type_missed,              // ... a global type entry it missed
  public_waiting_before,    // ... a PUBLIC record waiting under a key it left one under
  type_ahead,               // an earlier stretch referenced one of its DIEs ahead
  public_ahead,             // an earlier stretch left a PUBLIC record waiting for one of its DIEs
  warm_up_index,            // a record of it holds an index from the unit it walked first
  index_outside_records,    // a noted index field lies outside its records
};

// What the walk carries from DIE to DIE and from unit to unit.
struct WalkCarried {
  int32_t depth = 0;
  int32_t close_action[kMaxDepth + 1] = {};
  int32_t function_depth = 0;
  // The level whose DIE is the function being read, so that only its direct
  // DW_TAG_formal_parameter children count as its parameters (-1: none).
  int32_t pending_function_level = -1;
  std::string class_name;
  // The class names that enclosing DIEs had set, restored when the children of
  // the class that replaced them end: a class inside a namespace or another
  // class qualifies only its own members.
  struct ClassScope {
    int32_t level;
    std::string outer;
    bool operator==(const ClassScope&) const = default;
  };
  std::vector<ClassScope> class_scopes;
  uint32_t module_index = 0;
  bool skip_cu = false;
  uint32_t cu_counter = 0;
  bool operator==(const WalkCarried&) const = default;
};

// Values of the levels still open: set by the DIE that opens a level and
// read when it closes. Type indices among them.
struct WalkOpenLevels {
  uint32_t scope_end[kMaxDepth + 1] = {};
  // Where the scope of a level begins (modern mode keeps scopes inside
  // their enclosing scope).
  uint32_t scope_start[kMaxDepth + 1] = {};
  int32_t pending_element_type = -1;
  // The FUNCTION type of the function being read, written when its scope closes.
  TypeRecord pending_function_type{};
  // Outer functions' pending types, kept while a nested subprogram is read.
  struct SavedFunctionType {
    TypeRecord type;
    int32_t level;
  };
  std::vector<SavedFunctionType> saved_function_types;
};

// The walk over ".debug_info".
struct WalkState : WalkCarried, WalkOpenLevels {
  WalkCarried& carried() { return *this; }
  const WalkCarried& carried() const { return *this; }

  // class_name without template arguments, for the class name it was made
  // from: every member declaration asks for it.
  std::string plain_class_name, plain_class_name_of;
  std::string qualified_name;  // scratch for a declaration's qualified name
  bool percent_mark[100] = {};
  // Stretches of units converted side by side: 0 lets the size of
  // ".debug_info" decide, 1 converts the units one after the other, and n
  // asks for n stretches wherever the run allows them (tests).
  uint32_t stretches = 0;
  // The type indices a stretch may hand out, at most 0x10000000 (tests
  // lower it).
  uint32_t stretch_type_span = 0x10000000;
  // The pages of ".debug_info" behind the walk go back to the system.
  bool release_walked = false;
  // The stretches after the first that the last walk took.
  uint32_t stretches_taken = 0;
  // For each stretch after the first that the last walk looked at, in
  // order, the first check it failed (none: it passed them all); the walk
  // takes them only when all passed. Empty when there were no stretches.
  std::vector<StretchRefusal> stretch_refusals;
  // Called after each DIE has been dispatched, when set: lets tests watch the
  // walk DIE by DIE.
  std::function<void(DwarfReader&)> after_dispatch;
};

}  // namespace zv
