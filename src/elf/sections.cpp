// Section headers: the section directory that the later passes read, the
// data offsets of relocatable input, "-os" section images, the loaded
// ".debug_str" and the ".bss" relocations of ".debug_info".
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "elf/compressed.h"
#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

namespace {

constexpr uint32_t kEntrySize = 40;  // the ten 32-bit fields of an entry
constexpr uint32_t kShfAlloc = 0x2;
constexpr uint32_t kProgbits = 1;
constexpr uint16_t kMachineMips = 8;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kShfCompressed = 0x800;

struct SectionHeader {
  uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

uint32_t round_up(uint32_t n, uint32_t to) { return (n + to - 1) & ~(to - 1); }

bool is(const char* name, const char* a) { return std::strcmp(name, a) == 0; }
bool is(const char* name, const char* a, const char* b) { return is(name, a) || is(name, b); }

bool read_in_modern_mode_only(const char* name) {
  for (const char* base : {"ranges", "addr", "str_offsets", "line_str", "loclists", "rnglists"}) {
    for (const char* prefix : {".debug_", ".zdebug_", ".rel.debug_", ".rela.debug_", ".rel.zdebug_", ".rela.zdebug_"}) {
      const size_t n = std::strlen(prefix);
      if (std::strncmp(name, prefix, n) == 0 && std::strcmp(name + n, base) == 0) return true;
    }
  }
  return false;
}

// Directory entries are read by later passes: their bytes must be in the file.
SectionDirectory::Entry& record(Input& in, SectionDirectory::Entry& e, const SectionHeader& h) {
  in.require(h.offset, h.size);
  e = SectionDirectory::Entry{};
  e.offset = h.offset;
  e.size = h.size;
  return e;
}

void record_relocations(Input& in, SectionDirectory::Entry& e, const SectionHeader& h, bool with_addend) {
  // An empty relocation section does not make the input relocatable.
  if (h.size == 0) return;
  record(in, e, h).with_addend = with_addend;
}

void enter(const ElfFile& f, const SectionHeader& h, const char* name, uint32_t index) {
  Input& in = f.in;
  SectionDirectory& d = f.elf.sections;
  if (is(name, ".debug_line", ".debug_line$$$.text")) {
    record(in, d.line, h).addr = h.addr;
  } else if (is(name, ".debug_info", ".debug_info$$$.text")) {
    record(in, d.info, h).align = h.addralign;
  } else if (is(name, ".debug_abbrev")) {
    record(in, d.abbrev, h).addr = h.addr;
  } else if (is(name, ".debug_loc", ".debug_loc$$$.text")) {
    record(in, d.loc, h);
  } else if (is(name, ".debug_ranges")) {
    record(in, d.ranges, h);
  } else if (is(name, ".debug_str")) {
    record(in, d.str, h);
  } else if (is(name, ".debug_addr")) {
    record(in, d.addr, h);
  } else if (is(name, ".rel.debug_addr")) {
    record_relocations(in, d.addr_rel, h, false);
  } else if (is(name, ".rela.debug_addr")) {
    record_relocations(in, d.addr_rel, h, true);
  } else if (is(name, ".debug_str_offsets")) {
    record(in, d.str_offsets, h);
  } else if (is(name, ".debug_line_str")) {
    record(in, d.line_str, h);
  } else if (is(name, ".debug_loclists")) {
    record(in, d.loclists, h);
  } else if (is(name, ".debug_rnglists")) {
    record(in, d.rnglists, h);
  } else if (is(name, ".debug_types")) {
    // Only its presence counts; a run without "-dwarf5" never reads it.
    d.types = SectionDirectory::Entry{};
    d.types.offset = h.offset;
    d.types.size = h.size;
    d.types_compressed = (h.flags & kShfCompressed) != 0;
  } else if (is(name, ".symtab")) {
    record(in, d.symtab, h);
  } else if (is(name, ".strtab")) {
    record(in, d.strtab, h);
  } else if (is(name, ".rel.text")) {
    record_relocations(in, d.text_rel, h, false);
  } else if (is(name, ".rela.text")) {
    record_relocations(in, d.text_rel, h, true);
  } else if (is(name, ".rel.debug_info")) {
    record_relocations(in, d.info_rel, h, false);
  } else if (is(name, ".rela.debug_info")) {
    record_relocations(in, d.info_rel, h, true);
  } else if (is(name, ".text")) {
    // The module's name is loaded in front of its data; MIPS adds a header.
    uint32_t allowance = f.elf.header.machine == kMachineMips ? round_up(f.elf.module_name_length, 8) + 32
                                                               : round_up(f.elf.module_name_length, 4);
    d.data_base += round_up(h.size, 4) + allowance;
  } else if (is(name, ".rodata") || is(name, "__ksymtab", ".kstrtab")) {
    d.data_base += round_up(h.size, 4);
  } else if (is(name, ".data")) {
    d.data_size = h.size;
  } else if (is(name, ".bss")) {
    d.bss_index = index;
  }
}

}  // namespace

void read_section_name(Input& in, uint32_t shoff, uint16_t shentsize, uint16_t shstrndx, uint32_t sh_name,
                       char* dest) {
  uint64_t table = uint64_t{shoff} + uint64_t{shentsize} * shstrndx;
  in.require(table, kEntrySize, "name table's header beyond the file");
  in.seek(static_cast<uint32_t>(table + 16));
  uint32_t str_offset = in.read_u32();
  uint32_t str_size = in.read_u32();
  // The section-name table itself must lie in the file.
  in.require(str_offset, str_size, "name table beyond the file");

  uint64_t at = uint64_t{str_offset} + sh_name;
  size_t n = 0;
  // No name the directory looks for comes near 255 characters, so a longer
  // name is cut there and matches nothing. A name cut by the end of the file
  // ends there.
  while (n < 255 && at + n < in.size() && in.data()[at + n] != 0) {
    dest[n] = static_cast<char>(in.data()[at + n]);
    ++n;
  }
  dest[n] = 0;
}

void read_section_header(const ImageContext& x, uint32_t shoff, uint16_t shentsize, uint32_t index,
                         uint16_t shstrndx) {
  Input& in = x.in;
  uint64_t at = uint64_t{shoff} + uint64_t{shentsize} * index;
  // A section header table that does not lie in the file is a corrupt header.
  in.require(at, kEntrySize);
  in.seek(static_cast<uint32_t>(at));
  SectionHeader h;
  h.name = in.read_u32();
  h.type = in.read_u32();
  h.flags = in.read_u32();
  h.addr = in.read_u32();
  h.offset = in.read_u32();
  h.size = in.read_u32();
  h.link = in.read_u32();
  h.info = in.read_u32();
  h.addralign = in.read_u32();
  h.entsize = in.read_u32();

  char name[256];
  read_section_name(in, shoff, shentsize, shstrndx, h.name, name);
  const SectionReading reading(name);
  // Range lists and the sections of DWARF 5 are read in modern mode only;
  // without it they are not looked at, as before.
  const bool unread = !x.opt.modern && read_in_modern_mode_only(name);
  if (!unread && !note_compressed_section(x.file(), name, h.flags, h.offset, h.size, h.addr, h.addralign)) {
    enter(x.file(), h, name, index);
  }

  if ((h.flags & kShfAlloc) && h.type == kProgbits && !x.opt.b && x.opt.os) {
    write_image_from_file(x, h.offset, h.size, h.addr);
  }
}

void load_debug_str(const ElfFile& f) {
  const SectionDirectory::Entry& str = f.elf.sections.str;
  if (!str.present()) return;
  f.in.require(str.offset, str.size);
  ElfState& elf = f.elf;
  const uint8_t* bytes = f.in.data() + str.offset;
  elf.debug_str.clear();
  elf.debug_str_bytes = bytes;
  elf.debug_str_size = str.size;
  uint32_t tail = str.size;
  while (tail > 0 && bytes[tail - 1] != 0) --tail;
  elf.debug_str_tail_start = tail;
  elf.debug_str_tail.assign(bytes + tail, bytes + str.size);
  elf.debug_str_tail.push_back(0);
  elf.debug_str_loaded = true;
}

const char* debug_str_at(const ElfState& elf, uint32_t offset) {
  if (!elf.debug_str_loaded) return nullptr;
  if (!elf.debug_str.empty()) {
    const std::vector<uint8_t>& d = elf.debug_str;
    return offset < d.size() - 1 ? reinterpret_cast<const char*>(d.data() + offset) : nullptr;
  }
  if (offset >= elf.debug_str_size) return nullptr;
  // Before the tail a NUL of the section ends the string.
  if (offset < elf.debug_str_tail_start) return reinterpret_cast<const char*>(elf.debug_str_bytes + offset);
  return reinterpret_cast<const char*>(elf.debug_str_tail.data() + (offset - elf.debug_str_tail_start));
}

void debug_str_free(ElfState& elf) {
  elf.debug_str_bytes = nullptr;
  elf.debug_str_size = 0;
  elf.debug_str.clear();
  elf.debug_str.shrink_to_fit();
  elf.debug_str_tail_start = 0;
  elf.debug_str_tail.clear();
  elf.debug_str_tail.shrink_to_fit();
  elf.debug_str_loaded = false;
}

namespace {

// The offsets of the relocations of a relocation section against ".bss",
// sorted.
void collect_against_bss(const ElfFile& f, const SectionDirectory::Entry& rel, std::vector<uint32_t>& out) {
  ElfState& elf = f.elf;
  const SectionDirectory& d = elf.sections;
  if (!rel.present() || d.bss_index == kAbsent || !d.symtab.present()) return;
  Input& in = f.in;
  in.require(rel.offset, rel.size);
  in.require(d.symtab.offset, d.symtab.size);

  // The machine's plain 32-bit relocation; 2 where the machine is not known.
  const uint32_t absolute = absolute_relocation_type(elf.header.machine);
  const uint32_t wanted_type = absolute != 0 ? absolute : 2;
  const uint32_t symbols = d.symtab.size / kSymbolSize;
  const uint32_t entry_size = rel.with_addend ? 12 : 8;
  in.seek(rel.offset);
  for (uint32_t left = rel.size; left >= entry_size; left -= entry_size) {
    uint32_t r_offset = in.read_u32();
    uint32_t r_info = in.read_u32();
    if (rel.with_addend) in.read_u32();
    if ((r_info & 0xFF) != wanted_type) continue;
    // Against ".bss" means against a symbol of the ".bss" section: compilers
    // number their section symbols in their own order, so the symbol's index
    // says nothing about its section.
    uint32_t sym = r_info >> 8;
    if (sym >= symbols) continue;
    in.name_seek(d.symtab.offset + sym * kSymbolSize + 14);
    uint32_t shndx = in.name_read_u8();
    uint32_t b1 = in.name_read_u8();
    shndx = in.little_endian() ? (shndx | b1 << 8) : (shndx << 8 | b1);
    if (shndx == d.bss_index) out.push_back(r_offset);
  }
  // Asked once per static variable: a search through every relocation each
  // time would grow with the square of the file.
  std::sort(out.begin(), out.end());
}

}  // namespace

void collect_bss_relocations(const ElfFile& f) {
  collect_against_bss(f, f.elf.sections.info_rel, f.elf.bss_relocations);
  // DWARF 5 addresses lie in ".debug_addr", where their relocations are.
  collect_against_bss(f, f.elf.sections.addr_rel, f.elf.bss_addr_relocations);
}

bool bss_relocated(const ElfState& elf, uint32_t offset) {
  const std::vector<uint32_t>& t = elf.bss_relocations;
  return std::binary_search(t.begin(), t.end(), offset);
}

bool bss_relocated_in_addr(const ElfState& elf, uint32_t entry_offset) {
  const std::vector<uint32_t>& t = elf.bss_addr_relocations;
  return std::binary_search(t.begin(), t.end(), entry_offset);
}

}  // namespace zv
