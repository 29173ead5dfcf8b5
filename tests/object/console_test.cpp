// The console channel and its "-db" ring.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/console.h"

namespace {

struct RingCase {
  const char* what;
  // Ring size in bytes; one place stays unused, so at most size - 1 characters survive.
  int size;
  std::vector<std::string> writes;
  std::string flushed;  // what the flush prints
};
// gtest finds this by argument-dependent lookup and shows the description in place of the struct's
// raw bytes.
void PrintTo(const RingCase& c, std::ostream* os) { *os << c.what; }


class RingTest : public testing::TestWithParam<RingCase> {};

TEST_P(RingTest, KeepsTheLastSizeMinusOneCharactersInOrder) {
  const RingCase& c = GetParam();
  std::string out;
  zv::Console con(&out);
  // Without an open ring the text would go straight out, so the rest of the test would mean
  // nothing.
  ASSERT_TRUE(con.ring_open(c.size));
  for (const std::string& w : c.writes) con.write(w);
  EXPECT_EQ(out, "") << "nothing reaches the output before the flush";
  con.ring_flush_and_release();
  EXPECT_EQ(out, c.flushed);
  // The flush also closes the ring, so later writes need a new ring_open to be held back.
  EXPECT_FALSE(con.ring_on());
}

// How the text is split does not matter: "ab", "cde", "fgh", "i" make nine letters, and a ring of
// five keeps the last four, "fghi". Names are built from the index because gtest allows no spaces
// or punctuation in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingTest,
    testing::Values(
        RingCase{"seven letters in a ring of five", 5, {"abcdefg"}, "defg"},
        RingCase{"exactly five letters: position back at 0", 5, {"abcde"}, "bcde"},
        RingCase{"three letters", 5, {"abc"}, "abc"},
        RingCase{"nothing written", 5, {}, ""},
        RingCase{"empty writes change nothing", 5, {"ab", "", "c", ""}, "abc"},
        RingCase{"pieces that wrap twice", 5, {"ab", "cde", "fgh", "i"}, "fghi"},
        RingCase{"a ring of one keeps nothing", 1, {"xyz"}, ""},
        RingCase{"a ring of two keeps the last character", 2, {"xyz"}, "z"},
        RingCase{"four letters in a ring of five: no wrap yet", 5, {"abcd"}, "abcd"},
        RingCase{"six letters: the wrap point inside", 5, {"abcdef"}, "cdef"}),
    [](const testing::TestParamInfo<RingCase>& i) { return "case" + std::to_string(i.index); });

TEST(Console, WithoutRingTextGoesStraightOut) {
  std::string out;
  zv::Console con(&out);
  con.write("abc");
  con.printf("%s=%08x\n", "x", 0x1234u);
  EXPECT_EQ(out, "abcx=00001234\n");
}

TEST(Console, RawBypassesTheRing) {
  std::string out;
  zv::Console con(&out);
  ASSERT_TRUE(con.ring_open(100));
  con.write("held");
  con.raw("direct;");
  con.raw_printf("%d;", 42);
  // Raw text overtakes "held", which was written earlier but waits in the ring.
  EXPECT_EQ(out, "direct;42;");
  con.ring_flush_and_release();
  EXPECT_EQ(out, "direct;42;held");
}

TEST(Console, PrintfIsCutAt1023Characters) {
  std::string out;
  zv::Console con(&out);
  std::string longer(2000, 'x');
  con.printf("%s", longer.c_str());
  EXPECT_EQ(out, std::string(1023, 'x'));
}

TEST(Console, RingNeedsAtLeastOneByte) {
  // No output is needed here, as nothing is written.
  zv::Console con(nullptr);
  EXPECT_FALSE(con.ring_open(0));
  EXPECT_FALSE(con.ring_open(-5));
  EXPECT_FALSE(con.ring_on());
}

TEST(Console, FlushWithoutRingPrintsNothing) {
  std::string out;
  zv::Console con(&out);
  // Callers may flush without asking ring_on first.
  con.ring_flush_and_release();
  EXPECT_EQ(out, "");
}

}  // namespace
