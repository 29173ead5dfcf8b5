// The addends of the debugging sections' relocations of relocatable input.
// The debugging information of an object file is read unrelocated, and what
// it holds at a relocated place is taken as the value: a REL assembler stores
// the addend there. Most RELA assemblers (PowerPC) store 0 there and the
// addend only in the relocation, so that every string offset and address
// would read as 0. For those, the addend is written into the place, in a
// private copy of the section, before anything reads it.
#include "base/error.h"
#include "elf/elf.h"
#include "elf/input.h"

namespace zv {

namespace {

constexpr uint16_t kRelocatable = 1;  // e_type of an object file
constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kRela = 4;               // sh_type of a relocation section with addends
constexpr uint32_t kRelaEntrySize = 12;

// The relocation type of a plain 32-bit absolute value on each machine the
// converter knows, and whether the machine's assembler keeps the addend in
// the place even with RELA relocations (the result is then the place plus
// r_addend, as the linker computes it), or leaves the place alone (r_addend).
struct AbsoluteType {
  uint16_t machine;
  uint8_t type;
  bool addend_in_place;
};
constexpr AbsoluteType kAbsoluteTypes[] = {
    {8, 2, false},   // MIPS: R_MIPS_32
    {20, 1, false},  // PowerPC: R_PPC_ADDR32
    {40, 2, false},  // ARM: R_ARM_ABS32
    {42, 1, true},   // SuperH: R_SH_DIR32
};

const AbsoluteType* absolute_type_of(uint16_t machine) {
  for (const AbsoluteType& a : kAbsoluteTypes) {
    if (a.machine == machine) return &a;
  }
  return nullptr;
}

struct Header {
  uint32_t type, flags, offset, size, info;
};

Header section_header(const ElfFile& f, uint32_t index) {
  const ElfHeader& eh = f.elf.header;
  Input& in = f.in;
  const uint64_t at = uint64_t{eh.shoff} + uint64_t{eh.shentsize} * index;
  in.require(at, kHeaderSize);
  in.seek(static_cast<uint32_t>(at + 4));
  Header h;
  h.type = in.read_u32();
  h.flags = in.read_u32();
  in.read_u32();  // sh_addr
  h.offset = in.read_u32();
  h.size = in.read_u32();
  in.read_u32();  // sh_link
  h.info = in.read_u32();
  return h;
}

uint32_t load32(const uint8_t* p, bool little) {
  return little ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

void store32(uint8_t* p, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the value of each absolute relocation of the table into its place in
// the section. The section is made writable only when a place changes.
void apply_table(Input& in, const AbsoluteType& abs, const Header& table, const SectionDirectory::Entry& section) {
  in.require(table.offset, table.size);
  const bool little = in.little_endian();
  uint8_t* bytes = nullptr;
  in.seek(table.offset);
  for (uint32_t left = table.size; left >= kRelaEntrySize; left -= kRelaEntrySize) {
    const uint32_t r_offset = in.read_u32();
    const uint32_t r_info = in.read_u32();
    const uint32_t r_addend = in.read_u32();
    if ((r_info & 0xFF) != abs.type) continue;
    // A place outside its section: the relocations contradict the section.
    if (section.size < 4 || r_offset > section.size - 4) error_exit(err::format);
    const uint8_t* place = in.data() + section.offset + r_offset;
    const uint32_t stored = load32(place, little);
    const uint32_t value = (abs.addend_in_place ? stored : 0) + r_addend;
    if (value == stored) continue;
    if (!bytes) bytes = in.writable(section.offset, section.size);
    store32(bytes + r_offset, value, little);
  }
}

}  // namespace

uint32_t absolute_relocation_type(uint16_t machine) {
  const AbsoluteType* a = absolute_type_of(machine);
  return a ? a->type : 0;
}

void apply_rela_addends(const ElfFile& f) {
  const ElfHeader& eh = f.elf.header;
  if (eh.e_type != kRelocatable) return;
  const AbsoluteType* abs = absolute_type_of(eh.machine);
  if (!abs) return;
  const SectionDirectory& d = f.elf.sections;
  const SectionDirectory::Entry* const read_later[] = {&d.info,        &d.abbrev,   &d.line,     &d.loc,
                                                       &d.ranges,      &d.str,      &d.addr,     &d.str_offsets,
                                                       &d.line_str,    &d.loclists, &d.rnglists};

  for (uint32_t i = 0; i < eh.shnum; ++i) {
    const Header table = section_header(f, i);
    if (table.type != kRela || table.size == 0 || table.info >= eh.shnum) continue;
    const Header target = section_header(f, table.info);
    // The section a later pass reads is the one the directory recorded; a
    // compressed one is found by its stored place, and its relocations
    // apply to the bytes it was decompressed to.
    // (".zdebug_" sections carry no flag for it).
    bool compressed = false;
    for (const CompressedSection& c : f.elf.decompressed_sections) {
      if (c.offset == target.offset && c.size == target.size) {
        apply_table(f.in, *abs, table, d.*(c.entry));
        compressed = true;
        break;
      }
    }
    if (compressed) continue;
    for (const SectionDirectory::Entry* e : read_later) {
      if (e->present() && e->offset == target.offset && e->size == target.size) {
        apply_table(f.in, *abs, table, *e);
        break;
      }
    }
  }
}

}  // namespace zv
