// Real GCC output: the LINE records of every unit against llvm-dwarfdump's
// line tables, and register variables of location lists against its
// location lists.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/cli.h"
#include "test_support.h"

namespace {

struct Row {
  uint32_t addr = 0, line = 0;
  std::string file;  // last component of the row's file name
  int sequence = 0;
};

std::string last_component(const std::string& path) {
  size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

// Every unit's rows (end_sequence rows left out), in the order of the units
// in ".debug_info".
std::vector<std::vector<Row>> dwarfdump_line_tables(const std::string& dump) {
  std::map<uint32_t, std::vector<Row>> by_offset;
  std::vector<uint32_t> unit_stmt_lists;
  std::istringstream in(dump);
  std::string text;
  const std::regex table_start(R"(^debug_line\[0x([0-9a-f]+)\])");
  const std::regex file_name(R"(^\s+name: \"(.*)\"$)");
  const std::regex row(R"(^0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s.*$)");
  const std::regex stmt_list(R"(DW_AT_stmt_list\s+\(0x([0-9a-f]+)\))");
  std::vector<Row>* table = nullptr;
  std::vector<std::string> files;
  int sequence = 0;
  bool in_files = false;
  std::smatch m;
  while (std::getline(in, text)) {
    if (std::regex_search(text, m, stmt_list)) {
      unit_stmt_lists.push_back(uint32_t(std::stoul(m[1], nullptr, 16)));
    } else if (std::regex_search(text, m, table_start)) {
      table = &by_offset[uint32_t(std::stoul(m[1], nullptr, 16))];
      files.clear();
      in_files = false;
    } else if (table && text.rfind("file_names[", 0) == 0) {
      in_files = true;
    } else if (table && in_files && std::regex_match(text, m, file_name)) {
      files.push_back(last_component(m[1]));
      in_files = false;
    } else if (table && std::regex_match(text, m, row)) {
      if (text.find("end_sequence") != std::string::npos) {
        ++sequence;
        continue;
      }
      size_t file = std::stoul(m[3]);
      EXPECT_TRUE(file >= 1 && file <= files.size()) << text;
      if (file < 1 || file > files.size()) continue;
      table->push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2])), files[file - 1], sequence});
    }
  }
  std::vector<std::vector<Row>> units;
  for (uint32_t off : unit_stmt_lists) units.push_back(by_offset[off]);
  return units;
}

struct LineRecord {
  uint32_t line = 0, addr = 0;
  std::string file;
  int run = 0;  // which run of lines (FILE ... ENDLINE) it belongs to
};

// The LINE records of every unit of a "-s" listing, with their FILE.
std::vector<std::vector<LineRecord>> listed_lines(const std::string& listing) {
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
      file = text.substr(12, text.size() - 13);
      ++run;
    } else if (std::regex_match(text, m, line)) {
      EXPECT_FALSE(units.empty()) << text;
      if (units.empty()) continue;
      units.back().push_back({uint32_t(std::stol(m[1])), uint32_t(std::stoul(m[2], nullptr, 16)), file, run});
    }
  }
  return units;
}

class RealLines : public testing::TestWithParam<const char*> {};

TEST_P(RealLines, EveryLineRecordIsARowOfItsUnit) {
  const std::string name = GetParam();
  const std::vector<uint8_t> elf = zvtest::read_file(zvtest::fixture("real/" + name));
  zv::MemoryResult r = zv::convert_memory({"-s", "-lineonly"}, elf);
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  const auto tables = dwarfdump_line_tables(zvtest::read_text(zvtest::fixture("real/" + name + ".dwarfdump.txt")));
  const auto units = listed_lines(r.console);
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
    const LineRecord* pending = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      if (j < lines.size() && lines[j].addr == row.addr && lines[j].line == row.line && lines[j].file == row.file) {
        pending = &lines[j++];
        continue;
      }
      bool merged_later = i + 1 < rows.size() && rows[i + 1].addr == row.addr && rows[i + 1].sequence == row.sequence;
      bool merged_or_dropped = pending && (pending->addr == row.addr || pending->line == row.line);
      EXPECT_TRUE(merged_later || merged_or_dropped)
          << name << " unit " << u << ": row 0x" << std::hex << row.addr << std::dec << " line " << row.line << " "
          << row.file << " has no LINE record";
    }
    EXPECT_EQ(j, lines.size()) << name << " unit " << u << ": LINE records that are no row of the unit";
  }
  EXPECT_GT(total, 0u);
}

INSTANTIATE_TEST_SUITE_P(Gcc, RealLines,
                         testing::Values("arm_thumb_O1_dw3.elf", "arm_bare_Os_dw3.elf", "arm_cxx_O1_dw3.elf",
                                         "mips_be_O1_dw2.elf", "sh4_O1_dw2.elf", "arm_rel_O0.o"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           for (char& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

}  // namespace
