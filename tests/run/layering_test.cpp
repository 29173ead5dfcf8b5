// The folders of src/ are layers that point one way: base at the bottom,
// object and elf on it, dwarf on those, convert on dwarf, run on top. A file
// may include headers of its own folder and of the folders beneath it,
// never of one above. Read from the source tree, so that an include that
// runs back up fails the build's tests instead of going unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The folders each folder may include from, besides its own.
const std::map<std::string, std::set<std::string>> kMayUse = {
    {"base", {}},
    {"object", {"base"}},
    {"elf", {"base", "object"}},
    {"dwarf", {"base", "object", "elf"}},
    {"convert", {"base", "object", "elf", "dwarf"}},
    {"run", {"base", "object", "elf", "dwarf", "convert"}},
};

// The headers of src/ that a file's text includes, as written: every
// '#include "..."', and every '#include <...>' whose first component is a
// folder of src/ (the others are the system's).
std::vector<std::string> project_includes(const std::string& text) {
  static const std::regex line(R"(^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]*)[>"])");
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    const std::string l = text.substr(start, end - start);
    if (std::regex_search(l, m, line)) {
      const std::string path = m[2];
      const std::string folder = path.substr(0, path.find('/'));
      if (m[1] == "\"" || (path.find('/') != std::string::npos && kMayUse.count(folder))) out.push_back(path);
    }
    start = end + 1;
  }
  return out;
}

// Every include of a file of src/ that its folder's rule does not allow, as
// "file -> header", sorted. A quoted include that names no folder of src/
// breaks every rule: the include path is src/ alone.
std::set<std::string> breaches(std::vector<std::string>* unknown_folders = nullptr) {
  std::set<std::string> out;
  const fs::path src = fs::path(zvtest::source_dir()) / "src";
  for (const fs::directory_entry& dir : fs::directory_iterator(src)) {
    if (!dir.is_directory()) continue;
    const std::string folder = dir.path().filename().string();
    auto rule = kMayUse.find(folder);
    if (rule == kMayUse.end()) {
      if (unknown_folders) unknown_folders->push_back(folder);
      continue;
    }
    for (const fs::directory_entry& f : fs::directory_iterator(dir.path())) {
      const std::string ext = f.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string file = folder + "/" + f.path().filename().string();
      for (const std::string& header : project_includes(zvtest::read_text(f.path().string()))) {
        const size_t slash = header.find('/');
        const std::string used = slash == std::string::npos ? "" : header.substr(0, slash);
        if (used == folder || rule->second.count(used)) continue;
        out.insert(file + " -> " + header);
      }
    }
  }
  return out;
}

std::string lines(const std::set<std::string>& s) {
  std::string t;
  for (const std::string& b : s) t += "  " + b + "\n";
  return t;
}

TEST(Layering, IncludeLinesAreFound) {
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"#include \"run/run.h\"\n", {"run/run.h"}},
      {"  #  include   \"elf/elf.h\" // why\n", {"elf/elf.h"}},
      {"#include <run/options.h>\n#include <vector>\n#include <sys/mman.h>\n", {"run/options.h"}},
      {"#include \"local.h\"\n", {"local.h"}},
      {"// #include \"run/run.h\"\nint x; #include \"run/run.h\"\n", {}},
      {"#include \"base/error.h\"\r\n#include \"object/writer.h\"", {"base/error.h", "object/writer.h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(project_includes(c.text), c.want) << c.text;
}

TEST(Layering, EveryFolderOfTheSourcesHasARule) {
  std::vector<std::string> unknown;
  breaches(&unknown);
  EXPECT_TRUE(unknown.empty()) << "folders of src/ without a rule in kMayUse: "
                               << lines(std::set<std::string>(unknown.begin(), unknown.end()));
  // The tree was found and read: the lowest folder's own includes are there.
  const fs::path error = fs::path(zvtest::source_dir()) / "src/base/error.cpp";
  EXPECT_EQ(project_includes(zvtest::read_text(error.string())), std::vector<std::string>{"base/error.h"});
}

TEST(Layering, NoFolderIncludesOneAboveIt) {
  const std::set<std::string> found = breaches();
  EXPECT_TRUE(found.empty()) << "includes of a folder above the file's own:\n" << lines(found);
}

}  // namespace
