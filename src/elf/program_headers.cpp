// Program headers: the file bytes of every segment become memory image
// records, and the "CORE" process status notes of a core file become
// COREDUMP records.
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "object/writer.h"

namespace zv {

namespace {

constexpr uint32_t kEntrySize = 32;  // the eight 32-bit fields of an entry
constexpr uint32_t kNotesSegment = 4;
constexpr uint32_t kProcessStatus = 1;

// Layout of a process status descriptor: the registers sit between 72 fixed
// bytes in front and the 4-byte floating-point flag behind.
constexpr uint32_t kSignalAt = 12;
constexpr uint32_t kRegistersAt = 72;
constexpr uint32_t kStatusFixed = 76;

constexpr unsigned kNoteLimit = 4;

// Real executables have segments inside others (PT_PHDR, PT_NOTE,
// PT_ARM_EXIDX, PT_TLS, PT_GNU_RELRO within a PT_LOAD), so a file's bytes may
// be written more than once, but not without end: headers that repeat one
// segment thousands of times would turn a small file into gigabytes.
constexpr uint64_t kImageRepeat = 8;

uint64_t pad4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The owner name, read up to its first NUL (or its namesz bytes), is "CORE".
bool is_core_owner(const uint8_t* name, uint32_t namesz) {
  return namesz >= 4 && std::memcmp(name, "CORE", 4) == 0 && (namesz == 4 || name[4] == 0);
}

void write_process_status(const ImageContext& x, uint64_t desc, uint32_t descsz, unsigned& limit) {
  Input& in = x.in;
  in.seek(static_cast<uint32_t>(desc + kSignalAt));
  int32_t signal = static_cast<int16_t>(in.read_u16());

  uint32_t size = descsz - kStatusFixed;
  std::string regs;
  regs.reserve(size);
  in.seek(static_cast<uint32_t>(desc + kRegistersAt));
  for (uint32_t i = 0; i < size / 4; ++i) {
    uint32_t v = in.read_u32();
    // The record holds every value little-endian, whatever the input's order.
    for (int b = 0; b < 4; ++b) regs.push_back(static_cast<char>(v >> (8 * b)));
  }
  uint32_t fp_valid = in.read_u32();
  // Without floating-point registers the segment holds one note fewer.
  if (fp_valid == 0) --limit;
  x.writer.write_coredump(static_cast<uint32_t>(signal), size, reinterpret_cast<const uint8_t*>(regs.data()));
}

// Reads the notes of a notes segment, which lies wholly inside the file. A
// note that runs past the segment's end ends the reading: its fields would
// come from whatever follows the segment.
void read_notes(const ImageContext& x, uint32_t offset, uint32_t size) {
  Input& in = x.in;
  const uint64_t end = uint64_t{offset} + size;
  uint64_t pos = offset;
  unsigned limit = kNoteLimit, count = 0;
  while (pos < end && count < limit) {
    if (end - pos < 12) break;
    in.seek(static_cast<uint32_t>(pos));
    uint32_t namesz = in.read_u32();
    uint32_t descsz = in.read_u32();
    uint32_t type = in.read_u32();
    uint64_t name = pos + 12;
    uint64_t desc = name + pad4(namesz);
    if (namesz > end - name) break;
    if (descsz > 0 && (desc > end || descsz > end - desc)) break;

    // A process status note too short for its fixed fields, or whose
    // registers are not whole 32-bit values, cannot be laid out: no record.
    if (type == kProcessStatus && is_core_owner(in.data() + name, namesz) && descsz >= kStatusFixed &&
        (descsz - kStatusFixed) % 4 == 0) {
      write_process_status(x, desc, descsz, limit);
    }
    pos = desc + pad4(descsz);
    ++count;
  }
}

}  // namespace

void write_image_from_file(const ImageContext& x, uint32_t offset, uint32_t size, uint32_t addr) {
  if (size == 0) return;
  Input& in = x.in;
  in.require(offset, size);
  x.elf.image_bytes += size;
  if (x.elf.image_bytes > kImageRepeat * in.size()) error_exit(err::format);
  std::vector<uint8_t>& buffer = x.elf.image_buffer;
  if (buffer.size() < ElfState::kImageChunk) buffer.resize(ElfState::kImageChunk);

  in.seek(offset);
  in.block_fill();
  uint32_t remaining = size;
  while (remaining > 0) {
    uint32_t chunk = std::min(remaining, ElfState::kImageChunk);
    in.block_read_bytes(buffer.data(), chunk);
    x.writer.write_memory_image(0, addr, static_cast<uint16_t>(chunk), buffer.data());
    addr += chunk;
    remaining -= chunk;
  }
}

void read_program_header(const ImageContext& x, uint32_t phoff, uint16_t phentsize, uint32_t index) {
  Input& in = x.in;
  // Entries closer together than their eight fields overlap: no such table is
  // valid, and an entry size of 0 would read the first entry e_phnum times.
  if (phentsize < kEntrySize) error_exit(err::format);
  uint64_t at = uint64_t{phoff} + uint64_t{phentsize} * index;
  // A program header table that does not lie in the file is a corrupt header.
  in.require(at, kEntrySize, "program header beyond the file");
  in.seek(static_cast<uint32_t>(at));
  uint32_t p_type = in.read_u32();
  uint32_t p_offset = in.read_u32();
  uint32_t p_vaddr = in.read_u32();
  uint32_t p_paddr = in.read_u32();
  uint32_t p_filesz = in.read_u32();
  in.read_u32();  // p_memsz
  in.read_u32();  // p_flags
  in.read_u32();  // p_align

  if (x.opt.os) return;

  // Checked before any record of the segment is written, so that a corrupt
  // size ends the run instead of yielding bytes that are not in the file.
  if (p_filesz > 0) in.require(p_offset, p_filesz, "segment beyond the file");
  uint32_t addr = x.opt.objp ? p_paddr : p_vaddr;
  if (p_type == kNotesSegment) read_notes(x, p_offset, p_filesz);
  write_image_from_file(x, p_offset, p_filesz, addr);
}

}  // namespace zv
