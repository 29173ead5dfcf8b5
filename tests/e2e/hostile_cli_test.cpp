// Hostile command lines: option files of a megabyte, arguments of 300
// characters. Each run ends cleanly and leaves no temporary file.
#include "hostile_support.h"

namespace {

using hostile::ends_cleanly;
using hostile::error_of;

std::vector<uint8_t> sample() { return zvtest::read_file(zvtest::fixture("real/sample.elf")); }

struct CliRun {
  int status;
  std::string out;
  std::vector<std::string> left;
};

// Runs the program in a directory that holds "in.elf" and, when given, the
// option file "opts"; left lists what is there afterwards besides those.
CliRun run_with(const std::vector<std::string>& args, const std::string* option_file = nullptr) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("in.elf"), sample());
  if (option_file) zvtest::write_text(dir.file("opts"), *option_file);
  zvtest::ProcessResult p = zvtest::run_zelvorn(dir.path(), args);
  CliRun r{p.status, p.out, {}};
  for (const std::string& n : dir.list())
    if (n != "in.elf" && n != "opts") r.left.push_back(n);
  return r;
}

// A megabyte of bytes of every value, NULs and line ends among them, from a
// fixed sequence.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

TEST(HostileCli, MegabyteOptionFiles) {
  std::string repeated;
  while (repeated.size() < (1u << 20)) repeated += "-v -scope\n";
  const struct {
    const char* label;
    std::string text;
    const char* message;  // nullptr: the conversion
  } cases[] = {
      {"a megabyte of valid options", repeated, nullptr},
      {"one token of a megabyte", std::string(1u << 20, 'x'), "Option error"},
      {"a megabyte of noise", noise(1u << 20), "Option error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CliRun r = run_with({"-f", "opts", "in.elf"}, &c.text);
    EXPECT_TRUE(ends_cleanly(r.status, r.out, {}));
    if (c.message) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(error_of(r.out), c.message);
      EXPECT_EQ(r.left, std::vector<std::string>{});
    } else {
      EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
      EXPECT_EQ(r.left, std::vector<std::string>{"in.kfo"});
    }
  }
}

TEST(HostileCli, ArgumentsOf300Characters) {
  const std::string long_name(300, 'n');
  const std::string blanks = std::string(150, 'a') + " " + std::string(149, 'b');
  const std::string line = long_name + "\n";
  // The check that refuses the words, where they reach the options as they
  // stand: every word a token (the one with a blank quoted in the switch
  // file), the input name last.
  const struct {
    const char* label;
    std::vector<std::string> args;
    const std::string* option_file;
    const char* check;
  } cases[] = {
      {"an option of 300 characters", {"-" + std::string(299, 'v'), "in.elf"}, nullptr, "token too long"},
      {"an input name of 300 characters", {long_name}, nullptr, "token too long"},
      {"an output name of 300 characters", {"-o", long_name, "in.elf"}, nullptr, "argument too long"},
      {"a -g name of 300 characters", {"-g", long_name, "in.elf"}, nullptr, "argument too long"},
      {"an argument of 300 characters with a blank", {blanks, "in.elf"}, nullptr, "token too long"},
      {"a line of 300 characters in an option file", {"-f", "opts", "in.elf"}, &line, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CliRun r = run_with(c.args, c.option_file);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(error_of(r.out), "Option error");
    EXPECT_EQ(r.left, std::vector<std::string>{});
    if (c.check) {
      std::vector<std::string> words = c.args;
      if (words.back() == "in.elf") words.pop_back();  // the run in memory names its own input
      zv::MemoryResult m = hostile::convert(sample(), words);
      EXPECT_EQ(m.status, r.status);
      EXPECT_TRUE(zvtest::raised(m.error, {zv::err::option, "apply_option_tokens", c.check}));
    }
  }
}

}  // namespace
