// Memory images from the program headers and the COREDUMP record of a core file.
#include <sstream>

#include "elf_builder.h"
#include "elf_test_util.h"
#include "raised.h"

using elftest::Image;
using zvtest::ElfBuilder;

namespace {

// The ELF segment types PT_LOAD and PT_NOTE, passed as the first argument of add_segment. A
// segment's bytes are decoded as notes only when it is added with kNote.
constexpr uint32_t kLoad = 1, kNote = 4;

// One fixture file and the address it is checked at: with objp set the run gets "-objp" and the
// images are expected at the physical address instead of the virtual one.
struct RealCase {
  const char* file;
  bool objp;
};

class RealSegments : public ::testing::TestWithParam<RealCase> {};

// Every segment with file bytes, of whatever type, gives its bytes in chunks
// of at most 32768 at its virtual (or with "-objp" physical) address.
TEST_P(RealSegments, ImagesAreTheSegmentsFileBytes) {
  const RealCase& c = GetParam();
  std::string name = std::string("real/") + c.file;
  std::vector<uint8_t> file = elftest::fixture_bytes(name);
  // The expected segments come from readelf's text next to the fixture, not from the converter's
  // own reading of the headers, so a misread header cannot agree with itself.
  elftest::Dump dump = elftest::read_dump(zvtest::fixture(name + ".readelf.txt"));
  // With no segment parsed there would be nothing to expect, and the comparison below would prove
  // little.
  ASSERT_FALSE(dump.segments.empty());

  std::vector<Image> expected;
  for (const elftest::Segment& s : dump.segments) {
    // The size is filesz, the bytes in the file, so memory that a segment only reserves beyond
    // them is not expected in an image. Whole vectors are compared below, so the order of segments
    // and the chunk borders count too.
    elftest::append_chunks(expected, file, s.offset, s.filesz, c.objp ? s.paddr : s.vaddr);
  }
  std::vector<std::string> options = {"-symtab"};
  if (c.objp) options.push_back("-objp");
  EXPECT_EQ(elftest::convert(options, file).images, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealSegments,
                         ::testing::Values(RealCase{"arm_bare_O0_dw2.elf", false}, RealCase{"arm_bare_O0_dw2.elf", true},
                                           RealCase{"mips_be_O1_dw2.elf", false}, RealCase{"mips_be_O1_dw2.elf", true},
                                           RealCase{"sh4_O1_dw2.elf", false}, RealCase{"arm_core", false}),
                         [](const auto& info) {
                           // A gtest parameter name may hold only letters, digits and underscores,
                           // and must be unique. "arm_bare_O0_dw2.elf" with objp becomes
                           // "arm_bare_O0_dw2_elf_objp"; the suffix keeps the two cases of one
                           // file apart.
                           std::string n = info.param.file;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n + (info.param.objp ? "_objp" : "");
                         });

TEST(RealSegments, BinIsTheSegmentsFileBytesConcatenated) {
  for (const char* f : {"arm_bare_O0_dw2.elf", "mips_be_O1_dw2.elf"}) {
    std::string name = std::string("real/") + f;
    std::vector<uint8_t> file = elftest::fixture_bytes(name);
    std::vector<uint8_t> expected;
    for (const elftest::Segment& s : elftest::read_dump(zvtest::fixture(name + ".readelf.txt")).segments) {
      // Segments are joined in header order with no address and no filler between them, so a gap
      // in memory leaves no trace in the "-bin" output.
      expected.insert(expected.end(), file.begin() + s.offset, file.begin() + s.offset + s.filesz);
    }
    zv::MemoryResult m = zv::convert_memory({"-bin", "-symtab"}, file);
    EXPECT_EQ(m.status, 0) << m.console;
    EXPECT_EQ(m.object, expected) << f;
  }
}

// The core file does give images and a COREDUMP record with "-symtab" alone, as the CoreFile test
// checks, so the empty results here come from the added option.
TEST(RealSegments, BAndOsWriteNoSegmentImage) {
  std::vector<uint8_t> core = elftest::fixture_bytes("real/arm_core");  // no sections: nothing for "-os" either
  for (const char* option : {"-b", "-os"}) {
    elftest::Records r = elftest::convert({"-symtab", option}, core);
    EXPECT_TRUE(r.images.empty()) << option;
    EXPECT_TRUE(r.coredumps.empty()) << option;
  }
}

// The registers of the process status note as eu-readelf decodes them, in
// the order the note holds them (r0 to r15, cpsr, orig_r0).
struct StatusNote {
  uint32_t cursig = 0;
  std::vector<uint32_t> regs;
};

// Works on words, not lines: it skips to the PRSTATUS heading, gathers what stands before
// PRPSINFO, then picks out the pairs. A file without the heading leaves no words, and the lookups
// at the end throw.
StatusNote read_status_note(const std::string& path) {
  std::istringstream in(zvtest::read_text(path));
  std::vector<std::string> words;
  std::string w;
  while (in >> w && w != "PRSTATUS") {
  }
  while (in >> w && w != "PRPSINFO") words.push_back(w);
  // "key: value" pairs; values such as "<>" are not numbers and are passed over.
  std::map<std::string, uint32_t> values;
  // Steps by one word and not by two, because a value may be missing or take several words and the
  // next key must still be found. Writing the bound as i + 1 also copes with an empty list, where
  // size() - 1 would wrap.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].back() != ':') continue;
    std::string v = words[i + 1];
    // Values in a list carry a comma, as in "6,". A lone comma becomes an empty string here, which
    // stoul refuses with an exception that is caught below.
    if (v.back() == ',') v.pop_back();
    try {
      // Base 0 takes decimal and 0x numbers alike. A text of "-1" wraps in stoul and is cut to
      // 0xFFFFFFFF, the bits a 32-bit register would hold. If a key occurs twice, the later value
      // stays.
      values[words[i].substr(0, words[i].size() - 1)] = static_cast<uint32_t>(std::stoul(v, nullptr, 0));
    } catch (const std::exception&) {
    }
  }
  StatusNote s;
  // at() throws when the key is missing, so a changed text layout fails the test instead of
  // comparing zeros.
  s.cursig = values.at("cursig");
  // This order must be that of the registers in the note, since the result is compared as a
  // vector. "spsr" is the key in the text for the cpsr slot. The 18 names make 72 bytes.
  for (const char* r : {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr",
                        "pc", "spsr", "orig_r0"}) {
    s.regs.push_back(values.at(r));
  }
  return s;
}

TEST(CoreFile, OneCoreDumpWithTheSignalAndRegistersOfTheStatusNote) {
  StatusNote note = read_status_note(zvtest::fixture("elf/arm_core.notes.txt"));
  ASSERT_EQ(note.cursig, 6u);  // the program ends in abort()
  elftest::Dump dump = elftest::read_dump(zvtest::fixture("real/arm_core.readelf.txt"));
  // The checks on images[0] at the end rely on the notes being the first segment.
  ASSERT_EQ(dump.segments.at(0).type, "NOTE");

  elftest::Records r = elftest::convert({"-symtab"}, elftest::fixture_bytes("real/arm_core"));
  ASSERT_EQ(r.coredumps.size(), 1u);
  EXPECT_EQ(r.coredumps[0].signal, note.cursig);
  // 76 is what the descriptor holds besides registers: 72 fixed bytes and the 4-byte
  // floating-point flag. That leaves 72 bytes, or 18 registers.
  EXPECT_EQ(r.coredumps[0].size, 148u - 76u);  // descsz of NT_PRSTATUS, as readelf -n gives it
  EXPECT_EQ(r.coredumps[0].regs, note.regs);
  // The notes are a memory image at address 0 as well.
  ASSERT_FALSE(r.images.empty());
  EXPECT_EQ(r.images[0].addr, 0u);
  // One image can hold the whole segment only while its filesz is at most 32768; a larger fixture
  // would be split into chunks.
  EXPECT_EQ(r.images[0].bytes.size(), dump.segments[0].filesz);
}

// ---- hand-made segments ----

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  // i * 7 alone repeats every 256 bytes, so the block number is mixed in: with seed 1, index 0
  // gives 1 but index 256 gives 0. A chunk taken from the wrong place therefore shows, up to 65536
  // bytes, where the pattern starts again.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 8));
  return v;
}

TEST(HandMadeSegments, LongSegmentIsWrittenInChunksOf32768Bytes) {
  ElfBuilder b;
  std::vector<uint8_t> bytes = pattern(70000);
  b.add_segment(kLoad, 0x1000, 0x1000, bytes);
  elftest::Records r = elftest::convert({"-symtab"}, b.build());
  ASSERT_EQ(r.images.size(), 3u);
  // 70000 is 32768 + 32768 + 4464, and each address is the last one plus 0x8000, the length of a
  // full chunk.
  const struct { uint32_t addr, length; } want[] = {{0x1000, 32768}, {0x9000, 32768}, {0x11000, 4464}};
  size_t done = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.images[i].addr, want[i].addr);
    // Must stop the test on a wrong length, because the comparison below reads that many bytes of
    // the source from the offset in done.
    ASSERT_EQ(r.images[i].bytes.size(), want[i].length);
    EXPECT_TRUE(std::equal(r.images[i].bytes.begin(), r.images[i].bytes.end(), bytes.begin() + done)) << i;
    done += want[i].length;
  }
}

TEST(HandMadeSegments, EmptySegmentGivesNoImage) {
  ElfBuilder b;
  b.add_segment(kLoad, 0x1000, 0x1000, {});
  // A segment after the empty one shows that the empty one is passed over and does not end the
  // walk.
  b.add_segment(kLoad, 0x2000, 0x2000, {1, 2, 3});
  elftest::Records r = elftest::convert({"-symtab"}, b.build());
  EXPECT_EQ(r.images, (std::vector<Image>{{0x2000, {1, 2, 3}}}));
}

// A corrupt header must end the run, not turn into bytes that are not in the file.
TEST(HandMadeSegments, SegmentOrTableBeyondTheEndOfTheFileIsAReadError) {
  ElfBuilder b;
  b.add_segment(kLoad, 0x1000, 0x1000, pattern(100));
  b.add_segment(kLoad, 0x2000, 0x2000, pattern(64));
  const std::vector<uint8_t> good = b.build();
  const uint32_t size = static_cast<uint32_t>(good.size());
  // Only the second program header is damaged. The first segment stays good, so the empty object
  // checked below shows that nothing is handed out once a later segment fails.
  const uint32_t ph1 = b.program_header_offset(1);

  const zvtest::Raise segment{zv::err::read, "read_program_header", "segment beyond the file"};
  struct Corruption {
    const char* what;
    size_t at;
    uint32_t value;
    zvtest::Raise raise;
  };
  // The first case makes offset plus size equal to the file size plus 1, the smallest overrun. In
  // the wrapping case 0xFFFFFFF0 + 64 is 0x30 in 32 bits, which would look like a place inside the
  // file, so the sum must not be trusted in that width. With e_phoff at size - 16 only half of a
  // 32-byte program header is left.
  const Corruption cases[] = {
      {"p_filesz one past the end", ph1 + zvtest::phdr::filesz, size - b.segment_offset(1) + 1, segment},
      {"p_filesz huge", ph1 + zvtest::phdr::filesz, 0xFFFFFFF0, segment},
      {"p_offset past the end", ph1 + zvtest::phdr::offset, size + 16, segment},
      {"p_offset wraps with p_filesz", ph1 + zvtest::phdr::offset, 0xFFFFFFF0, segment},
      {"e_phoff past the end", zvtest::ehdr::phoff, size - 16,
       {zv::err::read, "read_program_header", "program header beyond the file"}},
      {"e_shoff past the end", zvtest::ehdr::shoff, size + 4, {zv::err::read, "read_section_header"}},
  };
  for (const Corruption& c : cases) {
    std::vector<uint8_t> bad = good;
    b.put32(bad, c.at, c.value);
    zv::MemoryResult m = zv::convert_memory({"-symtab"}, bad);
    EXPECT_EQ(m.status, 255) << c.what;
    EXPECT_NE(m.console.find("Error : Read error\n"), std::string::npos) << c.what << "\n" << m.console;
    // The console text is the same for every case here; the raised error tells which check refused
    // the file, so a case cannot pass because of some other read error.
    EXPECT_TRUE(zvtest::raised(m.error, c.raise)) << c.what;
    EXPECT_TRUE(m.object.empty()) << c.what;
  }
  // The same segment is not read with "-os", so it does not matter there.
  std::vector<uint8_t> bad = good;
  b.put32(bad, ph1 + zvtest::phdr::filesz, 0xFFFFFFF0);
  EXPECT_EQ(zv::convert_memory({"-symtab", "-os"}, bad).status, 0);
}

TEST(HandMadeSegments, TruncatedFileLeavesNoOutputFile) {
  ElfBuilder b;
  b.add_segment(kLoad, 0x1000, 0x1000, pattern(4000));
  std::vector<uint8_t> elf = b.build();
  // Cut inside the segment, keeping the headers that describe it.
  std::vector<uint8_t> cut(elf.begin(), elf.begin() + b.segment_offset(0) + 1000);
  // The file is made to declare no section table. One that lay beyond the cut would give the same
  // "Read error", and the test would no longer be about the segment.
  b.put32(cut, zvtest::ehdr::shoff, 0);
  b.put16(cut, zvtest::ehdr::shnum, 0);
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("cut.elf"), cut);
  zvtest::ProcessResult p = zvtest::run_zelvorn(dir.path(), {"cut.elf"});
  EXPECT_EQ(p.status, 255);
  EXPECT_NE(p.out.find("Error : Read error\n"), std::string::npos) << p.out;
  // The input must be the only file left in the directory: neither a finished output nor a partial
  // one may remain after the failure.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"cut.elf"});
}

// ---- notes ----

// A process status descriptor: 72 fixed bytes with the signal at 12, the
// registers, the floating-point flag.
std::vector<uint8_t> status_desc(const ElfBuilder& b, uint16_t signal, const std::vector<uint32_t>& regs,
                                 uint32_t fp_valid) {
  // The filler is not zero, so a signal or register read from the wrong place in the fixed part
  // gives a visibly wrong number.
  std::vector<uint8_t> d(72, 0xEE);
  b.put16(d, 12, signal);
  // Writing at d.size() appends. The result is 72 + 4 * n + 4 bytes: four registers make 92, of
  // which the COREDUMP record keeps 16.
  for (uint32_t r : regs) b.put32(d, d.size(), r);
  b.put32(d, d.size(), fp_valid);
  return d;
}

// Joins the notes as they are and adds no padding, so each part must already end where the next
// note may start.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Notes, ProcessStatusIsDecodedInEitherByteOrder) {
  struct Case {
    bool little;
    bool name_nul;  // false: namesz 4 counts no NUL
    uint16_t signal;
    uint32_t want_signal;
  };
  // In the last case the signal 0xFFFF must come out as 0xFFFFFFFF: the 16-bit field is signed and
  // is extended to 32 bits.
  const Case cases[] = {
      {true, true, 11, 11}, {false, true, 11, 11}, {true, false, 6, 6}, {false, true, 0xFFFF, 0xFFFFFFFF}};
  const std::vector<uint32_t> regs = {0x11223344, 0, 0xCAFEF00D, 0x80000001};
  for (const Case& c : cases) {
    ElfBuilder b(c.little, 40, 4);
    std::vector<uint8_t> notes = b.note("CORE", 1, status_desc(b, c.signal, regs, 1), c.name_nul);
    b.add_segment(kNote, 0, 0, notes);
    elftest::Records r = elftest::convert({"-symtab"}, b.build());
    ASSERT_EQ(r.coredumps.size(), 1u) << c.little << c.name_nul;
    EXPECT_EQ(r.coredumps[0].signal, c.want_signal);
    EXPECT_EQ(r.coredumps[0].size, 16u);
    EXPECT_EQ(r.coredumps[0].regs, regs);
    // Only the decoded record depends on the byte order; the image repeats the note bytes exactly
    // as the file has them.
    EXPECT_EQ(r.images, (std::vector<Image>{{0, notes}}));
  }
}

TEST(Notes, ZeroFloatingPointFlagLeavesTheFourthNoteUnread) {
  // The two status notes carry different signals, so the list tells which were decoded. With a
  // flag of 0 in the first, only 6 is expected; with 1, the fourth note is reached and gives 11 as
  // well.
  for (uint32_t fp : {0u, 1u}) {
    ElfBuilder b(true, 40, 4);
    std::vector<uint8_t> notes = cat({b.note("CORE", 1, status_desc(b, 6, {1, 2}, fp)),
                                      b.note("CORE", 2, std::vector<uint8_t>(8, 0)),
                                      b.note("CORE", 3, std::vector<uint8_t>(8, 0)),
                                      b.note("CORE", 1, status_desc(b, 11, {3, 4}, 1))});
    b.add_segment(kNote, 0, 0, notes);
    elftest::Records r = elftest::convert({"-symtab"}, b.build());
    std::vector<uint32_t> signals;
    for (const auto& d : r.coredumps) signals.push_back(d.signal);
    const std::vector<uint32_t> want = fp == 0 ? std::vector<uint32_t>{6} : std::vector<uint32_t>{6, 11};
    EXPECT_EQ(signals, want) << "fp " << fp;
  }
}

TEST(Notes, NotesSegmentLargerThanOneBlockIsReadWhole) {
  ElfBuilder b(true, 40, 4);
  // The 40000-byte note comes first and is longer than a 32768-byte chunk, so the status note lies
  // wholly in the second one and is found only if decoding goes on past the first.
  std::vector<uint8_t> notes = cat({b.note("CORE", 3, pattern(40000)), b.note("CORE", 1, status_desc(b, 6, {7}, 1))});
  b.add_segment(kNote, 0x100, 0x100, notes);
  elftest::Records r = elftest::convert({"-symtab"}, b.build());
  ASSERT_EQ(r.coredumps.size(), 1u);
  EXPECT_EQ(r.coredumps[0].regs, std::vector<uint32_t>{7});
  std::vector<Image> want;
  elftest::append_chunks(want, notes, 0, static_cast<uint32_t>(notes.size()), 0x100);
  EXPECT_EQ(r.images, want);
}

// Descriptors that cannot hold a process status, and notes that run past
// their segment, give no COREDUMP; the segment is still an image.
TEST(Notes, MalformedProcessStatusWritesNoCoreDump) {
  ElfBuilder probe;
  // A valid descriptor has 76 bytes plus 4 for each register: 72 and 75 are too short, and 78
  // leaves 2 bytes that make no register. "COREX" begins with "CORE", so comparing only a prefix
  // of the owner would wrongly accept it.
  const struct {
    const char* what;
    std::vector<uint8_t> notes;
  } cases[] = {
      {"descsz 0", probe.note("CORE", 1, {})},
      {"descsz 72", probe.note("CORE", 1, std::vector<uint8_t>(72, 0))},
      {"descsz 75", probe.note("CORE", 1, std::vector<uint8_t>(75, 0))},
      {"descsz 78", probe.note("CORE", 1, std::vector<uint8_t>(78, 0))},
      {"owner LINUX", probe.note("LINUX", 1, status_desc(probe, 6, {1}, 1))},
      {"owner COREX", probe.note("COREX", 1, status_desc(probe, 6, {1}, 1))},
      // descsz claims more than the segment holds.
      {"descsz past the segment", [&] {
         std::vector<uint8_t> n = probe.note("CORE", 1, status_desc(probe, 6, {1}, 1));
         // Offset 4 of a note is descsz. The bytes stay as they were, so only the claimed length
         // is wrong.
         probe.put32(n, 4, 0x10000);
         return n;
       }()},
      {"namesz past the segment", [&] {
         std::vector<uint8_t> n = probe.note("CORE", 1, status_desc(probe, 6, {1}, 1));
         // Offset 0 is namesz. Rounding 0xFFFFFFFF up to a multiple of 4 wraps to 0 in 32 bits,
         // which would make the name look empty instead of too long.
         probe.put32(n, 0, 0xFFFFFFFF);
         return n;
       }()},
      {"header cut short", std::vector<uint8_t>{5, 0, 0, 0, 80, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ElfBuilder b(true, 40, 4);
    b.add_segment(kNote, 0, 0, c.notes);
    // A second segment: its bytes must not be taken for the note's.
    b.add_segment(kLoad, 0x1000, 0x1000, status_desc(b, 6, {1}, 1));
    zv::MemoryResult m = zv::convert_memory({"-symtab"}, b.build());
    // Unlike a segment that runs past the file, a malformed note is no error: the run succeeds and
    // just leaves the record out.
    ASSERT_EQ(m.status, 0) << c.what << "\n" << m.console;
    elftest::Records r = elftest::parse_records(m.object);
    EXPECT_TRUE(r.coredumps.empty()) << c.what;
    ASSERT_EQ(r.images.size(), 2u) << c.what;
    EXPECT_EQ(r.images[0], (Image{0, c.notes})) << c.what;
  }
}

}  // namespace
