#include "elf/compressed.h"

#define ZLIB_CONST
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <cstring>

#include "base/error.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "elf/side_by_side.h"

namespace zv {

namespace {

constexpr uint32_t kShfCompressed = 0x800;
constexpr uint32_t kHeaderSize = 12;  // ELF32 compression header; "ZLIB" and 8 bytes of size
constexpr uint64_t kBoundPerByte = 8, kBoundBase = uint64_t{64} << 20;
constexpr uint64_t kSectionAlign = 16;  // of each section in the grown room
// From this much room on the decompressed sections are kept in a backing
// file: the walk gives the pages of a ".debug_info" this large back behind
// it, and they must come back unchanged.
constexpr uint64_t kBackedFrom = uint64_t{4} << 20;
// From this much room on the sections are decompressed side by side: below
// it, starting the threads would cost about what they save.
#ifdef ZELVORN_NO_HELPER_THREADS
constexpr uint64_t kSideBySideFrom = uint64_t{1} << 62;
#else
constexpr uint64_t kSideBySideFrom = uint64_t{1} << 20;
#endif

// What a directory entry records besides the offset and size, as the
// section-header pass records it for an uncompressed section.
enum Extra : uint8_t { none = 0, addr = 1, align = 2 };

// The debugging sections that are read, by name. A section read later is
// one more line here (and its directory entry).
struct DebugSection {
  const char* name;
  SectionDirectory::Entry SectionDirectory::*entry;
  uint8_t extra;
};
constexpr DebugSection kDebugSections[] = {
    {".debug_info", &SectionDirectory::info, align},
    {".debug_info$$$.text", &SectionDirectory::info, align},
    {".debug_abbrev", &SectionDirectory::abbrev, addr},
    {".debug_line", &SectionDirectory::line, addr},
    {".debug_line$$$.text", &SectionDirectory::line, addr},
    {".debug_loc", &SectionDirectory::loc, none},
    {".debug_loc$$$.text", &SectionDirectory::loc, none},
    {".debug_ranges", &SectionDirectory::ranges, none},
    {".debug_str", &SectionDirectory::str, none},
    {".debug_addr", &SectionDirectory::addr, none},
    {".debug_str_offsets", &SectionDirectory::str_offsets, none},
    {".debug_line_str", &SectionDirectory::line_str, none},
    {".debug_loclists", &SectionDirectory::loclists, none},
    {".debug_rnglists", &SectionDirectory::rnglists, none},
};

const DebugSection* find_debug_section(const char* name) {
  for (const DebugSection& s : kDebugSections)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// ".zdebug_x" becomes ".debug_x", and so in ".rel.zdebug_x" and
// ".rela.zdebug_x"; true for the section itself.
bool rename_gnu_section(char* name) {
  for (const char* prefix : {"", ".rel", ".rela"}) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) == 0 && std::strncmp(name + n, ".zdebug_", 8) == 0) {
      std::memmove(name + n + 1, name + n + 2, std::strlen(name + n + 2) + 1);
      return n == 0;
    }
  }
  return false;
}

uint64_t aligned(uint64_t n) { return (n + kSectionAlign - 1) / kSectionAlign * kSectionAlign; }

uint32_t u32_at(const uint8_t* p, bool little) {
  return little ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// A noted section as its compression header describes it.
struct Stream {
  const CompressedSection* section;
  Codec codec;
  uint32_t data;  // the file offset of the compressed stream, after its header
  uint64_t data_size;
  uint64_t size;  // what it decompresses to, as its header says
  uint32_t align;
  uint32_t at;  // where its bytes go in the input
};

Stream parse_header(const Input& in, const CompressedSection& c) {
  const uint8_t* p = in.data() + c.offset;
  if (c.size < kHeaderSize) error_exit(err::format);
  Stream s{&c, Codec::zlib, c.offset + kHeaderSize, c.size - kHeaderSize, 0, c.addralign, 0};
  if (c.gnu) {
    if (std::memcmp(p, "ZLIB", 4) != 0) error_exit(err::format);
    for (int i = 4; i < 12; ++i) s.size = s.size << 8 | p[i];
    return s;
  }
  const uint32_t type = u32_at(p, in.little_endian());
  if (type != static_cast<uint32_t>(Codec::zlib) && type != static_cast<uint32_t>(Codec::zstd)) {
    error_exit(err::format);
  }
  s.codec = static_cast<Codec>(type);
  s.size = u32_at(p + 4, in.little_endian());
  s.align = u32_at(p + 8, in.little_endian());
  return s;
}

bool inflate_exactly(const uint8_t* src, uint64_t n, uint8_t* dest, uint64_t size) {
  // A 32-bit file's sections and the room they go to are below 4 GiB.
  if (n > UINT_MAX || size > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) error_exit(err::memory);
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  z.next_in = src;
  z.avail_in = static_cast<uInt>(n);
  z.next_out = dest;
  z.avail_out = static_cast<uInt>(size);
  // Once the stated size is there, one byte more tells a longer stream:
  // nothing beyond it is decompressed.
  uint8_t spare = 0;
  bool full = false;
  for (;;) {
    if (z.avail_out == 0) {
      if (full) return false;
      full = true;
      z.next_out = &spare;
      z.avail_out = 1;
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0) return full ? z.avail_out == 1 : z.avail_out == 0;
      // Another stream follows, as where a linker joined sections.
      if (inflateReset(&z) != Z_OK) return false;
      continue;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_MEM_ERROR) error_exit(err::memory);
    // No progress: with no room left the top of the loop decides; with
    // room left, the input is cut short.
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
    return false;
  }
}

bool unzstd_exactly(const uint8_t* src, uint64_t n, uint8_t* dest, uint64_t size) {
  ZSTD_DCtx* z = ZSTD_createDCtx();
  if (!z) error_exit(err::memory);
  // In one call, into the section's own room: the frames need no window of
  // their own, and a frame that needs more room than stated fails before
  // anything past it is written.
  const size_t got = ZSTD_decompressDCtx(z, dest, static_cast<size_t>(size), src, static_cast<size_t>(n));
  ZSTD_freeDCtx(z);
  if (ZSTD_isError(got)) {
    if (ZSTD_getErrorCode(got) == ZSTD_error_memory_allocation) error_exit(err::memory);
    return false;
  }
  return got == size;
}

// A file of n bytes in the current directory that has no name, so that
// nothing is left of it however the run ends, and that goes with its last
// descriptor and mapping; -1 where there is none to be had, and the room
// is then memory of its own.
int backing_file(uint64_t n) {
  const int fd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The blocks are set aside now: a full disk falls back here, instead of
  // failing a write to the mapping in the middle of the decompression.
  if (::fallocate(fd, 0, 0, static_cast<off_t>(n)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool decompress_exactly(Codec codec, const uint8_t* src, uint64_t n, uint8_t* dest, uint64_t size) {
  return codec == Codec::zstd ? unzstd_exactly(src, n, dest, size) : inflate_exactly(src, n, dest, size);
}

bool note_compressed_section(const ElfFile& f, char* name, uint32_t flags, uint32_t offset, uint32_t size,
                             uint32_t addr, uint32_t addralign) {
  const bool gnu = rename_gnu_section(name);
  const DebugSection* s = find_debug_section(name);
  if (!s) return false;
  std::vector<CompressedSection>& noted = f.elf.compressed_sections;
  // Of several sections for one entry the last counts, compressed or not.
  for (size_t i = 0; i < noted.size(); ++i) {
    if (noted[i].entry == s->entry) {
      noted.erase(noted.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if ((flags & kShfCompressed) == 0 && !gnu) return false;
  f.in.require(offset, size);
  f.elf.sections.*(s->entry) = SectionDirectory::Entry{};
  CompressedSection c;
  c.entry = s->entry;
  c.extra = s->extra;
  c.offset = offset;
  c.size = size;
  c.addr = addr;
  c.addralign = addralign;
  // The ELF header decides where there is one.
  c.gnu = (flags & kShfCompressed) == 0;
  noted.push_back(c);
  return true;
}

void decompress_debug_sections(const ElfFile& f) {
  ElfState& elf = f.elf;
  if (elf.compressed_sections.empty()) return;
  Input& in = f.in;

  std::vector<Stream> streams;
  const uint64_t bound = kBoundBase + kBoundPerByte * in.file_size();
  uint64_t total = 0, room = 0;
  for (const CompressedSection& c : elf.compressed_sections) {
    Stream s = parse_header(in, c);
    // The headers are not trusted with more than the bound, counted over
    // all sections together.
    if (s.size > bound - total) error_exit(err::format);
    total += s.size;
    s.at = static_cast<uint32_t>(room);  // from the start of the room, for now
    room += aligned(s.size);
    streams.push_back(s);
  }
  // Every offset of the run is 32 bits wide, and all ones means absent; the
  // room starts at the page boundary (of at most 64 KiB) after the file.
  const uint64_t page_end = (in.file_size() + 0xFFFF) & ~uint64_t{0xFFFF};
  if (page_end + room >= kAbsent) error_exit(err::format);

  uint32_t start = 0;
  const int fd = room >= kBackedFrom ? backing_file(room) : -1;
  // Growing moves the file's bytes: pointers into them are taken after it.
  uint8_t* dest = in.grow(room, start, fd);
  if (fd >= 0) ::close(fd);  // the mapping holds the file
  // Each section is decompressed into its own part of the room, so they
  // may be decompressed side by side.
  std::vector<char> ok(streams.size(), 0);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < streams.size(); ++i) {
    tasks.push_back([&, i] {
      const Stream& s = streams[i];
      ok[i] = decompress_exactly(s.codec, in.data() + s.data, s.data_size, dest + s.at, s.size);
      // The compressed bytes are not read again.
      in.release_pages(s.section->offset, s.section->size);
    });
  }
  if (room >= kSideBySideFrom) {
    run_side_by_side(tasks);
  } else {
    for (const std::function<void()>& task : tasks) task();
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    if (!ok[i]) error_exit(err::format);
    streams[i].at += start;
  }

  for (const Stream& s : streams) {
    SectionDirectory::Entry& e = elf.sections.*(s.section->entry);
    e = SectionDirectory::Entry{};
    e.offset = s.at;
    e.size = static_cast<uint32_t>(s.size);
    if (s.section->extra & addr) e.addr = s.section->addr;
    if (s.section->extra & align) e.align = s.align;
  }
  // Kept, so that the relocations of an object file's compressed sections
  // still find the section they apply to.
  elf.decompressed_sections = std::move(elf.compressed_sections);
  elf.compressed_sections.clear();
}

}  // namespace zv
