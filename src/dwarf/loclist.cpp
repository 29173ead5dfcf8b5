#include "dwarf/loclist.h"

#include "dwarf/dwarf.h"
#include "dwarf/indexed.h"
#include "dwarf/list_entries.h"
#include "dwarf/location_ops.h"
#include "elf/input.h"
#include "base/error.h"
#include "dwarf/reader.h"

namespace zv {

// ---- bounded direct reads ----

namespace {

// The end of the section, which a cursor may start at start in.
uint64_t checked_end(const SectionDirectory::Entry& section, uint32_t start) {
  if (!section.present()) error_exit(err::format, "no section");
  const uint64_t first = section.offset, end = first + section.size;
  if (start < first || start > end) error_exit(err::format, "start outside the section");
  return end;
}

}  // namespace

SectionCursor::SectionCursor(Input& in, const SectionDirectory::Entry& section, uint32_t start, const char* name,
                             const char* beyond_check)
    : in_(in),
      saved_(in.tell()),
      end_(checked_end(section, start)),
      beyond_check_(beyond_check),
      reading_(in, SectionReading::Stream::direct, name, section.offset) {
  set_end(end_);
  in_.seek(start);
}

SectionCursor::~SectionCursor() { in_.seek(saved_); }

void SectionCursor::beyond(uint64_t offset) const {
  error_exit(offset > end_ ? err::format : err::read, beyond_check_);
}

void SectionCursor::too_long(uint64_t p, bool is_signed) const {
  // A number that ends in its 16th byte counts its bytes as any number does;
  // it is too long all the same.
  if (!(in_.data()[p + leb128::kLongest] & 0x80)) in_.charge(leb128::kTooLong);
  in_.leb128_too_long(is_signed, true);
}

uint64_t SectionCursor::narrow(uint64_t length) {
  uint64_t previous = end_;
  if (length > end_ - pos()) beyond(pos() + length);
  set_end(pos() + length);
  return previous;
}

void SectionCursor::seek(uint64_t offset) {
  if (offset > end_) beyond(offset);
  in_.seek(static_cast<uint32_t>(offset));
}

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

namespace {

// The primitives of the operand table's reads, from a section cursor; run:
// the unit whose ".debug_addr" an index names, null where the operands are
// only passed over.
struct CursorOperands {
  SectionCursor& c;
  const OperandReading& how;
  const DwarfReader* run = nullptr;
  uint32_t fixed(int n) { return n == 1 ? c.u8() : n == 2 ? c.u16() : c.u32(); }
  void skip(uint64_t n) { c.skip(n); }
  uint32_t address() { return c.address(how.address_size); }
  uint32_t reference() { return c.address(how.reference_size); }
  uint32_t uleb() { return c.uleb(); }
  int32_t sleb() { return c.sleb(); }
  uint32_t indexed_address(uint32_t index) {
    if (!run) return index;
    return zv::indexed_address(run->in, run->elf.sections, run->unit.bases, run->unit.address_size, index).value;
  }
};

}  // namespace

OperandReading operand_reading(const DwarfReader& run) {
  OperandReading how;
  how.address_size = run.unit.address_size == 2 ? 2 : 4;
  how.reference_size = run.unit.version == 2 && run.unit.address_size == 2 ? 2 : 4;
  how.modern = run.opt.dwarf5;
  return how;
}

bool pass_over_operands(SectionCursor& c, uint8_t code, const OperandReading& how) {
  const op::Operation& o = op::operation(code, how.modern);
  if (o.role != op::Role::passed_over && o.role != op::Role::handled && o.role != op::Role::no_storage)
    return false;
  CursorOperands ops{c, how};
  op::read_operands(ops, o.operands);
  return true;
}

// ---- location lists ----

namespace {

// The byte count before each expression, by producer. GNU and unidentified
// producers write the 2-byte length that DWARF 2 and 3 define, and modern
// mode reads it from every producer.
uint32_t read_expression_length(DwarfReader& run, SectionCursor& c) {
  const CompilerId& cc = run.compiler;
  if (run.opt.dwarf5) return c.u16();
  if (cc.id == 7 || (cc.id == 5 && cc.version >= 5) || cc.id == 11 || cc.id == 0) return c.u16();
  if (cc.id == 1) return c.u8();
  return c.uleb();
}

}  // namespace

bool base_address_selection(uint32_t begin, unsigned address_size) {
  return begin == (address_size == 2 ? 0xFFFFu : 0xFFFFFFFFu);
}

bool next_loc_entry(SectionCursor& c, const OperandReading& how, uint32_t& base, uint32_t& begin, uint32_t& end) {
  const unsigned asz = how.address_size;
  for (;;) {
    begin = c.address(asz);
    end = c.address(asz);
    if (begin == 0 && end == 0) return false;
    if (how.modern && base_address_selection(begin, asz)) {
      base = end;
      continue;
    }
    begin += base;
    end += base;
    return true;
  }
}

namespace {

// What one list's entries hand on to the next.
struct ListProgress {
  int handled = 0;  // 1 once an operation was handled
  // The value of the operation handled before, for DW_OP_deref and 0xe0; none
  // before the list's first operation, which counts as 0.
  uint32_t previous = 0;
  uint8_t undefined = 0;  // the operation that ended the run
};

// Evaluates the expression of length bytes at the cursor, the location of the
// addresses first ... last, into the location result and the range table;
// the cursor ends right after the expression. false, the cursor right after
// it, at an operation that ends the run (outside modern mode).
bool evaluate_entry(DwarfReader& run, SectionCursor& c, const OperandReading& how, uint32_t first, uint32_t last,
                    uint32_t length, ListProgress& p) {
  LocationResult& loc = run.loc;
  const bool modern = how.modern;
  std::vector<LocationRange>& ranges = run.ranges.ranges;
  int& handled = p.handled;
  uint32_t& previous = p.previous;
  // The expression's operands never reach into the next entry; the next
  // entry starts right after the stated length.
  uint64_t list_end = c.narrow(length);
  const uint64_t expression_end = c.end();
  // Modern mode: whether the part of the expression since its last piece
  // (or its start) computes a value, and where that part's entries begin.
  bool computed = false;
  size_t part_ops = loc.loc_ops.size(), part_ranges = ranges.size();
  const size_t entry_ops = part_ops, entry_ranges = part_ranges;
  const uint32_t entry_simple = loc.loc_simple, entry_piece_seen = run.attr.loc_piece_seen;
  while (c.pos() < expression_end) {
    const uint8_t code = c.u8();
    loc.loc_kind = code;
    const op::Operation& o = op::operation(code, modern);
    CursorOperands ops{c, how, &run};
    if (o.role == op::Role::no_storage || op::pushes_tls_address(code, modern, run.compiler.id)) {
      op::read_operands(ops, o.operands);
      computed = true;
      loc.loc_simple = 0;
      continue;
    }
    // The code 0 is passed over like DW_OP_nop.
    if (code == 0x00 || o.role == op::Role::passed_over) {
      op::read_operands(ops, o.operands);
      continue;
    }
    if (modern && o.role != op::Role::handled) {
      // The entry gives no location: what it added goes.
      warn_unknown_location_op(run, code);
      computed = true;
      part_ops = entry_ops;
      part_ranges = entry_ranges;
      break;
    }
    if (o.role != op::Role::handled) {
      p.undefined = code;
      return false;
    }
    uint32_t value = op::read_operands(ops, o.operands);
    // DW_OP_addr; DW_OP_addrx and DW_OP_constx, whose value is the address
    // of the unit's ".debug_addr" table.
    if (code == 0x03 || o.operands == op::Operands::addr_index) {
      run.ranges.add(first, last, rk::addr, value);
      loc.loc_kind = lk::addr;
      loc.loc_simple = 0;
    } else if (code == 0x06) {  // DW_OP_deref
      value = previous;
      loc.loc_simple = 0;
    } else if ((code >= 0x08 && code <= 0x0d) || code == 0x10 || code == 0x11) {  // the constants
      run.ranges.add(first, last, rk::addr, value);
      loc.loc_kind = lk::addr;
      loc.loc_simple = 0;
    } else if (code == 0x23) {  // DW_OP_plus_uconst, as a location block reads it
      loc.loc_kind = lk::plus_uconst;
    } else if (code >= 0x50 && code <= 0x6f) {  // DW_OP_reg0 ... reg31
      value = code - 0x50u;
      run.ranges.add(first, last, rk::reg, value);
      loc.loc_kind = lk::reg;
      loc.loc_simple = 0;
    } else if ((code >= 0x70 && code <= 0x8f) || code == 0x91) {  // DW_OP_breg0 ... breg31, DW_OP_fbreg
      run.ranges.add(first, last, rk::fbreg, value);
      loc.loc_kind = lk::breg_list;
    } else if (code == 0x90) {  // DW_OP_regx
      run.ranges.add(first, last, rk::reg, value + (run.compiler.h8c ? 8u : 0u));
      loc.loc_kind = lk::reg;
      loc.loc_simple = 0;
    } else if (code == 0x93) {  // DW_OP_piece
      // A piece whose bytes are a computed value has no place: what its
      // operations added goes, and the piece stands empty.
      if (computed) {
        loc.loc_ops.resize(part_ops);
        ranges.resize(part_ranges);
        computed = false;
      }
      run.attr.loc_piece_seen = 1;
      loc.loc_kind = lk::piece;
    } else if (code == 0xe0) {  // the vendor operation
      value = previous;
      run.ranges.add(first, last, rk::vendor, 0);
      loc.loc_kind = lk::vendor;
      loc.loc_simple = 0;
    } else {  // DW_OP_nop
      continue;
    }
    loc.loc_value = value;
    loc.loc_ops.push_back({loc.loc_kind, value});
    if (code == 0x93) {
      part_ops = loc.loc_ops.size();
      part_ranges = ranges.size();
    }
    previous = value;
    handled = 1;
  }
  if (computed) {
    // The entry (or what follows its last piece) names no place.
    loc.loc_ops.resize(part_ops);
    ranges.resize(part_ranges);
    handled = loc.loc_ops.empty() ? 0 : 1;
    if (handled) {
      loc.loc_kind = loc.loc_ops.back().kind;
      loc.loc_value = loc.loc_ops.back().value;
    }
    if (loc.loc_ops.size() == entry_ops) {
      // Nothing of the entry stands: it leaves no trace for the next one.
      loc.loc_simple = entry_simple;
      run.attr.loc_piece_seen = entry_piece_seen;
    }
  }
  c.restore_end(list_end);
  c.seek(expression_end);
  return true;
}

// Only the first entry is read; in modern mode the first that names a place,
// as a build in strict DWARF 2 or 3 (which has no way to give a computed
// value) would have it first.
bool list_done(const ListProgress& p, bool all_entries, bool modern) {
  return !all_entries && (p.handled || !modern);
}

}  // namespace

int evaluate_location_list(DwarfReader& run, uint32_t file_offset, uint32_t base, bool all_entries) {
  SectionCursor c(run.in, run.elf.sections.loc, file_offset, ".debug_loc");
  run.ranges.clear();
  const OperandReading how = operand_reading(run);
  ListProgress p;
  uint32_t begin, end;
  while (next_loc_entry(c, how, base, begin, end)) {
    const uint32_t length = read_expression_length(run, c);
    if (!evaluate_entry(run, c, how, begin, end - 1, length, p)) {
      run.console.raw_printf("\nundefined OP'0x%08X' in AT_location.\n", static_cast<unsigned>(p.undefined));
      error_exit(err::undefined_symbol);
    }
    if (list_done(p, all_entries, how.modern)) break;
  }
  return p.handled;
}

int evaluate_loclists_list(DwarfReader& run, uint32_t offset, uint32_t base, bool all_entries) {
  ListCursor c(run.in, run.elf.sections, ListKind::location, offset);
  run.ranges.clear();
  const OperandReading how = operand_reading(run);
  const ListUnit unit = list_unit(run);
  ListProgress p;
  ListEntry e;
  while (next_list_entry(c, ListKind::location, unit, base, e)) {
    // As in ".debug_loc", a range ends at the address before the entry's end.
    if (!evaluate_entry(run, c, how, e.begin, e.end - 1, e.expression_length, p)) {
      run.console.raw_printf("\nundefined OP'0x%08X' in AT_location.\n", static_cast<unsigned>(p.undefined));
      error_exit(err::undefined_symbol);
    }
    if (list_done(p, all_entries, how.modern)) break;
  }
  return p.handled;
}

}  // namespace zv
