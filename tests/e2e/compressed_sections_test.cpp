// Compressed debugging sections: every real file compressed in each way the
// toolchains offer converts exactly as its uncompressed twin, in every mode;
// a damaged compressed section ends the run with "Format error" and leaves
// nothing behind.
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hostile_support.h"
#include "run/run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hostile::ends_cleanly;
using hostile::error_of;

const char* const kDir = "compressed/";

struct Twin {
  const char* compressed;
  const char* plain;
};
const Twin kTwins[] = {
    {"rel_gzelf.o", "rel_plain.o"},       {"rel_gzgnu.o", "rel_plain.o"},       {"rel_objzl.o", "rel_plain.o"},
    {"rel_objzs.o", "rel_plain.o"},       {"exe_gzelf.elf", "exe_plain.elf"},   {"exe_gzgnu.elf", "exe_plain.elf"},
    {"exe_objzl.elf", "exe_plain.elf"},   {"exe_objzs.elf", "exe_plain.elf"},   {"mips_gzelf.o", "mips_plain.o"},
    {"mips_objzs.o", "mips_plain.o"},   {"ppc_gzelf.o", "ppc_plain.o"},       {"ppc_gzgnu.o", "ppc_plain.o"},
};

// What a run of the built program gave: its status, its console and the
// file it wrote (empty when none).
struct Output {
  int status;
  std::string console;
  Bytes file;
};

Output run(const std::string& input, std::vector<std::string> args, const char* out_name) {
  zvtest::ScratchDir dir;
  if (out_name) args.insert(args.end(), {"-o", out_name});
  args.push_back(zvtest::fixture(input));
  zvtest::ProcessResult p = zvtest::run_zelvorn(dir.path(), args);
  Output o{p.status, p.out, {}};
  if (out_name && zvtest::file_exists(dir.file(out_name))) o.file = zvtest::read_file(dir.file(out_name));
  return o;
}

// The twin converts with the options as its plain file does: the object
// file and the console, then the listing.
void expect_alike(const Twin& t, const std::vector<std::string>& options) {
  const std::string twin = std::string(kDir) + t.compressed, plain = std::string(kDir) + t.plain;
  std::string label = t.compressed;
  for (const std::string& o : options) label += " " + o;
  SCOPED_TRACE(label);
  Output want = run(plain, options, "out.kfo"), got = run(twin, options, "out.kfo");
  ASSERT_EQ(want.status, 0) << want.console;
  EXPECT_EQ(want.console.find("undefined"), std::string::npos) << want.console;
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.console, want.console);
  EXPECT_FALSE(want.file.empty());
  EXPECT_TRUE(got.file == want.file) << "the object files differ";
  std::vector<std::string> listing = {"-s"};
  listing.insert(listing.end(), options.begin(), options.end());
  want = run(plain, listing, nullptr);
  got = run(twin, listing, nullptr);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.console, want.console);
}

TEST(CompressedSections, EachTwinConvertsAsItsPlainFile) {
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-ex"}, {"-scope", "-addline"}, {"-a", "-label"}, {"-os"}, {"-fullpath"}, {"-ex48"}, {"-lineonly"},
      {"-symtab", "-label"}, {"-dwarf5", "-scope"}};
  for (const Twin& t : kTwins) {
    for (const std::vector<std::string>& options : option_sets) expect_alike(t, options);
    // Objects have images only from their sections.
    const std::string twin = std::string(kDir) + t.compressed, plain = std::string(kDir) + t.plain;
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-bin"}, {"-bin", "-os"}}) {
      Output want = run(plain, options, "out.bin"), got = run(twin, options, "out.bin");
      ASSERT_EQ(want.status, 0) << want.console;
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.console, want.console);
      EXPECT_TRUE(got.file == want.file) << t.compressed << " " << options.back() << ": the raw images differ";
    }
  }
}

// DWARF 5 from GCC and clang, read with "-dwarf5": the sections of version 5
// units (".debug_loclists", ".debug_rnglists", ".debug_str_offsets",
// ".debug_addr", ".debug_line_str") are decompressed as the others are.
// Without "-dwarf5" the twins end alike.
const Twin kDwarf5Twins[] = {
    {"g5_gzelf.o", "g5_plain.o"}, {"c5_gzelf.o", "c5_plain.o"}, {"c5_objzs.o", "c5_plain.o"}};

TEST(CompressedSections, Dwarf5TwinsConvertAsTheirPlainFile) {
  const std::vector<std::vector<std::string>> option_sets = {
      {"-dwarf5"}, {"-dwarf5", "-scope", "-addline"}, {"-dwarf5", "-fullpath"}, {"-dwarf5", "-ex"}};
  for (const Twin& t : kDwarf5Twins) {
    for (const std::vector<std::string>& options : option_sets) expect_alike(t, options);
    const std::string twin = std::string(kDir) + t.compressed, plain = std::string(kDir) + t.plain;
    Output want = run(plain, {}, "out.kfo"), got = run(twin, {}, "out.kfo");
    EXPECT_EQ(want.status, 255);
    EXPECT_EQ(error_of(want.console), "Dwarf version error");
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.console, want.console);
    EXPECT_TRUE(got.file.empty());
  }
}

// In memory (the bytes are copied into the grown room rather than mapped),
// and with the units walked in stretches side by side, which read the
// decompressed ".debug_info" at several places at once.
TEST(CompressedSections, TwinsConvertAlikeInMemoryAndInStretches) {
  for (const Twin& t : kTwins) {
    SCOPED_TRACE(t.compressed);
    const Bytes twin = zvtest::read_file(zvtest::fixture(std::string(kDir) + t.compressed));
    const Bytes plain = zvtest::read_file(zvtest::fixture(std::string(kDir) + t.plain));
    for (uint32_t stretches : {1u, 2u, 3u}) {
      auto set_up = [&](zv::Run& r) { r.dwarf.walk.stretches = stretches; };
      zv::MemoryResult want = zv::convert_memory({}, plain, set_up), got = zv::convert_memory({}, twin, set_up);
      ASSERT_EQ(want.status, 0) << want.console;
      EXPECT_EQ(got.status, 0) << got.console;
      EXPECT_TRUE(got.object == want.object) << stretches << " stretches: the objects differ";
    }
  }
}

// ---- sections of real files, found by name ----

// A section of a real file, found by name.
struct Section {
  size_t header;  // file offset of its section header
  uint32_t offset, size;
};

uint32_t get32(const Bytes& f, size_t at) {
  const uint8_t* p = f.data() + at;
  return f[5] == 1 ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24)
                   : (uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

uint16_t get16(const Bytes& f, size_t at) {
  return static_cast<uint16_t>(f[5] == 1 ? (f[at] | f[at + 1] << 8) : (f[at] << 8 | f[at + 1]));
}

void put32(Bytes& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + (f[5] == 1 ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
}

Section section(const Bytes& f, const std::string& name) {
  const uint32_t shoff = get32(f, 32);
  const uint16_t shnum = get16(f, 48), shstrndx = get16(f, 50);
  const uint32_t names = get32(f, shoff + 40u * shstrndx + 16);
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t h = shoff + 40u * i;
    if (std::strcmp(reinterpret_cast<const char*>(f.data() + names + get32(f, h)), name.c_str()) == 0)
      return {h, get32(f, h + 16), get32(f, h + 20)};
  }
  ADD_FAILURE() << "no section " << name;
  return {0, 0, 0};
}

// The GNU form's size: 8 bytes big-endian after "ZLIB".
void put_gnu_size(Bytes& f, const Section& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) f[s.offset + 4 + i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
}

// After the debugging information only the file's own bytes are read: a
// symbol name that starts beyond the end of the file is empty, even where
// the decompressed sections lie. Every name of the symbol table is made to
// start at the first page boundary after the file, in each twin alike.
TEST(CompressedSections, SymbolNamesBeyondTheFileStayEmpty) {
  auto damaged = [](const std::string& name) {
    Bytes f = zvtest::read_file(zvtest::fixture(std::string(kDir) + name));
    const Section symtab = section(f, ".symtab"), strtab = section(f, ".strtab");
    const uint32_t beyond = static_cast<uint32_t>((f.size() + 4095) / 4096 * 4096) - strtab.offset;
    for (uint32_t at = symtab.offset + 16; at + 16 <= symtab.offset + symtab.size; at += 16) put32(f, at, beyond);
    return f;
  };
  for (const char* twin : {"exe_gzelf.elf", "exe_objzs.elf", "rel_gzgnu.o"}) {
    SCOPED_TRACE(twin);
    const std::string plain = twin[0] == 'e' ? "exe_plain.elf" : "rel_plain.o";
    const std::vector<std::string> options = {"-s", "-label", "-labelall"};
    hostile::ProgramRun want = hostile::run_program(damaged(plain), options);
    hostile::ProgramRun got = hostile::run_program(damaged(twin), options);
    ASSERT_EQ(want.status, 0) << want.out;
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, want.out);
  }
}

// ---- damaged compressed sections ----

struct Damage {
  const char* label;
  const char* fixture;
  const char* section;
  std::function<void(Bytes&, const Section&)> damage;
};

TEST(CompressedSections, DamagedSectionsAreFormatErrors) {
  constexpr size_t kSize = 20, kType = 0, kStated = 4;  // of the section header; of the compression header
  const Damage cases[] = {
      {"compression header cut short", "rel_gzelf.o", ".debug_info",
       [](Bytes& f, const Section& s) { put32(f, s.header + kSize, 11); }},
      {"compression header cut short, big-endian", "mips_gzelf.o", ".debug_abbrev",
       [](Bytes& f, const Section& s) { put32(f, s.header + kSize, 8); }},
      {"GNU header cut short", "rel_gzgnu.o", ".zdebug_line",
       [](Bytes& f, const Section& s) { put32(f, s.header + kSize, 11); }},
      {"GNU section without ZLIB", "exe_gzgnu.elf", ".zdebug_str",
       [](Bytes& f, const Section& s) { f[s.offset] = 'X'; }},
      {"compression type 0", "rel_gzelf.o", ".debug_str",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kType, 0); }},
      {"compression type 3", "exe_objzs.elf", ".debug_info",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kType, 3); }},
      {"zstd stream read as zlib", "exe_objzs.elf", ".debug_line",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kType, 1); }},
      {"zlib, stated one byte more", "rel_objzl.o", ".debug_info",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, get32(f, s.offset + kStated) + 1); }},
      {"zlib, stated one byte less", "exe_gzelf.elf", ".debug_loc",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, get32(f, s.offset + kStated) - 1); }},
      {"zlib, stated one byte less, big-endian", "mips_gzelf.o", ".debug_info",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, get32(f, s.offset + kStated) - 1); }},
      {"zstd, stated one byte more", "rel_objzs.o", ".debug_abbrev",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, get32(f, s.offset + kStated) + 1); }},
      {"zstd, stated one byte less, big-endian", "mips_objzs.o", ".debug_str",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, get32(f, s.offset + kStated) - 1); }},
      {"GNU, stated one byte more", "exe_gzgnu.elf", ".zdebug_info",
       [](Bytes& f, const Section& s) {
         put_gnu_size(f, s, (uint64_t{get32(f, s.offset + 4)} << 32 | get32(f, s.offset + 8)) + 1);
       }},
      {"zlib stream cut short", "exe_objzl.elf", ".debug_info",
       [](Bytes& f, const Section& s) { put32(f, s.header + kSize, s.size - 6); }},
      {"zstd stream cut short", "rel_objzs.o", ".debug_line",
       [](Bytes& f, const Section& s) { put32(f, s.header + kSize, s.size - 3); }},
      {"zlib stream header damaged", "rel_gzelf.o", ".debug_abbrev",
       [](Bytes& f, const Section& s) { f[s.offset + 12] ^= 0xFF; }},
      {"zlib checksum damaged", "exe_gzelf.elf", ".debug_str",
       [](Bytes& f, const Section& s) { f[s.offset + s.size - 1] ^= 0x01; }},
      {"zstd frame magic damaged", "exe_objzs.elf", ".debug_loc",
       [](Bytes& f, const Section& s) { f[s.offset + 12] ^= 0xFF; }},
      // Far more than 8 times the file plus 64 MiB: refused before anything
      // is set aside for it.
      {"stated 4 GiB - 1", "rel_gzelf.o", ".debug_info",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, 0xFFFFFFFF); }},
      {"stated 65 MiB", "exe_objzs.elf", ".debug_str",
       [](Bytes& f, const Section& s) { put32(f, s.offset + kStated, 65u << 20); }},
      {"GNU, stated 2^40", "rel_gzgnu.o", ".zdebug_info",
       [](Bytes& f, const Section& s) { put_gnu_size(f, s, uint64_t{1} << 40); }},
  };
  for (const Damage& c : cases) {
    Bytes file = zvtest::read_file(zvtest::fixture(std::string(kDir) + c.fixture));
    c.damage(file, section(file, c.section));
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-s"}, {"-bin"}}) {
      SCOPED_TRACE(std::string(c.label) + (options.empty() ? "" : " " + options[0]));
      zv::MemoryResult r = hostile::convert(file, options);
      EXPECT_TRUE(ends_cleanly(r, options));
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(error_of(r.console), "Format error");
      hostile::ProgramRun p = hostile::run_program(file, options);
      EXPECT_EQ(p.status, 255);
      EXPECT_EQ(error_of(p.out), "Format error");
      EXPECT_EQ(p.left, std::vector<std::string>{}) << "an output or temporary file was left";
    }
  }
}

// "-symtab" reads no debugging information: a damaged section is not looked at.
TEST(CompressedSections, OnlyTheSymbolTableNeedsNoDecompression) {
  Bytes file = zvtest::read_file(zvtest::fixture(std::string(kDir) + "exe_gzelf.elf"));
  put32(file, section(file, ".debug_info").offset, 3);
  zv::MemoryResult r = hostile::convert(file, {"-symtab", "-label"});
  EXPECT_EQ(r.status, 0) << r.console;
  zv::MemoryResult without = hostile::convert(file, {"-label"});
  EXPECT_EQ(error_of(without.console), "Format error");
}

// The bound holds for all sections together: two sections that each stay
// within it may not pass it together. Made here, since no compiler writes
// 40 MiB of strings: a file of ".debug_str" and ".debug_loc", which are
// decompressed but, without ".debug_info", never read.
Bytes zlib_section(size_t size) {
  Bytes data(size, 0);
  uLongf n = compressBound(size);
  Bytes stream(n);
  EXPECT_EQ(compress2(stream.data(), &n, data.data(), size, 9), Z_OK);
  stream.resize(n);
  zvtest::Bytes header(true);
  header.u32(1).u32(static_cast<uint32_t>(size)).u32(1);
  Bytes s = header.bytes();
  s.insert(s.end(), stream.begin(), stream.end());
  return s;
}

Bytes two_sections(size_t str, size_t loc) {
  zvtest::ElfBuilder b(true, 40, 2);
  b.add_section(".text", 1, 0x6, 0x8000, {0, 0, 0, 0});
  b.add_section(".debug_str", 1, 0x800, 0, zlib_section(str), 4);
  b.add_section(".debug_loc", 1, 0x800, 0, zlib_section(loc), 4);
  return b.build();
}

TEST(CompressedSections, TheBoundCountsAllSectionsTogether) {
  const Bytes within = two_sections(40u << 20, 1u << 20), beyond = two_sections(40u << 20, 40u << 20);
  ASSERT_LT(beyond.size(), 1u << 20);  // the bound is 64 MiB and some
  zv::MemoryResult ok = hostile::convert(within);
  EXPECT_EQ(ok.status, 0) << ok.console;
  zv::MemoryResult r = hostile::convert(beyond);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(error_of(r.console), "Format error");
  hostile::ProgramRun p = hostile::run_program(beyond, {});
  EXPECT_EQ(error_of(p.out), "Format error");
  EXPECT_EQ(p.left, std::vector<std::string>{});
}

}  // namespace
