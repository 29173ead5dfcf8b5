#pragma once
// The DWARF reader's operations.
#include <cstddef>
#include <cstdint>

namespace zv {

struct DwarfReader;
struct AttrRecord;

// The whole walk over ".debug_abbrev" and ".debug_info"; called once by the run.
void die_walk(DwarfReader& run);
// Walks the units whose headers lie in [from, to) of ".debug_info", the
// block being at from.
void walk_units(DwarfReader& run, uint64_t from, uint64_t to);

// Decodes one attribute value from the block into the attribute record, by
// the step the walk takes for the pair; returns the number of bytes consumed.
uint32_t decode_attribute(DwarfReader& run, uint32_t attribute, uint32_t form);

// Modern mode: what the DIE's DWARF 4 values make of the attribute record
// once all of its attributes are read (DW_AT_high_pc as an offset from
// DW_AT_low_pc, DW_AT_data_bit_offset); the walk calls it where they are.
void finish_die_attributes(DwarfReader& run);
// Modern mode: the attributes of the DIE at a section offset of the unit
// being walked that the walk has not come to yet, decoded into out as the
// walk will decode them (a location only as has_location), for a DIE that
// names it before it comes, as clang names abstract instances; the walk's
// attribute record and position stay as they were. false when the offset is
// no later DIE of the unit.
bool read_die_ahead(DwarfReader& run, uint32_t offset, AttrRecord& out);
// DWARF 5: the unit's bases into its indexed tables (DW_AT_str_offsets_base,
// DW_AT_addr_base, DW_AT_loclists_base, DW_AT_rnglists_base), taken from the
// unit DIE at the walk's position before the DIE is read: producers give
// them after the values that need them. The walk's position stays.
void take_unit_bases(DwarfReader& run);
// Modern mode: whether every child of the DIE just read (they follow it), and
// every child of theirs, is of a tag that strict DWARF 2 and 3 do not have
// and that is passed over (call sites and their parameters): its strict
// twin has no children. The walk's position stays.
bool children_beyond_strict_dwarf(DwarfReader& run);

// DW_AT_location: form, value (block length, or ".debug_loc" offset) and the
// size of the block's length field (0 for forms that are not blocks).
void decode_location(DwarfReader& run, uint32_t form, uint32_t value, uint32_t length_field_size);
// DW_AT_data_member_location in a block form.
void decode_member_location(DwarfReader& run, uint32_t block_length);
// Passes over the operands of a location operation read from the block;
// 0 when passed over, -1 when it is no operation to pass over (one that the
// readers handle themselves, or an undefined one). remaining counts down.
int skip_operands(DwarfReader& run, uint8_t op, int32_t& remaining);
// Modern mode: the warning for an operation the converter does not know,
// which ends only its expression.
void warn_unknown_location_op(DwarfReader& run, uint8_t op);

// Removes template arguments: "<" ... ">" and what lies between.
void remove_template_arguments(const char* in, char* out, unsigned room);

}  // namespace zv
