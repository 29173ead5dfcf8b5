#pragma once
// LEB128, the variable-length numbers of DWARF: the one decoder behind every
// reader of them (the input reader's block and direct reads, the bounded
// reads of lists and line programs, the operands of location blocks).
#include <cstdint>

namespace zv::leb128 {

// A number of more bytes than this ends the run.
constexpr unsigned kLongest = 15;
// decode's result for such a number.
constexpr unsigned kTooLong = kLongest + 1;

// The numbers of more than one byte.
template <bool Signed>
unsigned decode_long(const uint8_t* p, uint64_t avail, uint32_t& value) {
  const unsigned n = avail < kTooLong ? static_cast<unsigned>(avail) : kTooLong;
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (i == kLongest) return kTooLong;
    const uint8_t b = p[i];
    const unsigned shift = 7 * i;
    if (shift < 32) v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      if (Signed && (b & 0x40) && shift + 7 < 32) v |= ~0u << (shift + 7);
      value = v;
      return i + 1;
    }
  }
  return 0;
}

// Decodes the number at p, of which at most avail bytes may be looked at.
// Returns its length (1 to kLongest); kTooLong when a byte more than
// kLongest lies within avail without the number having ended; 0 when the
// avail bytes end first. Bits at position 32 and above are dropped; a signed
// number whose last byte has bit 0x40 set is extended with ones from bit
// 7 x length upward, when that is below 32.
template <bool Signed>
inline unsigned decode(const uint8_t* p, uint64_t avail, uint32_t& value) {
  if (avail != 0 && !(p[0] & 0x80)) [[likely]] {  // the most frequent: one byte
    value = Signed && (p[0] & 0x40) ? p[0] | ~0x7Fu : p[0];
    return 1;
  }
  return decode_long<Signed>(p, avail, value);
}

inline unsigned decode(bool is_signed, const uint8_t* p, uint64_t avail, uint32_t& value) {
  return is_signed ? decode<true>(p, avail, value) : decode<false>(p, avail, value);
}

}  // namespace zv::leb128
