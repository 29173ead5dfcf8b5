// A PowerPC object file, whose assembler leaves 0 in the places of the
// debugging sections and the addends only in the RELA relocations: the
// listing names what llvm-dwarfdump names, at the addresses of the addends,
// and the input file is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Public {
  uint32_t addr;
  std::string cls, name;
  bool operator<(const Public& o) const { return name < o.name; }
  bool operator==(const Public&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Public& p) {
  return o << p.name << " " << p.cls << " 0x" << std::hex << p.addr;
}

TEST(RelaObject, PublicRecordsAreTheDumpsNamesAtTheAddendsAddresses) {
  const std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture("real/ppc_rel_O2.o"));
  ASSERT_FALSE(file.empty());
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("ppc_rel_O2.o"), file);
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-s", "ppc_rel_O2.o"});
  ASSERT_EQ(r.status, 0) << r.out;

  // From ppc_rel_O2.o.readelf.txt: static data lies behind ".text" (0x20c),
  // the module name "ppc_rel_O2" (11 with its NUL, 12 rounded) and ".rodata"
  // (0x12, 0x14 rounded): data_base 0x22c; ".data" is 0xc bytes. The
  // variables' addresses are the addends of their R_PPC_ADDR32 relocations of
  // ".debug_info" (external ones are against their own symbols, + 0); the
  // functions' are DW_AT_low_pc of ppc_rel_O2.o.dwarfdump.txt.
  const uint32_t data_base = 0x22c, data_size = 0xc;
  std::vector<Public> want = {
      {0, "REL|EXT", "unit_name"},                       // 0xb9: unit_name + 0
      {0 + data_base, "REL|STAT", "weights"},            // 0xec: .rodata + 0
      {0, "REL|EXT", "threshold"},                       // 0xff: threshold + 0
      {0 + data_base, "REL|STAT", "calls"},              // 0x111: .data + 0
      {0, "REL|EXT", "samples"},                         // 0x134: samples + 0
      {0x64 + data_base + data_size, "REL|STAT", "latest"},  // 0x146: .bss + 64
      {0, "REL|EXT", "cursor"},                          // 0x159: cursor + 0
      {0xe0, "EXT", "record"},
      {0x00, "STAT", "weight"},
      {0x20, "EXT", "average"},
  };

  const std::regex pub(R"(^PUBLIC: +mode=\w+,addr=([0-9a-f]{8}),class=([A-Z|]+) *,typeix=\w+,modix=\w+,name=\[(.*)\]$)");
  std::vector<Public> got;
  std::vector<std::string> modules, files;
  std::istringstream in(r.out);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, pub)) got.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), m[2], m[3]});
    if (line.rfind("MODULE:", 0) == 0) modules.push_back(line.substr(line.find("name=")));
    if (line.rfind("FILE:", 0) == 0) files.push_back(line);
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // DW_AT_name "src/rela.c": the module and the one file of the line program.
  EXPECT_EQ(modules, std::vector<std::string>{"name=[rela]"});
  EXPECT_EQ(files, std::vector<std::string>{"FILE:      [rela.c]"});

  EXPECT_EQ(zvtest::read_file(dir.file("ppc_rel_O2.o")), file);
}

}  // namespace
