// The built program on its command line: exit status, the exact standard
// output and the files a run leaves behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace {

using clitest::kBanner;
using clitest::Layout;

// The expected text is spelled out in full because the output is compared byte for byte, so a
// changed blank or line end in the program's usage text fails the first row of kBasics. Options
// that the rows below use but this text does not name, such as -s, -db, -g and -setver, are
// accepted all the same.
const std::string kUsage =
    "Usage:zelvorn [option] input file\n"
    "  option: [-o output file] It specifies an output file name.\n"
    "          [-b]             It doesn't output an object.\n"
    "          [-a]             It specifies an output symbol table of ARM C.\n"
    "          [-ob]            Object is created from ELF Program header.(default)\n"
    "          [-os]            Object is created from ELF Section header.\n"
    "          [-f option file] It specifies an option file name.\n"
    "          [-v]             It displays a progress condition.\n"
    "          [-op]            It outputs optimization information.\n"
    "          [-gnu]           In using GNU C, it is used.\n"
    "          [-fullpath]      A path name is output in a full path.\n"
    "          [-nosetpc]       Entry point information is not output.\n";

// Starts with a line end and has none at its end. The comparison is exact, so both belong to the
// expected output.
const std::string kListing = "\nHEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0\nSETPC:    addr=12345678";
// Hex of a default output: the header record followed by the entry point record. Rows that run
// with -nosetpc expect the header part alone.
const std::string kFull = clitest::kHeaderHex + clitest::kSetpcHex;

// Rows are filled by position, so reordering these fields would silently shift values between
// members of the same type. A new field belongs at the end with a default, as contents has, and
// then existing rows need no change. The what pointer is copied as a pointer, so it has to point
// to text that outlives the tests, which a string literal does.
struct CliCase {
  const char* what;
  // An entry's second part is the file's text, except for two marks: "@elf" gives the minimal ELF
  // file and "@dir" a directory.
  Layout files;                     // laid out before the run
  std::vector<std::string> args;
  int status;
  std::string out;                  // standard output after the banner
  // Compared as an ordered list, so names must stand in sorted order. A directory carries a
  // trailing slash and what lies in it is listed too: "build.d/", "build.d/prog",
  // "build.d/prog.kfo".
  std::vector<std::string> left;    // every file afterwards
  // Files named in left but not here are checked for presence alone. An empty string expects an
  // empty file, as in the -bin row, while leaving the entry out checks no bytes at all.
  Layout contents = {};             // name and expected bytes in hex ("@elf": the fixture unchanged)
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// Without it a failing row would be shown as a dump of the struct's bytes instead of its
// description.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.what; }

class CliTest : public testing::TestWithParam<CliCase> {};

// The checks are all EXPECT, not ASSERT, so a failing row reports its status, output and files
// together instead of stopping at the first difference.
TEST_P(CliTest, Run) {
  const CliCase& c = GetParam();
  // A new directory for each row, since the listing below is compared whole and a file from
  // another row would fail it.
  zvtest::ScratchDir dir;
  clitest::lay_out(dir, c.files);
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, kBanner + c.out);
  // Comparing the full list also catches temporary files left behind and outputs created by a run
  // that should have failed.
  EXPECT_EQ(clitest::all_files(dir), c.left);
  for (const auto& [name, bytes] : c.contents) {
    // "@elf" has to be picked out before decoding, as it is not hex. It proves that a run left its
    // input as it was, which matters most where the output name is the input itself.
    std::vector<uint8_t> expected = bytes == "@elf" ? clitest::minimal_elf() : clitest::hex(bytes);
    EXPECT_EQ(zvtest::read_file(dir.file(name)), expected) << name;
  }
}

// This and the other strings used by kBasics must be defined above it: objects of one source file
// are initialized in order of definition, and the table copies their values at startup.
const Layout kProg = {{"prog.elf", "@elf"}};
// The length rows sit just past their limits: a token of 256 characters, a -g name of 64, and an
// input name of 252 characters, whose derived output name would have 252 + 4 for ".kfo" = 256, one
// over the 255 allowed.
const std::string kOptionError = "Error : Option error\n";
// Built from a count and a character because the literal "\0" would convert to an empty string. In
// the token limit row it adds one byte: 8 for prog.elf, 1 for the NUL and 247 for the filler make
// 256, which is refused although the name before the NUL is short.
const std::string kNul(1, '\0');

// In the -db 8 row the ring keeps 8 - 1 = 7 characters, so "Created prog.kfo" with its line end is
// cut to "og.kfo" and the line end. The option file with a NUL passes its length, 22, since the
// string would otherwise end at the NUL, and its literal is split before the 5 because "\x005"
// would be read as one escape. With -setarmver 250 the header bytes are little-endian: FE060000 is
// ver 1790, 0700 is compiler 7 and FA000000 is compiler_ver 250.
const CliCase kBasics[] = {
    {"no argument: the usage text", kProg, {}, 255, kUsage, {"prog.elf"}},
    {"-ver first, in capitals", kProg, {"-VER", "prog.elf"}, 0, "2007/10/05", {"prog.elf"}},
    {"-ver last", kProg, {"prog.elf", "-ver"}, 0, "2007/10/05", {"prog.elf"}},
    {"-ver as the argument of -o", kProg, {"-o", "-ver", "prog.elf"}, 0, "2007/10/05", {"prog.elf"}},
    {"-ver after an unknown option", kProg, {"-zz", "-ver"}, 0, "2007/10/05", {"prog.elf"}},
    {"-ver after a missing option file comes too late",
     kProg, {"-f", "nothing", "-ver"}, 255, "Error : Cannot open file\n", {"prog.elf"}},
    {"-ver before a missing option file", kProg, {"-ver", "-f", "nothing"}, 0, "2007/10/05", {"prog.elf"}},
    {"-ver inside an option file is an unknown option",
     {{"prog.elf", "@elf"}, {"opts", "-ver\n"}}, {"-f", "opts", "prog.elf"}, 255, kOptionError, {"opts", "prog.elf"}},
    {"-f inside an option file is an unknown option",
     {{"prog.elf", "@elf"}, {"opts", "-f other\n"}, {"other", "-s\n"}},
     {"-f", "opts", "prog.elf"}, 255, kOptionError, {"opts", "other", "prog.elf"}},
    {"unknown option", kProg, {"-zz", "prog.elf"}, 255, kOptionError, {"prog.elf"}},
    {"-ex48 written as -ex4", kProg, {"-ex4", "prog.elf"}, 255, kOptionError, {"prog.elf"}},
    {"-o without its argument", kProg, {"prog.elf", "-o"}, 255, kOptionError, {"prog.elf"}},
    {"-f as the last argument", kProg, {"prog.elf", "-f"}, 255, kOptionError, {"prog.elf"}},
    {"-g with a name that begins with a dash", kProg, {"-g", "-x", "prog.elf"}, 255, kOptionError, {"prog.elf"}},
    {"-g with 64 characters", kProg, {"-g", std::string(64, 'g'), "prog.elf"}, 255, kOptionError, {"prog.elf"}},
    {"no input name", kProg, {"-s"}, 255, kOptionError, {"prog.elf"}},
    {"-db 0", kProg, {"-db", "0", "prog.elf"}, 255, kOptionError, {"prog.elf"}},
    {"a token of 256 characters", kProg, {std::string(256, 'p')}, 255, kOptionError, {"prog.elf"}},
    {"an output name of 256 characters", kProg, {"-o", std::string(256, 'o'), "prog.elf"}, 255, kOptionError,
     {"prog.elf"}},
    {"a derived output name over 255 characters",
     {{std::string(252, 'p'), "@elf"}}, {std::string(252, 'p')}, 255, kOptionError, {std::string(252, 'p')}},
    {"an option error leaves a file named by -o untouched",
     {{"prog.elf", "@elf"}, {"keep.kfo", "keep"}}, {"-o", "keep.kfo", "-zz", "prog.elf"}, 255, kOptionError,
     {"keep.kfo", "prog.elf"}, {{"keep.kfo", "6B656570"}}},
    {"a missing option file", kProg, {"-f", "nothing", "prog.elf"}, 255, "Error : Cannot open file\n", {"prog.elf"}},

    {"conversion", kProg, {"prog.elf"}, 0, "Created prog.kfo\n", {"prog.elf", "prog.kfo"},
     {{"prog.kfo", kFull}, {"prog.elf", "@elf"}}},
    {"option file: quotes, no final line end",
     {{"prog.elf", "@elf"}, {"opts", "-o \"out put.kfo\"\n-nosetpc"}}, {"-f", "opts", "prog.elf"}, 0,
     "Created out put.kfo\n", {"opts", "out put.kfo", "prog.elf"}, {{"out put.kfo", clitest::kHeaderHex}}},
    {"option file: tabs, carriage returns and NULs separate",
     {{"prog.elf", "@elf"}, {"opts", std::string("-nosetpc\r\n\t-setver\x00" "5\r\n", 22)}},
     {"-f", "opts", "prog.elf"}, 0, "Created prog.kfo\n", {"opts", "prog.elf", "prog.kfo"},
     {{"prog.kfo", "00 05000000 0000 00000000 0000"}}},
    {"option file -F in capitals, and the input name in it",
     {{"my prog.elf", "@elf"}, {"opts", "\"my prog.elf\""}}, {"-F", "opts"}, 0, "Created my prog.kfo\n",
     {"my prog.elf", "my prog.kfo", "opts"}, {{"my prog.kfo", kFull}}},
    {"option file: a NUL in quotes ends the input name",
     {{"a.b", "@elf"}, {"opts", "\"a.b" + kNul + ".c\""}}, {"-f", "opts"}, 0, "Created a.kfo\n",
     {"a.b", "a.kfo", "opts"}, {{"a.kfo", kFull}, {"a.b", "@elf"}}},
    {"option file: a NUL in quotes ends the output and module names",
     {{"prog.elf", "@elf"}, {"opts", "-o \"out.kfo" + kNul + ".x\" -g \"util" + kNul + "main\"\n"}},
     {"-f", "opts", "prog.elf"}, 0, "Module 'util' is none...\nCreated out.kfo\n", {"opts", "out.kfo", "prog.elf"},
     {{"out.kfo", kFull}}},
    {"option file: the token's limit counts the bytes after a NUL",
     {{"prog.elf", "@elf"}, {"opts", "\"prog.elf" + kNul + std::string(247, 'x') + "\"\n"}},
     {"-f", "opts"}, 255, kOptionError, {"opts", "prog.elf"}},
    {"option file with an unbalanced quote where -o needs its argument",
     {{"prog.elf", "@elf"}, {"opts", "-o \"abc"}}, {"-f", "opts", "prog.elf"}, 255, kOptionError,
     {"opts", "prog.elf"}},
    {"an empty option file", {{"prog.elf", "@elf"}, {"opts", ""}}, {"-f", "opts", "prog.elf"}, 0,
     "Created prog.kfo\n", {"opts", "prog.elf", "prog.kfo"}},
    {"an argument with a blank", {{"my prog.elf", "@elf"}}, {"my prog.elf"}, 0, "Created my prog.kfo\n",
     {"my prog.elf", "my prog.kfo"}, {{"my prog.kfo", kFull}}},
    {"an output name with blanks", kProg, {"-o", "out  file.kfo", "prog.elf"}, 0, "Created out  file.kfo\n",
     {"out  file.kfo", "prog.elf"}},
    {"quotes in an argument are dropped", kProg, {"pr\"og\".elf"}, 0, "Created prog.kfo\n", {"prog.elf", "prog.kfo"}},
    {"an empty argument is skipped", kProg, {"", "prog.elf", ""}, 0, "Created prog.kfo\n", {"prog.elf", "prog.kfo"}},
    {"options in any case", kProg, {"-NOSETPC", "-SetVer", "5", "prog.elf"}, 0, "Created prog.kfo\n",
     {"prog.elf", "prog.kfo"}, {{"prog.kfo", "00 05000000 0000 00000000 0000"}}},

    {"output name: no extension", {{"prog", "@elf"}}, {"prog"}, 0, "Created prog.kfo\n", {"prog", "prog.kfo"}},
    {"output name: the last full stop", {{"a.b.c", "@elf"}}, {"a.b.c"}, 0, "Created a.b.kfo\n", {"a.b.c", "a.b.kfo"}},
    {"output name: a full stop in the directory", {{"build.d/prog", "@elf"}}, {"build.d/prog"}, 0,
     "Created build.d/prog.kfo\n", {"build.d/", "build.d/prog", "build.d/prog.kfo"}},
    {"output name: a backslash after the full stop", {{"dir.old\\prog", "@elf"}}, {"dir.old\\prog"}, 0,
     "Created dir.old\\prog.kfo\n", {"dir.old\\prog", "dir.old\\prog.kfo"}},
    {"output name: -o as written", kProg, {"-o", "image.bin", "prog.elf"}, 0, "Created image.bin\n",
     {"image.bin", "prog.elf"}, {{"image.bin", kFull}}},
    {"output name: the last -o counts", kProg, {"-o", "a.kfo", "-o", "b.kfo", "prog.elf"}, 0, "Created b.kfo\n",
     {"b.kfo", "prog.elf"}},
    {"output replaces an existing file", {{"prog.elf", "@elf"}, {"prog.kfo", "old contents"}}, {"prog.elf"}, 0,
     "Created prog.kfo\n", {"prog.elf", "prog.kfo"}, {{"prog.kfo", kFull}}},
    {"two input names: the last one counts", kProg, {"missing.elf", "prog.elf"}, 0, "Created prog.kfo\n",
     {"prog.elf", "prog.kfo"}},
    {"output is the input: error 2, input untouched", kProg, {"-o", "prog.elf", "prog.elf"}, 255,
     "Error : Cannot create file\n", {"prog.elf"}, {{"prog.elf", "@elf"}}},
    {"output is the input by another path", kProg, {"-o", "./prog.elf", "prog.elf"}, 255,
     "Error : Cannot create file\n", {"prog.elf"}, {{"prog.elf", "@elf"}}},
    {"derived output is the input", {{"prog.kfo", "@elf"}}, {"prog.kfo"}, 255, "Error : Cannot create file\n",
     {"prog.kfo"}, {{"prog.kfo", "@elf"}}},
    {"output in a missing directory", kProg, {"-o", "nodir/x.kfo", "prog.elf"}, 255, "Error : Cannot create file\n",
     {"prog.elf"}},
    {"output name is a directory", {{"prog.elf", "@elf"}, {"out", "@dir"}}, {"-o", "out", "prog.elf"}, 255,
     "Error : Cannot create file\n", {"out/", "prog.elf"}},

    {"-s lists and leaves no file", kProg, {"-s", "prog.elf"}, 0, kListing, {"prog.elf"}},
    {"-s creates no -o file", kProg, {"-s", "-o", "x.kfo", "prog.elf"}, 0, kListing, {"prog.elf"}},
    {"-s with -db", kProg, {"-s", "-db", "1000", "prog.elf"}, 0, kListing, {"prog.elf"}},
    {"-db keeps the last N - 1 characters", kProg, {"-db", "8", "prog.elf"}, 0, "og.kfo\n",
     {"prog.elf", "prog.kfo"}},
    {"-db holds the module warnings too", kProg, {"-g", "util", "-db", "1000", "prog.elf"}, 0,
     "Module 'util' is none...\nCreated prog.kfo\n", {"prog.elf", "prog.kfo"}},
    {"-bin: only image bytes, here none", kProg, {"-bin", "prog.elf"}, 0, "Created prog.kfo\n",
     {"prog.elf", "prog.kfo"}, {{"prog.kfo", ""}}},
    {"-nosetpc", kProg, {"-nosetpc", "prog.elf"}, 0, "Created prog.kfo\n", {"prog.elf", "prog.kfo"},
     {{"prog.kfo", clitest::kHeaderHex}}},
    {"-setver 5", kProg, {"-setver", "5", "prog.elf"}, 0, "Created prog.kfo\n", {"prog.elf", "prog.kfo"},
     {{"prog.kfo", "00 05000000 0000 00000000 0000" + clitest::kSetpcHex}}},
    {"-setarmver 250", kProg, {"-setarmver", "250", "prog.elf"}, 0, "Created prog.kfo\n", {"prog.elf", "prog.kfo"},
     {{"prog.kfo", "00 FE060000 0700 FA000000 0000" + clitest::kSetpcHex}}},
    {"-setarmver listed", kProg, {"-s", "-setarmver", "250", "-nosetpc", "prog.elf"}, 0,
     "\nHEADER:    ver=1790, compiler=7, compiler_ver=250, cpu=0", {"prog.elf"}},

    {"not an ELF file", {{"text.elf", "hello, world\n"}}, {"text.elf"}, 255, "Error : Format error\n", {"text.elf"}},
    {"an empty file", {{"empty.elf", ""}}, {"empty.elf"}, 255, "Error : Format error\n", {"empty.elf"}},
    {"not an ELF file, listed", {{"text.elf", "hello, world\n"}}, {"-s", "text.elf"}, 255, "Error : Format error\n",
     {"text.elf"}},
    {"a missing file", {}, {"nothere.elf"}, 255, "Error : Cannot open file\n", {}},
    {"a directory as input", {{"sub", "@dir"}}, {"sub"}, 255, "Error : Cannot open file\n", {"sub/"}},
};

// Test names may hold only letters, digits and underscores here, so the descriptions cannot serve
// and the row's index is used. Inserting a row therefore renumbers the ones after it; PrintTo
// still shows which case is meant.
INSTANTIATE_TEST_SUITE_P(Cases, CliTest, testing::ValuesIn(kBasics),
                         [](const testing::TestParamInfo<CliCase>& i) { return "case" + std::to_string(i.index); });

TEST(Cli, SixtyFourBitFileIsAFormatError) {
  zvtest::ScratchDir dir;
  std::vector<uint8_t> elf = clitest::minimal_elf();
  // Byte 4 of an ELF file is its class: 1 for 32-bit, 2 for 64-bit. Nothing else changes, so the
  // error can come from this byte alone.
  elf[4] = 2;
  zvtest::write_file(dir.file("prog.elf"), elf);
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"prog.elf"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "Error : Format error\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"prog.elf"}));
}

// Each "-db" opens its ring when it is read: a ring that cannot be had ends
// the run there, before later options are looked at.
TEST(Cli, RingIsOpenedAtItsOption) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves far more address space for its shadow memory than the limit set below
  // allows.
  GTEST_SKIP() << "an address-space limit stops the sanitizer itself";
#endif
  const std::string kMemoryError = "Error : Memory error\n";
  // The ring of 1000000000 bytes exceeds the limit of 536870912 set below. In the first two rows
  // it fails before -zz or the smaller -db can matter; in the third, -zz is read first and the
  // ring is not reached. The messages below index args[2], so a row needs at least three
  // arguments.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-db", "1000000000", "-zz", "prog.elf"}, kMemoryError},
      {{"-db", "1000000000", "-db", "10", "prog.elf"}, kMemoryError},
      {{"-zz", "-db", "1000000000", "prog.elf"}, kOptionError},
  };
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("prog.elf"), clitest::minimal_elf());
  for (const auto& c : cases) {
    // The limit is set in the child, before it becomes the program, and is kept across that step.
    // Set in the test itself it would bind the test runner and the tests that follow.
    zvtest::Spawned p = zvtest::spawn_zelvorn(dir.path(), c.args, [] {
      const rlimit limit{size_t{512} << 20, size_t{512} << 20};
      setrlimit(RLIMIT_AS, &limit);
    });
    zvtest::ProcessResult r = zvtest::wait_process(p);
    EXPECT_EQ(r.status, 255) << c.args[2];
    EXPECT_EQ(r.out, kBanner + c.out) << c.args[0] << " " << c.args[2];
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"prog.elf"}));
  }
}

TEST(Cli, BigEndianFileGivesTheSameRecords) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("be.elf"), zvtest::read_file(zvtest::fixture("minimal/minimal_be.elf")));
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"be.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Created be.kfo\n");
  // The same expected bytes as for the little-endian file: the output's byte order does not follow
  // the input's.
  EXPECT_EQ(zvtest::read_file(dir.file("be.kfo")), clitest::header_and_setpc());
}

// "-dwarf5" on the command line, in any case, or in an option file lets a
// DWARF 4 unit through; without it the unit ends the run. The usage text
// does not change (the first case of the table above).
TEST(Cli, ModernModeFromTheCommandLineOrAnOptionFile) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("v4.o"), zvtest::read_file(zvtest::fixture("dwarf/version4.o")));
  zvtest::write_text(dir.file("opts"), "-dwarf5\n");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-s", "v4.o"}, 255},
      {{"-s", "-dwarf5", "v4.o"}, 0},
      {{"-s", "-DWARF5", "v4.o"}, 0},
      {{"-s", "-f", "opts", "v4.o"}, 0},
  };
  // The runs can share one directory because -s writes no file, so none of them sees traces of an
  // earlier one.
  for (const auto& c : cases) {
    zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    const bool rejected = r.out.find("Error : Dwarf version error\n") != std::string::npos;
    EXPECT_EQ(rejected, c.status != 0) << c.args[1];
    // The unit's own HEADER record follows the run's.
    size_t headers = 0;
    // The leading line end counts records at the start of a line, and searching on from at + 1
    // keeps the loop moving past each match.
    for (size_t at = r.out.find("\nHEADER:"); at != std::string::npos; at = r.out.find("\nHEADER:", at + 1)) ++headers;
    // A refused run still lists one HEADER, the run's own, so the count shows that the unit was
    // rejected before its record was listed.
    EXPECT_EQ(headers, c.status == 0 ? 2u : 1u) << c.args[1];
  }
}

// Type units are not read: in modern mode a ".debug_types" section, or a
// DW_FORM_ref_sig8 reference, ends the run with "Dwarf version error" after
// a line that names the type unit, and nothing is written. Without
// "-dwarf5" the version 4 unit ends it as before.
TEST(Cli, TypeUnitsEndAModernRun) {
  const struct {
    const char* fixture;
    const char* line;  // in modern mode
  } cases[] = {
      {"type_units.o",
       "type unit at offset 0x00000000 of .debug_types, signature 0x0123456789ABCDEF: type units are not read"},
      {"type_units_be.o",
       "type unit at offset 0x00000000 of .debug_types, signature 0x0123456789ABCDEF: type units are not read"},
      // Compressed, the section's bytes hold no signature to read.
      {"type_units_z.o", "type unit at offset 0x00000000 of .debug_types: type units are not read"},
      {"sig8.o", "type unit of signature 0x0123456789ABCDEF referenced: type units are not read"},
  };
  for (const auto& c : cases) {
    // Status, final error and files are the same in both modes. Only the line naming the type unit
    // tells them apart.
    for (bool modern : {true, false}) {
      SCOPED_TRACE(std::string(c.fixture) + (modern ? " -dwarf5" : ""));
      zvtest::ScratchDir dir;
      zvtest::write_file(dir.file("in.o"), zvtest::read_file(zvtest::fixture(std::string("dwarf/") + c.fixture)));
      std::vector<std::string> args = {"-o", "out.kfo", "in.o"};
      if (modern) args.insert(args.begin(), "-dwarf5");
      zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), args);
      EXPECT_EQ(r.status, 255);
      // Checks both ways: the line must be present in modern mode and absent without it.
      EXPECT_EQ(r.out.find(c.line) != std::string::npos, modern) << r.out;
      const std::string error = "Error : Dwarf version error\n";
      // Guards the subtraction below. With output shorter than the 28 characters of the error, the
      // unsigned difference would wrap and substr would throw. A failure here leaves the whole
      // test, so the remaining fixtures are not run.
      ASSERT_GE(r.out.size(), error.size());
      // Just the end is compared, because the banner, and in modern mode the type unit's line,
      // come before it.
      EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error);
      // The name given with -o must not appear, even as an empty file.
      EXPECT_EQ(dir.list(), std::vector<std::string>{"in.o"});
    }
  }
}

TEST(Cli, InputNamedByAnAbsolutePath) {
  zvtest::ScratchDir dir;
  std::string input = zvtest::fixture("minimal/minimal_le.elf");
  // The input stays among the fixtures, so -o is needed: a derived output name keeps the input's
  // directory, as the build.d row shows, and the result would land beside the fixture.
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-o", "x.kfo", input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "Created x.kfo\n");
  EXPECT_EQ(zvtest::read_file(dir.file("x.kfo")), clitest::header_and_setpc());
}

}  // namespace
