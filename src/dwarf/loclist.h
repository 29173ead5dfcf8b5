#pragma once
// Variable location lists in ".debug_loc" and ".debug_loclists", the range
// table, and the bounded direct reads that the readers of the lists and of
// ".debug_line" share.
#include <cstdint>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

struct DwarfReader;

struct LocationRange {
  uint32_t begin = 0;
  uint32_t end = 0;  // last address, inclusive
  uint8_t kind = 0;
  uint32_t value = 0;
  bool operator==(const LocationRange&) const = default;
};

// Range kinds.
namespace rk {
constexpr uint8_t addr = 0x03, reg = 0x50, fbreg = 0x91, vendor = 0xE0;
}

// The ranges of the variable whose location list was read last.
struct RangeTable {
  std::vector<LocationRange> ranges;
  bool pending = false;  // ranges waiting for the variable handler
  void clear() {
    ranges.clear();
    pending = false;
  }
  void add(uint32_t begin, uint32_t end, uint8_t kind, uint32_t value) {
    ranges.push_back({begin, end, kind, value});
    pending = true;
  }
  bool operator==(const RangeTable&) const = default;
};

// Whether a list entry's begin marks a base-address selection entry, whose
// end is then the base address of the entries after it.
bool base_address_selection(uint32_t begin, unsigned address_size);

// 1 when at least one operation was handled, else 0. The main stream's
// position is put back before it returns.
int evaluate_location_list(DwarfReader& run, uint32_t file_offset, uint32_t base, bool all_entries);
// The same for the list at offset into ".debug_loclists" (a unit of version
// 5), whose entries give the same range table and follow the same rules; base
// is the unit's base address. An absent section, an offset beyond it, an
// entry past its end, an unknown entry kind or an address index outside
// ".debug_addr" is a format error.
int evaluate_loclists_list(DwarfReader& run, uint32_t offset, uint32_t base, bool all_entries);

// Direct reads of the main stream that never leave a section: the lists and
// programs are read out of order, where a direct read past the end would
// yield 0xFF bytes and a damaged list could run on for ever. A read beyond
// the current end ends the run with a format error (a read error when the
// section itself claims bytes beyond the end of the file). The main stream's
// position is put back when the cursor goes.
class SectionCursor {
 public:
  // start must lie inside the section; an absent section is a format error.
  // While the cursor lives, an error names the section and the offset read;
  // a read past the end raises the check given (none by default).
  SectionCursor(Input& in, const SectionDirectory::Entry& section, uint32_t start, const char* name,
                const char* beyond_check = "");
  ~SectionCursor();
  SectionCursor(const SectionCursor&) = delete;
  SectionCursor& operator=(const SectionCursor&) = delete;

  uint64_t pos() const { return in_.tell(); }
  uint64_t end() const { return end_; }
  // Makes the next length bytes the readable part (a format error when they
  // pass the current end); returns the end to give back to restore_end.
  uint64_t narrow(uint64_t length);
  void restore_end(uint64_t end) { set_end(end); }
  // Moves to an offset at or before the current end.
  void seek(uint64_t offset);

  // The bytes are checked once and then read as they lie: the stream's
  // reads check every byte again (a quarter of a location list's time).
  uint8_t u8() { return *take(1); }
  uint16_t u16() {
    const uint8_t* b = take(2);
    return static_cast<uint16_t>(in_.little_endian() ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
  }
  uint32_t u32() {
    const uint8_t* b = take(4);
    return in_.little_endian() ? (b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24)
                               : (static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  }
  // An unsigned value of n bytes, 1 to 4 (the widths of DW_FORM_strx1 to strx4).
  uint32_t fixed(unsigned n) {
    const uint8_t* b = take(n);
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = in_.little_endian() ? v | uint32_t{b[i]} << (8 * i) : v << 8 | b[i];
    return v;
  }
  uint32_t address(unsigned size) { return size == 2 ? u16() : u32(); }  // 2 or 4 bytes
  uint32_t uleb() { return leb<false>(); }
  int32_t sleb() { return static_cast<int32_t>(leb<true>()); }
  std::string string();  // up to its terminator, which is consumed
  void skip(uint64_t n);

 private:
  void need(uint64_t n) const {
    const uint64_t p = pos();
    if (p + n > limit_) beyond(p + n);
    // Every reference may send the readers here again: the bytes count.
    in_.charge(n);
  }
  // The n bytes at the position, which it moves past.
  const uint8_t* take(uint64_t n) {
    need(n);
    const uint64_t p = pos();
    in_.seek(static_cast<uint32_t>(p + n));
    return in_.data() + p;
  }
  template <bool Signed>
  uint32_t leb() {
    // The number must end inside the readable part and the file.
    const uint64_t p = pos();
    const uint64_t avail = p < limit_ ? limit_ - p : 0;
    uint32_t v = 0;
    const unsigned n = leb128::decode<Signed>(avail ? in_.data() + p : nullptr, avail, v);
    if (n == 0) beyond(p + avail + 1);
    if (n == leb128::kTooLong) too_long(p, Signed);
    in_.charge(n);
    in_.seek(static_cast<uint32_t>(p + n));
    return v;
  }
  void set_end(uint64_t end) {
    end_ = end;
    limit_ = end < in_.size() ? end : in_.size();
  }
  [[noreturn]] void too_long(uint64_t p, bool is_signed) const;
  [[noreturn]] void beyond(uint64_t offset) const;

  Input& in_;
  uint32_t saved_;
  uint64_t end_;
  uint64_t limit_;  // the smaller of end_ and the file's size: what may be read
  const char* beyond_check_;
  SectionReading reading_;
};

// How the operands of location operations are read in the current unit.
struct OperandReading {
  unsigned address_size = 4;
  unsigned reference_size = 4;  // of a DIE reference (DW_OP_call_ref, DW_OP_implicit_pointer)
  bool modern = false;          // "-dwarf5": the operations of modern mode
};
OperandReading operand_reading(const DwarfReader& run);

// Passes over the operands of a location operation by the operation table;
// false when the table has no operation of the code for the readers.
bool pass_over_operands(SectionCursor& c, uint8_t op, const OperandReading& how);

// The addresses of the next entry of a ".debug_loc" list at the cursor,
// made absolute by base (the entry covers [begin, end)); false at the end of
// the list. In modern mode a base-address selection entry sets base for the
// entries after it. The expression length that follows is the caller's.
bool next_loc_entry(SectionCursor& c, const OperandReading& how, uint32_t& base, uint32_t& begin, uint32_t& end);

}  // namespace zv
