// Version 5 line programs of real compiler output, read in modern mode:
// their rows and file tables against llvm-dwarfdump --debug-line of the same
// file, and the rows of the DWARF 4 build of the same code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "convert/lines.h"
#include "dwarf_support.h"
#include "line_records.h"
#include "run/run.h"
#include "test_support.h"

namespace {

struct DumpRow {
  uint32_t addr = 0, line = 0, file = 0;
  int sequence = 0;
};

// One line table of the dump, as llvm-dwarfdump numbers its entries.
struct DumpTable {
  uint32_t offset = 0;  // in ".debug_line"
  int version = 0;
  std::string comp_dir;  // the unit's DW_AT_comp_dir
  std::map<uint32_t, std::string> dirs;
  std::map<uint32_t, std::pair<std::string, uint32_t>> files;  // name, directory index
  std::vector<DumpRow> rows;  // end_sequence rows left out
};

std::vector<DumpTable> dump_tables(const std::string& dump) {
  std::vector<DumpTable> tables;
  std::vector<std::pair<uint32_t, std::string>> units;  // DW_AT_stmt_list, DW_AT_comp_dir
  std::map<uint32_t, std::string> comp_dirs;  // by DW_AT_stmt_list
  std::istringstream in(dump);
  const std::regex stmt(R"(DW_AT_stmt_list\s+\(0x([0-9a-f]+)\))");
  const std::regex comp_dir(R"(DW_AT_comp_dir\s+\(\"(.*)\"\))");
  const std::regex start(R"(^debug_line\[0x([0-9a-f]+)\])");
  const std::regex version(R"(^\s+version: (\d+)$)");
  // A string is shown inline or with its ".debug_line_str" offset.
  const std::regex dir(R"(^include_directories\[\s*(\d+)\] = (?:\S+ = )?\"(.*)\"$)");
  const std::regex file(R"(^file_names\[\s*(\d+)\]:$)");
  const std::regex name(R"(^\s+name: (?:\S+ = )?\"(.*)\"$)");
  const std::regex dir_index(R"(^\s+dir_index: (\d+)$)");
  const std::regex row(R"(^0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s.*$)");
  uint32_t current_file = 0;
  int sequence = 0;
  std::smatch m;
  for (std::string text; std::getline(in, text);) {
    if (text.find(": DW_TAG_compile_unit") != std::string::npos) {
      units.emplace_back();
    } else if (std::regex_search(text, m, stmt) && !units.empty()) {
      units.back().first = uint32_t(std::stoul(m[1], nullptr, 16));
    } else if (std::regex_search(text, m, comp_dir) && !units.empty()) {
      units.back().second = m[1];
    } else if (std::regex_search(text, m, start)) {
      for (const auto& [offset, d] : units) comp_dirs[offset] = d;
      tables.emplace_back();
      tables.back().offset = uint32_t(std::stoul(m[1], nullptr, 16));
      tables.back().comp_dir = comp_dirs[tables.back().offset];
      sequence = 0;
    } else if (tables.empty()) {
      continue;
    } else if (std::regex_match(text, m, version)) {
      tables.back().version = std::stoi(m[1]);
    } else if (std::regex_match(text, m, dir)) {
      tables.back().dirs[uint32_t(std::stoul(m[1]))] = m[2];
    } else if (std::regex_match(text, m, file)) {
      current_file = uint32_t(std::stoul(m[1]));
    } else if (std::regex_match(text, m, name)) {
      tables.back().files[current_file].first = m[1];
    } else if (std::regex_match(text, m, dir_index)) {
      tables.back().files[current_file].second = uint32_t(std::stoul(m[1]));
    } else if (std::regex_match(text, m, row)) {
      if (text.find("end_sequence") != std::string::npos) {
        ++sequence;
        continue;
      }
      tables.back().rows.push_back({uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2])),
                                    uint32_t(std::stoul(m[3])), sequence});
    }
  }
  return tables;
}

std::string last_component(const std::string& path) {
  size_t s = path.find_last_of("/\\");
  return s == std::string::npos ? path : path.substr(s + 1);
}

// A file's path by the rules of the standard: directory 0 (before version 5
// the directory of index 0) is the compilation directory, a relative
// directory lies inside it, and a relative name inside its directory.
std::string dump_path(const DumpTable& t, uint32_t n, bool fullpath) {
  const auto& [name, d] = t.files.at(n);
  if (!fullpath) return last_component(name);
  std::filesystem::path dir = d == 0 ? t.comp_dir : t.dirs.at(d);
  if (dir.is_relative()) dir = std::filesystem::path(t.comp_dir) / dir;
  return (dir / name).lexically_normal().generic_string();
}

struct Line {
  std::string file;
  uint32_t line = 0, addr = 0;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& l, std::ostream* os) {
  std::ostringstream s;
  s << l.file << ":" << l.line << "@0x" << std::hex << l.addr;
  *os << s.str();
}
bool operator<(const Line& a, const Line& b) {
  return std::tie(a.addr, a.line, a.file) < std::tie(b.addr, b.line, b.file);
}

// One program converted as the walk converts it in modern mode: its LINE
// records with the name of their run's FILE record, and its file table.
struct Converted {
  std::vector<Line> lines;
  std::vector<std::string> files;  // by number, from the table's first
  uint32_t first = 0;
};

Converted convert(const std::vector<uint8_t>& elf, const DumpTable& t, bool fullpath) {
  std::string console;
  zv::Run run(&console);
  dwtest::load_elf(run, elf);
  run.dwarf.opt.dwarf5 = true;
  run.dwarf.compiler.id = 11;  // GCC, and clang in modern mode
  zv::MemorySink sink;
  run.stream.open(&sink);
  run.sync_writer_mode();
  const zv::SectionDirectory::Entry& line = run.elf.sections.line;
  const char* directory = fullpath ? t.comp_dir.c_str() : "";
  EXPECT_TRUE(zv::convert_line_program(run.dwarf, line.offset + t.offset, directory, fullpath));
  run.stream.finish();
  Converted c;
  std::string file;
  for (const std::string& r : zvtest::line_records(sink.bytes)) {
    unsigned line_number = 0, addr = 0;
    if (r.rfind("FILE ", 0) == 0) {
      file = r.substr(5);
    } else if (std::sscanf(r.c_str(), "LINE %u 0x%x", &line_number, &addr) == 2) {
      c.lines.push_back({file, line_number, addr});
    }
  }
  c.first = run.dwarf.files.first;
  for (uint32_t n = 0; n < run.dwarf.files.count(); ++n)
    c.files.push_back(zv::file_table_name(run.in, run.console, run.dwarf.files, n + c.first, fullpath));
  return c;
}

std::string modern(const std::string& name) { return "modern/" + name; }

class Version5Lines : public testing::TestWithParam<std::tuple<const char*, bool>> {};

// Every row of the dump is a LINE record, or one that the line writer
// merges (a later row of its sequence has its address, or the pair waiting
// has it) or drops (the pair waiting has its line); every file of the table
// has the path the dump gives it.
TEST_P(Version5Lines, RowsAndFilesAreThoseOfTheDump) {
  const auto [name, fullpath] = GetParam();
  const std::vector<uint8_t> elf = zvtest::read_file(zvtest::fixture(modern(name)));
  const std::vector<DumpTable> tables =
      dump_tables(zvtest::read_text(zvtest::fixture(modern(name) + ".dwarfdump.txt")));
  ASSERT_FALSE(tables.empty());
  for (const DumpTable& t : tables) {
    SCOPED_TRACE(testing::Message() << name << " program 0x" << std::hex << t.offset);
    ASSERT_EQ(t.version, 5);
    const Converted c = convert(elf, t, fullpath);
    EXPECT_EQ(c.first, 0u);
    ASSERT_EQ(c.files.size(), t.files.size());
    for (uint32_t n = 0; n < c.files.size(); ++n) EXPECT_EQ(c.files[n], dump_path(t, n, fullpath)) << "file " << n;

    size_t j = 0;
    const Line* pending = nullptr;
    for (size_t i = 0; i < t.rows.size(); ++i) {
      const DumpRow& row = t.rows[i];
      const Line want{dump_path(t, row.file, fullpath), row.line, row.addr};
      if (j < c.lines.size() && c.lines[j] == want) {
        pending = &c.lines[j++];
        continue;
      }
      const bool merged_later =
          i + 1 < t.rows.size() && t.rows[i + 1].addr == row.addr && t.rows[i + 1].sequence == row.sequence;
      const bool merged_or_dropped = pending && (pending->addr == row.addr || pending->line == row.line);
      EXPECT_TRUE(merged_later || merged_or_dropped) << "row without a LINE record: " << testing::PrintToString(want);
    }
    EXPECT_EQ(j, c.lines.size()) << "LINE records that are no row";
    EXPECT_GT(c.lines.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Version5Lines,
                         testing::Combine(testing::Values("clang_thumb_O2.dw5.o", "clang_armeb_O0.dw5.o",
                                                          "gcc_thumb_O0.dw5l.o", "gcc_mips_O2.dw5l.elf"),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<const char*, bool>>& i) {
                           std::string s = std::get<0>(i.param);
                           for (char& ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s + (std::get<1>(i.param) ? "_fullpath" : "");
                         });

// The DWARF 4 and the DWARF 5 build of one configuration hold the same
// code: program by program, the same rows in the same files, and file
// tables that name the same files (version 5 lists the primary file as
// file 0, GCC also as file 1).
TEST(Version5Lines, TheDwarf4BuildHasTheSameRows) {
  const struct {
    const char* dw4;
    const char* dw5;
    bool primary_twice = false;  // GCC's own version 5 table: file 0 and file 1
  } configurations[] = {
      {"clang_thumb_O2.dw4.o", "clang_thumb_O2.dw5.o"}, {"clang_armeb_O0.dw4.o", "clang_armeb_O0.dw5.o"},
      {"gcc_thumb_O0.dw4.o", "gcc_thumb_O0.dw5l.o", true}, {"gcc_mips_O2.dw4.elf", "gcc_mips_O2.dw5l.elf", true},
      // GCC's assembler writes these line programs as version 3.
      {"gcc_thumb_O0.dw4.o", "gcc_thumb_O0.dw5.o"},      {"gcc_thumb_O2.dw4.elf", "gcc_thumb_O2.dw5.elf"},
      {"gcc_arm_O0.dw4.elf", "gcc_arm_O0.dw5.elf"},      {"gcc_arm_O2.dw4.o", "gcc_arm_O2.dw5.o"},
      {"gxx_arm_O0.dw4.elf", "gxx_arm_O0.dw5.elf"},      {"gxx_arm_O2.dw4.elf", "gxx_arm_O2.dw5.elf"},
      {"gcc_mips_O2.dw4.elf", "gcc_mips_O2.dw5.elf"},
  };
  for (const auto& c : configurations) {
    const std::vector<uint8_t> elf4 = zvtest::read_file(zvtest::fixture(modern(c.dw4)));
    const std::vector<uint8_t> elf5 = zvtest::read_file(zvtest::fixture(modern(c.dw5)));
    const auto tables4 = dump_tables(zvtest::read_text(zvtest::fixture(modern(c.dw4) + ".dwarfdump.txt")));
    const auto tables5 = dump_tables(zvtest::read_text(zvtest::fixture(modern(c.dw5) + ".dwarfdump.txt")));
    ASSERT_EQ(tables4.size(), tables5.size()) << c.dw5;
    for (size_t p = 0; p < tables4.size(); ++p) {
      for (bool fullpath : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.dw5 << " program " << p << (fullpath ? " fullpath" : ""));
        const Converted a = convert(elf4, tables4[p], fullpath);
        const Converted b = convert(elf5, tables5[p], fullpath);
        EXPECT_EQ(a.first, 1u);
        EXPECT_EQ(b.first, tables5[p].version == 5 ? 0u : 1u);
        EXPECT_FALSE(b.lines.empty());
        // GCC writing the table itself puts the sequences in another order.
        std::vector<Line> lines4 = a.lines, lines5 = b.lines;
        std::sort(lines4.begin(), lines4.end());
        std::sort(lines5.begin(), lines5.end());
        EXPECT_EQ(lines4, lines5);
        // The primary file is the first entry: file 1 before version 5,
        // file 0 in it.
        ASSERT_FALSE(a.files.empty());
        ASSERT_FALSE(b.files.empty());
        EXPECT_EQ(a.files[0], b.files[0]);
        EXPECT_EQ(std::set<std::string>(a.files.begin(), a.files.end()),
                  std::set<std::string>(b.files.begin(), b.files.end()));
        if (c.primary_twice) {
          ASSERT_GE(b.files.size(), 2u);
          EXPECT_EQ(b.files[1], b.files[0]);
        }
      }
    }
  }
}

}  // namespace
