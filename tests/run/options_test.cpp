// Reading the switch file back: tokens, option names, numbers, settings and
// the output name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "run/options.h"
#include "raised.h"

namespace {

using Tokens = std::vector<std::string>;

// One switch file and the tokens it must split into. The text is a std::string because a case may
// hold a NUL, which a plain C string could not carry.
struct TokenCase {
  const char* what;
  std::string text;
  Tokens tokens;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.what; }

class TokenTest : public testing::TestWithParam<TokenCase> {};

// Compares the whole list, so a surplus, missing or misplaced token fails as well as a wrong one.
TEST_P(TokenTest, SplitsTheSwitchFile) { EXPECT_EQ(zv::read_tokens(GetParam().text), GetParam().tokens); }

// A token is given out only when a separator outside quotes follows it, so one that runs into the
// end of the text is lost. The case with a NUL passes its length, 12, since the literal would
// otherwise end at that byte, and splits the literal after \x01 because the d would be read as
// another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenTest,
    testing::Values(
        TokenCase{"one token per line", "-s\nprog.elf\n", {"-s", "prog.elf"}},
        TokenCase{"every byte up to 0x20 separates", std::string("a\tb\rc\x01" "d\x00" "e f\n", 12),
                  {"a", "b", "c", "d", "e", "f"}},
        TokenCase{"a quoted stretch keeps its blanks, quotes dropped", "\"my file.elf\"\n", {"my file.elf"}},
        TokenCase{"quotes inside a token are dropped", "a\"b\"c\n", {"abc"}},
        TokenCase{"a lone quote inside a token opens a stretch to the end", "a\"b\nprog.elf\n", {}},
        TokenCase{"quotes join stretches", "x\" y \"z\n", {"x y z"}},
        TokenCase{"a quoted stretch spans line ends", "\"a\nb\"\n", {"a\nb"}},
        TokenCase{"empty lines and empty quotes give no token", "\n\n\"\"\n-v\n", {"-v"}},
        TokenCase{"the token at the end of the file is dropped", "-s\nprog.elf", {"-s"}},
        TokenCase{"an unbalanced quote swallows the rest, then is dropped", "-o \"abc\nprog.elf\n", {"-o"}},
        TokenCase{"bytes from 0x7F up are ordinary", "\x7f\xff\xe9\n", {"\x7f\xff\xe9"}}),
    [](const testing::TestParamInfo<TokenCase>& i) { return "case" + std::to_string(i.index); });

TEST(CompareNocase, FoldsOnlyTheLetters) {
  EXPECT_EQ(zv::compare_nocase("-LABEL", "-label"), 0);
  EXPECT_EQ(zv::compare_nocase("-Ver", "-vER"), 0);
  EXPECT_NE(zv::compare_nocase("-ex48", "-ex"), 0);
  // The shorter name ends first, and its NUL less '4' is the result. The sign and size of the
  // difference come back, not just a mismatch.
  EXPECT_EQ(zv::compare_nocase("-ex", "-ex48"), -'4');
  EXPECT_EQ(zv::compare_nocase("abc", "ABD"), 'C' - 'D');
  // Bytes from 0x80 up compare as signed characters and are not folded.
  EXPECT_LT(zv::compare_nocase("\xe9", "a"), 0);
  // These two bytes lie 0x20 apart, as a small letter and its capital do, and must still differ.
  EXPECT_NE(zv::compare_nocase("\xe9", "\xc9"), 0);
  // '[' and '{' are 0x20 apart too, so folding by that bit alone, without a test for letters,
  // would make them equal.
  EXPECT_NE(zv::compare_nocase("[", "{"), 0);
}

TEST(ParseNumber, ReadsSignedDecimals) {
  // Leading blanks and one sign are passed over, then digits are read up to the first other
  // character. Text with no digits gives 0 and no error, and "0x10" stops at the x. The last case
  // is the largest int32_t.
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"5", 5},        {"250", 250}, {"-12", -12}, {"+7", 7},   {"  42", 42}, {"12abc", 12},
               {"abc", 0},      {"", 0},      {"-", 0},     {"0x10", 0}, {"007", 7},   {"2147483647", 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(zv::parse_number(c.text), c.value) << c.text;
}

TEST(DefaultOutputName, ReplacesTheExtension) {
  // Only the last dot counts, and only after the last separator, '/' or '\': the dot in
  // "build.d/prog" belongs to the folder. A name that is all extension, as ".hidden", leaves just
  // ".kfo".
  struct {
    const char* input;
    const char* output;
  } cases[] = {{"prog.elf", "prog.kfo"},           {"prog", "prog.kfo"},
               {"dir.old\\prog", "dir.old\\prog.kfo"}, {"a.b.c", "a.b.kfo"},
               {"build.d/prog", "build.d/prog.kfo"}, {"build.d/prog.x", "build.d/prog.kfo"},
               {"prog.", "prog.kfo"},               {".hidden", ".kfo"}};
  for (const auto& c : cases) EXPECT_EQ(zv::default_output_name(c.input), c.output) << c.input;
}

// Starts from default settings and hands the tokens over directly, past read_tokens, so a test can
// pass tokens of any content or length. An error leaves through here to the caller.
zv::Options apply(const Tokens& tokens) {
  zv::Options opt;
  zv::apply_option_tokens(opt, tokens);
  return opt;
}

TEST(Options, Defaults) {
  // An input name is given even where only the defaults matter, since a run without one is an
  // option error.
  zv::Options opt = apply({"prog.elf"});
  EXPECT_TRUE(opt.ob);
  EXPECT_TRUE(opt.ref);
  // -1 stands for no version set; -setver stores its number here.
  EXPECT_EQ(opt.setver, -1);
  EXPECT_FALSE(opt.os || opt.listing || opt.b || opt.bin || opt.scope || opt.label || opt.a || opt.ex || opt.dwarf5);
  EXPECT_EQ(opt.db, 0);
  EXPECT_EQ(opt.k, 0);
  EXPECT_FALSE(opt.has_output);
  EXPECT_EQ(opt.input, "prog.elf");
}

TEST(Options, EachFlagSetsItsSetting) {
  // Each row names one setting through a pointer to member. An option that turns on several has a
  // row for each: -labelall also sets label, and -ex48 sets fullpath, scope, addline and label.
  struct {
    const char* option;
    bool zv::Options::*flag;
  } cases[] = {{"-s", &zv::Options::listing},        {"-b", &zv::Options::b},
               {"-os", &zv::Options::os},            {"-objp", &zv::Options::objp},
               {"-a", &zv::Options::a},              {"-label", &zv::Options::label},
               {"-labelall", &zv::Options::labelall}, {"-labelall", &zv::Options::label},
               {"-symtab", &zv::Options::symtab},    {"-nosetpc", &zv::Options::nosetpc},
               {"-v", &zv::Options::v},              {"-op", &zv::Options::op},
               {"-ex", &zv::Options::ex},            {"-lineonly", &zv::Options::lineonly},
               {"-fullpath", &zv::Options::fullpath}, {"-noline", &zv::Options::noline},
               {"-addline", &zv::Options::addline},  {"-scope", &zv::Options::scope},
               {"-dupline", &zv::Options::dupline},  {"-bin", &zv::Options::bin},
               {"-ex48", &zv::Options::fullpath},    {"-ex48", &zv::Options::scope},
               {"-ex48", &zv::Options::addline},     {"-ex48", &zv::Options::label},
               {"-SCOPE", &zv::Options::scope},      {"-Label", &zv::Options::label},
               {"-dwarf5", &zv::Options::dwarf5},    {"-DWARF5", &zv::Options::dwarf5}};
  for (const auto& c : cases) {
    // New options for every row, so a flag left on by an earlier row cannot make this one pass.
    zv::Options opt = apply({c.option, "prog.elf"});
    EXPECT_TRUE(opt.*c.flag) << c.option;
  }
  // -ex is the beginning of -ex48, so a match on the prefix alone would turn ex on here.
  EXPECT_FALSE(apply({"-ex48", "x"}).ex) << "-ex48 is not -ex";
  // ob is on by default, so this is the one case here that shows an option clearing a setting.
  EXPECT_FALSE(apply({"-os", "x"}).ob) << "-os turns -ob off";
  EXPECT_FALSE(apply({"-label", "x"}).labelall);
  EXPECT_FALSE(apply({"-ex48", "x"}).dwarf5) << "no other option turns modern mode on";
}

TEST(Options, NoEffectOptionsAreAccepted) {
  for (const char* o : {"-k", "-k2", "-ref", "-ref-", "-gnu", "-ob", "-K2", "-GNU"}) {
    zv::Options opt = apply({o, "prog.elf"});
    // If one of these took an argument it would swallow the input name, and the run would end with
    // an option error.
    EXPECT_EQ(opt.input, "prog.elf") << o;
  }
}

TEST(Options, OptionsWithArguments) {
  // Every option that takes an argument uses up the token after it, which leaves prog.elf as the
  // only input name.
  zv::Options opt = apply({"-o", "out.bin", "-setver", "5", "-setarmver", "250", "-db", "100", "prog.elf"});
  EXPECT_TRUE(opt.has_output);
  EXPECT_EQ(opt.output, "out.bin");
  EXPECT_EQ(opt.setver, 5);
  // -setarmver stores its number in armver and raises a flag of its own, where -setver has just
  // the number.
  EXPECT_TRUE(opt.setarmver);
  EXPECT_EQ(opt.armver, 250);
  EXPECT_EQ(opt.db, 100);
  // The argument of "-o" is taken whatever it looks like.
  EXPECT_EQ(apply({"-o", "-s", "prog.elf"}).output, "-s");
  // The -s was used up as the output name, so it must not act as an option as well.
  EXPECT_FALSE(apply({"-o", "-s", "prog.elf"}).listing);
}

TEST(Options, LaterSettingsWinAndTheLastInputCounts) {
  // Inputs may stand anywhere among the options, and a repeated one replaces the earlier without
  // an error.
  zv::Options opt = apply({"a.elf", "-o", "x", "-setver", "3", "b.elf", "-o", "y", "-setver", "4"});
  EXPECT_EQ(opt.input, "b.elf");
  EXPECT_EQ(opt.output, "y");
  EXPECT_EQ(opt.setver, 4);
}

TEST(Options, ModuleListKeepsItsOrder) {
  zv::Options opt = apply({"-g", "main", "-G", "util", "prog.elf"});
  // -g adds an entry each time, where a repeated -o or -setver replaces the value. The ASSERT
  // stops the test before the entries are indexed.
  ASSERT_EQ(opt.modules.size(), 2u);
  EXPECT_EQ(opt.modules[0].name, "main");
  EXPECT_EQ(opt.modules[1].name, "util");
  // Reading the options only lists the names; found starts out false.
  EXPECT_FALSE(opt.modules[0].found || opt.modules[1].found);
  // It grows past its first room.
  Tokens many;
  for (int i = 0; i < 1500; ++i) {
    many.push_back("-g");
    many.push_back("m" + std::to_string(i));
  }
  many.push_back("prog.elf");
  zv::Options big = apply(many);
  ASSERT_EQ(big.modules.size(), 1500u);
  EXPECT_EQ(big.modules[1499].name, "m1499");
}

// A quoted stretch of an option file may hold a NUL; whatever takes the
// token as a name sees it only up to there, while the token's own limit
// still counts every byte of it.
TEST(Options, ANameEndsAtItsFirstNul) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL in the string, where a plain literal would stop before it. The
  // token has 63 + 1 + 100 = 164 bytes: over the limit for a module name, yet accepted because the
  // name ends at 63.
  const std::string tail63 = std::string(63, 'm') + "\0"s + std::string(100, 'x');
  // The token with 200 letters p has 200 + 1 + 54 = 255 bytes, the longest accepted, and gives a
  // name of 200. In the last row the option itself is cut at its NUL and read as -o.
  struct {
    const char* what;
    Tokens tokens;
    std::string input, output;
    std::vector<std::string> modules;
  } cases[] = {
      {"the input name", {"a.b\0.c"s}, "a.b", "", {}},
      {"the output name", {"-o", "out.kfo\0.x"s, "p.elf"}, "p.elf", "out.kfo", {}},
      {"a module name", {"-g", "main\0util"s, "p.elf"}, "p.elf", "", {"main"}},
      {"a module name of 63 characters in a longer token", {"-g", tail63, "p.elf"}, "p.elf", "", {std::string(63, 'm')}},
      {"an input name of 255 characters in a token of 255", {std::string(200, 'p') + "\0"s + std::string(54, 'x')},
       std::string(200, 'p'), "", {}},
      {"an option name", {"-o\0x"s, "out", "p.elf"}, "p.elf", "out", {}},
  };
  for (const auto& c : cases) {
    zv::Options opt = apply(c.tokens);
    EXPECT_EQ(opt.input, c.input) << c.what;
    EXPECT_EQ(opt.output, c.output) << c.what;
    // The names are gathered into a plain list, so that one comparison covers their count, order
    // and text.
    std::vector<std::string> modules;
    for (const zv::ModuleEntry& m : opt.modules) modules.push_back(m.name);
    EXPECT_EQ(modules, c.modules) << c.what;
  }
}

TEST(Options, LimitsHoldExactly) {
  // The longest or smallest value still accepted for each limit. One step further, 256 bytes, 64
  // characters or a ring size of 0, is refused in the error cases below.
  EXPECT_EQ(apply({std::string(255, 'p')}).input, std::string(255, 'p'));
  EXPECT_EQ(apply({"-g", std::string(63, 'm'), "x"}).modules.at(0).name, std::string(63, 'm'));
  EXPECT_EQ(apply({"-db", "1", "x"}).db, 1);
}

// Tokens that must be refused. Every refusal has the same error code, so the check text is what
// shows that the intended rule caught them and not another one.
struct ErrorCase {
  const char* what;
  Tokens tokens;
  const char* check;  // which of the option checks refuses them
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class OptionErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(OptionErrorTest, EndsWithOptionError) {
  // GetParam is static, so the lambda needs no capture.
  EXPECT_TRUE(zvtest::raised(zvtest::error_of([] { apply(GetParam().tokens); }),
                             {zv::err::option, "apply_option_tokens", GetParam().check}));
}

// Some cases reach their check indirectly. "many" is read as the number 0, so it fails as a ring
// size below 1. The token made of p, a NUL and 254 letters x has 256 bytes and is too long
// although its name is one character. In the pair ending with "\0abc" the last input wins, and its
// empty name leaves none.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionErrorTest,
    testing::Values(ErrorCase{"unknown option", {"-zz", "prog.elf"}, "unknown option"},
                    ErrorCase{"a lone dash", {"-", "prog.elf"}, "unknown option"},
                    ErrorCase{"no input name", {"-s"}, "no input name"},
                    ErrorCase{"nothing at all", {}, "no input name"},
                    ErrorCase{"-o without its argument", {"prog.elf", "-o"}, "no argument"},
                    ErrorCase{"-setver without its argument", {"prog.elf", "-setver"}, "no argument"},
                    ErrorCase{"-setarmver without its argument", {"prog.elf", "-setarmver"}, "no argument"},
                    ErrorCase{"-db without its argument", {"prog.elf", "-db"}, "no argument"},
                    ErrorCase{"-g without its argument", {"prog.elf", "-g"}, "no argument"},
                    ErrorCase{"-g with a name that begins with a dash", {"-g", "-main", "prog.elf"},
                              "module name begins with a dash"},
                    ErrorCase{"-g with a name of 64 characters", {"-g", std::string(64, 'm'), "prog.elf"},
                              "module name too long"},
                    ErrorCase{"-db 0", {"-db", "0", "prog.elf"}, "ring size below 1"},
                    ErrorCase{"-db below 0", {"-db", "-3", "prog.elf"}, "ring size below 1"},
                    ErrorCase{"-db without digits", {"-db", "many", "prog.elf"}, "ring size below 1"},
                    ErrorCase{"a token of 256 characters", {std::string(256, 'p')}, "token too long"},
                    ErrorCase{"an option argument of 256 characters", {"-o", std::string(256, 'o'), "prog.elf"},
                              "argument too long"},
                    ErrorCase{"a number of 256 characters", {"-setver", std::string(256, '1'), "prog.elf"},
                              "argument too long"},
                    ErrorCase{"a token of 256 bytes whose name is short",
                              {"p" + std::string(1, '\0') + std::string(254, 'x')}, "token too long"},
                    ErrorCase{"-g with a name of 64 characters before a NUL",
                              {"-g", std::string(64, 'm') + std::string(1, '\0') + "x", "prog.elf"},
                              "module name too long"},
                    ErrorCase{"a last input token whose name is empty", {"prog.elf", std::string("\0abc", 4)},
                              "no input name"},
                    ErrorCase{"-f is an option of the command line only", {"-f", "opts", "prog.elf"},
                              "unknown option"},
                    ErrorCase{"-ver is an option of the command line only", {"-ver", "prog.elf"}, "unknown option"}),
    [](const testing::TestParamInfo<ErrorCase>& i) { return "case" + std::to_string(i.index); });

TEST(ErrorTable, MessagesByCode) {
  // The position in this list is the error code. Codes 0, 14 and 17 have no message and must give
  // null, not an empty text.
  const char* expected[] = {nullptr,
                            "Cannot open file",
                            "Cannot create file",
                            "Read error",
                            "Write error",
                            "Seek error",
                            "Format error",
                            "No debug information",
                            "No map file",
                            "No symbol file",
                            "Sum check error",
                            "Option error",
                            "Memory error",
                            "Dwarf version error",
                            nullptr,
                            "Undefined symbol...",
                            "Scope nest error",
                            nullptr};
  // 18 is the number of entries above, so a longer list needs a larger bound here.
  for (int code = 0; code < 18; ++code) {
    const char* m = zv::error_message(code);
    if (expected[code]) {
      // Stops at a null message before the text is compared.
      ASSERT_NE(m, nullptr) << code;
      EXPECT_STREQ(m, expected[code]) << code;
    } else {
      EXPECT_EQ(m, nullptr) << code;
    }
  }
  // A code below the table gives null as well, so callers have to test the result before they
  // print it.
  EXPECT_EQ(zv::error_message(-1), nullptr);
}

}  // namespace
