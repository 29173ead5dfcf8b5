#pragma once
// Frame-base lists: SPINFO records from a DW_AT_frame_base location list.
#include <cstdint>

namespace zv {

struct FunctionContext;

void emit_frame_base_list(const FunctionContext& run, uint32_t file_offset, uint32_t base);
// The same for the list at offset into ".debug_loclists" (a unit of version 5).
void emit_frame_base_loclist(const FunctionContext& run, uint32_t offset, uint32_t base);

}  // namespace zv
