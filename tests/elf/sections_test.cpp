// The section directory, the data offsets of relocatable input, "-os" section
// images, the loaded ".debug_str" and the ".bss" relocations of ".debug_info".
#include <cstring>
#include <set>

#include "elf_builder.h"
#include "elf_test_util.h"
#include "raised.h"

using elftest::ElfPasses;
using elftest::Image;
using zv::kAbsent;
using zv::SectionDirectory;
using zvtest::ElfBuilder;

namespace {

// The ELF section type SHT_PROGBITS, for sections whose bytes are in the file.
constexpr uint32_t kProgbits = 1;

// ---- the directory of real files against readelf ----

struct Expected {
  uint32_t offset = kAbsent, size = kAbsent;
};

class RealDirectory : public ::testing::TestWithParam<const char*> {};

TEST_P(RealDirectory, EntriesAreWhereReadelfPutsTheSections) {
  std::string name = std::string("real/") + GetParam();
  elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
  // Modern mode records every section default mode does, and the range lists.
  ElfPasses p(elftest::fixture_bytes(name), {"-b", "-dwarf5"});
  // A reference into the state that p holds, so p has to live as long as d is used.
  const SectionDirectory& d = p.run().elf.sections;
  ElfPasses classic(elftest::fixture_bytes(name), {"-b"});
  EXPECT_FALSE(classic.run().elf.sections.ranges.present()) << "range lists are read in modern mode only";

  // Looks a section up under any of the given names. The loop does not stop at a hit, so the last
  // match counts, the same rule the directory follows for repeated names. The pointer is into
  // dump.sections; nullptr means the file has no such section.
  auto find = [&](std::initializer_list<const char*> names) -> const elftest::Section* {
    const elftest::Section* found = nullptr;
    for (const elftest::Section& s : dump.sections) {
      for (const char* n : names) {
        if (s.name == n) found = &s;
      }
    }
    return found;
  };
  auto check = [&](const char* what, const SectionDirectory::Entry& e, std::initializer_list<const char*> names) {
    const elftest::Section* s = find(names);
    // A section that readelf does not list must be absent from the directory too, so files without
    // debugging information also test something.
    if (!s) {
      EXPECT_FALSE(e.present()) << what;
      return;
    }
    EXPECT_EQ(e.offset, s->offset) << what;
    EXPECT_EQ(e.size, s->size) << what;
  };
  check("line", d.line, {".debug_line"});
  check("info", d.info, {".debug_info"});
  check("abbrev", d.abbrev, {".debug_abbrev"});
  check("loc", d.loc, {".debug_loc"});
  check("ranges", d.ranges, {".debug_ranges"});
  check("str", d.str, {".debug_str"});
  check("symtab", d.symtab, {".symtab"});
  // Both spellings lead to the same entry. Which one was found is kept in with_addend, checked
  // further down, because REL and RELA entries differ in size.
  check("text_rel", d.text_rel, {".rel.text", ".rela.text"});
  check("info_rel", d.info_rel, {".rel.debug_info", ".rela.debug_info"});
  if (const elftest::Section* s = find({".strtab"})) {
    EXPECT_EQ(d.strtab.offset, s->offset);
  } else {
    EXPECT_FALSE(d.strtab.present());
  }
  if (const elftest::Section* s = find({".debug_info"})) {
    EXPECT_EQ(d.info.align, s->align);
  }
  if (const elftest::Section* s = find({".debug_line"})) {
    EXPECT_EQ(d.line.addr, s->addr);
  }
  if (const elftest::Section* s = find({".rela.text"})) {
    EXPECT_TRUE(d.text_rel.with_addend) << s->name;
  }
  if (const elftest::Section* s = find({".rel.text"})) {
    EXPECT_FALSE(d.text_rel.with_addend) << s->name;
  }
  if (const elftest::Section* s = find({".bss"})) {
    // This is the number of the section header, which symbols use to say where they are defined,
    // and not a file offset.
    EXPECT_EQ(d.bss_index, static_cast<uint32_t>(s->index));
  }
  if (const elftest::Section* s = find({".data"})) {
    EXPECT_EQ(d.data_size, s->size);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealDirectory,
                         ::testing::Values("arm_bare_O0_dw2.elf", "arm_bare_Os_dw3.elf", "mips_be_O1_dw2.elf",
                                           "sh4_O1_dw2.elf", "arm_rel_O0.o", "mips_rel_O0.o", "sh4_rel_O0.o",
                                           "ppc_rel_O2.o", "arm_core"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

// Integer division drops the remainder after to - 1 has been added: 0x123 to 4 gives 0x124, while
// 0 and exact multiples stay as they are. The sum must fit in 32 bits.
uint32_t round_up(uint32_t n, uint32_t to) { return (n + to - 1) / to * to; }

// ".text" and ".rodata" sizes, rounded to 4, plus the module name allowance
// (MIPS: name length rounded to 8, plus 32).
TEST(DataBase, RealObjectsFollowTheirSectionSizes) {
  const struct {
    const char* file;
    bool mips;
  } cases[] = {{"arm_rel_O0.o", false}, {"mips_rel_O0.o", true}, {"sh4_rel_O0.o", false}, {"ppc_rel_O2.o", false}};
  for (const auto& c : cases) {
    std::string name = std::string("real/") + c.file;
    elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
    std::string base = c.file;
    // The name without its last extension, plus one byte. "arm_rel_O0.o" gives 10 + 1 = 11,
    // rounded to 12; "mips_rel_O0.o" gives 12, rounded to 16, and 48 with the extra 32.
    uint32_t name_length = static_cast<uint32_t>(base.substr(0, base.rfind('.')).size() + 1);
    uint32_t allowance = c.mips ? round_up(name_length, 8) + 32 : round_up(name_length, 4);
    uint32_t want = round_up(dump.section(".text").size, 4) + allowance + round_up(dump.section(".rodata").size, 4);
    // The third argument supplies the file name that the allowance is computed from, so it has to
    // be the same c.file as above.
    ElfPasses p(elftest::fixture_bytes(name), {}, c.file);
    EXPECT_EQ(p.run().elf.sections.data_base, want) << c.file;
    EXPECT_EQ(p.run().elf.sections.data_size, dump.section(".data").size) << c.file;
    EXPECT_TRUE(p.run().elf.sections.relocatable()) << c.file;
  }
}

TEST(DataBase, WorkedExamples) {
  // The first case is 0x124 for the code, 8 for the name and 0x10 for the constants, 0x13C in all;
  // MIPS adds 32 to that. In the third, "__ksymtab" and ".kstrtab" count as well, rounded from 5
  // and 7 to 8 each, while ".data" does not count.
  const struct {
    uint16_t machine;
    std::vector<std::pair<const char*, uint32_t>> sections;
    uint32_t want;
  } cases[] = {
      {40, {{".text", 0x123}, {".rodata", 0x10}}, 0x124 + 8 + 0x10},
      {8, {{".text", 0x123}, {".rodata", 0x10}}, 0x124 + 8 + 32 + 0x10},
      {42, {{"__ksymtab", 5}, {".text", 0x10}, {".kstrtab", 7}, {".data", 0x40}}, 8 + 0x10 + 8 + 8},
  };
  for (const auto& c : cases) {
    // Type 1 is a relocatable file, the kind of input for which data offsets are worked out.
    ElfBuilder b(true, c.machine, 1);
    for (const auto& [name, size] : c.sections) b.add_section(name, kProgbits, 0x2, 0, std::vector<uint8_t>(size));
    ElfPasses p(b.build(), {}, "prog.o");  // module name length 5
    EXPECT_EQ(p.run().elf.sections.data_base, c.want) << c.machine;
  }
}

TEST(SectionDirectory, NameVariantsEmptyRelocationsAndTheLastOneCounts) {
  ElfBuilder b(true, 40, 1);
  // The names with "$$$.text" at the end must fill the same entries as the plain ones. There is no
  // plain ".debug_info", ".debug_line" or ".debug_loc" here that could fill them instead.
  size_t info = b.add_section(".debug_info$$$.text", kProgbits, 0, 0, std::vector<uint8_t>(12), 8);
  size_t line = b.add_section(".debug_line$$$.text", kProgbits, 0, 0x40, std::vector<uint8_t>(20));
  size_t loc = b.add_section(".debug_loc$$$.text", kProgbits, 0, 0, std::vector<uint8_t>(4));
  b.add_section(".debug_abbrev", kProgbits, 0, 0, std::vector<uint8_t>(3));
  // Size and address differ from those of the first ".debug_abbrev", so the checks below can tell
  // which of the two was recorded.
  size_t abbrev2 = b.add_section(".debug_abbrev", kProgbits, 0, 0x10, std::vector<uint8_t>(5));
  b.add_section(".rel.text", 9, 0, 0, {});                             // empty: not relocatable
  // 24 bytes are two RELA entries of 12 bytes each. Unlike the empty ".rel.text" above, this
  // section must be recorded.
  size_t info_rel = b.add_section(".rela.debug_info", 4, 0, 0, std::vector<uint8_t>(24));
  b.add_section(".Debug_str", kProgbits, 0, 0, std::vector<uint8_t>(4));  // case matters
  b.add_section(".debug_frame", kProgbits, 0, 0, std::vector<uint8_t>(4));
  b.add_nobits(".bss", 3, 0, 0x100);
  size_t bss2 = b.add_nobits(".bss", 3, 0, 0x10);
  std::vector<uint8_t> elf = b.build();
  ElfPasses p(elf, {"-b"});
  const SectionDirectory& d = p.run().elf.sections;

  EXPECT_EQ(d.info.offset, b.section_offset(info));
  EXPECT_EQ(d.info.size, 12u);
  EXPECT_EQ(d.info.align, 8u);
  EXPECT_EQ(d.line.offset, b.section_offset(line));
  EXPECT_EQ(d.line.addr, 0x40u);
  EXPECT_EQ(d.loc.offset, b.section_offset(loc));
  EXPECT_EQ(d.abbrev.offset, b.section_offset(abbrev2));
  EXPECT_EQ(d.abbrev.size, 5u);
  EXPECT_EQ(d.abbrev.addr, 0x10u);
  EXPECT_FALSE(d.text_rel.present());
  // The ELF header says relocatable, yet the answer is false: it follows from a ".text" relocation
  // section that has content, not from the file type.
  EXPECT_FALSE(d.relocatable());
  EXPECT_EQ(d.info_rel.offset, b.section_offset(info_rel));
  EXPECT_TRUE(d.info_rel.with_addend);
  EXPECT_FALSE(d.str.present());
  // Of the two ".bss" sections the later one counts, as with ".debug_abbrev".
  EXPECT_EQ(d.bss_index, bss2);
  EXPECT_FALSE(d.symtab.present());
}

// A section that a later pass reads (or "-os" writes) must lie in the file.
TEST(SectionDirectory, SectionOrTableBeyondTheEndOfTheFileIsAReadError) {
  ElfBuilder b(true, 40, 1);
  size_t text = b.add_section(".text", kProgbits, 0x6, 0x8000, std::vector<uint8_t>(16));
  b.add_section(".debug_info", kProgbits, 0, 0, std::vector<uint8_t>(16));
  b.add_section(".debug_str", kProgbits, 0, 0, {'a', 0});
  b.add_section(".debug_loc", kProgbits, 0, 0, std::vector<uint8_t>(8));
  b.add_section(".debug_ranges", kProgbits, 0, 0, std::vector<uint8_t>(8));
  b.add_relocations(".rel.text", {{0, 1, 2}}, false);
  b.add_relocations(".rel.debug_info", {{0, 1, 2}}, false);
  b.add_section(".comment", kProgbits, 0, 0, std::vector<uint8_t>(8));
  // The symbol makes sure that ".symtab" and ".strtab" have something in them before the cases
  // below damage their sizes.
  b.add_symbol("f", 0x8000, ElfBuilder::kFunc, static_cast<uint16_t>(text));
  const std::vector<uint8_t> good = b.build();
  const uint32_t size = static_cast<uint32_t>(good.size());
  // The check that refuses it: the directory's entry for the section, the
  // name of any section (before a section is named), the "-os" image.
  const struct {
    const char* section;
    std::vector<std::string> options;
    bool fails;
    const char* check;
  } cases[] = {
      {".debug_info", {}, true, "record"},
      {".debug_str", {}, true, "record"},
      {".debug_loc", {}, true, "record"},
      {".debug_ranges", {"-dwarf5"}, true, "record"},
      {".debug_ranges", {}, false, nullptr},
      {".rel.text", {}, true, "record"},
      {".rel.debug_info", {}, true, "record"},
      {".symtab", {}, true, "record"},
      {".strtab", {}, true, "record"},
      {".shstrtab", {}, true, "read_section_name"},
      {".text", {"-os"}, true, "write_image_from_file"},
      {".text", {}, false, nullptr},
      {".comment", {"-os"}, false, nullptr},
  };
  // Each case damages one section of a fresh copy. The cases expected to succeed show that a bad
  // size matters only where the section is used: ".debug_ranges" needs "-dwarf5", ".text" needs
  // "-os", and ".comment" is not allocated, so even "-os" leaves it alone.
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    // No section starts at offset 0, where the ELF header is, so a size equal to the whole file
    // always reaches past its end.
    b.put32(bad, b.section_header_offset(b.section_index(c.section)) + zvtest::shdr::size, size);
    std::vector<std::string> options = c.options;
    // "-symtab" keeps the later passes from reading debugging sections, so the error has to come
    // from entering the section in the directory.
    options.push_back("-symtab");
    zv::MemoryResult m = zv::convert_memory(options, bad);
    if (c.fails) {
      EXPECT_EQ(m.status, 255) << c.section;
      EXPECT_NE(m.console.find("Error : Read error\n"), std::string::npos) << c.section << "\n" << m.console;
      // A damaged ".shstrtab" fails while a name is being read, so no section name can be expected
      // in the error. For the other checks the error must name the damaged section.
      const bool named = std::strcmp(c.check, "read_section_name") != 0;
      EXPECT_TRUE(zvtest::raised(m.error, {zv::err::read, c.check, "", named ? c.section : ""})) << c.section;
    } else {
      EXPECT_EQ(m.status, 0) << c.section << "\n" << m.console;
    }
  }
}

// ---- "-os" ----

TEST(SectionImages, RealFilesGiveTheirAllocatedProgramData) {
  for (const char* f : {"arm_bare_O0_dw2.elf", "mips_be_O1_dw2.elf", "arm_rel_O0.o"}) {
    std::string name = std::string("real/") + f;
    std::vector<uint8_t> file = elftest::fixture_bytes(name);
    std::vector<Image> want;
    for (const elftest::Section& s : elftest::read_dump(zvtest::fixture(name + ".readelf.txt")).sections) {
      // The same two conditions the converter has to apply: the type has bytes in the file, and
      // the 'A' flag says the section takes up memory at run time.
      if (s.type == "PROGBITS" && s.flags.find('A') != std::string::npos) {
        elftest::append_chunks(want, file, s.offset, s.size, s.addr);
      }
    }
    // A fixture without such sections would compare two empty lists and prove nothing.
    ASSERT_FALSE(want.empty()) << f;
    EXPECT_EQ(elftest::convert({"-os", "-symtab"}, file).images, want) << f;
  }
}

// Each section that is left out fails one condition only: ".bss" is allocated but has no bytes in
// the file, ".comment" has bytes but its flags 0x30 lack the allocation bit 0x2, and
// ".ARM.attributes" has that bit but another type.
TEST(SectionImages, OnlyAllocatedProgramDataAndNeverWithB) {
  ElfBuilder b(true, 40, 2);
  b.add_section(".text", kProgbits, 0x6, 0x8000, {1, 2, 3, 4});
  b.add_nobits(".bss", 0x3, 0x9000, 0x40);
  b.add_section(".comment", kProgbits, 0x30, 0, {5, 6});
  b.add_section(".ARM.attributes", 0x70000003, 0x2, 0x100, {7});
  b.add_section(".rodata", kProgbits, 0x2, 0xA000, {8, 9});
  // The segment repeats the address and bytes of ".text". If "-os" wrote segments as well, the
  // image at 0x8000 would appear twice.
  b.add_segment(1, 0x8000, 0x8000, {1, 2, 3, 4});
  std::vector<uint8_t> elf = b.build();
  EXPECT_EQ(elftest::convert({"-os", "-symtab"}, elf).images,
            (std::vector<Image>{{0x8000, {1, 2, 3, 4}}, {0xA000, {8, 9}}}));
  // "-b" wins over "-os": given together, they leave no image at all.
  EXPECT_TRUE(elftest::convert({"-os", "-b", "-symtab"}, elf).images.empty());
  // Without "-os" the images come from the program headers alone.
  EXPECT_EQ(elftest::convert({"-symtab"}, elf).images, (std::vector<Image>{{0x8000, {1, 2, 3, 4}}}));
}

// ---- ".debug_str" ----

TEST(DebugStr, StringsOfTheLoadedSection) {
  ElfBuilder b(true, 40, 1);
  // The last string has no NUL of its own; the next section's bytes follow it.
  b.add_section(".debug_str", kProgbits, 0, 0, {'a', 'b', 'c', 0, 0, 'd', 'e'});
  b.add_section(".after", kProgbits, 0, 0, {'X', 'Y', 'Z', 'W'});
  ElfPasses p(b.build(), {"-b"});
  zv::Run& run = p.run();
  // An offset may point into the middle of a string, as 1 does to give "bc". Offset 4 is the
  // second of two NULs and gives an empty string, which is not the same as nullptr.
  EXPECT_STREQ(zv::debug_str_at(run.elf, 0), "abc");
  EXPECT_STREQ(zv::debug_str_at(run.elf, 1), "bc");
  EXPECT_STREQ(zv::debug_str_at(run.elf, 4), "");
  // The unterminated string must end with the section. If the lookup ran on in the file's bytes,
  // whatever follows the section could be taken for part of the string.
  EXPECT_STREQ(zv::debug_str_at(run.elf, 5), "de");
  EXPECT_STREQ(zv::debug_str_at(run.elf, 6), "e");
  // The size itself is the first offset that is refused: the seven bytes have offsets 0 to 6.
  EXPECT_EQ(zv::debug_str_at(run.elf, 7), nullptr);  // the section's size
  EXPECT_EQ(zv::debug_str_at(run.elf, 0xFFFFFFFF), nullptr);
  zv::debug_str_free(run.elf);
  // After the strings are freed a lookup answers nullptr, as it does for a file without the
  // section, and does not return a pointer into released memory.
  EXPECT_EQ(zv::debug_str_at(run.elf, 0), nullptr);

  ElfBuilder none(true, 40, 1);
  none.add_section(".text", kProgbits, 6, 0, {0});
  ElfPasses q(none.build(), {"-b"});
  EXPECT_EQ(zv::debug_str_at(q.run().elf, 0), nullptr);
}

TEST(DebugStr, RealFileStringsAreTheSectionsBytes) {
  std::vector<uint8_t> file = elftest::fixture_bytes("real/sample.elf");
  elftest::Dump dump = elftest::read_dump(zvtest::fixture("real/sample.elf.readelf.txt"));
  const elftest::Section& s = dump.section(".debug_str");
  ElfPasses p(file, {"-b"});
  // A step of 13 takes no notice of where strings begin, so many lookups start inside one. The
  // expected text is read straight from the file up to its NUL, so the section's last string has
  // to be terminated there.
  for (uint32_t off = 0; off < s.size; off += 13) {
    const char* want = reinterpret_cast<const char*>(file.data() + s.offset + off);
    ASSERT_NE(zv::debug_str_at(p.run().elf, off), nullptr);
    EXPECT_STREQ(zv::debug_str_at(p.run().elf, off), want) << off;
  }
}

// ---- ".bss" relocations of ".debug_info" ----

// readelf's relocations of ".debug_info" against ".bss" (its section symbol,
// or a variable defined in it) are the ones bss_relocated reports.
TEST(BssRelocations, RealObjects) {
  const struct {
    const char* file;
    const char* section;
    const char* type;
  } cases[] = {{"arm_rel_O0.o", ".rel.debug_info", "R_ARM_ABS32"},
               {"sh4_rel_O0.o", ".rela.debug_info", "R_SH_DIR32"},
               {"mips_rel_O0.o", ".rel.debug_info", "R_MIPS_32"},
               {"ppc_rel_O2.o", ".rela.debug_info", "R_PPC_ADDR32"}};
  for (const auto& c : cases) {
    std::string name = std::string("real/") + c.file;
    elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
    // The dump keeps a symbol's section as text, since readelf also prints words such as UND
    // there; the index is turned into text to compare the two.
    std::string bss = std::to_string(dump.section(".bss").index);
    const std::vector<elftest::Relocation>& rels = dump.relocations.at(c.section);
    ElfPasses p(elftest::fixture_bytes(name), {"-b"});
    size_t against_bss = 0;
    for (const elftest::Relocation& r : rels) {
      // The test for an empty name must come before the lookup, because a relocation without a
      // symbol has nothing to look up.
      bool want = r.type == c.type && !r.symbol.empty() && dump.symbol(r.symbol).ndx == bss;
      against_bss += want;
      // Asked for every relocation in the list, so a wrong yes fails as well as a wrong no.
      EXPECT_EQ(zv::bss_relocated(p.run().elf, r.offset), want)
          << c.file << " 0x" << std::hex << r.offset << " " << r.symbol;
    }
    // Guards against a fixture or a parser that yields no ".bss" relocation, where every answer
    // would be no and the test would still pass.
    EXPECT_GE(against_bss, 2u) << c.file;
    // The loop asks only about offsets that readelf lists. Comparing the totals also catches
    // entries recorded at other places or recorded twice.
    EXPECT_EQ(p.run().elf.bss_relocations.size(), against_bss) << c.file;
  }
}

TEST(BssRelocations, EveryMatchingRelocationIsKept) {
  // For each machine, counted is the type of its 32-bit absolute relocation, such as 2 for ARM and
  // 1 for SH. The types of ARM and SH are mirrored, so a converter that ignored the machine would
  // fail one of them.
  const struct {
    uint16_t machine;
    uint8_t counted, other;
  } cases[] = {{40, 2, 1}, {42, 1, 2}, {8, 2, 1}, {20, 1, 2}};
  for (const auto& c : cases) {
    for (bool rela : {false, true}) {
      // Only MIPS is built big-endian here. PowerPC, machine 20, is little-endian, so the byte
      // order has to be taken from the file and not from the machine.
      ElfBuilder b(c.machine == 8 ? ElfBuilder::kBig : ElfBuilder::kLittle, c.machine, 1);
      b.add_section(".text", kProgbits, 6, 0, std::vector<uint8_t>(4));
      size_t data = b.add_section(".data", kProgbits, 3, 0, std::vector<uint8_t>(4));
      size_t bss = b.add_nobits(".bss", 3, 0, 0x1000);
      b.add_section(".debug_info", kProgbits, 0, 0, std::vector<uint8_t>(0x1000));
      uint32_t data_sym = b.add_symbol("", 0, ElfBuilder::kSection, static_cast<uint16_t>(data), ElfBuilder::kLocal);
      uint32_t bss_sym = b.add_symbol("", 0, ElfBuilder::kSection, static_cast<uint16_t>(bss), ElfBuilder::kLocal);
      uint32_t var = b.add_symbol("var", 0x10, ElfBuilder::kObject, static_cast<uint16_t>(bss));
      std::vector<ElfBuilder::Relocation> rels;
      std::set<uint32_t> want;
      // The offsets run from 0 to 1196, or 0x4AC, which stays below the single entries from 0x800
      // on, so no offset is used twice with different expectations.
      for (uint32_t i = 0; i < 300; ++i) {
        rels.push_back({4 * i, bss_sym, c.counted});
        want.insert(4 * i);
      }
      // A variable defined in ".bss" counts like the section symbol: what matters is the section
      // the symbol belongs to, not its kind.
      rels.push_back({0x800, var, c.counted});
      want.insert(0x800);
      rels.push_back({0x900, data_sym, c.counted});  // ".data"
      rels.push_back({0x904, bss_sym, c.other});    // another relocation type
      // The symbol number has 24 bits in a 32-bit ELF relocation, and this is the largest one. It
      // lies far beyond the symbol table and must be passed over without an error.
      rels.push_back({0x908, 0xFFFFFF, c.counted});  // no such symbol
      b.add_relocations(rela ? ".rela.debug_info" : ".rel.debug_info", rels, rela);
      ElfPasses p(b.build(), {"-b"});
      for (const ElfBuilder::Relocation& r : rels) {
        EXPECT_EQ(zv::bss_relocated(p.run().elf, r.offset), want.count(r.offset) == 1)
            << c.machine << " 0x" << std::hex << r.offset;
      }
      // 300 section symbol entries and the one for "var" make 301; the three others must not have
      // been stored.
      EXPECT_EQ(p.run().elf.bss_relocations.size(), want.size());
    }
  }
}

}  // namespace
