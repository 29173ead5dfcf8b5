// The symbol pass ("-label", "-labelall", "-a") and the "%%" relocation references.
#include <algorithm>

#include "elf_builder.h"
#include "elf_test_util.h"

using elftest::AddrFlag;
using elftest::ElfPasses;
using elftest::Public;
using zvtest::ElfBuilder;

namespace {

// Class byte expected in the PUBLIC records: 0x01 for linked input, and the same with bit 7 set,
// 0x81, for relocatable input.
constexpr uint8_t kExt = 0x01, kRelExt = 0x81;
// Processor-specific ELF type. Unlike FUNC it means Thumb code even at an even value, and its
// value is kept whole: "tf" at 0x4001 is expected at 0x4001.
constexpr uint8_t kThumbFunc = 13;

// One of these characters anywhere in the name is enough: "$d", "x.1" and "a@b" are left out by
// "-label" and kept by "-labelall". An empty name is not special, so callers test for it
// separately.
bool special(const std::string& name) { return name.find_first_of("$.@?|:") != std::string::npos; }

// ---- real files against readelf ----

// The PUBLIC records "-label" gives for a readelf symbol table: labels,
// objects and functions with a plain name, in table order; on ARM a
// function's address without its Thumb bit.
std::vector<Public> labels_from_dump(const elftest::Dump& dump, bool arm, uint8_t cls, bool all) {
  std::vector<Public> out;
  for (const elftest::Symbol& s : dump.symbols) {
    if (s.type != "NOTYPE" && s.type != "OBJECT" && s.type != "FUNC") continue;
    // An unnamed symbol is dropped even for "-labelall", which lifts just the test for special
    // characters.
    if (s.name.empty() || (!all && special(s.name))) continue;
    // Bit 0 is cleared for FUNC alone, so an ARM object at an odd address keeps it: a function at
    // 0x8401 becomes 0x8400, an object at 0x2001 stays.
    uint32_t addr = arm && s.type == "FUNC" ? s.value & ~1u : s.value;
    out.push_back({addr, cls, s.name});
  }
  return out;
}

// The expected records come from readelf's dump of the same file. Whole vectors are compared, so
// order, class byte and duplicates count as well as names and addresses.
TEST(LabelReal, PublicRecordsOfTheSymbolTable) {
  const struct {
    const char* file;
    bool arm;
    uint8_t cls;
  } cases[] = {{"arm_bare_O0_dw2.elf", true, kExt},
               {"arm_thumb_O1_dw3.elf", true, kExt},
               {"mips_be_O1_dw2.elf", false, kExt},
               {"sh4_O1_dw2.elf", false, kExt},
               {"arm_rel_O0.o", true, kRelExt}};
  for (const auto& c : cases) {
    std::string name = std::string("real/") + c.file;
    elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
    std::vector<uint8_t> file = elftest::fixture_bytes(name);
    for (bool all : {false, true}) {
      std::vector<Public> want = labels_from_dump(dump, c.arm, c.cls, all);
      // If the dump yielded no symbols, a conversion that wrote nothing would compare equal, so an
      // empty expectation ends the test.
      ASSERT_FALSE(want.empty()) << c.file;
      elftest::Records r = elftest::convert({"-symtab", all ? "-labelall" : "-label"}, file);
      EXPECT_EQ(r.publics, want) << c.file << (all ? " -labelall" : " -label");
    }
  }
}

TEST(LabelReal, ThumbFunctionsGetEvenAddresses) {
  std::vector<uint8_t> file = elftest::fixture_bytes("real/arm_bare_O0_dw2.elf");
  elftest::Dump dump = elftest::read_dump(zvtest::fixture("real/arm_bare_O0_dw2.elf.readelf.txt"));
  elftest::Records r = elftest::convert({"-symtab", "-label"}, file);
  size_t thumb = 0;
  for (const elftest::Symbol& s : dump.symbols) {
    if (s.type != "FUNC") continue;
    // Adds 1 for an odd value, that is, for a function whose address really has a Thumb bit to
    // lose.
    thumb += s.value & 1;
    // This finds the first record of that name, so the check relies on a function name standing
    // for one address. A function with a special name would stop the test, since "-label" writes
    // no record for it.
    auto it = std::find_if(r.publics.begin(), r.publics.end(), [&](const Public& p) { return p.name == s.name; });
    ASSERT_NE(it, r.publics.end()) << s.name;
    EXPECT_EQ(it->addr, s.value & ~1u) << s.name;
  }
  // With no odd value in the table, the address checks above would pass without any bit having
  // been cleared.
  EXPECT_GT(thumb, 0u);  // aux.c is Thumb code
}

// The mode in force at an address: the flag of the last ADDRFLAG at or below it.
uint32_t mode_at(const std::vector<AddrFlag>& flags, uint32_t addr) {
  // Neither 0 nor 1, so an address below the first flag matches no expected mode.
  uint32_t mode = 0xFFFFFFFF;
  for (const AddrFlag& f : flags) {
    // The loop does not stop at a match: the last one wins, which is right only for ascending
    // addresses. With {0, 0}, {0x8100, 1}, {0x8200, 0}, address 0x8150 gives 1.
    if (f.addr <= addr) mode = f.flag;
  }
  return mode;
}

TEST(ModeReal, ThumbFunctionsAreThumbAndArmFunctionsArm) {
  for (const char* f : {"arm_bare_O0_dw2.elf", "arm_bare_Os_dw3.elf", "arm_thumb_O1_dw3.elf"}) {
    std::string name = std::string("real/") + f;
    elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
    elftest::Records r = elftest::convert({"-symtab", "-a"}, elftest::fixture_bytes(name));
    ASSERT_FALSE(r.addrflags.empty()) << f;
    // The list opens with ARM mode at address 0, so that addresses below the first switch have a
    // mode too.
    EXPECT_EQ(r.addrflags[0], (AddrFlag{0, 0})) << f;
    for (size_t i = 1; i < r.addrflags.size(); ++i) {
      // Strictly rising addresses allow one record per address, and differing neighbours mean that
      // a record is written only where the mode changes. mode_at depends on this order.
      EXPECT_LT(r.addrflags[i - 1].addr, r.addrflags[i].addr) << f;
      EXPECT_NE(r.addrflags[i - 1].flag, r.addrflags[i].flag) << f;
    }
    for (const elftest::Symbol& s : dump.symbols) {
      if (s.type == "FUNC") {
        // Bit 0 of the symbol's value is the expected mode itself, while the lookup needs the
        // address without it.
        EXPECT_EQ(mode_at(r.addrflags, s.value & ~1u), s.value & 1) << f << " " << s.name;
      }
    }
  }
}

// ---- hand-made symbol tables ----

struct Sym {
  std::string name;
  uint32_t value;
  // ELF symbol type: 0 label, 1 object, 2 function, 3 section, 4 file, 6 thread-local, or
  // kThumbFunc.
  uint8_t type;
  // The st_other byte. With the ARM compiler, a value of 2 makes a plain label lose bit 0 (see
  // "oth" in Label.Rules).
  uint8_t other = 0;
};

// Builds a file whose symbol table keeps the order of the vector, which the tests on order rely
// on. Machine 8 (MIPS) is big-endian, the others little-endian; the last constructor argument is
// the ELF file type, 1 relocatable or 2 executable.
std::vector<uint8_t> with_symbols(uint16_t machine, const std::vector<Sym>& symbols, bool relocatable = false) {
  ElfBuilder b(machine == 8 ? ElfBuilder::kBig : ElfBuilder::kLittle, machine, relocatable ? 1 : 2);
  size_t text = b.add_section(".text", 1, 6, 0, std::vector<uint8_t>(4));
  for (const Sym& s : symbols) b.add_symbol(s.name, s.value, s.type, static_cast<uint16_t>(text), 1, s.other);
  // The relocation names symbol 1, the first after ELF's reserved entry 0, so a relocatable file
  // needs at least one symbol in the vector.
  if (relocatable) b.add_relocations(".rel.text", {{0, 1, 0}}, false);
  return b.build();
}

// Symbols that do not change the mode leave no record. In the out-of-order case, $T at 0x8100 and
// $A at 0x8200 switch, while "$t.x" and the odd "main" add nothing. With version 250, "$t" is
// ignored, "f" at 0x8001 starts Thumb at 0x8000, and "tf" at 0x9000 continues it. In the unsigned
// case "lo" repeats the opening ARM mode and "mid" switches at 0x20; a signed sort would put "hi"
// at 0xFFFF0000 before both.
TEST(ModeTable, Examples) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    uint16_t machine;
    std::vector<Sym> symbols;
    std::vector<AddrFlag> want;
  } cases[] = {
      {"ARM compiler: mapping symbols",
       {"-setarmver", "110"},
       40,
       {{"$a", 0x8000, 0}, {"$t", 0x8100, 0}, {"$a", 0x8200, 0}},
       {{0, 0}, {0x8100, 1}, {0x8200, 0}}},
      {"ARM compiler: upper-case mapping symbols, table out of order",
       {"-setarmver", "120"},
       40,
       {{"$A", 0x8200, 0}, {"$T", 0x8100, 0}, {"$t.x", 0x8300, 0}, {"main", 0x8401, 2}},
       {{0, 0}, {0x8100, 1}, {0x8200, 0}}},
      {"ARM compiler version 250: the symbol types decide",
       {"-setarmver", "250"},
       40,
       {{"$t", 0x8100, 0}, {"f", 0x8001, 2}, {"tf", 0x9000, kThumbFunc}},
       {{0, 0}, {0x8000, 1}}},
      {"addresses sort as unsigned numbers",
       {},
       40,
       {{"hi", 0xFFFF0000, kThumbFunc}, {"lo", 0x10, 2}, {"mid", 0x20, kThumbFunc}},
       {{0, 0}, {0x20, 1}}},
      {"odd function value on ARM is Thumb code",
       {},
       40,
       {{"t", 0x8001, 2}, {"a", 0x9000, 2}, {"obj", 0x9101, 1}},
       {{0, 0}, {0x8000, 1}, {0x9000, 0}}},
      {"odd function value elsewhere is no Thumb code",
       {},
       8,
       {{"t", 0x8001, 2}, {"tf", 0x9000, kThumbFunc}},
       {{0, 0}, {0x9000, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-symtab", "-a"});
    elftest::Records r = elftest::convert(options, with_symbols(c.machine, c.symbols));
    EXPECT_EQ(r.addrflags, c.want) << c.what;
    // "-a" without a label option must not write PUBLIC records as a side effect.
    EXPECT_TRUE(r.publics.empty()) << c.what;
  }
}

// Of the pairs at one address, the last in the symbol table decides the mode there.
TEST(ModeTable, LastPairAtAnAddressDecides) {
  std::vector<Sym> symbols;
  std::vector<uint32_t> addrs;
  for (uint32_t k = 0; k < 40; ++k) {
    // Addresses fall from 0x2800 to 0x100, so sorting has to move the pairs while keeping the
    // table order of the two symbols at one address. A sort that is not stable could swap them.
    uint32_t addr = 0x100 * (40 - k);
    // Neighbouring addresses end in opposite modes, so a mode carried over from the address below
    // would be wrong and show up.
    bool thumb_last = k % 2 == 0;
    symbols.push_back({thumb_last ? "$a" : "$t", addr, 0});
    symbols.push_back({thumb_last ? "$t" : "$a", addr, 0});
    addrs.push_back(addr);
  }
  elftest::Records r = elftest::convert({"-setarmver", "110", "-symtab", "-a"}, with_symbols(40, symbols));
  for (uint32_t k = 0; k < 40; ++k) EXPECT_EQ(mode_at(r.addrflags, addrs[k]), k % 2 == 0 ? 1u : 0u) << k;
}

// The symbol pass is called directly, so that the compiler id can be set by hand and combined with
// machines freely.
TEST(Label, Rules) {
  // The odd values show which kinds lose bit 0. "sec", "file" and "tls" have types that never give
  // a record, and the last row ends with an unnamed label that even "-labelall" drops.
  const std::vector<Sym> symbols = {
      {"main", 0x8001, 2},       {"var", 0x2001, 1},  {"lbl", 0x3001, 0},     {"tf", 0x4001, kThumbFunc},
      {"oth", 0x5001, 0, 2},     {"sec", 0x10, 3},    {"file", 0x20, 4},      {"tls", 0x30, 6},
      {"$d", 0x6000, 0},         {"x.1", 0x6004, 1},  {"a@b", 0x6008, 0},     {"q?", 0x600C, 0},
      {"p|q", 0x6010, 0},        {"ns:f", 0x6014, 2}, {"", 0x6018, 0},
  };
  // Just "main", a FUNC, loses bit 0 here: 0x8001 becomes 0x8000. "oth" keeps 0x5001 in spite of
  // its st_other of 2.
  const std::vector<Public> plain_arm = {
      {0x8000, kExt, "main"}, {0x2001, kExt, "var"}, {0x3001, kExt, "lbl"}, {0x4001, kExt, "tf"}, {0x5001, kExt, "oth"}};
  // The compiler can outweigh the machine: id 7 clears bit 0 of "main" and "oth" on SH as on ARM,
  // while with id 0 MIPS keeps both odd. Id 1 drops types 1 and 2 but keeps "tf", whose type is
  // 13.
  const struct {
    const char* what;
    int32_t compiler;
    uint16_t machine;
    bool relocatable, all;
    std::vector<Public> want;
  } cases[] = {
      {"GNU on ARM", 11, 40, false, false, plain_arm},
      {"no compiler on MIPS keeps odd values", 0, 8, false, false,
       {{0x8001, kExt, "main"}, {0x2001, kExt, "var"}, {0x3001, kExt, "lbl"}, {0x4001, kExt, "tf"},
        {0x5001, kExt, "oth"}}},
      {"Hitachi: no objects and functions", 1, 42, false, false,
       {{0x3001, kExt, "lbl"}, {0x4001, kExt, "tf"}, {0x5001, kExt, "oth"}}},
      {"ARM compiler: functions and st_other 2 lose bit 0", 7, 40, false, false,
       {{0x8000, kExt, "main"}, {0x2001, kExt, "var"}, {0x3001, kExt, "lbl"}, {0x4001, kExt, "tf"},
        {0x5000, kExt, "oth"}}},
      {"ARM compiler on SH", 7, 42, false, false,
       {{0x8000, kExt, "main"}, {0x2001, kExt, "var"}, {0x3001, kExt, "lbl"}, {0x4001, kExt, "tf"},
        {0x5000, kExt, "oth"}}},
      {"relocatable input", 11, 40, true, false,
       {{0x8000, kRelExt, "main"}, {0x2001, kRelExt, "var"}, {0x3001, kRelExt, "lbl"}, {0x4001, kRelExt, "tf"},
        {0x5001, kRelExt, "oth"}}},
      {"-labelall keeps special names", 11, 40, false, true,
       {{0x8000, kExt, "main"}, {0x2001, kExt, "var"}, {0x3001, kExt, "lbl"}, {0x4001, kExt, "tf"},
        {0x5001, kExt, "oth"}, {0x6000, kExt, "$d"}, {0x6004, kExt, "x.1"}, {0x6008, kExt, "a@b"},
        {0x600C, kExt, "q?"}, {0x6010, kExt, "p|q"}, {0x6014, kExt, "ns:f"}}},
  };
  for (const auto& c : cases) {
    ElfPasses p(with_symbols(c.machine, symbols, c.relocatable), {c.all ? "-labelall" : "-label", "-b"});
    zv::Run& run = p.run();
    // Must be set before the pass runs, since the expected lists depend on it.
    run.dwarf.compiler.id = c.compiler;
    const zv::SectionDirectory& d = run.elf.sections;
    ASSERT_EQ(d.relocatable(), c.relocatable);
    zv::symbol_pass(run.symbol_context(), d.symtab.offset, d.symtab.size, d.strtab.offset);
    EXPECT_EQ(p.records().publics, c.want) << c.what;
  }
}

TEST(Label, SymtabAloneWritesNothingAndNoTableNothingAtAll) {
  std::vector<uint8_t> elf = with_symbols(40, {{"main", 0x8000, 2}});
  elftest::Records r = elftest::convert({"-symtab"}, elf);
  EXPECT_TRUE(r.publics.empty());
  EXPECT_TRUE(r.addrflags.empty());

  // No symbol is added, so there is no table to read, and not even the {0, 0} record that
  // otherwise opens the mode list may appear.
  ElfBuilder b;
  b.add_section(".text", 1, 6, 0, {0});
  r = elftest::convert({"-symtab", "-a", "-label"}, b.build());
  EXPECT_TRUE(r.publics.empty());
  EXPECT_TRUE(r.addrflags.empty());
}

TEST(Label, NamesOfMoreThan255CharactersCountAsEmpty) {
  // The limit lies between n255 and n256. The different last letter of n256 would expose a name
  // cut to 255 characters in place of a dropped one, and "e" shows that the pass goes on after the
  // long names.
  const std::string n255(255, 'a'), n256 = std::string(255, 'b') + "c", n5000(5000, 'd');
  elftest::Records r = elftest::convert(
      {"-symtab", "-label"}, with_symbols(40, {{n255, 0x10, 0}, {n256, 0x20, 0}, {n5000, 0x30, 0}, {"e", 0x40, 0}}));
  EXPECT_EQ(r.publics, (std::vector<Public>{{0x10, kExt, n255}, {0x40, kExt, "e"}}));
}

TEST(Label, NameCutOffByTheEndOfTheFileIsEmpty) {
  ElfBuilder b;
  size_t text = b.add_section(".text", 1, 6, 0, {0});
  b.add_symbol("kept", 0x10, 0, static_cast<uint16_t>(text));
  uint32_t lost = b.add_symbol("lost", 0x20, 0, static_cast<uint16_t>(text));
  b.add_symbol("far", 0x30, 0, static_cast<uint16_t>(text));
  std::vector<uint8_t> elf = b.build();
  uint32_t symtab = b.section_offset(b.symtab_index());
  uint32_t strtab = b.section_offset(b.symtab_index() + 1);
  // Appending at the end leaves the offsets taken above valid.
  elf.insert(elf.end(), {'t', 'a', 'i', 'l'});  // no NUL before the end of the file
  // The name offset is the first word of a 16-byte symbol entry and counts from the string table.
  // The four new bytes start at size - 4, so subtracting strtab makes "lost" point at the "t" of
  // "tail".
  b.put32(elf, symtab + 16 * lost, static_cast<uint32_t>(elf.size() - 4 - strtab));
  // Entry lost + 1 is "far", because it was added right after "lost".
  b.put32(elf, symtab + 16 * (lost + 1), 0x7FFFFFFF);  // far beyond the file
  elftest::Records r = elftest::convert({"-symtab", "-label"}, elf);
  EXPECT_EQ(r.publics, (std::vector<Public>{{0x10, kExt, "kept"}}));
}

// ---- relocation references ----

std::vector<Public> references(ElfPasses& p) {
  zv::Run& run = p.run();
  const zv::SectionDirectory& d = run.elf.sections;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function has to return one.
  EXPECT_TRUE(d.text_rel.present());
  // The addend flag comes from the section directory, so one helper serves both .rel and .rela
  // input, whose entries differ in size.
  zv::write_relocation_references(run.symbol_context(), d.text_rel.offset, d.text_rel.size, d.symtab.offset,
                                  d.strtab.offset, d.text_rel.with_addend);
  return p.records().publics;
}

// readelf's text relocations of the machine's plain 32-bit type against
// symbols with a plain name.
TEST(RelocationReferences, RealObjects) {
  const struct {
    const char* file;
    const char* section;
    const char* type;
  } cases[] = {{"arm_rel_O0.o", ".rel.text", "R_ARM_ABS32"},
               {"sh4_rel_O0.o", ".rela.text", "R_SH_DIR32"},
               {"mips_rel_O0.o", ".rel.text", "R_MIPS_HI16"}};
  for (const auto& c : cases) {
    std::string name = std::string("real/") + c.file;
    elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
    std::vector<Public> want;
    // A dump without this section makes at() throw, which fails the test instead of leaving the
    // expectation empty.
    for (const elftest::Relocation& r : dump.relocations.at(c.section)) {
      // The prefix is two literal percent signs, as no format string is involved. The address is
      // the relocation's offset, not the symbol's value.
      if (r.type == c.type && !r.symbol.empty() && !special(r.symbol)) want.push_back({r.offset, kRelExt, "%%" + r.symbol});
    }
    ASSERT_GE(want.size(), 2u) << c.file;
    ElfPasses p(elftest::fixture_bytes(name), {"-b"});
    EXPECT_EQ(references(p), want) << c.file;
  }
}

TEST(RelocationReferences, MachineTypesAndNames) {
  // The prefix counts towards a limit of 255 characters: 2 + 253 just fits, 2 + 254 does not, and
  // the longer name is dropped, not cut.
  const std::string n253(253, 'm'), n254(254, 'n');
  const struct {
    uint16_t machine;
    uint8_t counted;  // 0: none counts
  } machines[] = {{8, 5}, {40, 2}, {42, 1}, {3, 0}};
  for (const auto& m : machines) {
    for (bool rela : {false, true}) {
      ElfBuilder b(m.machine == 8 ? ElfBuilder::kBig : ElfBuilder::kLittle, m.machine, 1);
      size_t text = b.add_section(".text", 1, 6, 0, std::vector<uint8_t>(0x100));
      uint32_t printf_sym = b.add_symbol("printf", 0, 0, 0);
      uint32_t bss = b.add_symbol(".bss", 0, 3, static_cast<uint16_t>(text), 0);
      uint32_t longest = b.add_symbol(n253, 0, 0, 0);
      uint32_t longer = b.add_symbol(n254, 0, 0, 0);
      uint32_t none = b.add_symbol("", 0, 0, 0);
      // On machine 3, where nothing counts, type 2 is still tried, so that the empty result is not
      // due to a type of 0.
      uint8_t t = m.counted ? m.counted : 2;
      // Two entries can survive. The others fail by special name (.bss), wrong type (t + 1),
      // length, empty name, and a symbol index far beyond the table. 0x58 stands before 0x50 in
      // the table, and the addend 4 must not shift 0x40.
      b.add_relocations(rela ? ".rela.text" : ".rel.text",
                        {{0x40, printf_sym, t, 4},
                         {0x44, bss, t},
                         {0x48, printf_sym, static_cast<uint8_t>(t + 1)},
                         {0x4C, longer, t},
                         {0x58, longest, t},
                         {0x50, none, t},
                         {0x54, 0xFFFFFF, t}},
                        rela);
      ElfPasses p(b.build(), {"-b"});
      std::vector<Public> want;
      if (m.counted) want = {{0x40, kRelExt, "%%printf"}, {0x58, kRelExt, "%%" + n253}};
      EXPECT_EQ(references(p), want) << m.machine << (rela ? " rela" : " rel");
    }
  }
}

}  // namespace
