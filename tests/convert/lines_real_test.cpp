// Real GCC output: the LINE records of every unit against llvm-dwarfdump's
// line tables, and register variables of location lists against its
// location lists.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "run/cli.h"
#include "test_support.h"

namespace {

// One row that llvm-dwarfdump printed for a line table, with its file number already resolved to
// names so that it can be compared with a LINE record directly.
struct Row {
  uint32_t addr = 0, line = 0;
  std::string file;       // last component of the row's file name
  std::string full_path;  // the name joined to its directory
  // Number of end_sequence rows seen before this one. It keeps counting over the whole dump, so
  // equal values mean the same sequence of the same table.
  int sequence = 0;
};

// Accepts both separators, so "src\sub/a.c" gives "a.c"; a path without one is returned whole.
std::string last_component(const std::string& path) {
  size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

// Every unit's rows (end_sequence rows left out), in the order of the units
// in ".debug_info".
std::vector<std::vector<Row>> dwarfdump_line_tables(const std::string& dump) {
  // Keyed by the table's offset in ".debug_line". Entries of a std::map stay in place as others
  // are added, which keeps the table pointer below valid.
  std::map<uint32_t, std::vector<Row>> by_offset;
  struct Unit {
    uint32_t stmt_list = 0;
    std::string comp_dir;
  };
  std::vector<Unit> info_units;
  std::map<uint32_t, std::string> comp_dirs;  // by stmt_list
  std::istringstream in(dump);
  std::string text;
  const std::regex table_start(R"(^debug_line\[0x([0-9a-f]+)\])");
  const std::regex file_name(R"(^\s+name: \"(.*)\"$)");
  const std::regex row(R"(^0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s.*$)");
  const std::regex stmt_list(R"(DW_AT_stmt_list\s+\(0x([0-9a-f]+)\))");
  const std::regex comp_dir(R"(DW_AT_comp_dir\s+\(\"(.*)\"\))");
  const std::regex include_dir(R"(^include_directories\[\s*(\d+)\] = \"(.*)\"$)");
  const std::regex dir_index(R"(^\s+dir_index: (\d+)$)");
  // Null until the first table header, so nothing before it can be taken for a directory, file or
  // row.
  std::vector<Row>* table = nullptr;
  std::string table_comp_dir;
  std::vector<std::string> dirs;
  std::vector<std::string> files, full_paths;
  int sequence = 0;
  bool in_files = false;
  std::smatch m;
  while (std::getline(in, text)) {
    if (text.find(": DW_TAG_compile_unit") != std::string::npos) {
      info_units.emplace_back();
    } else if (std::regex_search(text, m, stmt_list) && !info_units.empty()) {
      info_units.back().stmt_list = uint32_t(std::stoul(m[1], nullptr, 16));
    } else if (std::regex_search(text, m, comp_dir) && !info_units.empty()) {
      info_units.back().comp_dir = m[1];
    } else if (std::regex_search(text, m, table_start)) {
      // Relies on the dump printing ".debug_info" before ".debug_line": a table's own header
      // carries no compilation directory here, so it comes from the unit whose stmt_list is the
      // table's offset.
      for (const Unit& u : info_units) comp_dirs[u.stmt_list] = u.comp_dir;
      uint32_t offset = uint32_t(std::stoul(m[1], nullptr, 16));
      table = &by_offset[offset];
      table_comp_dir = comp_dirs[offset];
      // Directory and file numbers start again with each table, so names of the previous one must
      // not remain.
      dirs.clear();
      files.clear();
      full_paths.clear();
      in_files = false;
    } else if (table && std::regex_match(text, m, include_dir)) {
      const std::string d = m[2];
      // Relative directories are taken from the compilation directory: "src" in a unit of
      // "/home/u" becomes "/home/u/src".
      dirs.push_back(d[0] == '/' ? d : table_comp_dir + "/" + d);
    } else if (table && text.rfind("file_names[", 0) == 0) {
      // A file entry is open from here to its dir_index line; outside it, "name:" lines are
      // ignored.
      in_files = true;
    } else if (table && in_files && std::regex_match(text, m, file_name)) {
      files.push_back(last_component(m[1]));
      full_paths.push_back(m[1]);
    } else if (table && in_files && std::regex_match(text, m, dir_index)) {
      size_t d = std::stoul(m[1]);
      // Directory 0 is the compilation directory and the listed ones count from 1, so index 2 is
      // dirs[1]. An index past the list makes at() throw.
      full_paths.back() = (d == 0 ? table_comp_dir : dirs.at(d - 1)) + "/" + full_paths.back();
      in_files = false;
    } else if (table && std::regex_match(text, m, row)) {
      if (text.find("end_sequence") != std::string::npos) {
        // The row itself is not stored; the rows after it belong to a new sequence, even where
        // they start at the same address.
        ++sequence;
        continue;
      }
      size_t file = std::stoul(m[3]);
      EXPECT_TRUE(file >= 1 && file <= files.size()) << text;
      // EXPECT_TRUE does not leave the function, so this keeps a bad file number from indexing
      // past the names.
      if (file < 1 || file > files.size()) continue;
      table->push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2])), files[file - 1],
                        full_paths[file - 1], sequence});
    }
  }
  std::vector<std::vector<Row>> units;
  // Looked up per unit, so the result has one entry for each unit, in unit order: units that share
  // a table each get a copy, and one without a table gets an empty list.
  for (const Unit& u : info_units) units.push_back(by_offset[u.stmt_list]);
  return units;
}

struct LineRecord {
  uint32_t line = 0, addr = 0;
  std::string file;
  int run = 0;  // which run of lines (FILE ... ENDLINE) it belongs to
};

// The LINE records of every unit of a "-s" listing, with their FILE.
std::vector<std::vector<LineRecord>> listed_lines(const std::string& listing) {
  // A MODULE line opens a new unit, and the LINE records after it go to that unit with the latest
  // FILE name.
  std::vector<std::vector<LineRecord>> units;
  std::istringstream in(listing);
  std::string text, file;
  int run = 0;
  const std::regex line(R"(^LINE:\s+line=(-?\d+)\s*,addr=([0-9a-f]{8})$)");
  std::smatch m;
  while (std::getline(in, text)) {
    if (text.rfind("MODULE:", 0) == 0) {
      units.emplace_back();
    } else if (text.rfind("FILE:      [", 0) == 0) {
      // The prefix is 12 characters long and the closing bracket one more: "FILE:      [a.c]" has
      // 16, so 3 are taken from position 12.
      file = text.substr(12, text.size() - 13);
      ++run;
    } else if (std::regex_match(text, m, line)) {
      EXPECT_FALSE(units.empty()) << text;
      if (units.empty()) continue;
      // The listing may show a line as negative; the cast turns -1 into 0xFFFFFFFF, the unsigned
      // form that the rows use.
      units.back().push_back({uint32_t(std::stol(m[1])), uint32_t(std::stoul(m[2], nullptr, 16)), file, run});
    }
  }
  return units;
}

// A real file and the options it is converted with besides "-s -lineonly".
struct RealFile {
  const char* name;
  std::vector<std::string> options;
};

// The parameter is a file with its extra options, and whether "-fullpath" is added.
class RealLines : public testing::TestWithParam<std::tuple<RealFile, bool>> {};

TEST_P(RealLines, EveryLineRecordIsARowOfItsUnit) {
  const std::string name = std::get<0>(GetParam()).name;
  const bool fullpath = std::get<1>(GetParam());
  const std::vector<uint8_t> elf = zvtest::read_file(zvtest::fixture("real/" + name));
  std::vector<std::string> options = {"-s", "-lineonly"};
  for (const std::string& o : std::get<0>(GetParam()).options) options.push_back(o);
  if (fullpath) options.push_back("-fullpath");
  zv::MemoryResult r = zv::convert_memory(options, elf);
  // On failure only the last 2000 characters of the console are shown, where the error message
  // would be.
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  const auto tables = dwarfdump_line_tables(zvtest::read_text(zvtest::fixture("real/" + name + ".dwarfdump.txt")));
  const auto units = listed_lines(r.console);
  // Units are paired by position from here on, so a differing count has to stop the test.
  ASSERT_EQ(units.size(), tables.size());
  size_t total = 0;
  for (size_t u = 0; u < units.size(); ++u) {
    const std::vector<Row>& rows = tables[u];
    const std::vector<LineRecord>& lines = units[u];
    total += lines.size();
    // Walk both in order: a row either is the next LINE record, or is one
    // that the line writer merges (a later row or the pending pair has its
    // address) or drops (the pending pair has its line).
    size_t j = 0;
    // The last record matched, standing for the pair that the line writer holds back.
    const LineRecord* pending = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      const std::string& file = fullpath ? row.full_path : row.file;
      // j moves only on a full match. A record that is no row, or is out of order, therefore holds
      // j where it is, and the check after the loop fails.
      if (j < lines.size() && lines[j].addr == row.addr && lines[j].line == row.line && lines[j].file == file) {
        pending = &lines[j++];
        continue;
      }
      bool merged_later = i + 1 < rows.size() && rows[i + 1].addr == row.addr && rows[i + 1].sequence == row.sequence;
      bool merged_or_dropped = pending && (pending->addr == row.addr || pending->line == row.line);
      EXPECT_TRUE(merged_later || merged_or_dropped)
          << name << " unit " << u << ": row 0x" << std::hex << row.addr << std::dec << " line " << row.line << " "
          << file << " has no LINE record";
    }
    EXPECT_EQ(j, lines.size()) << name << " unit " << u << ": LINE records that are no row of the unit";
  }
  // Without this, a listing with no LINE records and empty tables would pass.
  EXPECT_GT(total, 0u);
}

// GoogleTest allows only letters, digits and underscores in these names, and they must be unique:
// "arm_rel_O0.o" becomes "arm_rel_O0_o", with "_fullpath" added for the second variant.
std::string real_lines_name(const testing::TestParamInfo<std::tuple<RealFile, bool>>& i) {
  std::string s = std::get<0>(i.param).name;
  for (char& c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s + (std::get<1>(i.param) ? "_fullpath" : "");
}

// Six files, each with and without "-fullpath", make twelve tests.
INSTANTIATE_TEST_SUITE_P(Gcc, RealLines,
                         testing::Combine(testing::Values(RealFile{"arm_thumb_O1_dw3.elf", {}},
                                                          RealFile{"arm_bare_Os_dw3.elf", {}},
                                                          RealFile{"arm_cxx_O1_dw3.elf", {}},
                                                          RealFile{"mips_be_O1_dw2.elf", {}},
                                                          RealFile{"sh4_O1_dw2.elf", {}}, RealFile{"arm_rel_O0.o", {}}),
                                          testing::Bool()),
                         real_lines_name);

// clang marks the end of every prologue (DW_LNS_set_prologue_end), which
// modern mode reads. Its include directories are not made absolute with
// "-fullpath" (only GCC's are), so only the file names are compared.
INSTANTIATE_TEST_SUITE_P(Clang, RealLines,
                         testing::Combine(testing::Values(RealFile{"clang_thumb_O1_dw3.o", {"-dwarf5"}}),
                                          testing::Values(false)),
                         real_lines_name);

TEST(RealLinesClang, PrologueEndsEndTheRunWithoutModernMode) {
  const std::string dump = zvtest::read_text(zvtest::fixture("real/clang_thumb_O1_dw3.o.dwarfdump.txt"));
  // Checked first because the error expected below depends on the file containing this opcode.
  ASSERT_NE(dump.find("prologue_end"), std::string::npos) << "the fixture has the opcode";
  zv::MemoryResult r =
      zv::convert_memory({"-s", "-lineonly"}, zvtest::read_file(zvtest::fixture("real/clang_thumb_O1_dw3.o")));
  EXPECT_EQ(r.status, 255);
  // 0x0A is the number of DW_LNS_set_prologue_end, which is refused here because "-dwarf5" is not
  // among the options.
  EXPECT_NE(r.console.find("\nundefined LNS'0x0000000A' in line information.\nError : Undefined symbol...\n"),
            std::string::npos)
      << r.console;
}

}  // namespace
