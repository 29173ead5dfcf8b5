// Real GCC output (DWARF 2 and 3, both byte orders, executables and
// objects) walks to its end: every DIE that llvm-dwarfdump (or readelf, for
// the SuperH object) lists is read at its offset and at its level.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "dwarf_support.h"
#include "test_support.h"

namespace {

struct DumpedDie {
  uint32_t offset;
  int depth;
};

// The DIEs of a dump, without the NULL entries that end lists of children.
std::vector<DumpedDie> dumped_dies(const std::string& dump) {
  std::ifstream in(zvtest::fixture(dump));
  std::vector<DumpedDie> dies;
  // llvm-dwarfdump: "0x0000002c:     DW_TAG_member", two blanks of indent per level.
  const std::regex llvm("^0x([0-9a-f]{8}):( +)DW_TAG_");
  // readelf: " <2><32>: Abbrev Number: 3 (DW_TAG_member)".
  const std::regex readelf("^ <([0-9]+)><([0-9a-f]+)>: Abbrev Number: [1-9]");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, llvm)) {
      dies.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), static_cast<int>(m[2].length() - 1) / 2});
    } else if (std::regex_search(line, m, readelf)) {
      dies.push_back({static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), std::stoi(m[1])});
    }
  }
  return dies;
}

struct RealFile {
  const char* file;
  const char* dump;
  size_t units;
};

class RealGcc : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealGcc, WalksEveryDieToTheEnd) {
  const RealFile& f = GetParam();
  std::vector<DumpedDie> expected = dumped_dies(std::string("real/") + f.dump);
  ASSERT_FALSE(expected.empty());
  dwtest::WalkResult w = dwtest::walk_fixture(std::string("real/") + f.file);
  ASSERT_EQ(w.error, 0) << w.console.substr(w.console.size() > 2000 ? w.console.size() - 2000 : 0);
  ASSERT_EQ(w.dies.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(w.dies[i].attr.die_offset, expected[i].offset) << i;
    EXPECT_EQ(w.dies[i].depth, expected[i].depth) << std::hex << expected[i].offset;
  }
  // GCC 12 units: one HEADER and one MODULE record each, compiler 11, version 12.2.
  EXPECT_EQ(dwtest::lines_of(w.console, "HEADER:"),
            std::vector<std::string>(f.units, "HEADER:    ver=1790, compiler=11, compiler_ver=1202, cpu=0"));
  EXPECT_EQ(dwtest::lines_of(w.console, "MODULE:").size(), f.units);
  EXPECT_EQ(w.console.find("skipping"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealGcc,
    ::testing::Values(RealFile{"arm_bare_O0_dw2.elf", "arm_bare_O0_dw2.elf.dwarfdump.txt", 3},
                      RealFile{"arm_bare_Os_dw3.elf", "arm_bare_Os_dw3.elf.dwarfdump.txt", 3},
                      RealFile{"arm_thumb_O1_dw3.elf", "arm_thumb_O1_dw3.elf.dwarfdump.txt", 3},
                      RealFile{"arm_rel_O0.o", "arm_rel_O0.o.dwarfdump.txt", 1},
                      RealFile{"sample.elf", "sample.elf.dwarfdump.txt", 1},
                      RealFile{"arm_cxx_O0_dw3.elf", "arm_cxx_O0_dw3.elf.dwarfdump.txt", 2},
                      RealFile{"arm_cxx_O1_dw3.elf", "arm_cxx_O1_dw3.elf.dwarfdump.txt", 2},
                      RealFile{"mips_be_O1_dw2.elf", "mips_be_O1_dw2.elf.dwarfdump.txt", 3},
                      RealFile{"mips_rel_O0.o", "mips_rel_O0.o.dwarfdump.txt", 1},
                      RealFile{"sh4_O1_dw2.elf", "sh4_O1_dw2.elf.dwarfdump.txt", 3},
                      RealFile{"sh4_rel_O0.o", "sh4_rel_O0.o.debugdump.txt", 1},
                      RealFile{"arm_abort.elf", "arm_abort.elf.dwarfdump.txt", 1}));

}  // namespace
