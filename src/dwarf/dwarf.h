#pragma once
// The DWARF reader's operations.
#include <cstddef>
#include <cstdint>

namespace zv {

struct DwarfReader;

// The whole walk over ".debug_abbrev" and ".debug_info"; called once by the run.
void die_walk(DwarfReader& run);
// Walks the units whose headers lie in [from, to) of ".debug_info", the
// block being at from.
void walk_units(DwarfReader& run, uint64_t from, uint64_t to);

// Decodes one attribute value from the block into the attribute record, by
// the step the walk takes for the pair; returns the number of bytes consumed.
uint32_t decode_attribute(DwarfReader& run, uint32_t attribute, uint32_t form);

// DW_AT_location: form, value (block length, or ".debug_loc" offset) and the
// size of the block's length field (0 for forms that are not blocks).
void decode_location(DwarfReader& run, uint32_t form, uint32_t value, uint32_t length_field_size);
// DW_AT_data_member_location in a block form.
void decode_member_location(DwarfReader& run, uint32_t block_length);
// Passes over the operands of a location operation read from the block;
// 0 when passed over, -1 when it is no operation to pass over (one that the
// readers handle themselves, or an undefined one). remaining counts down.
int skip_operands(DwarfReader& run, uint8_t op, int32_t& remaining);

// Removes template arguments: "<" ... ">" and what lies between.
void remove_template_arguments(const char* in, char* out, unsigned room);

}  // namespace zv
