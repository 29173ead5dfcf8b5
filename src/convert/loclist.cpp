#include "convert/loclist.h"

#include "elf/input.h"
#include "run/error.h"
#include "run/run.h"

namespace zv {

// ---- bounded direct reads ----

SectionCursor::SectionCursor(Input& in, const SectionDirectory::Entry& section, uint32_t start)
    : in_(in), saved_(in.tell()), end_(0) {
  if (!section.present()) error_exit(err::format);
  uint64_t first = section.offset;
  end_ = first + section.size;
  if (start < first || start > end_) error_exit(err::format);
  in_.seek(start);
}

SectionCursor::~SectionCursor() { in_.seek(saved_); }

void SectionCursor::beyond(uint64_t offset) const { error_exit(offset > end_ ? err::format : err::read); }

void SectionCursor::too_long(uint64_t p, bool is_signed) const {
  // A number that ends in its 16th byte counts its bytes as any number does;
  // it is too long all the same.
  if (!(in_.data()[p + leb128::kLongest] & 0x80)) in_.charge(leb128::kTooLong);
  in_.leb128_too_long(is_signed, true);
}

uint64_t SectionCursor::narrow(uint64_t length) {
  uint64_t previous = end_;
  if (length > end_ - pos()) beyond(pos() + length);
  end_ = pos() + length;
  return previous;
}

void SectionCursor::seek(uint64_t offset) {
  if (offset > end_) beyond(offset);
  in_.seek(static_cast<uint32_t>(offset));
}

uint32_t SectionCursor::address(unsigned size) { return size == 2 ? u16() : u32(); }

std::string SectionCursor::string() {
  std::string s;
  for (;;) {
    char c = static_cast<char>(u8());
    if (c == 0) return s;
    s.push_back(c);
  }
}

void SectionCursor::skip(uint64_t n) {
  need(n);
  in_.seek(static_cast<uint32_t>(pos() + n));
}

bool pass_over_operands(SectionCursor& c, uint8_t op, unsigned address_size) {
  switch (op) {
    case 0x03:  // addr
      c.address(address_size);
      return true;
    case 0x08: case 0x09: case 0x15: case 0x94: case 0x95:  // const1u/s, pick, deref_size, xderef_size
      c.skip(1);
      return true;
    case 0x0a: case 0x0b: case 0x28: case 0x2f: case 0x98:  // const2u/s, bra, skip, call2
      c.skip(2);
      return true;
    case 0x0c: case 0x0d: case 0x99:  // const4u/s, call4
      c.skip(4);
      return true;
    case 0x0e: case 0x0f:  // const8u/s
      c.skip(8);
      return true;
    case 0x10: case 0x23: case 0x90: case 0x93:  // constu, plus_uconst, regx, piece
      c.uleb();
      return true;
    case 0x11: case 0x91:  // consts, fbreg
      c.sleb();
      return true;
    case 0x92:  // bregx
      c.uleb();
      c.sleb();
      return true;
    case 0x9d:  // bit_piece
      c.uleb();
      c.uleb();
      return true;
    case 0x06: case 0x96: case 0x97: case 0x9b: case 0x9c: case 0xe0:
    case 0xf0:  // DW_OP_GNU_uninit: GCC writes it after a register even with -gstrict-dwarf
      return true;
    default:
      break;
  }
  if ((op >= 0x12 && op <= 0x14) || (op >= 0x16 && op <= 0x22) || (op >= 0x24 && op <= 0x27) ||
      (op >= 0x29 && op <= 0x2e) || (op >= 0x30 && op <= 0x6f))
    return true;  // stack operations, literals, registers
  if (op >= 0x70 && op <= 0x8f) {  // breg0 to breg31
    c.sleb();
    return true;
  }
  return false;
}

// ---- location lists ----

namespace {

// The byte count before each expression, by producer. GNU and unidentified
// producers write the 2-byte length that DWARF 2 and 3 define.
uint32_t read_expression_length(Run& run, SectionCursor& c) {
  const CompilerId& cc = run.compiler;
  if (cc.id == 7 || (cc.id == 5 && cc.version >= 5) || cc.id == 11 || cc.id == 0) return c.u16();
  if (cc.id == 1) return c.u8();
  return c.uleb();
}

// Operations that carry no location of their own but are valid inside a list.
bool passed_over(uint8_t op) {
  if (op == 0x00 || op == 0x96) return true;
  return false;
}

}  // namespace

int evaluate_location_list(Run& run, uint32_t file_offset, uint32_t base, bool all_entries) {
  SectionCursor c(run.in, run.elf.sections.loc, file_offset);
  run.ranges.clear();
  LocationResult& loc = run.loc;
  const unsigned asz = run.unit.address_size == 2 ? 2 : 4;
  int handled = 0;
  // The value of the operation handled before, for DW_OP_deref and 0xe0; none
  // before the list's first operation, which counts as 0.
  uint32_t previous = 0;

  for (;;) {
    uint32_t begin = c.address(asz);
    uint32_t end = c.address(asz);
    if (begin == 0 && end == 0) break;
    const uint32_t first = base + begin;
    const uint32_t last = base + end - 1;

    uint32_t length = read_expression_length(run, c);
    // The expression's operands never reach into the next entry; the next
    // entry starts right after the stated length.
    uint64_t list_end = c.narrow(length);
    const uint64_t expression_end = c.end();
    while (c.pos() < expression_end) {
      uint8_t op = c.u8();
      loc.loc_kind = op;
      bool has_value = true;
      uint32_t value = 0;
      if (op == 0x03) {  // DW_OP_addr
        value = c.address(asz);
        run.ranges.add(first, last, rk::addr, value);
        loc.loc_kind = lk::addr;
        loc.loc_simple = 0;
      } else if (op == 0x06) {  // DW_OP_deref
        value = previous;
        loc.loc_simple = 0;
      } else if (op >= 0x08 && op <= 0x0d) {  // DW_OP_const1u ... const4s
        switch (op) {
          case 0x08: value = c.u8(); break;
          case 0x09: value = static_cast<uint32_t>(static_cast<int8_t>(c.u8())); break;
          case 0x0a: value = c.u16(); break;
          case 0x0b: value = static_cast<uint32_t>(static_cast<int16_t>(c.u16())); break;
          default: value = c.u32(); break;
        }
        run.ranges.add(first, last, rk::addr, value);
        loc.loc_kind = lk::addr;
        loc.loc_simple = 0;
      } else if (op == 0x10 || op == 0x11) {  // DW_OP_constu, DW_OP_consts
        value = op == 0x10 ? c.uleb() : static_cast<uint32_t>(c.sleb());
        run.ranges.add(first, last, rk::addr, value);
        loc.loc_kind = lk::addr;
        loc.loc_simple = 0;
      } else if (op == 0x23) {  // DW_OP_plus_uconst, as a location block reads it
        value = c.uleb();
        loc.loc_kind = lk::plus_uconst;
      } else if (op >= 0x50 && op <= 0x6f) {  // DW_OP_reg0 ... reg31
        value = op - 0x50u;
        run.ranges.add(first, last, rk::reg, value);
        loc.loc_kind = lk::reg;
        loc.loc_simple = 0;
      } else if ((op >= 0x70 && op <= 0x8f) || op == 0x91) {  // DW_OP_breg0 ... breg31, DW_OP_fbreg
        value = static_cast<uint32_t>(c.sleb());
        run.ranges.add(first, last, rk::fbreg, value);
        loc.loc_kind = lk::breg_list;
      } else if (op == 0x90) {  // DW_OP_regx
        value = c.uleb();
        run.ranges.add(first, last, rk::reg, value + (run.compiler.h8c ? 8u : 0u));
        loc.loc_kind = lk::reg;
        loc.loc_simple = 0;
      } else if (op == 0x93) {  // DW_OP_piece
        value = c.uleb();
        run.attr.loc_piece_seen = 1;
        loc.loc_kind = lk::piece;
      } else if (op == 0xe0) {  // the vendor operation
        value = previous;
        run.ranges.add(first, last, rk::vendor, 0);
        loc.loc_kind = lk::vendor;
        loc.loc_simple = 0;
      } else if (passed_over(op) || pass_over_operands(c, op, asz)) {
        has_value = false;
      } else {
        run.console.raw_printf("\nundefined OP'0x%08X' in AT_location.\n", static_cast<unsigned>(op));
        error_exit(err::undefined_symbol);
      }
      if (has_value) {
        loc.loc_value = value;
        loc.loc_ops.push_back({loc.loc_kind, value});
        previous = value;
        handled = 1;
      }
    }
    c.restore_end(list_end);
    c.seek(expression_end);
    if (!all_entries) break;
  }
  return handled;
}

}  // namespace zv
