// Round trip over the test corpus: for every ELF file under tests/fixtures and
// the main option sets, what "zelvorn -s" lists is what kfodump reads back from
// the object file that the same options write, and "kfodump --raw" of that file
// is byte for byte what "-bin" writes.
//
// How the listing is compared. "-s" prints the two banner lines, then every
// record's listing line (each opens with a newline), and between them the
// converter's warnings that do not end a run. The expected record lines are
// those of the written file, read back one record at a time; the listing text
// after the banner is walked from the start: at each point it must continue
// with the next expected record line, or else with one whole message of
// kNonRecordMessages, and nothing else may be left over. So every byte of the
// listing is accounted for, and only the known warnings may stand between the
// records. kfodump's own output must be exactly the expected record lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "object/kfo_reader.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The warnings a successful run prints in listing mode besides the records
// (without "-v"): an unknown tag, a base type of no known encoding, and the
// skipped-attribute report, which is one line that follows the last record
// line directly. In these patterns %X stands for eight upper-case hexadecimal
// digits and %L for the rest of the line with its newline.
const char* const kNonRecordMessages[] = {
    "\nundefined TAG'0x%X'\n",
    "\nundefined AT_encoding'0x%X' AT_byte_size'0x%X'\n",
    "skipping...%L",
};

const char kTitle[] = "TORVA Object File Converter for ELF (DWARF) format V1.79\n";

const char* const kOptionSets[] = {"", "-ex", "-scope -addline", "-os", "-a -label"};

struct Case {
  std::string input;    // path under tests/fixtures
  std::string options;  // blank-separated
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.input << " [" << c.options << "]"; }

bool is_elf(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  char magic[4] = {};
  return f.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::vector<Case> corpus() {
  std::vector<std::string> inputs;
  fs::path root = zvtest::fixture("");
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && is_elf(e.path())) inputs.push_back(fs::relative(e.path(), root).generic_string());
  }
  std::sort(inputs.begin(), inputs.end());
  std::vector<Case> cases;
  for (const std::string& in : inputs)
    for (const char* opts : kOptionSets) cases.push_back({in, opts});
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string s = info.param.input + "_" + (info.param.options.empty() ? "plain" : info.param.options);
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s + "_" + std::to_string(info.index);
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Dump {
  int status = -1;
  std::string out;
  std::string err;
};

Dump kfodump(const zvtest::ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" 2>kfodump.err", zvtest::kfodump_binary()};
  zvtest::ProcessResult p = zvtest::run_process(dir.path(), "/bin/sh", sh + args);
  return {p.status, p.out, zvtest::read_text(dir.file("kfodump.err"))};
}

// The length of the text at pos that pattern matches whole, or 0.
size_t match_at(const std::string& s, size_t pos, const char* pattern) {
  size_t i = pos;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 'X') {
      for (int k = 0; k < 8; ++k, ++i)
        if (i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])) || std::islower(static_cast<unsigned char>(s[i])))
          return 0;
      ++p;
    } else if (p[0] == '%' && p[1] == 'L') {
      size_t nl = s.find('\n', i);
      if (nl == std::string::npos) return 0;
      i = nl + 1;
      ++p;
    } else {
      if (i >= s.size() || s[i] != *p) return 0;
      ++i;
    }
  }
  return i - pos;
}

// The length of the known non-record message that begins at pos, or 0.
size_t message_at(const std::string& s, size_t pos) {
  for (const char* pattern : kNonRecordMessages)
    if (size_t n = match_at(s, pos, pattern)) return n;
  return 0;
}

std::string excerpt(const std::string& s, size_t pos) { return s.substr(pos, 240); }

// The first offset where two byte strings differ, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(i);
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, ListingAndRawImagesMatchTheWrittenFile) {
  const Case& c = GetParam();
  const std::string input = zvtest::fixture(c.input);
  const std::vector<std::string> opts = words(c.options);
  zvtest::ScratchDir dir;
  zvtest::ProcessResult listing = zvtest::run_zelvorn(dir.path(), opts + std::vector<std::string>{"-s", input});
  zvtest::ProcessResult written =
      zvtest::run_zelvorn(dir.path(), opts + std::vector<std::string>{"-o", "out.kfo", input});
  ASSERT_EQ(listing.status, written.status) << "-s:\n" << listing.out << "\nwritten:\n" << written.out;
  if (written.status != 0) {
    // A run that ends in the error exit (an input the converter rejects, such
    // as an undefined location operation) leaves no file to read back.
    EXPECT_FALSE(zvtest::file_exists(dir.file("out.kfo")));
    size_t last = written.out.rfind("Error : ");
    GTEST_SKIP() << "the conversion fails with status " << written.status << ": "
                 << (last == std::string::npos ? written.out : written.out.substr(last));
  }

  ASSERT_EQ(listing.out.rfind(kTitle, 0), 0u) << excerpt(listing.out, 0);
  size_t banner_end = listing.out.find('\n', sizeof kTitle - 1);
  ASSERT_NE(banner_end, std::string::npos);
  const std::string body = listing.out.substr(banner_end + 1);

  const std::vector<uint8_t> file = zvtest::read_file(dir.file("out.kfo"));
  zv::KfoReadResult r = zv::read_kfo(file.data(), file.size());
  ASSERT_TRUE(r.ok()) << "the written file does not read back: " << zv::describe(*r.error);

  std::string expected;
  size_t pos = 0;
  zv::ListingState st;
  for (size_t i = 0; i < r.records.size(); ++i) {
    std::string line;
    zv::list_record(line, r.records[i], st);
    expected += line;
    while (body.compare(pos, line.size(), line) != 0) {
      size_t n = message_at(body, pos);
      ASSERT_NE(n, 0u) << "record " << i << " at offset " << r.records[i].offset << " of the file lists as\n"
                       << line << "\nbut the -s listing continues with\n"
                       << excerpt(body, pos);
      pos += n;
    }
    pos += line.size();
  }
  while (pos < body.size()) {
    size_t n = message_at(body, pos);
    ASSERT_NE(n, 0u) << "the -s listing goes on after the file's last record with\n" << excerpt(body, pos);
    pos += n;
  }

  Dump dump = kfodump(dir, {"out.kfo"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.err, "");
  EXPECT_TRUE(dump.out == expected) << "kfodump: " << first_difference(dump.out, expected);

  zvtest::ProcessResult bin =
      zvtest::run_zelvorn(dir.path(), opts + std::vector<std::string>{"-bin", "-o", "out.bin", input});
  ASSERT_EQ(bin.status, 0) << bin.out;
  const std::vector<uint8_t> raw_file = zvtest::read_file(dir.file("out.bin"));
  const std::string raw(raw_file.begin(), raw_file.end());
  Dump images = kfodump(dir, {"--raw", "out.kfo"});
  EXPECT_EQ(images.status, 0) << images.err;
  EXPECT_TRUE(images.out == raw) << "kfodump --raw against -bin: " << first_difference(images.out, raw);
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, ::testing::ValuesIn(corpus()), case_name);

}  // namespace
