// Location expressions of DW_AT_location and DW_AT_data_member_location.
#include "dwarf/dwarf.h"
#include "run/error.h"
#include "run/run.h"

namespace zv {

namespace {

// Operations that the location decoders handle themselves.
constexpr uint8_t OP_addr = 0x03, OP_deref = 0x06, OP_const1u = 0x08, OP_const1s = 0x09, OP_const2u = 0x0a,
                  OP_const2s = 0x0b, OP_const4u = 0x0c, OP_const4s = 0x0d, OP_constu = 0x10, OP_consts = 0x11,
                  OP_plus_uconst = 0x23, OP_reg0 = 0x50, OP_reg31 = 0x6f, OP_breg0 = 0x70, OP_breg31 = 0x8f,
                  OP_regx = 0x90, OP_fbreg = 0x91, OP_piece = 0x93, OP_nop = 0x96, OP_vendor = 0xe0,
                  OP_GNU_uninit = 0xf0;

// Operands of a location operation, read from the block, counted against
// the expression's remaining bytes and never read beyond them: operands that
// run past the end of their expression mean a corrupt expression.
struct Operands {
  Run& run;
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
  uint32_t leb(bool is_signed) {
    uint32_t v = 0;
    const uint8_t n = run.in.block_read_leb128_within(is_signed, v, remaining > 0 ? remaining : 0);
    if (n == 0) error_exit(err::format);
    remaining -= n;
    return v;
  }
  uint32_t uleb() { return leb(false); }
  int32_t sleb() { return static_cast<int32_t>(leb(true)); }
};

int skip(Operands ops, uint8_t op) {
  if ((op >= 0x12 && op <= 0x14) || (op >= 0x16 && op <= 0x22) || (op >= 0x24 && op <= 0x27) ||
      (op >= 0x29 && op <= 0x2e) || (op >= 0x30 && op <= 0x4f) || op == 0x97 || op == 0x9b || op == 0x9c) {
    return 0;
  }
  // DW_OP_GNU_uninit only marks the value as not yet initialised; GCC emits
  // it even for strict DWARF, so it must not end the run.
  if (op == OP_GNU_uninit) return 0;
  switch (op) {
    case 0x15:
    case 0x94:
    case 0x95:
      ops.fixed(1);
      return 0;
    case 0x28:
    case 0x2f:
    case 0x98:
      ops.fixed(2);
      return 0;
    case 0x99:
      ops.fixed(4);
      return 0;
    case 0x0e:
    case 0x0f:
      ops.fixed(4);
      ops.fixed(4);
      return 0;
    case 0x92:
      ops.uleb();
      ops.sleb();
      return 0;
    case 0x9d:
      ops.uleb();
      ops.uleb();
      return 0;
    default:
      return -1;
  }
}

// A variable split into pieces but addressed only relative to the frame base
// takes its first frame-base offset as its location.
void piece_rule(Run& run) {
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

bool block_form(uint32_t form) {
  return form == dw::FORM_block || form == dw::FORM_block1 || form == dw::FORM_block2 || form == dw::FORM_block4;
}

[[noreturn]] void undefined_location_op(Run& run, uint8_t op) {
  run.console.printf("\nundefined OP'0x%08X' in AT_location.\n", op);
  // The bytes that follow, as far as the file has them.
  uint64_t at = run.in.block_file_offset();
  for (int i = 0; i < 256 && at + i < run.in.size(); ++i) run.console.printf("%02x ", run.in.data()[at + i]);
  error_exit(err::undefined_symbol);
}

}  // namespace

int skip_operands(Run& run, uint8_t op, int32_t& remaining) { return skip(Operands{run, remaining}, op); }

void decode_location(Run& run, uint32_t form, uint32_t value, uint32_t length_field_size) {
  AttrRecord& a = run.attr;
  LocationResult& loc = run.loc;
  loc.loc_simple = 1;
  loc.loc_ops.clear();

  if (block_form(form)) {
    const uint8_t address_size = run.unit.address_size == 2 ? 2 : 4;
    int32_t remaining = static_cast<int32_t>(value);
    Operands ops{run, remaining};
    while (remaining > 0) {
      const uint8_t op = ops.byte();
      auto set = [&](uint8_t kind, uint32_t v) {
        loc.loc_kind = kind;
        loc.loc_value = v;
        a.has_location = 1;
      };
      if (op >= OP_reg0 && op <= OP_reg31) {
        set(lk::reg, op - OP_reg0);
        loc.loc_simple = 0;
      } else if (op >= OP_breg0 && op <= OP_breg31) {
        set(lk::fbreg, static_cast<uint32_t>(ops.sleb()));
      } else {
        switch (op) {
          case OP_addr:
            set(lk::addr, ops.fixed(address_size));
            loc.loc_simple = 0;
            // Where the operand lies when DW_OP_addr ends the block.
            loc.addr_operand_offset = a.value_offset + length_field_size + value - address_size;
            break;
          case OP_deref:
            loc.loc_kind = lk::deref;
            loc.loc_simple = 0;
            break;
          case OP_const1u:
            set(lk::addr, ops.fixed(1));
            loc.loc_simple = 0;
            break;
          case OP_const1s:
            set(lk::addr, static_cast<uint32_t>(static_cast<int8_t>(ops.fixed(1))));
            loc.loc_simple = 0;
            break;
          case OP_const2u:
            set(lk::addr, ops.fixed(2));
            loc.loc_simple = 0;
            break;
          case OP_const2s:
            set(lk::addr, static_cast<uint32_t>(static_cast<int16_t>(ops.fixed(2))));
            loc.loc_simple = 0;
            break;
          case OP_const4u:
          case OP_const4s:
            set(lk::addr, ops.fixed(4));
            loc.loc_simple = 0;
            break;
          case OP_constu:
            set(lk::addr, ops.uleb());
            loc.loc_simple = 0;
            break;
          case OP_consts:
            set(lk::addr, static_cast<uint32_t>(ops.sleb()));
            loc.loc_simple = 0;
            break;
          case OP_plus_uconst:
            set(lk::plus_uconst, ops.uleb());
            break;
          case OP_regx:
            set(lk::reg, ops.uleb() + (run.compiler.h8c == 1 ? 8 : 0));
            loc.loc_simple = 0;
            break;
          case OP_fbreg:
            set(lk::fbreg, static_cast<uint32_t>(ops.sleb()));
            break;
          case OP_piece:
            set(lk::piece, ops.uleb());
            a.loc_piece_seen = 1;
            break;
          case OP_vendor:
            loc.loc_kind = lk::vendor;
            loc.loc_value = 0;
            break;
          case OP_nop:
            continue;
          default:
            if (skip_operands(run, op, remaining) == -1) undefined_location_op(run, op);
            continue;
        }
      }
      loc.loc_ops.push_back({loc.loc_kind, loc.loc_value});
    }
  } else {
    const SectionDirectory::Entry& list = run.elf.sections.loc;
    if (!list.present()) error_exit(err::format);
    const bool all_entries = run.opt.op && run.compiler.id == 1 && run.compiler.h8c == 0;
    a.has_location = static_cast<uint8_t>(
        evaluate_location_list(run, list.offset + value, run.unit.cu_base_address, all_entries));
  }
  piece_rule(run);
}

void decode_member_location(Run& run, uint32_t block_length) {
  AttrRecord& a = run.attr;
  int32_t remaining = static_cast<int32_t>(block_length);
  Operands ops{run, remaining};
  while (remaining > 0) {
    const uint8_t op = ops.byte();
    switch (op) {
      case OP_deref:
        break;
      case OP_const4u:
      case OP_const4s:
        a.data_member_location = ops.fixed(4);
        break;
      case OP_constu:
      case OP_plus_uconst:
        a.data_member_location = ops.uleb();
        break;
      case OP_consts:
        a.data_member_location = static_cast<uint32_t>(ops.sleb());
        break;
      default:
        if (skip_operands(run, op, remaining) == -1) {
          run.console.printf("\nundefined OP'0x%08X' in AT_data_member_location\n", op);
          error_exit(err::undefined_symbol);
        }
        break;
    }
  }
}

}  // namespace zv
