// The conversion run in memory: the identification check, the byte order,
// HEADER and SETPC, and the options that shape them. The input is the
// header-only ELF file of tests/fixtures/minimal (entry point 0x12345678).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run/cli.h"
#include "run/run.h"
#include "raised.h"
#include "test_bytes.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each call hands back its own vector, so a test may overwrite bytes of the result without
// touching what the next test gets.
Bytes minimal_le() { return zvtest::read_file(zvtest::fixture("minimal/minimal_le.elf")); }
Bytes minimal_be() { return zvtest::read_file(zvtest::fixture("minimal/minimal_be.elf")); }

using zvtest::hex;

// One type byte, then version, compiler, compiler version and cpu, in 4, 2, 4 and 2 bytes. Numbers
// are little-endian: FE060000 is 0x000006FE, which is 1790.
const char kHeader1790[] = "00 FE060000 0000 00000000 0000";
// The type byte 0C, then the entry point 0x12345678 with its lowest byte first. It is kept apart
// from the header so that a case can expect one record without the other.
const char kSetpc[] = "0C 78563412";

// An ELF32 file header takes 52 bytes, so this size leaves no room for sections or segments. The
// other expectations rest on that.
TEST(Conversion, FixtureIsTheHeaderOnlyFile) {
  // As readelf shows them (minimal_*.elf.readelf.txt).
  ASSERT_EQ(minimal_le().size(), 52u);
  ASSERT_EQ(minimal_be().size(), 52u);
}

// Both files hold the same entry point in opposite byte orders. The expected object is the same
// for both, because the records are little-endian whatever the input is.
TEST(Conversion, HeaderThenSetpcInEitherByteOrder) {
  for (const Bytes& input : {minimal_le(), minimal_be()}) {
    zv::MemoryResult r = zv::convert_memory({}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "Created input.kfo\n");
    EXPECT_EQ(r.object, hex(std::string(kHeader1790) + kSetpc));
  }
}

struct IdentCase {
  const char* what;
  bool big_fixture;
  // Index into the identification bytes: 0 to 3 are the magic, 4 is the class and 5 the data
  // encoding.
  size_t offset;
  uint8_t value;
  int status;
  std::string object;  // hex, when converted
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IdentCase. Failures then show the description instead of a dump of the struct.
void PrintTo(const IdentCase& c, std::ostream* os) { *os << c.what; }

class IdentTest : public testing::TestWithParam<IdentCase> {};

TEST_P(IdentTest, ChecksOnlyWhatItMust) {
  const IdentCase& c = GetParam();
  Bytes input = c.big_fixture ? minimal_be() : minimal_le();
  // One byte differs from a good file, so a changed result can be put down to that byte.
  input[c.offset] = c.value;
  zv::MemoryResult r = zv::convert_memory({}, input);
  EXPECT_EQ(r.status, c.status);
  if (c.status == 0) {
    EXPECT_EQ(r.object, hex(c.object));
  } else {
    // The comparison covers the whole console text, so a rejected file must not print a "Created"
    // line either.
    EXPECT_EQ(r.console, "Error : Format error\n");
    EXPECT_TRUE(r.object.empty());
  }
}

// In the last case the file stores 78 56 34 12. Read as big-endian that is 0x78563412, which SETPC
// writes lowest byte first as 12 34 56 78. The tests are named by index because GoogleTest allows
// no spaces or punctuation in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentTest,
    testing::Values(
        IdentCase{"any byte 0 is accepted", false, 0, 0x00, 0, std::string(kHeader1790) + kSetpc},
        IdentCase{"G in place of F is rejected", false, 3, 'G', 255, ""},
        IdentCase{"a lower-case e is rejected", false, 1, 'e', 255, ""},
        IdentCase{"byte 2 is checked", false, 2, 'X', 255, ""},
        IdentCase{"class 2 (64-bit) is rejected", false, 4, 2, 255, ""},
        IdentCase{"class 0 is read as 32-bit", false, 4, 0, 0, std::string(kHeader1790) + kSetpc},
        IdentCase{"class 3 is read as 32-bit", false, 4, 3, 0, std::string(kHeader1790) + kSetpc},
        IdentCase{"data byte 0 selects big-endian", true, 5, 0, 0, std::string(kHeader1790) + kSetpc},
        IdentCase{"data byte 7 selects big-endian", true, 5, 7, 0, std::string(kHeader1790) + kSetpc},
        IdentCase{"data byte 2 on a little-endian file reads it big-endian", false, 5, 2, 0,
                  std::string(kHeader1790) + "0C 12345678"}),
    [](const testing::TestParamInfo<IdentCase>& i) { return "case" + std::to_string(i.index); });

struct OptionCase {
  const char* what;
  std::vector<std::string> options;
  // Empty when no record is expected, as with -bin or -s.
  std::string object;  // hex
  std::string console;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }

class OptionRunTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionRunTest, ShapesTheRecords) {
  const OptionCase& c = GetParam();
  zv::MemoryResult r = zv::convert_memory(c.options, minimal_le());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.object, hex(c.object));
  EXPECT_EQ(r.console, c.console);
}

// With -setarmver 250 two fields change: the compiler becomes 7 and its version FA, which is 250.
// With -db 10 the last 9 of the 18 characters of "Created input.kfo" and its newline remain. With
// -db 30 the last 29 remain, which is why that listing starts in the middle of the HEADER line.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionRunTest,
    testing::Values(
        OptionCase{"-nosetpc leaves SETPC out", {"-nosetpc"}, kHeader1790, "Created input.kfo\n"},
        OptionCase{"-setver 5", {"-setver", "5"}, std::string("00 05000000 0000 00000000 0000") + kSetpc,
                   "Created input.kfo\n"},
        OptionCase{"-setver -1 is no version", {"-setver", "-1"}, std::string(kHeader1790) + kSetpc,
                   "Created input.kfo\n"},
        OptionCase{"-setarmver 250", {"-setarmver", "250"}, std::string("00 FE060000 0700 FA000000 0000") + kSetpc,
                   "Created input.kfo\n"},
        OptionCase{"-b", {"-b"}, std::string(kHeader1790) + kSetpc, "Created input.kfo\n"},
        OptionCase{"-bin writes no HEADER and no SETPC", {"-bin"}, "", "Created input.kfo\n"},
        OptionCase{"-o names the output", {"-o", "x.bin"}, std::string(kHeader1790) + kSetpc, "Created x.bin\n"},
        OptionCase{"-v", {"-v"}, std::string(kHeader1790) + kSetpc,
                   "=== header analyze and output object === \nCreated input.kfo\n"},
        OptionCase{"-g modules never met",
                   {"-g", "main", "-g", "util"},
                   std::string(kHeader1790) + kSetpc,
                   "Module 'main' is none...\nModule 'util' is none...\nCreated input.kfo\n"},
        OptionCase{"-db keeps the last N - 1 characters", {"-db", "10"}, std::string(kHeader1790) + kSetpc,
                   "nput.kfo\n"},
        OptionCase{"-s lists instead of writing",
                   {"-s"},
                   "",
                   "\nHEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0\nSETPC:    addr=12345678"},
        OptionCase{"-s wins over -bin",
                   {"-bin", "-s", "-setarmver", "3"},
                   "",
                   "\nHEADER:    ver=1790, compiler=7, compiler_ver=3, cpu=0\nSETPC:    addr=12345678"},
        OptionCase{"-s has no module warnings", {"-s", "-g", "main", "-nosetpc"}, "",
                   "\nHEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0"},
        OptionCase{"-s with a ring", {"-s", "-db", "30"}, "", "cpu=0\nSETPC:    addr=12345678"}),
    [](const testing::TestParamInfo<OptionCase>& i) { return "case" + std::to_string(i.index); });

TEST(Conversion, OptionErrorWithARingPrintsOnlyTheErrorLine) {
  zv::MemoryResult e = zv::convert_memory({"-db", "5", "-zz"}, minimal_le());
  EXPECT_EQ(e.status, 255);
  EXPECT_EQ(e.console, "Error : Option error\n");
  EXPECT_TRUE(zvtest::raised(e.error, {zv::err::option, "apply_option_tokens", "unknown option"}));
  EXPECT_TRUE(e.object.empty());
}

TEST(Conversion, EmptyInputIsNoElfFile) {
  zv::MemoryResult r = zv::convert_memory({}, {});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.console, "Error : Format error\n");
  EXPECT_TRUE(zvtest::raised(r.error, {zv::err::format, "read_elf_structures", "not an ELF file"}));
}

// The base name starts after the last slash, backslash or colon and ends at its last dot. So
// "x/prog.tar.gz" counts "prog.tar" as 8 and gives 9, the dot in "dir.d/prog" does not matter, and
// "dir/.elf" has an empty name and gives 1.
TEST(Conversion, ModuleNameLengthIsTheBaseNameWithoutExtensionPlusOne) {
  struct {
    const char* input;
    uint32_t length;
  } cases[] = {{"prog.elf", 5},          {"prog", 5},          {"dir.d/prog", 5},    {"a\\b.c\\prog.o", 5},
               {"C:prog.elf", 5},        {"x/prog.tar.gz", 9}, {"lib:sub/m.x", 2},   {"dir/.elf", 1}};
  for (const auto& c : cases) {
    std::string text;
    // The run is built by hand here because the test reads run.elf after the conversion. The text
    // has to outlive the run that is given its address.
    zv::Run run(&text);
    run.opt.listing = true;
    // The bytes are the same for every case, so a different length can come from the name alone.
    zv::run_conversion_bytes(run, c.input, minimal_le());
    EXPECT_EQ(run.elf.module_name_length, c.length) << c.input;
  }
}

}  // namespace
