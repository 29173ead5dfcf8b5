#pragma once
// What the command-line tests share: the banner, the fixture's records and a
// scratch directory laid out from a short description.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "test_bytes.h"
#include "test_support.h"

namespace clitest {

inline const std::string kBanner =
    "TORVA Object File Converter for ELF (DWARF) format V1.79\n"
    "zelvorn: ELF/DWARF debug information to debug object file\n";

// The header-only fixture: entry point 0x12345678, no segments, no sections.
inline std::vector<uint8_t> minimal_elf() { return zvtest::read_file(zvtest::fixture("minimal/minimal_le.elf")); }

using zvtest::hex;

// HEADER {1790, 0, 0, 0} and SETPC 0x12345678, as their layouts give them.
inline const std::string kHeaderHex = "00 FE060000 0000 00000000 0000";
inline const std::string kSetpcHex = "0C 78563412";
inline std::vector<uint8_t> header_and_setpc() { return hex(kHeaderHex + kSetpcHex); }

// A file to lay out: "@elf" for the fixture, "@dir" for a directory, else the text.
using Layout = std::vector<std::pair<std::string, std::string>>;

inline void lay_out(const zvtest::ScratchDir& dir, const Layout& files) {
  for (const auto& [name, content] : files) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      mkdir(dir.file(name.substr(0, slash)).c_str(), 0755);
    }
    if (content == "@dir") {
      mkdir(dir.file(name).c_str(), 0755);
    } else if (content == "@elf") {
      zvtest::write_file(dir.file(name), minimal_elf());
    } else {
      zvtest::write_text(dir.file(name), content);
    }
  }
}

// Every file below the directory, as relative paths, sorted; directories end in "/".
inline void list_into(const std::string& root, const std::string& prefix, std::vector<std::string>& out) {
  DIR* d = opendir((root + "/" + prefix).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string rel = prefix.empty() ? n : prefix + "/" + n;
    struct stat st;
    if (lstat((root + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.push_back(rel + "/");
      list_into(root, rel, out);
    } else {
      out.push_back(rel);
    }
  }
  closedir(d);
}

inline std::vector<std::string> all_files(const zvtest::ScratchDir& dir) {
  std::vector<std::string> out;
  list_into(dir.path(), "", out);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace clitest
