// Every real fixture cut short: the file itself at many offsets, and each of
// its debugging sections at many lengths. Every cut ends cleanly, and the
// built program leaves no file behind but the output of a conversion.
#include <algorithm>
#include <set>

#include "hostile_support.h"

namespace {

using hostile::ends_cleanly;
using hostile::error_of;

const char* const kFixtures[] = {
    "real/arm_bare_O0_dw2.elf", "real/arm_bare_Os_dw3.elf", "real/arm_thumb_O1_dw3.elf", "real/arm_cxx_O0_dw3.elf",
    "real/arm_cxx_O1_dw3.elf",  "real/mips_be_O1_dw2.elf",  "real/sh4_O1_dw2.elf",       "real/sample.elf",
    "real/arm_rel_O0.o",        "real/mips_rel_O0.o",       "real/sh4_rel_O0.o",         "real/arm_abort.elf",
    "real/arm_core",            "minimal/minimal_le.elf",   "minimal/minimal_be.elf",    "real/ppc_rel_O2.o",
};

// Option sets that take the passes down different paths; cuts take them in turn.
const std::vector<std::vector<std::string>> kOptionSets = {
    {},
    {"-s", "-ex", "-scope", "-addline", "-fullpath"},
    {"-os", "-a", "-label"},
    {"-op", "-dupline", "-symtab"},
};

// What the tests need to know of a fixture's ELF header and sections.
struct Layout {
  bool little = true;
  uint64_t phoff = 0, phentsize = 0, phnum = 0, shoff = 0, shnum = 0;
  struct Section {
    std::string name;
    uint32_t header;  // file offset of its section header
    uint32_t offset, size;
  };
  std::vector<Section> sections;
  uint64_t tables_end() const { return std::max(phnum ? phoff + 32 * phnum : 0, shnum ? shoff + 40 * shnum : 0); }
};

uint32_t get(const std::vector<uint8_t>& f, size_t at, int n, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{f[at + (little ? i : n - 1 - i)]} << (8 * i);
  return v;
}

Layout layout_of(const std::vector<uint8_t>& f) {
  Layout l;
  l.little = f[5] == 1;
  l.phoff = get(f, 28, 4, l.little);
  l.shoff = get(f, 32, 4, l.little);
  l.phentsize = get(f, 42, 2, l.little);
  l.phnum = get(f, 44, 2, l.little);
  l.shnum = get(f, 48, 2, l.little);
  uint32_t shstrndx = get(f, 50, 2, l.little);
  if (l.shnum == 0) return l;
  uint32_t names = get(f, l.shoff + 40 * shstrndx + 16, 4, l.little);
  for (uint32_t i = 0; i < l.shnum; ++i) {
    uint32_t h = static_cast<uint32_t>(l.shoff + 40 * i);
    Layout::Section s;
    s.header = h;
    s.name = reinterpret_cast<const char*>(f.data() + names + get(f, h, 4, l.little));
    s.offset = get(f, h + 16, 4, l.little);
    s.size = get(f, h + 20, 4, l.little);
    l.sections.push_back(s);
  }
  return l;
}

// Where to cut a file: every byte of the ELF header and the first program
// headers, every boundary of a section and of the header tables (and one
// byte each side), and evenly spread offsets in between.
std::vector<size_t> file_cuts(const std::vector<uint8_t>& f, const Layout& l) {
  std::set<size_t> cuts;
  for (size_t n = 0; n < 160 && n < f.size(); ++n) cuts.insert(n);
  auto around = [&](uint64_t at) {
    for (uint64_t n = at > 0 ? at - 1 : 0; n <= at + 1; ++n)
      if (n < f.size()) cuts.insert(static_cast<size_t>(n));
  };
  for (const Layout::Section& s : l.sections) {
    around(s.offset);
    around(uint64_t{s.offset} + s.size);
  }
  around(l.phoff + 32 * l.phnum);
  around(l.shoff);
  for (size_t i = 1; i < 64; ++i) cuts.insert(f.size() * i / 64);
  cuts.insert(f.size() - 1);
  return {cuts.begin(), cuts.end()};
}

// The lengths to cut a section to: each of its first 24 bytes, and evenly spread ones.
std::vector<uint32_t> section_cuts(uint32_t size) {
  std::set<uint32_t> cuts;
  for (uint32_t n = 0; n < 24 && n < size; ++n) cuts.insert(n);
  for (uint32_t i = 1; i < 24; ++i) cuts.insert(static_cast<uint32_t>(uint64_t{size} * i / 24));
  cuts.insert(size - 1);
  return {cuts.begin(), cuts.end()};
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) f[at + (little ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(HostileCuts, EveryCutOfTheFileEndsCleanly) {
  for (const char* name : kFixtures) {
    const std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture(name));
    const Layout l = layout_of(file);
    size_t turn = 0;
    for (size_t n : file_cuts(file, l)) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
      const std::vector<std::string>& options = kOptionSets[turn++ % kOptionSets.size()];
      zv::MemoryResult r = hostile::convert(std::vector<uint8_t>(file.begin(), file.begin() + n), options);
      ASSERT_TRUE(ends_cleanly(r, options));
      // Without bytes 1 to 3 the file is no ELF file; with its header
      // tables cut, what the header names lies beyond the end. A cut
      // e_phnum reads as 0xFFFF: program headers then, and in a relocatable
      // file their entry size (0) is too small for one.
      if (n < 4) {
        EXPECT_EQ(error_of(r.console), "Format error");
        EXPECT_TRUE(zvtest::raised(r.error, {zv::err::format, "read_elf_structures", "not an ELF file"}));
      } else if ((n == 44 || n == 45) && l.phentsize < 32) {
        EXPECT_EQ(error_of(r.console), "Format error");
        EXPECT_TRUE(zvtest::raised(r.error, {zv::err::format, "read_program_header"}));
      } else if (n < l.tables_end()) {
        EXPECT_EQ(error_of(r.console), "Read error");
      }
    }
  }
}

TEST(HostileCuts, EveryCutOfADebuggingSectionEndsCleanly) {
  int cut_sections = 0;
  for (const char* name : kFixtures) {
    const std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture(name));
    const Layout l = layout_of(file);
    size_t turn = 0;
    for (const Layout::Section& s : l.sections) {
      if (s.name.rfind(".debug_", 0) != 0 || s.size == 0) continue;
      ++cut_sections;
      for (uint32_t n : section_cuts(s.size)) {
        SCOPED_TRACE(std::string(name) + " " + s.name + " cut to " + std::to_string(n));
        std::vector<uint8_t> cut = file;
        put32(cut, s.header + 20, n, l.little);
        const std::vector<std::string>& options = kOptionSets[turn++ % kOptionSets.size()];
        ASSERT_TRUE(ends_cleanly(hostile::convert(cut, options), options));
      }
    }
  }
  EXPECT_GT(cut_sections, 0);
}

// The built program on cut files: no temporary file stays, and no partial
// output; a conversion leaves its output alone.
TEST(HostileCuts, TheProgramLeavesNoFileBehind) {
  for (const char* name : {"real/arm_cxx_O1_dw3.elf", "real/mips_be_O1_dw2.elf", "real/arm_core"}) {
    const std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture(name));
    const Layout l = layout_of(file);
    std::vector<std::vector<uint8_t>> inputs;
    for (size_t n : {size_t{0}, size_t{30}, size_t{60}, file.size() / 3, file.size() - 1})
      inputs.emplace_back(file.begin(), file.begin() + n);
    for (const Layout::Section& s : l.sections) {
      if (s.name != ".debug_info" && s.name != ".debug_line") continue;
      for (uint32_t n : {s.size / 2, s.size - 1}) {
        std::vector<uint8_t> cut = file;
        put32(cut, s.header + 20, n, l.little);
        inputs.push_back(cut);
      }
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-s"}}) {
        SCOPED_TRACE(std::string(name) + " input " + std::to_string(i) + (options.empty() ? "" : " -s"));
        hostile::ProgramRun p = hostile::run_program(inputs[i], options);
        EXPECT_TRUE(ends_cleanly(p.status, p.out, options));
        EXPECT_EQ(p.left, hostile::expected_files(p.status, options));
      }
    }
  }
}

}  // namespace
