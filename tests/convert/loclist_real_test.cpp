// Real GCC output: a variable whose location list starts in a register gets
// that register, as llvm-dwarfdump reads the list.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "run/cli.h"
#include "test_support.h"

namespace {

using NamedRegisters = std::map<std::pair<std::string, uint32_t>, int>;

// (name, register) of every named variable and parameter whose DW_AT_location
// is a list whose first entry is DW_OP_reg0 ... reg31 alone (GCC may add
// DW_OP_GNU_uninit, which llvm-dwarfdump cannot decode); a variable in pieces
// is another matter.
NamedRegisters list_registers(const std::string& dump) {
  NamedRegisters out;
  std::istringstream in(dump);
  std::string text, name;
  bool variable = false, list_follows = false;
  const std::regex die(R"(^0x[0-9a-f]+:\s+(DW_TAG_\w+))");
  const std::regex at_name(R"(^\s+DW_AT_name\s+\(\"(.*)\"\)$)");
  const std::regex first_entry(R"(^\s+\[0x[0-9a-f]+, 0x[0-9a-f]+\): DW_OP_reg(\d+)( \w+)?(, <decoding error> f0)?\)?$)");
  std::smatch m;
  while (std::getline(in, text)) {
    if (text.rfind(".debug_loc contents:", 0) == 0) break;
    if (std::regex_search(text, m, die)) {
      variable = m[1] == "DW_TAG_variable" || m[1] == "DW_TAG_formal_parameter";
      name.clear();
      list_follows = false;
    } else if (std::regex_match(text, m, at_name)) {
      name = m[1];
    } else if (text.find("DW_AT_location\t(0x") != std::string::npos) {
      list_follows = variable && !name.empty();
    } else if (list_follows) {
      if (std::regex_search(text, m, first_entry)) ++out[{name, uint32_t(std::stoul(m[1]))}];
      list_follows = false;
    }
  }
  return out;
}

// (name, offset) of every SETLOCAL REG of a "-s" listing.
NamedRegisters setlocal_registers(const std::string& listing) {
  NamedRegisters out;
  std::istringstream in(listing);
  std::string text;
  const std::regex setlocal(R"(^SETLOCAL:\s+offset=([0-9a-f]{8}),class=REG\s*,typeix=[0-9a-f]+,name=\[(.*)\]$)");
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_match(text, m, setlocal)) ++out[{m[2], uint32_t(std::stoul(m[1], nullptr, 16))}];
  return out;
}

class RealLocationLists : public testing::TestWithParam<const char*> {};

TEST_P(RealLocationLists, RegisterVariableGetsItsRegister) {
  const std::string name = GetParam();
  zv::MemoryResult r = zv::convert_memory({"-s"}, zvtest::read_file(zvtest::fixture("real/" + name)));
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  const NamedRegisters expected = list_registers(zvtest::read_text(zvtest::fixture("real/" + name + ".dwarfdump.txt")));
  const NamedRegisters listed = setlocal_registers(r.console);
  ASSERT_FALSE(expected.empty());
  for (const auto& [key, count] : expected) {
    auto it = listed.find(key);
    EXPECT_GE(it == listed.end() ? 0 : it->second, count)
        << name << ": " << key.first << " in register " << key.second;
  }
}

INSTANTIATE_TEST_SUITE_P(Gcc, RealLocationLists,
                         testing::Values("mips_be_O1_dw2.elf", "arm_bare_Os_dw3.elf", "arm_cxx_O1_dw3.elf",
                                         "sh4_O1_dw2.elf"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           for (char& c : s)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return s;
                         });

}  // namespace
