// Hostile ELF headers: tables beyond the end, offsets and sizes that wrap
// around 32 bits, program header tables that repeat a segment, core notes
// without a descriptor.
#include <functional>

#include "hostile_support.h"

namespace {

using hostile::ends_cleanly;
using hostile::error_of;
using zvtest::ElfBuilder;
namespace ehdr = zvtest::ehdr;
namespace phdr = zvtest::phdr;
namespace shdr = zvtest::shdr;

constexpr uint32_t kLoad = 1, kNote = 4, kPhdr = 6, kArmExidx = 0x70000001;

std::vector<uint8_t> bytes_of(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// An executable with one 4096-byte loadable segment and a ".text" section over it.
struct Exe {
  ElfBuilder b{ElfBuilder::kLittle, 40, 2};
  std::vector<uint8_t> file;
  Exe() {
    b.set_entry(0x8000);
    b.add_segment(kLoad, 0x8000, 0x8000, bytes_of(4096, 1));
    b.add_section(".text", 1, 0x6, 0x8000, bytes_of(64, 7));
    file = b.build();
  }
};

// A program header table of count entries, all describing segment 0.
std::vector<uint8_t> repeated_segment(uint32_t count) {
  ElfBuilder b(ElfBuilder::kLittle, 40, 2);
  b.add_segment(kLoad, 0x8000, 0x8000, bytes_of(4096, 1));
  for (uint32_t i = 1; i < count; ++i) b.add_segment(kLoad, 0x8000, 0x8000, {});
  std::vector<uint8_t> f = b.build();
  for (uint32_t i = 1; i < count; ++i) {
    b.put32(f, b.program_header_offset(i) + phdr::offset, b.segment_offset(0));
    b.put32(f, b.program_header_offset(i) + phdr::filesz, 4096);
  }
  return f;
}

struct Case {
  const char* label;
  std::function<std::vector<uint8_t>()> make;
  std::vector<std::string> options;
  const char* message;  // of the error line; nullptr for a conversion
  zvtest::Raise raise{};  // the check that ends the run
};

TEST(HostileHeaders, EndCleanlyWithTheirError) {
  using zv::err::format;
  using zv::err::read;
  const zvtest::Raise program_header{read, "read_program_header", "program header beyond the file"};
  const zvtest::Raise segment{read, "read_program_header", "segment beyond the file"};
  const zvtest::Raise section_header{read, "read_section_header"};
  const zvtest::Raise entry_size{format, "read_program_header"};
  const zvtest::Raise images{format, "write_image_from_file"};
  const Case cases[] = {
      {"e_phnum 65535, table beyond the end",
       [] {
         Exe e;
         e.b.put16(e.file, ehdr::phnum, 65535);
         return e.file;
       },
       // The entries after the first are read from the segment's bytes, and
       // the first of them gives a segment beyond the file.
       {}, "Read error", segment},
      {"e_shnum 65535, table beyond the end",
       [] {
         Exe e;
         e.b.put16(e.file, ehdr::shnum, 65535);
         return e.file;
       },
       {}, "Read error", section_header},
      {"e_phoff beyond the end",
       [] {
         Exe e;
         e.b.put32(e.file, ehdr::phoff, static_cast<uint32_t>(e.file.size()));
         return e.file;
       },
       {}, "Read error", program_header},
      {"e_shoff near 4 GB: entries wrap around 32 bits",
       [] {
         Exe e;
         e.b.put32(e.file, ehdr::shoff, 0xFFFFFFF0);
         return e.file;
       },
       {}, "Read error", section_header},
      {"e_shstrndx beyond the table",
       [] {
         Exe e;
         e.b.put16(e.file, ehdr::shstrndx, 65535);
         return e.file;
       },
       {}, "Read error", {read, "read_section_name", "name table's header beyond the file"}},
      {"p_offset and p_filesz wrap around 32 bits",
       [] {
         Exe e;
         e.b.put32(e.file, e.b.program_header_offset(0) + phdr::offset, 0xFFFFFF00);
         e.b.put32(e.file, e.b.program_header_offset(0) + phdr::filesz, 0x200);
         return e.file;
       },
       {}, "Read error", segment},
      {"p_filesz 0xFFFFFFFF",
       [] {
         Exe e;
         e.b.put32(e.file, e.b.program_header_offset(0) + phdr::filesz, 0xFFFFFFFF);
         return e.file;
       },
       {}, "Read error", segment},
      {"sh_offset and sh_size wrap around 32 bits, -os",
       [] {
         Exe e;
         size_t text = e.b.section_header_offset(e.b.section_index(".text"));
         e.b.put32(e.file, text + shdr::offset, 0xFFFFFF00);
         e.b.put32(e.file, text + shdr::size, 0x200);
         return e.file;
       },
       {"-os"}, "Read error", {read, "write_image_from_file", "", ".text"}},
      {"sh_size 0xFFFFFFFF of .symtab",
       [] {
         ElfBuilder b(ElfBuilder::kLittle, 40, 2);
         b.add_section(".text", 1, 0x6, 0x8000, bytes_of(16, 0));
         b.add_symbol("main", 0x8000, ElfBuilder::kFunc, 1);
         std::vector<uint8_t> f = b.build();
         b.put32(f, b.section_header_offset(b.symtab_index()) + shdr::size, 0xFFFFFFFF);
         return f;
       },
       {"-label"}, "Read error", {read, "record", "", ".symtab"}},
      // The entries would all be read at one place: the first segment 65535 times.
      {"e_phentsize 0, e_phnum 65535",
       [] {
         Exe e;
         e.b.put16(e.file, ehdr::phentsize, 0);
         e.b.put16(e.file, ehdr::phnum, 65535);
         return e.file;
       },
       {}, "Format error", entry_size},
      {"e_phentsize 16: entries overlap",
       [] {
         Exe e;
         e.b.put16(e.file, ehdr::phentsize, 16);
         return e.file;
       },
       {}, "Format error", entry_size},
      // 64 x 4096 image bytes from a file of about 5 KB.
      {"64 program headers of one segment", [] { return repeated_segment(64); }, {}, "Format error", images},
      {"64 program headers of one segment, -bin", [] { return repeated_segment(64); }, {"-bin"}, "Format error", images},
      // A few headers of one segment stay within the bound.
      {"4 program headers of one segment", [] { return repeated_segment(4); }, {}, nullptr},
      // Every entry read from one place: the section of ".text" 65535 times, its
  // name read from its own bytes.
      {"e_shentsize 0: one section header 65535 times, -os",
       [] {
         Exe e;
         e.b.put32(e.file, ehdr::shoff, e.b.section_header_offset(e.b.section_index(".text")));
         e.b.put16(e.file, ehdr::shentsize, 0);
         e.b.put16(e.file, ehdr::shnum, 65535);
         return e.file;
       },
       {"-os"}, "Format error", images},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file = c.make();
    zv::MemoryResult r = hostile::convert(file, c.options);
    EXPECT_TRUE(ends_cleanly(r, c.options));
    EXPECT_TRUE(zvtest::raised(r.error, c.raise));
    if (c.message) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(error_of(r.console), c.message);
    } else {
      EXPECT_EQ(r.status, 0) << r.console;
    }
    // The built program leaves nothing behind after the error.
    hostile::ProgramRun p = hostile::run_program(file, c.options);
    EXPECT_EQ(p.status, r.status);
    EXPECT_EQ(p.left, hostile::expected_files(p.status, c.options));
  }
}

// Linkers put PT_PHDR, PT_NOTE and PT_ARM_EXIDX inside a PT_LOAD: each is an
// image of its own bytes, as often as the headers name them.
TEST(HostileHeaders, SegmentsInsideASegmentAreWrittenEach) {
  ElfBuilder b(ElfBuilder::kLittle, 40, 2);
  b.add_segment(kLoad, 0x8000, 0x8000, bytes_of(2048, 3));
  b.add_segment(kPhdr, 0, 0, {});
  b.add_segment(kNote, 0, 0, {});
  b.add_segment(kArmExidx, 0, 0, {});
  std::vector<uint8_t> f = b.build();
  const uint32_t load = b.segment_offset(0);
  struct Inner {
    size_t index;
    uint32_t offset, size, addr;
  };
  // A note header whose owner is no "CORE" owner: namesz 4, descsz 4, type 1, "GNU\0", 4 bytes.
  const Inner inner[] = {{1, load, 96, 0x8000}, {2, load + 256, 20, 0x8100}, {3, load + 1024, 512, 0x8400}};
  const uint32_t note[] = {4, 4, 1, 0x00554E47, 0};
  for (int i = 0; i < 5; ++i) b.put32(f, load + 256 + 4 * i, note[i]);
  for (const Inner& s : inner) {
    size_t h = b.program_header_offset(s.index);
    b.put32(f, h + phdr::offset, s.offset);
    b.put32(f, h + phdr::filesz, s.size);
    b.put32(f, h + phdr::vaddr, s.addr);
  }
  zv::MemoryResult r = hostile::convert(f, {"-bin"});
  ASSERT_EQ(r.status, 0) << r.console;
  std::vector<uint8_t> expected(f.begin() + load, f.begin() + load + 2048);
  for (const Inner& s : inner) expected.insert(expected.end(), f.begin() + s.offset, f.begin() + s.offset + s.size);
  EXPECT_EQ(r.object, expected);
}

// A "CORE" process status note without a descriptor has no registers to
// write: no COREDUMP record, and the notes are still a memory image.
TEST(HostileHeaders, CoreNoteWithoutDescriptor) {
  for (uint32_t descsz : {0u, 4u, 75u}) {
    SCOPED_TRACE(descsz);
    ElfBuilder b(ElfBuilder::kLittle, 40, 4);
    std::vector<uint8_t> notes = b.note("CORE", 1, std::vector<uint8_t>(descsz, 0));
    b.add_segment(kNote, 0, 0, notes);
    std::vector<uint8_t> f = b.build();
    zv::MemoryResult r = hostile::convert(f, {"-s"});
    EXPECT_TRUE(ends_cleanly(r, {"-s"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console.find("COREDUMP"), std::string::npos);
    char image[64];
    std::snprintf(image, sizeof image, "\nObject : %08x - %08x", 0u, static_cast<uint32_t>(notes.size() - 1));
    EXPECT_NE(r.console.find(image), std::string::npos) << r.console;
  }
}

}  // namespace
