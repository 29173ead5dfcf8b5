#include "convert/frame_base.h"

#include "dwarf/list_entries.h"
#include "dwarf/loclist.h"
#include "convert/functions.h"
#include "object/writer.h"

namespace zv {

namespace {

// The SPINFO records of the expression of length bytes at the cursor, for
// the entry whose code starts at address; the cursor ends right after it.
void write_entry_spinfo(const FunctionContext& run, SectionCursor& c, const OperandReading& how, uint32_t address,
                        uint32_t length) {
  uint64_t list_end = c.narrow(length);
  const uint64_t expression_end = c.end();
  while (c.pos() < expression_end) {
    uint8_t op = c.u8();
    if ((op >= 0x70 && op <= 0x7f) || op == 0x91) {  // DW_OP_breg0 ... breg15, DW_OP_fbreg
      int32_t v = c.sleb();
      run.writer.write_spinfo(address, static_cast<uint32_t>(v));
    } else if (!pass_over_operands(c, op, how)) {
      // Nothing after an unknown operation can be read as an operation.
      break;
    }
  }
  c.restore_end(list_end);
  c.seek(expression_end);
}

}  // namespace

void emit_frame_base_list(const FunctionContext& run, uint32_t file_offset, uint32_t base) {
  SectionCursor c(run.in, run.elf.sections.loc, file_offset, ".debug_loc");
  const OperandReading how = operand_reading(run.reader);
  uint32_t begin, end;
  while (next_loc_entry(c, how, base, begin, end)) {
    // Modern mode reads a 2-byte expression length for every producer.
    const uint32_t length = run.compiler.id == 1 && !how.modern ? c.uleb() : c.u16();
    write_entry_spinfo(run, c, how, begin, length);
  }
}

void emit_frame_base_loclist(const FunctionContext& run, uint32_t offset, uint32_t base) {
  ListCursor c(run.in, run.elf.sections, ListKind::location, offset);
  const OperandReading how = operand_reading(run.reader);
  const ListUnit unit = list_unit(run.reader);
  ListEntry e;
  while (next_list_entry(c, ListKind::location, unit, base, e))
    write_entry_spinfo(run, c, how, e.begin, e.expression_length);
}

}  // namespace zv
