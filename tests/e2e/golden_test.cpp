// Whole output against the committed golden files: every ELF file under
// tests/fixtures, converted with every option set of
// tests/golden/option_sets.txt, must give exactly the object file, console
// text, listing and "-bin" image that tools/regen-golden recorded. The runs are
// made the way that script makes them (a scratch directory with a link
// "fixtures", "-o out.kfo"), so that the names the converter prints agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct OptionSet {
  std::string name;
  std::vector<std::string> options;
};

std::vector<OptionSet> option_sets() {
  std::vector<OptionSet> sets;
  std::istringstream in(zvtest::read_text(zvtest::source_dir() + "/tests/golden/option_sets.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    OptionSet s;
    size_t tab = line.find('\t');
    s.name = line.substr(0, tab);
    std::istringstream words(tab == std::string::npos ? "" : line.substr(tab + 1));
    for (std::string w; words >> w;) s.options.push_back(w);
    sets.push_back(s);
  }
  return sets;
}

bool is_elf(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  char magic[4] = {};
  return f.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::vector<std::string> fixtures() {
  std::vector<std::string> inputs;
  fs::path root = zvtest::fixture("");
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && is_elf(e.path())) inputs.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string golden_path(const std::string& fixture, const std::string& file) {
  return zvtest::source_dir() + "/tests/golden/" + fixture + "/" + file;
}

// Where two texts first differ, as "line N: expected ... / got ...".
std::string first_difference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int n = 1;; ++n) {
    bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "texts differ only in the last line end";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(n) + ":\n  golden: " + (ha ? la : "<end>") + "\n  now:    " + (hb ? lb : "<end>");
  }
}

size_t first_byte_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

class Golden : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs the converter as the script does and compares the console text with
  // the golden .txt/.lst file and, when out_name is given, the file it wrote.
  void check_run(const std::vector<std::string>& args, const std::string& text_file, const std::string& out_name,
                 const std::string& golden_out) {
    zvtest::ScratchDir dir;
    fs::create_directory_symlink(zvtest::fixture(""), dir.file("fixtures"));
    zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), args);
    std::string got = "exit " + std::to_string(r.status) + "\n" + r.out;
    std::string want_path = golden_path(GetParam(), text_file);
    ASSERT_TRUE(zvtest::file_exists(want_path)) << want_path << " is missing: run tools/regen-golden";
    std::string want = zvtest::read_text(want_path);
    EXPECT_EQ(want, got) << text_file << ": " << first_difference(want, got);
    if (out_name.empty()) return;
    std::string want_out = golden_path(GetParam(), golden_out);
    bool made = zvtest::file_exists(dir.file(out_name));
    ASSERT_EQ(zvtest::file_exists(want_out), made) << golden_out << (made ? " was written" : " was not written");
    if (!made) return;
    std::vector<uint8_t> a = zvtest::read_file(want_out), b = zvtest::read_file(dir.file(out_name));
    EXPECT_TRUE(a == b) << golden_out << ": " << a.size() << " bytes golden, " << b.size()
                        << " now; first difference at byte " << first_byte_difference(a, b);
  }
};

TEST_P(Golden, EveryOptionSetGivesTheRecordedOutput) {
  const std::string input = "fixtures/" + GetParam();
  for (const OptionSet& s : option_sets()) {
    SCOPED_TRACE(s.name);
    std::vector<std::string> args = s.options;
    args.insert(args.end(), {"-o", "out.kfo", input});
    check_run(args, s.name + ".txt", "out.kfo", s.name + ".kfo");
    std::vector<std::string> listing = {"-s"};
    listing.insert(listing.end(), s.options.begin(), s.options.end());
    listing.push_back(input);
    check_run(listing, s.name + ".lst", "", "");
  }
  check_run({"-bin", "-o", "out.bin", input}, "bin.txt", "out.bin", "bin.bin");
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden, ::testing::ValuesIn(fixtures()), case_name);

// Every golden directory belongs to a fixture that still exists, so that a
// removed or renamed fixture does not leave files nobody compares.
TEST(GoldenFiles, EachDirectoryHasItsFixture) {
  std::vector<std::string> inputs = fixtures();
  fs::path root = zvtest::source_dir() + "/tests/golden";
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().parent_path() == root) continue;
    std::string fixture = fs::relative(e.path().parent_path(), root).generic_string();
    EXPECT_TRUE(std::find(inputs.begin(), inputs.end(), fixture) != inputs.end())
        << e.path() << " has no fixture: run tools/regen-golden";
  }
}

}  // namespace
