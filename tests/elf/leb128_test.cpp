// The LEB128 decoder that every reader of the numbers shares: lengths, the
// 15-byte limit, numbers that run past the bytes they may take, dropped high
// bits and sign extension. Values from the encoding rules of DWARF.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "elf/leb128.h"

namespace {

namespace leb128 = zv::leb128;

std::vector<uint8_t> continued(size_t n, uint8_t last) {
  std::vector<uint8_t> b(n, 0x80);
  b.push_back(last);
  return b;
}

TEST(Leb128, TableOfNumbers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t avail;  // the bytes the decoder may look at
    unsigned length;
    uint32_t unsigned_value, signed_value;  // when length is 1 to 15
  } cases[] = {
      {"one byte", {0x02}, 1, 1, 2, 2},
      {"0x7F: 127, or -1 signed", {0x7F}, 1, 1, 127, 0xFFFFFFFF},
      {"0x40 signed is -64", {0x40}, 1, 1, 0x40, 0xFFFFFFC0},
      {"two bytes", {0x80, 0x01}, 2, 2, 128, 128},
      {"0x80 0x7F: -128 signed", {0x80, 0x7F}, 2, 2, 0x3F80, 0xFFFFFF80},
      {"bytes after the number are left", {0xE5, 0x8E, 0x26, 0x80, 0x80}, 5, 3, 624485, 624485},
      {"four bytes, signed extended from bit 28", {0x80, 0x80, 0x80, 0x40}, 4, 4, 0x08000000, 0xF8000000},
      {"five bytes keep the low 32 bits", {0x80, 0x80, 0x80, 0x80, 0x78}, 5, 5, 0x80000000, 0x80000000},
      {"bits from 32 up are dropped", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 5, 5, 0xFFFFFFFF, 0xFFFFFFFF},
      {"a fifth byte above bit 31 only", {0x80, 0x80, 0x80, 0x80, 0x10}, 5, 5, 0, 0},
      {"fifteen bytes are the most", continued(14, 0x01), 15, 15, 0, 0},
      {"a sixteenth byte is too long", continued(15, 0x01), 16, leb128::kTooLong, 0, 0},
      {"too long whatever follows", continued(20, 0x01), 21, leb128::kTooLong, 0, 0},
      {"fifteen bytes that go on, and no more", continued(14, 0x80), 15, 0, 0, 0},
      {"cut by the end of its bytes", {0x80, 0x01}, 1, 0, 0, 0},
      {"no bytes", {0x01}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (bool is_signed : {false, true}) {
      uint32_t value = 0xDEADBEEF;
      const unsigned n = leb128::decode(is_signed, c.bytes.data(), c.avail, value);
      EXPECT_EQ(n, c.length) << c.what << (is_signed ? ", signed" : "");
      if (n >= 1 && n <= leb128::kLongest) {
        EXPECT_EQ(value, is_signed ? c.signed_value : c.unsigned_value) << c.what << (is_signed ? ", signed" : "");
      } else {
        EXPECT_EQ(value, 0xDEADBEEFu) << c.what << ": no value is given";
      }
    }
  }
}

}  // namespace
