// Real GCC output, C++ (classes, templates, inheritance, unions, bit fields,
// enums) and C (DWARF 2 block member offsets, both byte orders): every named structure, union and class with members comes out as a
// TYPE record with its name and byte size, followed by one MEMBER record per
// data member and base class, in DWARF order. The expectation is read from
// the llvm-dwarfdump text committed beside each binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/cli.h"
#include "test_support.h"

namespace {

struct Die {
  std::string tag;
  std::map<std::string, std::string> attrs;  // attribute name -> text inside its parentheses
  std::vector<size_t> children;
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The DIE tree of a dump's ".debug_info" part; depth comes from the indentation.
std::vector<Die> read_dies(const std::string& text) {
  std::vector<Die> dies;
  std::vector<size_t> parents;  // parents[d] = the last DIE at depth d
  std::istringstream in(text);
  std::string line;
  bool in_info = false;
  Die* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind(".debug_", 0) == 0) {
      in_info = line.rfind(".debug_info", 0) == 0;
      current = nullptr;
      continue;
    }
    if (!in_info) continue;
    if (line.rfind("0x", 0) == 0 && line.size() > 11 && line[10] == ':') {
      size_t tag_at = line.find_first_not_of(' ', 11);
      if (tag_at == std::string::npos) continue;
      std::string tag = trim(line.substr(tag_at));
      if (tag.rfind("DW_TAG_", 0) != 0) {
        current = nullptr;  // NULL
        continue;
      }
      size_t depth = (tag_at - 12) / 2;
      dies.push_back(Die{tag, {}, {}});
      size_t index = dies.size() - 1;
      if (parents.size() <= depth) parents.resize(depth + 1);
      parents[depth] = index;
      if (depth > 0) dies[parents[depth - 1]].children.push_back(index);
      current = &dies.back();
      continue;
    }
    std::string t = trim(line);
    if (current && t.rfind("DW_AT_", 0) == 0) {
      size_t open = t.find('(');
      size_t close = t.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      current->attrs[trim(t.substr(0, open))] = t.substr(open + 1, close - open - 1);
    }
  }
  return dies;
}

std::string unquote(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// Template arguments are not part of a converted name: Buffer<int, 4> is Buffer.
std::string without_template_arguments(const std::string& s) {
  std::string out;
  int depth = 0;
  for (char c : s) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

// A member offset as a constant or as [DW_OP_plus_uconst n]; none is 0.
unsigned long member_offset(const Die& d) {
  auto it = d.attrs.find("DW_AT_data_member_location");
  if (it == d.attrs.end()) return 0;
  const std::string& v = it->second;
  size_t hex = v.find("0x");
  return hex == std::string::npos ? 0 : std::strtoul(v.c_str() + hex, nullptr, 16);
}

std::string signature(const std::string& kind, const std::string& name, unsigned long size,
                      const std::vector<std::pair<std::string, unsigned long>>& members) {
  std::ostringstream s;
  s << kind << " " << name << " size " << size << ":";
  for (auto& m : members) s << " [" << m.first << "]@" << m.second;
  return s.str();
}

std::map<std::string, int> expected_structures(const std::vector<Die>& dies) {
  const std::map<std::string, std::string> kinds = {
      {"DW_TAG_structure_type", "STRUCT"}, {"DW_TAG_union_type", "UNION"}, {"DW_TAG_class_type", "CLASS"}};
  std::map<std::string, int> out;
  for (const Die& d : dies) {
    auto kind = kinds.find(d.tag);
    if (kind == kinds.end() || !d.attrs.count("DW_AT_name")) continue;
    std::vector<std::pair<std::string, unsigned long>> members;
    for (size_t c : d.children) {
      const Die& m = dies[c];
      if (m.tag == "DW_TAG_inheritance") {
        members.push_back({"", member_offset(m)});  // a base class is an unnamed member
      } else if (m.tag == "DW_TAG_member" && !m.attrs.count("DW_AT_external")) {
        // Static data members (external declarations) have no place in the object.
        std::string n = m.attrs.count("DW_AT_name") ? unquote(m.attrs.at("DW_AT_name")) : "";
        members.push_back({n, member_offset(m)});
      }
    }
    if (members.empty()) continue;
    std::string name = without_template_arguments(unquote(d.attrs.at("DW_AT_name")));
    unsigned long size =
        d.attrs.count("DW_AT_byte_size") ? std::strtoul(d.attrs.at("DW_AT_byte_size").c_str(), nullptr, 16) : 0;
    ++out[signature(kind->second, name, size, members)];
  }
  return out;
}

std::string bracketed(const std::string& line, const std::string& field) {
  size_t at = line.find(field + "=[");
  if (at == std::string::npos) return "";
  size_t b = at + field.size() + 2;
  size_t e = line.rfind(']');
  return e == std::string::npos || e < b ? "" : line.substr(b, e - b);
}

unsigned long hex_field(const std::string& line, const std::string& field) {
  size_t at = line.find(field + "=");
  return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + field.size() + 1, nullptr, 16);
}

// Every STRUCT, UNION and CLASS record of a listing with a name and members.
std::map<std::string, int> listed_structures(const std::string& listing) {
  std::map<std::string, int> out;
  std::istringstream in(listing);
  std::string line;
  std::string kind, name;
  unsigned long size = 0, count = 0;
  std::vector<std::pair<std::string, unsigned long>> members;
  auto flush = [&]() {
    if (!kind.empty() && !name.empty() && count > 0) {
      EXPECT_EQ(members.size(), count) << kind << " " << name;
      ++out[signature(kind, name, size, members)];
    }
    kind.clear();
    members.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("TYPE:", 0) == 0) {
      flush();
      for (const char* k : {"STRUCT", "UNION", "CLASS"}) {
        if (line.find(std::string(":") + k + " ") != std::string::npos) kind = k;
      }
      if (kind.empty()) continue;
      name = bracketed(line, "name");
      size = hex_field(line, "size");
      count = hex_field(line, "count");
    } else if (line.rfind("MEMBER:", 0) == 0) {
      if (!kind.empty()) members.push_back({bracketed(line, "name"), hex_field(line, "offset")});
    } else if (!line.empty()) {
      flush();
    }
  }
  flush();
  return out;
}

class RealStructures : public ::testing::TestWithParam<const char*> {};

TEST_P(RealStructures, EveryNamedStructureWithMembersIsWrittenWithThem) {
  const std::string name = GetParam();
  std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture("real/" + name));
  std::vector<Die> dies = read_dies(zvtest::read_text(zvtest::fixture("real/" + name + ".dwarfdump.txt")));
  std::map<std::string, int> expected = expected_structures(dies);
  ASSERT_FALSE(expected.empty());

  zv::MemoryResult r = zv::convert_memory({"-s"}, input);
  ASSERT_EQ(r.status, 0) << r.console.substr(0, 2000);
  std::map<std::string, int> listed = listed_structures(r.console);
  EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(Gcc, RealStructures,
                         ::testing::Values("arm_cxx_O0_dw3.elf", "arm_cxx_O1_dw3.elf", "arm_bare_O0_dw2.elf",
                                           "arm_thumb_O1_dw3.elf", "mips_be_O1_dw2.elf", "sh4_O1_dw2.elf"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
