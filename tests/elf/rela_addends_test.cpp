// The addends of RELA relocations of the debugging sections of relocatable
// input, written into their places before the sections are read.
#include <string>
#include <vector>

#include "elf_builder.h"
#include "elf_test_util.h"

using elftest::ElfPasses;
using zvtest::ElfBuilder;

namespace {

constexpr uint32_t kProgbits = 1;
constexpr uint16_t kExec = 2, kRel = 1, kCore = 4;
constexpr uint16_t kMips = 8, kPpc = 20, kArm = 40, kSh = 42, kM68k = 4;

// An object with an 8-byte ".debug_info" holding `stored` at offset 4 and one
// relocation of it at that place.
struct OneRelocation {
  uint16_t machine;
  bool little;
  uint8_t type;
  uint32_t stored;
  int32_t addend;
  uint16_t e_type = kRel;
};

uint32_t info_word_after_passes(const OneRelocation& c) {
  ElfBuilder b(c.little, c.machine, c.e_type);
  size_t text = b.add_section(".text", kProgbits, 6, 0, std::vector<uint8_t>(8));
  std::vector<uint8_t> info(8, 0xA5);
  b.put32(info, 4, c.stored);
  size_t info_index = b.add_section(".debug_info", kProgbits, 0, 0, info, 1);
  uint32_t sym = b.add_symbol("", 0, ElfBuilder::kSection, static_cast<uint16_t>(text), ElfBuilder::kLocal);
  b.add_relocations(".rela.debug_info", {{4, sym, c.type, c.addend}}, true, static_cast<uint32_t>(info_index));
  std::vector<uint8_t> file = b.build();
  const uint32_t at = b.section_offset(info_index);
  ElfPasses p(file, {"-b"});
  const uint8_t* now = p.run().in.data() + at;
  // The bytes before the place are no relocation's.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], 0xA5) << i;
  std::vector<uint8_t> word(now, now + 8);
  return b.get32(word, 4);
}

TEST(RelaAddends, ThePlaceGetsWhatARelAssemblerWouldHaveLeft) {
  const struct {
    OneRelocation r;
    uint32_t want;
    const char* what;
  } cases[] = {
      {{kPpc, false, 1, 0, 0x9d}, 0x9d, "R_PPC_ADDR32: the addend"},
      {{kPpc, false, 1, 0x11223344, 0x20}, 0x20, "R_PPC_ADDR32: what the place held does not count"},
      {{kPpc, false, 1, 0, -4}, 0xFFFFFFFC, "R_PPC_ADDR32: a negative addend"},
      {{kPpc, false, 26, 0, 0x30}, 0, "R_PPC_REL32 is no absolute value"},
      {{kPpc, false, 2, 0, 0x30}, 0, "R_PPC_ADDR24 is no 32-bit value"},
      {{kArm, true, 2, 0, 0x40}, 0x40, "R_ARM_ABS32"},
      {{kMips, false, 2, 0, 0x40}, 0x40, "R_MIPS_32"},
      {{kSh, true, 1, 0x87, 0}, 0x87, "R_SH_DIR32: the assembler keeps the addend in the place"},
      {{kSh, true, 1, 0x10, 4}, 0x14, "R_SH_DIR32: the place plus r_addend"},
      {{kM68k, false, 1, 0, 0x40}, 0, "a machine the converter does not know"},
      {{kPpc, false, 1, 0, 0x9d, kExec}, 0, "an executable: its places hold the linked values"},
      {{kPpc, false, 1, 0, 0x9d, kCore}, 0, "a core file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(info_word_after_passes(c.r), c.want);
  }
}

// Every section a later pass reads gets its addends, through the relocation
// section whose sh_info names it; others keep their bytes.
TEST(RelaAddends, EverySectionTheConverterReadsAndNoOther) {
  ElfBuilder b(ElfBuilder::kBig, kPpc, kRel);
  size_t text = b.add_section(".text", kProgbits, 6, 0, std::vector<uint8_t>(8));
  uint32_t sym = b.add_symbol("", 0, ElfBuilder::kSection, static_cast<uint16_t>(text), ElfBuilder::kLocal);
  b.add_relocations(".rela.text", {{4, sym, 1, 0x55}}, true, static_cast<uint32_t>(text));
  const struct {
    const char* name;
    bool read;
  } sections[] = {{".debug_info", true},   {".debug_abbrev", true}, {".debug_line", true},
                  {".debug_loc", true},    {".debug_str", true},    {".debug_aranges", false},
                  {".debug_ranges", true}};
  std::vector<size_t> index;
  int32_t addend = 0x100;
  for (const auto& s : sections) {
    index.push_back(b.add_section(s.name, kProgbits, 0, 0, std::vector<uint8_t>(8), 1));
    b.add_relocations(std::string(".rela") + s.name, {{4, sym, 1, addend++}}, true,
                      static_cast<uint32_t>(index.back()));
  }
  // Named for ".debug_info" but relocating ".text": the name does not count.
  b.add_relocations(".rela.debug_info", {{0, sym, 1, 0x77}}, true, static_cast<uint32_t>(text));
  std::vector<uint8_t> file = b.build();
  // Modern mode, which reads the range lists too.
  ElfPasses p(file, {"-b", "-dwarf5"});
  const uint8_t* now = p.run().in.data();
  auto word = [&](size_t section, uint32_t at) {
    std::vector<uint8_t> w(now + b.section_offset(section) + at, now + b.section_offset(section) + at + 4);
    return b.get32(w, 0);
  };
  for (size_t k = 0; k < index.size(); ++k) {
    SCOPED_TRACE(sections[k].name);
    EXPECT_EQ(word(index[k], 0), 0u);
    EXPECT_EQ(word(index[k], 4), sections[k].read ? 0x100 + k : 0u);
  }
  EXPECT_EQ(word(text, 0), 0u);
  EXPECT_EQ(word(text, 4), 0u);
}

// A place that is not wholly inside its section is a contradiction of the
// debugging information; a relocation table beyond the end of the file is
// one that cannot be read. A place of another type is not looked at, and
// with "-symtab", which reads no debugging section, none is.
TEST(RelaAddends, PlacesOutsideTheSectionAndTablesOutsideTheFile) {
  const struct {
    uint32_t offset;
    uint8_t type;
    bool table_beyond_file;
    const char* error;  // nullptr: the run succeeds
    std::vector<std::string> options = {"-b"};
  } cases[] = {
      {12, 1, false, nullptr},                           // the last four bytes
      {13, 1, false, "Error : Format error\n"},          // one byte beyond
      {16, 1, false, "Error : Format error\n"},          // just past the end
      {0xFFFFFFFE, 1, false, "Error : Format error\n"},  // would wrap around
      {0x1000, 26, false, nullptr},                      // not an absolute relocation
      {0, 1, true, "Error : Read error\n"},
      {16, 1, false, nullptr, {"-b", "-symtab"}},
      {0, 1, true, nullptr, {"-b", "-symtab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset << " type " << int(c.type) << " "
                                    << c.options.back());
    ElfBuilder b(ElfBuilder::kBig, kPpc, kRel);
    size_t text = b.add_section(".text", kProgbits, 6, 0, std::vector<uint8_t>(8));
    size_t line = b.add_section(".debug_line", kProgbits, 0, 0, std::vector<uint8_t>(16), 1);
    uint32_t sym = b.add_symbol("", 0, ElfBuilder::kSection, static_cast<uint16_t>(text), ElfBuilder::kLocal);
    size_t rela = b.add_relocations(".rela.debug_line", {{c.offset, sym, c.type, 1}}, true,
                                    static_cast<uint32_t>(line));
    std::vector<uint8_t> file = b.build();
    if (c.table_beyond_file) {
      b.put32(file, b.section_header_offset(rela) + zvtest::shdr::size, static_cast<uint32_t>(file.size()));
    }
    zv::MemoryResult m = zv::convert_memory(c.options, file);
    if (c.error) {
      EXPECT_EQ(m.status, 255);
      EXPECT_NE(m.console.find(c.error), std::string::npos) << m.console;
    } else {
      EXPECT_EQ(m.status, 0) << m.console;
    }
  }
}

}  // namespace
