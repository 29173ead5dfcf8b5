// Location expressions of DW_AT_location and DW_AT_data_member_location.
#include "dwarf/attribute_steps.h"
#include "dwarf/dwarf.h"
#include "base/error.h"
#include "dwarf/indexed.h"
#include "dwarf/location_ops.h"
#include "dwarf/reader.h"

namespace zv {

namespace {

// Operations that the location decoders handle themselves.
constexpr uint8_t OP_addr = 0x03, OP_deref = 0x06, OP_const1u = 0x08, OP_const1s = 0x09, OP_const2u = 0x0a,
                  OP_const2s = 0x0b, OP_const4u = 0x0c, OP_const4s = 0x0d, OP_constu = 0x10, OP_consts = 0x11,
                  OP_plus_uconst = 0x23, OP_reg0 = 0x50, OP_reg31 = 0x6f, OP_breg0 = 0x70, OP_breg31 = 0x8f,
                  OP_regx = 0x90, OP_fbreg = 0x91, OP_piece = 0x93, OP_nop = 0x96, OP_addrx = 0xa1,
                  OP_constx = 0xa2, OP_vendor = 0xe0;

// Operands of a location operation, read from the block, counted against
// the expression's remaining bytes and never read beyond them: operands that
// run past the end of their expression mean a corrupt expression.
struct BlockOperands {
  DwarfReader& run;
  int32_t& remaining;

  uint8_t byte() {
    if (remaining <= 0) error_exit(err::format);
    --remaining;
    return run.in.block_byte();
  }
  uint32_t fixed(int n) {
    if (remaining < n) error_exit(err::format);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t b = byte();
      v = run.in.little_endian() ? v | b << (8 * i) : v << 8 | b;
    }
    return v;
  }
  void skip(uint32_t n) {
    if (remaining < 0 || static_cast<uint32_t>(remaining) < n) error_exit(err::format);
    remaining -= static_cast<int32_t>(n);
    run.in.block_skip(n);
  }
  uint32_t address() { return fixed(run.unit.address_size == 2 ? 2 : 4); }
  // A DIE reference has the width of DW_FORM_ref_addr.
  uint32_t reference() { return fixed(run.unit.version == 2 && run.unit.address_size == 2 ? 2 : 4); }
  uint32_t leb(bool is_signed) {
    uint32_t v = 0;
    const uint8_t n = run.in.block_read_leb128_within(is_signed, v, remaining > 0 ? remaining : 0);
    if (n == 0) error_exit(err::format);
    remaining -= n;
    return v;
  }
  uint32_t uleb() { return leb(false); }
  int32_t sleb() { return static_cast<int32_t>(leb(true)); }
  // Also where the entry lies in ".debug_addr", for the relocations.
  uint32_t indexed_address(uint32_t index) {
    const IndexedAddress entry =
        zv::indexed_address(run.in, run.elf.sections, run.unit.bases, run.unit.address_size, index);
    addr_entry_offset = entry.entry_offset;
    return entry.value;
  }
  uint32_t addr_entry_offset = 0;  // of the last indexed_address
};

// A variable split into pieces but addressed only relative to the frame base
// takes its first frame-base offset as its location.
void piece_rule(DwarfReader& run) {
  AttrRecord& a = run.attr;
  LocationResult& loc = run.loc;
  if (a.loc_piece_seen != 1 || loc.loc_simple != 1) return;
  a.loc_piece_seen = 0;
  const bool hitachi = run.compiler.id == 1;
  bool vendor_mark = false;
  uint32_t base = 0;
  for (const LocOp& e : loc.loc_ops) {
    loc.loc_kind = e.kind;
    if (hitachi && e.kind == lk::vendor) {
      vendor_mark = true;
    } else if (hitachi && e.kind == lk::piece && vendor_mark) {
      base = e.value;
    } else if (e.kind == lk::fbreg) {
      loc.loc_value = vendor_mark ? e.value - base : e.value;
      break;
    }
  }
}

[[noreturn]] void undefined_location_op(DwarfReader& run, uint8_t op) {
  run.console.printf("\nundefined OP'0x%08X' in AT_location.\n", op);
  // The bytes that follow, as far as the file has them.
  uint64_t at = run.in.block_file_offset();
  for (int i = 0; i < 256 && at + i < run.in.size(); ++i) run.console.printf("%02x ", run.in.data()[at + i]);
  error_exit(err::undefined_symbol);
}

}  // namespace

void warn_unknown_location_op(DwarfReader& run, uint8_t op) {
  run.console.printf("\nundefined OP'0x%08X' in AT_location, no location.\n", op);
}

int skip_operands(DwarfReader& run, uint8_t code, int32_t& remaining) {
  const op::Operation& o = op::operation(code, run.opt.dwarf5);
  if (o.role != op::Role::passed_over) return -1;
  BlockOperands ops{run, remaining};
  op::read_operands(ops, o.operands);
  return 0;
}

void decode_location(DwarfReader& run, uint32_t form, uint32_t value, uint32_t length_field_size) {
  AttrRecord& a = run.attr;
  LocationResult& loc = run.loc;
  loc.loc_simple = 1;
  loc.loc_ops.clear();
  loc.addr_indexed = false;
  // Where the address lies is this DIE's own, never one left by an earlier
  // DIE or unit (a constant has none): a static placed by a constant must not
  // take its ".bss" check from another variable's operand, and the state
  // after a unit is then the same however the walk came to it, so that a
  // stretch that starts after a unit without such an operand is taken.
  loc.addr_operand_offset = 0;
  loc.addr_entry_offset = 0;

  if (is_block_form(form)) {
    const uint8_t address_size = run.unit.address_size == 2 ? 2 : 4;
    const bool modern = run.opt.dwarf5;
    int32_t remaining = static_cast<int32_t>(value);
    BlockOperands ops{run, remaining};
    // Modern mode: whether the part since the last piece (or the start)
    // computes a value, and where that part's entries begin.
    bool computed = false;
    size_t part_start = 0;
    while (remaining > 0) {
      const uint8_t code = ops.byte();
      const op::Operation& o = op::operation(code, modern);
      if (o.role == op::Role::no_storage || op::pushes_tls_address(code, modern, run.compiler.id)) {
        op::read_operands(ops, o.operands);
        computed = true;
        loc.loc_simple = 0;
        continue;
      }
      if (modern && o.role == op::Role::undefined) {
        warn_unknown_location_op(run, code);
        ops.skip(static_cast<uint32_t>(remaining));
        loc.loc_ops.clear();
        a.has_location = 0;
        a.loc_piece_seen = 0;
        return;
      }
      if (o.role != op::Role::handled) {
        if (skip_operands(run, code, remaining) == -1) undefined_location_op(run, code);
        continue;
      }
      const uint32_t operand = op::read_operands(ops, o.operands);
      auto set = [&](uint8_t kind, uint32_t v) {
        loc.loc_kind = kind;
        loc.loc_value = v;
        a.has_location = 1;
      };
      if (code >= OP_reg0 && code <= OP_reg31) {
        set(lk::reg, code - OP_reg0);
        loc.loc_simple = 0;
      } else if (code >= OP_breg0 && code <= OP_breg31) {
        set(lk::fbreg, operand);
      } else {
        switch (code) {
          case OP_addr:
            set(lk::addr, operand);
            loc.loc_simple = 0;
            // Where the operand lies when DW_OP_addr ends the block.
            loc.addr_operand_offset = a.value_offset + length_field_size + value - address_size;
            loc.addr_indexed = false;
            break;
          case OP_addrx:
          case OP_constx:
            // The operand is the address of the unit's table.
            set(lk::addr, operand);
            loc.loc_simple = 0;
            loc.addr_indexed = true;
            loc.addr_entry_offset = ops.addr_entry_offset;
            break;
          case OP_deref:
            loc.loc_kind = lk::deref;
            loc.loc_simple = 0;
            break;
          case OP_const1u:
          case OP_const1s:
          case OP_const2u:
          case OP_const2s:
          case OP_const4u:
          case OP_const4s:
          case OP_constu:
          case OP_consts:
            set(lk::addr, operand);
            loc.loc_simple = 0;
            break;
          case OP_plus_uconst:
            set(lk::plus_uconst, operand);
            break;
          case OP_regx:
            set(lk::reg, operand + (run.compiler.h8c == 1 ? 8 : 0));
            loc.loc_simple = 0;
            break;
          case OP_fbreg:
            set(lk::fbreg, operand);
            break;
          case OP_piece:
            // A piece whose bytes are a computed value has no place: its
            // entries go, and the piece stands empty.
            if (computed) loc.loc_ops.resize(part_start);
            computed = false;
            set(lk::piece, operand);
            a.loc_piece_seen = 1;
            break;
          case OP_vendor:
            loc.loc_kind = lk::vendor;
            loc.loc_value = 0;
            break;
          case OP_nop:
            continue;
          default:
            undefined_location_op(run, code);
        }
      }
      loc.loc_ops.push_back({loc.loc_kind, loc.loc_value});
      if (code == OP_piece) part_start = loc.loc_ops.size();
    }
    if (computed) {
      // The location (or what follows its last piece) is a value.
      loc.loc_ops.resize(part_start);
      if (part_start == 0) {
        a.has_location = 0;
      } else {
        loc.loc_kind = loc.loc_ops.back().kind;
        loc.loc_value = loc.loc_ops.back().value;
      }
    }
  } else {
    const bool all_entries = run.opt.op && run.compiler.id == 1 && run.compiler.h8c == 0;
    if (run.opt.dwarf5 && run.unit.version >= 5) {
      // The unit's lists are in ".debug_loclists"; value is the list's offset there.
      a.has_location = static_cast<uint8_t>(
          evaluate_loclists_list(run, value, run.unit.cu_base_address, all_entries));
    } else {
      const SectionDirectory::Entry& list = run.elf.sections.loc;
      if (!list.present()) error_exit(err::format);
      a.has_location = static_cast<uint8_t>(
          evaluate_location_list(run, list.offset + value, run.unit.cu_base_address, all_entries));
    }
  }
  piece_rule(run);
}

void decode_member_location(DwarfReader& run, uint32_t block_length) {
  AttrRecord& a = run.attr;
  int32_t remaining = static_cast<int32_t>(block_length);
  BlockOperands ops{run, remaining};
  while (remaining > 0) {
    const uint8_t code = ops.byte();
    switch (code) {
      case OP_deref:
        break;
      case OP_const4u:
      case OP_const4s:
      case OP_constu:
      case OP_consts:
      case OP_plus_uconst:
        a.data_member_location = op::read_operands(ops, op::operation(code).operands);
        break;
      default:
        if (skip_operands(run, code, remaining) == -1) {
          run.console.printf("\nundefined OP'0x%08X' in AT_data_member_location\n", code);
          error_exit(err::undefined_symbol);
        }
        break;
    }
  }
}

}  // namespace zv
