#pragma once
// Readers of the independent dumps that the end-to-end checks compare the
// converter's output with: the DIE tree of llvm-dwarfdump's --debug-info text
// and the section, symbol and relocation tables of readelf -W -S -s -r.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

struct Die {
  uint32_t offset = 0;
  uint32_t end = 0;  // offset of the entry after it: its bytes are [offset, end)
  int depth = 0;     // 0 for a compile unit
  std::string tag;
  std::map<std::string, std::string> attrs;  // DW_AT_x -> the text between the parentheses
  bool children = false;
  int parent = -1;  // index into the DIE list
  bool has(const std::string& a) const { return attrs.count(a) != 0; }
  std::string attr(const std::string& a) const {
    auto it = attrs.find(a);
    return it == attrs.end() ? std::string() : it->second;
  }
};

inline uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

// The DIEs of ".debug_info" in file order (NULL entries are not kept).
inline std::vector<Die> parse_dwarfdump(const std::string& text) {
  std::vector<Die> dies;
  std::vector<int> open;  // index of the last DIE at each depth
  const std::regex entry(R"(^0x([0-9a-f]{8}):( +)(DW_TAG_\w+|NULL)\s*$)");
  const std::regex unit(R"(^0x([0-9a-f]{8}): Compile Unit:)");
  const std::regex attr(R"(^\s+(DW_AT_\w+)\s+\((.*)$)");
  std::istringstream in(text);
  std::string line;
  std::string* pending = nullptr;  // a value that continues on the next lines
  int last = -1;
  auto close_span = [&](uint32_t at) {
    if (last >= 0 && dies[static_cast<size_t>(last)].end == 0) dies[static_cast<size_t>(last)].end = at;
  };
  while (std::getline(in, line)) {
    if (line.rfind(".debug_line contents", 0) == 0 || line.rfind(".debug_loc contents", 0) == 0) break;
    std::smatch m;
    if (std::regex_search(line, m, unit)) {
      close_span(hex(m[1]));
      pending = nullptr;
      continue;
    }
    if (std::regex_match(line, m, entry)) {
      pending = nullptr;
      const uint32_t off = hex(m[1]);
      const int depth = (static_cast<int>(m[2].length()) - 1) / 2;
      close_span(off);
      if (last >= 0 && depth > dies[static_cast<size_t>(last)].depth) dies[static_cast<size_t>(last)].children = true;
      if (m[3] == "NULL") {
        last = -1;
        continue;
      }
      Die d;
      d.offset = off;
      d.depth = depth;
      d.tag = m[3];
      open.resize(static_cast<size_t>(depth));
      d.parent = depth > 0 && !open.empty() ? open.back() : -1;
      dies.push_back(d);
      last = static_cast<int>(dies.size()) - 1;
      open.push_back(last);
      continue;
    }
    if (std::regex_match(line, m, attr) && last >= 0) {
      std::string v = m[2];
      Die& d = dies[static_cast<size_t>(last)];
      if (!v.empty() && v.back() == ')') {
        v.pop_back();
        d.attrs[m[1]] = v;
        pending = nullptr;
      } else {
        d.attrs[m[1]] = v;
        pending = &d.attrs[m[1]];
      }
      continue;
    }
    if (pending) {
      std::string v = line;
      bool done = !v.empty() && v.back() == ')';
      if (done) v.pop_back();
      *pending += "\n" + v;
      if (done) pending = nullptr;
    }
  }
  return dies;
}

// The text of a DW_AT_name-like value: ("text") -> text.
inline std::string quoted(const std::string& v) {
  size_t a = v.find('"'), b = v.rfind('"');
  return a == std::string::npos || b <= a ? std::string() : v.substr(a + 1, b - a - 1);
}

// The DIE offset a reference value names: (0x000004b2 "move") -> 0x4b2.
inline uint32_t reference(const std::string& v) { return hex(v); }

inline bool flag(const Die& d, const std::string& a) {
  std::string v = d.attr(a);
  return !v.empty() && v != "false" && v != "0x00";
}

// One location operation as llvm-dwarfdump prints it.
struct Op {
  std::string name;  // DW_OP_fbreg
  std::string args;  // what follows
};

// The operations of an expression ("DW_OP_addr 0x1000, DW_OP_deref").
inline std::vector<Op> parse_ops(const std::string& expr) {
  std::vector<Op> ops;
  std::stringstream s(expr);
  std::string part;
  while (std::getline(s, part, ',')) {
    size_t b = part.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    part = part.substr(b);
    size_t sp = part.find(' ');
    ops.push_back({part.substr(0, sp), sp == std::string::npos ? std::string() : part.substr(sp + 1)});
  }
  return ops;
}

// A location's expression: a block's own text, or a list's first entry.
struct Location {
  bool list = false;
  std::vector<Op> ops;
};

inline std::optional<Location> location(const Die& d) {
  if (!d.has("DW_AT_location")) return std::nullopt;
  std::string v = d.attr("DW_AT_location");
  Location loc;
  if (v.rfind("DW_OP_", 0) == 0) {
    loc.ops = parse_ops(v);
    return loc;
  }
  // 0x00000000: \n [0x..., 0x...): DW_OP_reg2 R2 ...
  loc.list = true;
  static const std::regex first(R"(\n\s*\[0x[0-9a-f]+, 0x[0-9a-f]+\): ([^\n]*))");
  std::smatch m;
  if (!std::regex_search(v, m, first)) return std::nullopt;
  loc.ops = parse_ops(m[1]);
  return loc;
}

// The signed number at the end of an operand text: "-12", "SP+4", "R13-8", "+0".
inline int32_t trailing_number(const std::string& s) {
  size_t p = s.find_last_of("+-");
  if (p == std::string::npos) return static_cast<int32_t>(std::strtol(s.c_str(), nullptr, 0));
  return static_cast<int32_t>(std::strtol(s.c_str() + p, nullptr, 10));
}

// readelf -W: sections, symbols, relocations.
struct Section {
  int index = 0;
  std::string name;
  uint32_t size = 0;
};
struct Relocation {
  uint32_t offset = 0;
  uint32_t info = 0;
  int64_t addend = 0;  // r_addend of a RELA entry ("sym + 1c", "sym - 4"), 0 for REL
};
struct ElfTables {
  uint16_t machine = 0;
  std::vector<Section> sections;
  std::vector<int> symbol_section;  // by symbol index: its section index (-1: none)
  std::map<std::string, std::vector<Relocation>> relocations;  // by relocation section name
};

inline ElfTables parse_readelf(const std::string& text) {
  ElfTables t;
  std::istringstream in(text);
  std::string line;
  const std::regex section(R"(^\s*\[\s*(\d+)\] (\S+)\s+\S+\s+[0-9a-f]{8} [0-9a-f]{6} ([0-9a-f]{6}) )");
  const std::regex symbol(R"(^\s*(\d+): [0-9a-f]{8}\s+\d+ \w+\s+\w+\s+\w+\s+(\w+))");
  const std::regex reloc_head(R"(^Relocation section '([^']+)')");
  const std::regex reloc(R"(^([0-9a-f]{8})\s+([0-9a-f]{8}) )");
  const std::regex addend(R"( ([+-]) ([0-9a-f]+)\s*$)");
  const std::regex machine(R"(^\s*Machine:\s+(.*)$)");
  std::string current_reloc;
  bool in_symbols = false;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, machine)) {
      std::string name = m[1];
      t.machine = name.find("ARM") != std::string::npos       ? 40
                  : name.find("MIPS") != std::string::npos    ? 8
                  : name.find("SuperH") != std::string::npos  ? 42
                  : name.find("PowerPC") != std::string::npos ? 20
                                                                : 0;
      continue;
    }
    if (std::regex_search(line, m, section)) {
      t.sections.push_back({std::stoi(m[1]), m[2], hex(m[3])});
      continue;
    }
    if (line.rfind("Symbol table", 0) == 0) {
      in_symbols = true;
      current_reloc.clear();
      continue;
    }
    if (std::regex_search(line, m, reloc_head)) {
      current_reloc = m[1];
      in_symbols = false;
      continue;
    }
    if (in_symbols && std::regex_search(line, m, symbol)) {
      size_t i = static_cast<size_t>(std::stoul(m[1]));
      if (t.symbol_section.size() <= i) t.symbol_section.resize(i + 1, -1);
      std::string ndx = m[2];
      t.symbol_section[i] = std::isdigit(static_cast<unsigned char>(ndx[0])) ? std::stoi(ndx) : -1;
      continue;
    }
    if (!current_reloc.empty() && std::regex_search(line, m, reloc)) {
      Relocation r{hex(m[1]), hex(m[2])};
      std::smatch a;
      if (std::regex_search(line, a, addend)) r.addend = (a[1] == "-" ? -1 : 1) * static_cast<int64_t>(hex(a[2]));
      t.relocations[current_reloc].push_back(r);
      continue;
    }
    if (line.empty()) current_reloc.clear();
  }
  return t;
}

inline const Section* find_section(const ElfTables& t, const std::string& name) {
  const Section* found = nullptr;
  for (const Section& s : t.sections)
    if (s.name == name) found = &s;  // the last one of the name
  return found;
}

}  // namespace corpus
