// The input reader: byte orders, direct and block reads, LEB128, strings,
// the block's refills and the end of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "elf/input.h"
#include "base/console.h"
#include "base/error.h"
#include "raised.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The patterned file: byte i is (i * 7 + i / 251) mod 256, so that shifted
// windows differ.
Bytes pattern(size_t n) {
  Bytes b(n);
  // Without the i / 251 term the bytes would repeat every 256. With it, byte 0 is 0 and byte 256
  // is 1792 + 1 = 1793, which is 1 mod 256.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

// Members are built in the order they are declared, so text comes before the console that writes
// to it, and the console before the input that is handed its address. Moving in above them would
// pass on a console not yet built.
struct Reader {
  explicit Reader(Bytes bytes, bool little = true) : in(&console) {
    in.open_bytes(std::move(bytes));
    in.set_byte_order(little);
  }
  std::string text;
  zv::Console console{&text};
  zv::Input in;
};

using zvtest::error_of;
using zvtest::raised;
// All four LEB128 decoders end in this one function, so a single expectation serves them and the
// console text tells them apart.
const zvtest::Raise too_long{zv::err::undefined_symbol, "Input::leb128_too_long"};
const zvtest::Raise past_the_end{zv::err::read, "Input::past_end"};

TEST(InputReader, DirectReadsFollowTheByteOrder) {
  Bytes b = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78};
  Reader le(b, true), be(b, false);
  EXPECT_EQ(le.in.read_u16(), 0x3412);
  EXPECT_EQ(le.in.read_u32(), 0x78563412u);
  EXPECT_EQ(be.in.read_u16(), 0x1234);
  EXPECT_EQ(be.in.read_u32(), 0x12345678u);
  EXPECT_EQ(le.in.tell(), 6u);
  le.in.seek(1);
  EXPECT_EQ(le.in.read_u8(), 0x34);
}

// Direct reads raise no error at the end of the file; the missing bytes read as 0xFF. The block
// reads tested further down raise one instead.
TEST(InputReader, DirectReadsAtTheEndGiveAllOnes) {
  Reader r({0xAB});
  EXPECT_EQ(r.in.read_u8(), 0xAB);
  EXPECT_EQ(r.in.read_u8(), 0xFF);
  EXPECT_EQ(r.in.read_u16(), 0xFFFF);
  EXPECT_EQ(r.in.read_u32(), 0xFFFFFFFFu);
  r.in.seek(1000);
  EXPECT_EQ(r.in.read_u32(), 0xFFFFFFFFu);
  Reader half({0x01, 0x02, 0x03}, true);
  half.in.seek(1);
  // Bytes 1 and 2 hold 0x02 and 0x03, the other two are missing and read as 0xFF, which gives
  // 0xFFFF0302 in little-endian order.
  EXPECT_EQ(half.in.read_u32(), 0xFFFF0302u) << "a value that runs off the end";
}

TEST(InputReader, BlockReadsFollowTheByteOrder) {
  Bytes b = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A};
  Reader le(b, true), be(b, false);
  // Block reads take their bytes from the block that block_fill loads at the direct position, so
  // each reader fills before its first one.
  le.in.block_fill();
  be.in.block_fill();
  EXPECT_EQ(le.in.block_read(2), 0x3412u);
  EXPECT_EQ(be.in.block_read(2), 0x1234u);
  EXPECT_EQ(le.in.block_read(4), 0x78563412u);
  EXPECT_EQ(be.in.block_read(4), 0x12345678u);
  // A read of no bytes gives 0 and does not move: the offset stays at 2 + 4 = 6.
  EXPECT_EQ(le.in.block_read(0), 0u);
  EXPECT_EQ(le.in.block_offset(), 6u);
  EXPECT_EQ(le.in.block_read(1), 0x9Au);
}

TEST(InputReader, WideBlockReadsGiveTheLow32Bits) {
  Bytes b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Reader le(b, true), be(b, false);
  le.in.block_fill();
  be.in.block_fill();
  // The low half lies in the first four bytes of a little-endian value, 1 to 4, and in the last
  // four of a big-endian one, 5 to 8.
  EXPECT_EQ(le.in.block_read(8), 0x04030201u);
  EXPECT_EQ(be.in.block_read(8), 0x05060708u);
  EXPECT_EQ(le.in.block_read(1), 9u) << "all eight bytes are consumed";
  EXPECT_EQ(be.in.block_read(1), 9u);
}

// Both readings of the same bytes are expected here, and count holds for each: whether the number
// is taken as signed changes its value, not its length.
struct LebCase {
  const char* what;
  Bytes bytes;
  uint32_t unsigned_value;
  int32_t signed_value;
  uint8_t count;
};
// googletest finds this by its name and shows the text when a case fails, in place of a dump of
// the struct's bytes.
void PrintTo(const LebCase& c, std::ostream* os) { *os << c.what; }

class LebTest : public testing::TestWithParam<LebCase> {};

// The encoded number, then a marker byte that must be the next one read.
Bytes with_marker(const Bytes& b) {
  Bytes out = b;
  // A decoder that takes one byte too few or too many makes the next read give something other
  // than 0x5C.
  out.push_back(0x5C);
  return out;
}

TEST_P(LebTest, AllFourDecoders) {
  const LebCase& c = GetParam();
  // LEB128 fixes its own order of bytes, so the reader's byte order must make no difference to the
  // result.
  for (bool little : {true, false}) {
    // Each decoder gets its own reader, so that each starts at the first byte.
    Reader a(with_marker(c.bytes), little), b(with_marker(c.bytes), little), d(with_marker(c.bytes), little),
        e(with_marker(c.bytes), little);
    uint32_t u = 0;
    int32_t s = 0;
    a.in.block_fill();
    EXPECT_EQ(a.in.block_read_uleb128(u), c.count);
    EXPECT_EQ(u, c.unsigned_value);
    EXPECT_EQ(a.in.block_read(1), 0x5Cu);
    b.in.block_fill();
    EXPECT_EQ(b.in.block_read_sleb128(s), c.count);
    EXPECT_EQ(s, c.signed_value);
    EXPECT_EQ(b.in.block_read(1), 0x5Cu);
    EXPECT_EQ(d.in.read_uleb128(u), c.count);
    EXPECT_EQ(u, c.unsigned_value);
    EXPECT_EQ(d.in.read_u8(), 0x5C);
    EXPECT_EQ(e.in.read_sleb128(s), c.count);
    EXPECT_EQ(s, c.signed_value);
    EXPECT_EQ(e.in.read_u8(), 0x5C);
  }
}

Bytes fifteen_bytes() {
  // Fourteen bytes that carry only the continuation bit, then a 1 that belongs at bit 14 * 7 = 98.
  // That is far above bit 31, so the value is 0 though all fifteen bytes are consumed.
  Bytes b(14, 0x80);
  b.push_back(0x01);
  return b;
}

// Each byte gives seven bits, lowest first. 0xE5 0x8E 0x26 is 0x65 + (0x0E << 7) + (0x26 << 14) =
// 101 + 1792 + 622592 = 624485. Bit 6 of the last byte is the sign: 0x80 0x7F is 0x3F80 = 16256
// unsigned, and 16256 - 16384 = -128 signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LebTest,
    testing::Values(LebCase{"one byte", {0x02}, 2, 2, 1},
                    LebCase{"two bytes", {0x80, 0x01}, 128, 128, 2},
                    LebCase{"0x7F: 127, or -1 signed", {0x7F}, 127, -1, 1},
                    LebCase{"0x80 0x7F: -128 signed", {0x80, 0x7F}, 0x3F80, -128, 2},
                    LebCase{"624485", {0xE5, 0x8E, 0x26}, 624485, 624485, 3},
                    LebCase{"-123456 signed", {0xC0, 0xBB, 0x78}, 0x1E1DC0, -123456, 3},
                    LebCase{"five bytes keep the low 32 bits", {0x80, 0x80, 0x80, 0x80, 0x78}, 0x80000000u,
                            INT32_MIN, 5},
                    LebCase{"all ones in five bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu, -1, 5},
                    LebCase{"bits from 32 up are dropped", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu, -1, 5},
                    LebCase{"fifteen bytes are accepted", fifteen_bytes(), 0, 0, 15}),
    [](const testing::TestParamInfo<LebCase>& i) { return "case" + std::to_string(i.index); });

TEST(InputReader, SixteenByteLebEndsTheRunWithItsMessage) {
  // Fifteen continuation bytes make a sixteenth necessary, one more than the longest number
  // accepted above.
  Bytes b(15, 0x80);
  b.push_back(0x01);
  struct {
    const char* message;
    std::function<void(zv::Input&)> read;
  } decoders[] = {
      {"\nlong LEB128\n",
       [](zv::Input& in) {
         uint32_t v;
         in.block_fill();
         in.block_read_uleb128(v);
       }},
      {"\nlong SLEB128\n",
       [](zv::Input& in) {
         int32_t v;
         in.block_fill();
         in.block_read_sleb128(v);
       }},
      {"\nlong LEB128(nonbuf)\n",
       [](zv::Input& in) {
         uint32_t v;
         in.read_uleb128(v);
       }},
      {"\nlong SLEB128(nonbuf)\n",
       [](zv::Input& in) {
         int32_t v;
         in.read_sleb128(v);
       }},
  };
  for (const auto& d : decoders) {
    // A new reader for each decoder starts at the first byte again and has an empty text, so the
    // message compared is that decoder's alone.
    Reader r(b);
    EXPECT_TRUE(raised(error_of([&] { d.read(r.in); }), too_long)) << d.message;
    EXPECT_EQ(r.text, d.message);
  }
}

TEST(InputReader, DirectLebPastTheEndReadsAllOnesUntilTooLong) {
  // The one byte asks for more, and each byte past the end reads as 0xFF, which asks for more
  // again. The length limit is what stops the loop, so the error is the long-number one and not a
  // read error.
  Reader r({0x80});
  uint32_t v;
  EXPECT_TRUE(raised(error_of([&] { r.in.read_uleb128(v); }), too_long));
  EXPECT_EQ(r.text, "\nlong LEB128(nonbuf)\n");
}

// A number in the block's last 15 bytes, or across its refill, is read as
// one wholly inside it; a bound on its bytes holds there too.
TEST(InputReader, BlockLebNearAndAcrossTheRefill) {
  const Bytes number = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};  // 0xFFFFFFFF, or -1 signed
  // A block holds 32768 bytes. The five bytes lie well inside it at 100 and close to its end at
  // 32760, and from 32764, 32766 and 32767 they leave four, two and one byte before the refill.
  for (size_t at : {100u, 32760u, 32764u, 32766u, 32767u}) {
    Bytes file = pattern(40000);
    std::copy(number.begin(), number.end(), file.begin() + at);
    Reader r(file), s(file), bounded(file), exact(file);
    // Every reader is brought to the number's first byte, since each call below consumes it or
    // refuses it.
    for (Reader* x : {&r, &s, &bounded, &exact}) {
      x->in.block_fill();
      x->in.block_skip(static_cast<uint32_t>(at));
    }
    uint32_t u = 0;
    int32_t v = 0;
    EXPECT_EQ(r.in.block_read_uleb128(u), 5) << at;
    EXPECT_EQ(u, 0xFFFFFFFFu) << at;
    EXPECT_EQ(r.in.block_read(1), file[at + 5]) << at;
    EXPECT_EQ(s.in.block_read_sleb128(v), 5) << at;
    EXPECT_EQ(v, -1) << at;
    // A number that does not end within the bound gives 0 instead of raising an error.
    EXPECT_EQ(bounded.in.block_read_leb128_within(false, u, 4), 0) << at << ": the number needs 5 bytes";
    EXPECT_EQ(exact.in.block_read_leb128_within(true, u, 5), 5) << at;
    EXPECT_EQ(u, 0xFFFFFFFFu) << at;
    EXPECT_EQ(exact.in.block_read(1), file[at + 5]) << at;
  }
}

TEST(InputReader, BlockBoundariesAreInvisible) {
  Bytes file = pattern(100000);
  Reader r(file);
  r.in.seek(100);
  // The block now covers file bytes 100 to 32867, so its end does not fall on a multiple of its
  // size.
  r.in.block_fill();
  // Single bytes, then values that straddle the first refill.
  for (size_t i = 100; i < 32866; ++i) ASSERT_EQ(r.in.block_read(1), file[i]) << i;
  uint32_t v = r.in.block_read(4);  // bytes 32866..32869: the block ends after 32867
  // The last byte is made unsigned before the shift, since a shift by 24 could reach the sign bit
  // of an int.
  EXPECT_EQ(v, file[32866] | file[32867] << 8 | file[32868] << 16 | static_cast<uint32_t>(file[32869]) << 24);
  // Two of the four bytes came from the old block and two from the new one. The offset counts from
  // the start of the new block, file byte 32868.
  EXPECT_EQ(r.in.block_offset(), 2u);
  // From 32870 the skip ends at 72870, beyond the block that ends at 65635, so it has to carry on
  // through a refill.
  r.in.block_skip(40000);
  EXPECT_EQ(r.in.block_read(1), file[32870 + 40000]);
  for (size_t i = 72871; i < file.size(); ++i) ASSERT_EQ(r.in.block_read(1), file[i]) << i;
}

TEST(InputReader, DirectReadsPutBackLeaveTheBlockUndisturbed) {
  Bytes file = pattern(70000);
  Reader r(file);
  r.in.seek(0);
  r.in.block_fill();
  for (size_t i = 0; i < 32760; ++i) r.in.block_read(1);
  uint32_t saved = r.in.tell();
  // Only 32760 bytes have been taken from the block, but the direct position stands where the fill
  // stopped.
  EXPECT_EQ(saved, 32768u);
  r.in.seek(5);
  EXPECT_EQ(r.in.read_u8(), file[5]);
  // The next refill goes on from the direct position. Left at 6 after the read above, it would
  // bring in the wrong bytes once byte 32767 has been taken.
  r.in.seek(saved);
  for (size_t i = 32760; i < 40000; ++i) ASSERT_EQ(r.in.block_read(1), file[i]) << i;
}

TEST(InputReader, StringsAreCutAfter254Characters) {
  // consumed counts the terminator and the characters that were cut. A string of 255 and its NUL
  // just fill the 256 bytes and are kept whole; from 256 on, 254 characters are kept and a ')'
  // marks the cut.
  struct {
    size_t length;
    uint32_t consumed;
    std::string kept;
  } cases[] = {
      {3, 4, std::string(3, 's')},
      {0, 1, ""},
      {255, 256, std::string(255, 's')},
      {256, 257, std::string(254, 's') + ")"},
      {300, 301, std::string(254, 's') + ")"},
  };
  for (const auto& c : cases) {
    Bytes b(c.length, 's');
    b.push_back(0);
    b.push_back(0x5C);
    Reader r(b);
    r.in.block_fill();
    char dest[256];
    // Filled with a byte other than NUL, so that the terminator found afterwards is one the call
    // wrote.
    std::memset(dest, 'x', sizeof dest);
    EXPECT_EQ(r.in.block_read_string(dest), c.consumed) << c.length;
    EXPECT_EQ(std::string(dest), c.kept) << c.length;
    EXPECT_EQ(r.in.block_read(1), 0x5Cu) << c.length;
  }
}

TEST(InputReader, StringAcrossARefill) {
  Bytes file = pattern(40000);
  // Twenty letters, so no zero from the pattern can end the string early. Eight lie before the
  // block's end at 32768 and twelve after it; with the NUL, 21 bytes are consumed.
  for (size_t i = 32760; i < 32780; ++i) file[i] = 'a' + (i % 26);
  file[32780] = 0;
  Reader r(file);
  r.in.block_fill();
  r.in.block_skip(32760);
  char dest[256];
  EXPECT_EQ(r.in.block_read_string(dest), 21u);
  EXPECT_EQ(std::string(dest), std::string(file.begin() + 32760, file.begin() + 32780));
}

TEST(InputReader, RewindReturnsToTheBlockStart) {
  Reader r(pattern(50));
  r.in.seek(10);
  r.in.block_fill();
  uint32_t first = r.in.block_read(1);
  r.in.block_read(4);
  r.in.block_rewind();
  EXPECT_EQ(r.in.block_offset(), 0u);
  EXPECT_EQ(r.in.block_read(1), first);
  // The block began at the direct position, 10, so the rewind goes back there and not to the start
  // of the file.
  EXPECT_EQ(first, pattern(50)[10]);
}

TEST(InputReader, BlockBytesBeyondTheEndAreAReadError) {
  struct {
    const char* what;
    std::function<void(zv::Input&)> act;
  } cases[] = {
      {"a byte past the end",
       [](zv::Input& in) {
         for (int i = 0; i < 11; ++i) in.block_read(1);
       }},
      {"a value that runs off the end", [](zv::Input& in) {
         // Two reads use eight of the ten bytes, and the third finds only two of its four.
         in.block_read(4);
         in.block_read(4);
         in.block_read(4);
       }},
      {"a skip past the end", [](zv::Input& in) { in.block_skip(11); }},
      {"an unterminated string",
       [](zv::Input& in) {
         // None of the ten bytes is zero, so the search for the terminator runs off the end.
         char d[256];
         in.block_read_string(d);
       }},
      {"an unfinished LEB128",
       [](zv::Input& in) {
         uint32_t v;
         // Stops at the last byte, 0x80, whose continuation bit asks for an eleventh.
         in.block_skip(9);
         in.block_read_uleb128(v);
       }},
      {"a fill from beyond the end",
       [](zv::Input& in) {
         in.seek(20);
         // The error may come from this fill or from the read after it; the case accepts either.
         in.block_fill();
         in.block_read(1);
       }},
  };
  Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x80};
  for (const auto& c : cases) {
    Reader r(ten);
    // Ten bytes are far less than a block. A short fill is no error by itself; only the use of
    // bytes that are not there is.
    r.in.block_fill();
    EXPECT_TRUE(raised(error_of([&] { c.act(r.in); }), past_the_end)) << c.what;
  }
  // Up to the last byte everything is there.
  Reader ok(ten);
  ok.in.block_fill();
  ok.in.block_skip(9);
  EXPECT_EQ(ok.in.block_read(1), 0x80u);
  Reader exact(ten);
  exact.in.block_fill();
  // A skip may end exactly at the end of the file, since no byte beyond it is needed.
  EXPECT_FALSE(error_of([&] { exact.in.block_skip(10); }));
}

TEST(InputReader, FileEndingAtABlockBoundary) {
  Bytes file = pattern(32768);
  Reader r(file);
  r.in.block_fill();
  r.in.block_skip(32767);
  EXPECT_EQ(r.in.block_read(1), file[32767]);
  // The file fills one block exactly, so this read needs a refill that finds nothing.
  EXPECT_TRUE(raised(error_of([&] { r.in.block_read(1); }), past_the_end));
}

TEST(InputReader, NameStreamHasItsOwnPosition) {
  Reader r({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, false);
  r.in.seek(1);
  r.in.name_seek(2);
  // Follows the byte order as well: bytes 2 to 5 are read as big-endian. The read after it is at
  // the end and gives all ones, as direct reads do.
  EXPECT_EQ(r.in.name_read_u32(), 0x33445566u);
  EXPECT_EQ(r.in.name_read_u8(), 0xFF);
  // The direct position is still 1, untouched by the name reads.
  EXPECT_EQ(r.in.read_u8(), 0x22);
}

TEST(InputReader, OpenReadsAFileAndRefusesWhatIsNone) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("f"), {1, 2, 3});
  zv::Input in;
  ASSERT_TRUE(in.open(dir.file("f")));
  EXPECT_EQ(in.size(), 3u);
  EXPECT_EQ(in.read_u8(), 1);
  zv::Input missing, directory;
  EXPECT_FALSE(missing.open(dir.file("nothing")));
  // A directory is refused at open and does not pass for an empty file.
  EXPECT_FALSE(directory.open(dir.path()));
}

// Bytes changed for the run stay changed when the pages around them are given
// back, in the input and in a view of it, and the file keeps its own bytes.
TEST(InputReader, WritableBytesOfAMappedFileStayOursAndTheFileKeepsItsOwn) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const Bytes original = pattern(4 * page);
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("f"), original);
  zv::Input in;
  ASSERT_TRUE(in.open(dir.file("f")));
  // The range runs from page + 8 up to 3 * page + 8, so it touches three pages without starting or
  // ending on a page boundary.
  uint8_t* p = in.writable(page + 8, 2 * page);
  ASSERT_EQ(p, in.data() + page + 8);
  // The complement differs from the file's byte whatever that is, so a page read afresh from the
  // file would show.
  p[0] = static_cast<uint8_t>(~original[page + 8]);
  p[page] = static_cast<uint8_t>(~original[2 * page + 8]);
  zv::Input view;
  view.open_view(in);
  // Both objects give back the whole range, changed pages included. Those must keep their bytes,
  // as the file holds only the old ones.
  in.release_pages(0, in.size());
  view.release_pages(0, view.size());
  for (const zv::Input* i : {&in, &view}) {
    EXPECT_EQ(i->data()[page + 8], static_cast<uint8_t>(~original[page + 8]));
    EXPECT_EQ(i->data()[2 * page + 8], static_cast<uint8_t>(~original[2 * page + 8]));
    // The first byte after the writable range, on a page that is partly inside it, still has the
    // file's value.
    EXPECT_EQ(i->data()[3 * page + 8], original[3 * page + 8]);
  }
  EXPECT_EQ(zvtest::read_file(dir.file("f")), original);
}

}  // namespace
