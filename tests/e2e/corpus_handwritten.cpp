// Whole conversions of DWARF written by hand (tests/fixtures/functions), for
// the producers and cases no installed compiler gives: the worked example
// int f(int a), a function without DW_AT_high_pc, "___this", a nested
// function, "-addline" and "-scope" (GNU C); inline instances across units
// with DW_FORM_ref_addr (ARM); location ranges with "-op" and frame-base
// lists (Hitachi SHC and H8C, big-endian); a static member defined before
// its declaration, a frame-base list and a local named through its
// specification (IAR 5).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/cli.h"
#include "test_support.h"

namespace {

// Converts object files of hand-written DWARF in memory and compares the text listing with literal
// record runs. The constants hold the expected runs, and kCases joins them into blocks for each
// fixture and set of options. The one parameterized test turns each Case into a conversion, then
// searches the console text for its blocks and its forbidden texts. Several cases share a fixture
// and differ only in options, so the constants are cut where an option adds or replaces records.
struct Case {
  const char* label;
  const char* file;  // under tests/fixtures/functions
  std::vector<std::string> options;
  // A block is matched as one substring, so a record slipped between two of its lines fails the
  // test. The order of separate blocks is not checked.
  std::vector<std::string> blocks;  // each a run of consecutive listing lines that must appear
  // Matched as plain substrings anywhere in the listing, so part of a record is enough.
  std::vector<std::string> absent;  // texts that must not appear
};

// googletest finds this by argument-dependent lookup and prints the label for a parameter instead
// of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Every line starts with its newline, which ties the match to the start of a listing line.
// ENDLOCAL holds the last address inside the function, 0x103f, not the one after it.
const char kF[] =
    "\nPUBLIC:    mode=0000,addr=00001000,class=EXT ,typeix=0000000c,modix=00000001,name=[f]"
    "\nSTARTLOCAL:addr=00001000"
    "\nSETLOCAL:  offset=00000008,class=AUTO,typeix=00000005,name=[a]"
    "\nENDLOCAL:  addr=0000103f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000c,retix=00000005 ,argc=0001";

// g has no DW_AT_high_pc: nothing of it, so m's type is the next index.
const char kM[] =
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000c,retix=00000005 ,argc=0001"
    "\nPUBLIC:    mode=0000,addr=00001100,class=STAT,typeix=0000000d,modix=00000001,name=[m]"
    "\nSTARTLOCAL:addr=00001100"
    "\nSETLOCAL:  offset=00000004,class=REG ,typeix=00000005,name=[this]"
    "\nENDLOCAL:  addr=0000111f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000d,retix=00000005 ,argc=0001";

// inner's records stand between outer's a and b, and its scope lines are indented by one blank.
// outer takes type index 0xe before inner takes 0xf, yet its TYPE record comes last, after its own
// ENDLOCAL.
const char kOuter[] =
    "\nPUBLIC:    mode=0000,addr=00001200,class=STAT,typeix=0000000e,modix=00000001,name=[outer]"
    "\nSTARTLOCAL:addr=00001200"
    "\nSETLOCAL:  offset=00000008,class=AUTO,typeix=00000005,name=[a]"
    "\nPUBLIC:    mode=0000,addr=00001240,class=STAT,typeix=0000000f,modix=00000001,name=[inner]"
    "\n STARTLOCAL:addr=00001240"
    "\nSETLOCAL:  offset=00000002,class=REG ,typeix=00000001,name=[c]"
    "\n ENDLOCAL:  addr=0000127f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000f,retix=00000001 ,argc=0001"
    "\nSETLOCAL:  offset=0000000c,class=AUTO,typeix=00000005,name=[b]"
    "\nENDLOCAL:  addr=000012ff"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000e,retix=00000005 ,argc=0002";

// Two functions named sq, each with its own type index and x in a different place: offset fffffffc
// is -4 as 32 bits, then register 0. The first lists x and t but has argc 1.
const char kSqAt2000[] =
    "\nPUBLIC:    mode=0000,addr=00002000,class=EXT ,typeix=0000000d,modix=00000001,name=[sq]"
    "\nSTARTLOCAL:addr=00002000"
    "\nSETLOCAL:  offset=fffffffc,class=AUTO,typeix=00000005,name=[x]"
    "\nSETLOCAL:  offset=00000005,class=REG ,typeix=00000005,name=[t]"
    "\nENDLOCAL:  addr=0000201f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000d,retix=00000000 ,argc=0001"
    "\nPUBLIC:    mode=0000,addr=00002100,class=EXT ,typeix=0000000e,modix=00000001,name=[sq]"
    "\nSTARTLOCAL:addr=00002100"
    "\nSETLOCAL:  offset=00000000,class=REG ,typeix=00000005,name=[x]"
    "\nENDLOCAL:  addr=0000210f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000e,retix=00000000 ,argc=0001";

// Head and tail are kept apart so that either kShcRanges or kShcFirstRange can stand between them.
const char kShcHead[] =
    "\nPUBLIC:    mode=0000,addr=00000400,class=EXT ,typeix=0000000c,modix=00000001,name=[f]"
    "\nSTARTLOCAL:addr=00000400";
const char kShcTail[] =
    "\nENDLOCAL:  addr=0000043f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000c,retix=00000000 ,argc=0001";
// With "-op" each range of p gets a nested scope. The two meet without a gap: 0x400 to 0x40f at
// offset -8, then 0x410 to 0x43f in register 2, which ends where the function does.
const char kShcRanges[] =
    "\n STARTLOCAL:addr=00000400"
    "\nSETLOCAL:  offset=fffffff8,class=AUTO,typeix=00000005,name=[p]"
    "\n ENDLOCAL:  addr=0000040f"
    "\n STARTLOCAL:addr=00000410"
    "\nSETLOCAL:  offset=00000002,class=REG ,typeix=00000005,name=[p]"
    "\n ENDLOCAL:  addr=0000043f";
// Without "-op" the first range's place stands for the whole function, with no nested scope.
const char kShcFirstRange[] = "\nSETLOCAL:  offset=fffffff8,class=AUTO,typeix=00000005,name=[p]";
const char kH8cHead[] = "\nPUBLIC:    mode=0000,addr=00000500,class=EXT ,typeix=0000000d,modix=00000002,name=[h]";
// Expected only with "-op", between the PUBLIC record and STARTLOCAL.
const char kH8cSpinfo[] =
    "\nSPINFO:    addr=00000500,val=00000000"
    "\nSPINFO:    addr=00000504,val=00000008";
// Under H8C, DW_OP_regx 3 is register 11; "-op" still takes only the first range.
const char kH8cBody[] =
    "\nSTARTLOCAL:addr=00000500"
    "\nSETLOCAL:  offset=0000000b,class=REG ,typeix=00000005,name=[q]"
    "\nENDLOCAL:  addr=0000051f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000d,retix=00000000 ,argc=0001";

const char kIarCount[] =
    "\nPUBLIC:    mode=0000,addr=20000040,class=EXT ,typeix=00000005,modix=00000002,name=[Counter::count]";
// Here the SPINFO records are expected without any option, unlike in the Hitachi cases. calls
// appears twice, first with class NONE and offset 0, then as STAT at its address.
const char kIarK[] =
    "\nPUBLIC:    mode=0000,addr=00008000,class=EXT ,typeix=0000000d,modix=00000002,name=[k]"
    "\nSPINFO:    addr=00008000,val=00000000"
    "\nSPINFO:    addr=00008004,val=00000008"
    "\nSTARTLOCAL:addr=00008000"
    "\nSETLOCAL:  offset=00000000,class=NONE,typeix=00000005,name=[calls]"
    "\nSETLOCAL:  offset=20000080,class=STAT,typeix=00000005,name=[calls]"
    "\nENDLOCAL:  addr=0000803f"
    "\nTYPE:      type=0x10:FUNCTION  ,selfix=0000000d,retix=00000000 ,argc=0000";

// A joined block also proves that its parts are adjacent, as with the line records directly before
// kF. The std::string at the head of each sum is needed because two character arrays cannot be
// added.
const Case kCases[] = {
    {"GnuC", "gnu_functions.o", {}, {kF, kM, kOuter}, {"name=[g]", "name=[v]", "\nSCOPE:", "\nLINE:      line=17 "}},
    {"GnuCAddline",
     "gnu_functions.o",
     {"-addline"},
     {std::string("\nFILE:      [b.h]"
                  "\nLINE:      line=17    ,addr=00001000"
                  "\nENDLINE:   mode=0000") +
      kF},
     {}},
    {"GnuCScopeAddline",
     "gnu_functions.o",
     {"-scope", "-addline"},
     {std::string("\nSCOPE:     mode=00000000, low=00001000, high=0000103f"
                  "\nFILE:      [b.h]"
                  "\nLINE:      line=17    ,addr=00001000"
                  "\nENDLINE:   mode=0000") +
          kF,
      "\nSCOPE:     mode=00000000, low=00001240, high=0000127f"
      "\nPUBLIC:    mode=0000,addr=00001240,class=STAT,typeix=0000000f,modix=00000001,name=[inner]"},
     {}},
    {"ArmInlineInstances", "arm_inline.o", {}, {kSqAt2000}, {}},
    {"HitachiOp",
     "hitachi_op.o",
     {"-op"},
     {std::string(kShcHead) + kShcRanges + kShcTail, std::string(kH8cHead) + kH8cSpinfo + kH8cBody},
     {}},
    {"Hitachi",
     "hitachi_op.o",
     {},
     {std::string(kShcHead) + kShcFirstRange + kShcTail, std::string(kH8cHead) + kH8cBody},
     {"\nSPINFO:", "offset=00000002,class=REG"}},
    {"Iar5", "iar5.o", {}, {kIarCount, kIarK}, {"name=[*****]"}},
};

class Handwritten : public testing::TestWithParam<Case> {};

TEST_P(Handwritten, ListingHoldsTheRecordsOfTheRules) {
  const Case& c = GetParam();
  std::vector<std::string> options = c.options;
  // Put in front of a copy, since the parameter is const and shared.
  options.insert(options.begin(), "-s");
  zv::MemoryResult r = zv::convert_memory(options, zvtest::read_file(zvtest::fixture(std::string("functions/") + c.file)));
  // Stops here on a failed conversion, which would otherwise report every block as missing too.
  ASSERT_EQ(r.status, 0) << r.console;
  for (const std::string& b : c.blocks) EXPECT_NE(r.console.find(b), std::string::npos) << b << "\nin:" << r.console;
  for (const std::string& a : c.absent) EXPECT_EQ(r.console.find(a), std::string::npos) << a;
}

// The label becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Functions, Handwritten, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.label); });

}  // namespace
