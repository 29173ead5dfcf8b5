/*
 * Turns lists of segments, sections, symbols and relocations into the bytes of a 32-bit ELF file.
 * The add methods only collect, with symbols and relocations encoded as they arrive. build() then
 * appends the generated tables to a copy of the section list, lays out the contents and fills in
 * the headers last, because they hold offsets known only after layout. Multi-byte fields go
 * through put16() and put32(), which apply the chosen byte order. The offsets that build() stores
 * serve the accessors, so most of those need a build() first.
 */
#include "elf_builder.h"

#include <algorithm>
#include <stdexcept>

namespace zvtest {

namespace {

constexpr uint32_t kEhdrSize = 52, kPhdrSize = 32, kShdrSize = 40;

// Pads relative to the start of the vector, so 5 bytes become 8 and 8 stay 8.
void pad_to_4(std::vector<uint8_t>& v) {
  while (v.size() % 4) v.push_back(0);
}

}  // namespace

ElfBuilder::ElfBuilder(bool little_endian, uint16_t machine, uint16_t e_type)
    : little_(little_endian), machine_(machine), e_type_(e_type) {}

size_t ElfBuilder::add_segment(uint32_t p_type, uint32_t vaddr, uint32_t paddr, std::vector<uint8_t> bytes) {
  segments_.push_back(Segment{p_type, vaddr, paddr, std::move(bytes)});
  // Counted from 0, unlike section indices, because the program header table has no null entry.
  return segments_.size() - 1;
}

size_t ElfBuilder::add_section(const std::string& name, uint32_t sh_type, uint32_t flags, uint32_t addr,
                               std::vector<uint8_t> bytes, uint32_t addralign) {
  Section s;
  s.name = name;
  s.type = sh_type;
  s.flags = flags;
  s.addr = addr;
  s.addralign = addralign;
  s.bytes = std::move(bytes);
  sections_.push_back(std::move(s));
  // The size after the push is the section index: the first section gets 1, since 0 belongs to the
  // null section.
  return sections_.size();
}

size_t ElfBuilder::add_nobits(const std::string& name, uint32_t flags, uint32_t addr, uint32_t size) {
  // Type 8 is SHT_NOBITS. With no bytes to measure, the size is kept apart in nobits_size and
  // build() writes that into the header.
  size_t index = add_section(name, 8, flags, addr, {});
  sections_.back().nobits_size = size;
  return index;
}

uint32_t ElfBuilder::add_symbol(const std::string& name, uint32_t value, uint8_t type, uint16_t shndx,
                                uint8_t bind, uint8_t other, uint32_t size) {
  // The offset is taken before the name is appended. strtab_ starts with one NUL, so "main" lands
  // at 1 and the next name at 6; an unnamed symbol uses 0, which points at that NUL.
  uint32_t st_name = name.empty() ? 0 : static_cast<uint32_t>(strtab_.size());
  if (!name.empty()) {
    strtab_ += name;
    strtab_.push_back('\0');
  }
  size_t at = symbols_.size();
  symbols_.resize(at + 16);
  put32(symbols_, at, st_name);
  put32(symbols_, at + 4, value);
  put32(symbols_, at + 8, size);
  // The binding fills the high four bits and the type the low four: kGlobal with kFunc gives 1 <<
  // 4 | 2 = 0x12.
  symbols_[at + 12] = static_cast<uint8_t>(bind << 4 | (type & 0x0F));
  symbols_[at + 13] = other;
  put16(symbols_, at + 14, shndx);
  return symbol_count_++;
}

size_t ElfBuilder::add_relocations(const std::string& name, const std::vector<Relocation>& relocations,
                                   bool with_addend, uint32_t applies_to) {
  std::vector<uint8_t> bytes;
  for (const Relocation& r : relocations) {
    size_t at = bytes.size();
    bytes.resize(at + (with_addend ? 12 : 8));
    put32(bytes, at, r.offset);
    // The symbol index sits above the 8-bit type, so symbol 3 with type 2 is stored as 0x302.
    put32(bytes, at + 4, r.symbol << 8 | r.type);
    if (with_addend) put32(bytes, at + 8, static_cast<uint32_t>(r.addend));
  }
  // Type 4 is SHT_RELA, with addends, and 9 is SHT_REL, without; flag 0x40 is SHF_INFO_LINK, which
  // says that sh_info holds a section index.
  size_t index = add_section(name, with_addend ? 4 : 9, 0x40, 0, std::move(bytes));
  Section& s = sections_.back();
  // The index of ".symtab" is unknown while sections can still be added, so the section is only
  // marked here and build() fills in the link.
  s.links_symtab = true;
  s.info = applies_to;
  s.entsize = with_addend ? 12 : 8;
  return index;
}

std::vector<uint8_t> ElfBuilder::build() {
  // The generated tables are appended to a copy, so that build() can be called again.
  std::vector<Section> all = sections_;
  symtab_index_ = 0;
  // The count starts at 1 for the null symbol, so 1 means that none was added. No symbol tables
  // are generated then, and relocation sections keep a link of 0.
  if (symbol_count_ > 1) {
    Section symtab;
    symtab.name = ".symtab";
    symtab.type = 2;
    symtab.flags = 0;
    symtab.addr = 0;
    symtab.addralign = 4;
    // These 16 zero bytes are the null symbol, which symbols_ leaves out.
    symtab.bytes.assign(16, 0);
    symtab.bytes.insert(symtab.bytes.end(), symbols_.begin(), symbols_.end());
    symtab.entsize = 16;
    // With one user section, ".symtab" becomes section 2 and ".strtab" 3, which is all.size() + 2
    // before either is pushed.
    symtab.link = static_cast<uint32_t>(all.size() + 2);  // ".strtab" follows
    all.push_back(symtab);
    symtab_index_ = all.size();
    Section strtab;
    strtab.name = ".strtab";
    strtab.type = 3;
    strtab.flags = 0;
    strtab.addr = 0;
    strtab.addralign = 1;
    strtab.bytes.assign(strtab_.begin(), strtab_.end());
    all.push_back(strtab);
  }
  for (Section& s : all) {
    if (s.links_symtab) s.link = static_cast<uint32_t>(symtab_index_);
  }

  std::string shstrtab(1, '\0');
  std::vector<uint32_t> name_offsets;
  for (const Section& s : all) {
    name_offsets.push_back(static_cast<uint32_t>(shstrtab.size()));
    shstrtab += s.name;
    shstrtab.push_back('\0');
  }
  // The table must contain its own name before its bytes are copied below. With ".text" as the
  // only other section, ".text" is at 1 and ".shstrtab" at 7.
  name_offsets.push_back(static_cast<uint32_t>(shstrtab.size()));
  shstrtab += ".shstrtab";
  shstrtab.push_back('\0');
  Section names;
  names.name = ".shstrtab";
  names.type = 3;
  names.flags = 0;
  names.addr = 0;
  names.addralign = 1;
  names.bytes.assign(shstrtab.begin(), shstrtab.end());
  all.push_back(names);

  std::vector<uint8_t> out(kEhdrSize, 0);
  phoff_ = segments_.empty() ? 0 : kEhdrSize;
  // Room for the program headers is reserved now, and they are filled in once the segment offsets
  // are known.
  out.resize(kEhdrSize + kPhdrSize * segments_.size(), 0);
  for (Segment& g : segments_) {
    pad_to_4(out);
    g.offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), g.bytes.begin(), g.bytes.end());
  }
  for (Section& s : all) {
    pad_to_4(out);
    s.offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  pad_to_4(out);
  shoff_ = static_cast<uint32_t>(out.size());
  // The extra entry is the header of the null section and stays all zero.
  out.resize(out.size() + kShdrSize * (all.size() + 1), 0);
  // Remember where the sections landed.
  built_names_.assign(1, "");
  built_offsets_.assign(1, 0);
  for (const Section& s : all) {
    built_names_.push_back(s.name);
    built_offsets_.push_back(s.offset);
  }

  // After the magic come the class, 1 for 32-bit, the byte order, 1 for little or 2 for big, and
  // the version.
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, static_cast<uint8_t>(little_ ? 1 : 2), 1};
  std::copy(ident, ident + 16, out.begin());
  put16(out, ehdr::type, e_type_);
  put16(out, ehdr::machine, machine_);
  put32(out, 20, 1);  // e_version
  put32(out, ehdr::entry, entry_);
  put32(out, ehdr::phoff, phoff_);
  put32(out, ehdr::shoff, shoff_);
  put16(out, 40, kEhdrSize);  // e_ehsize
  put16(out, ehdr::phentsize, kPhdrSize);
  put16(out, ehdr::phnum, static_cast<uint16_t>(segments_.size()));
  put16(out, ehdr::shentsize, kShdrSize);
  put16(out, ehdr::shnum, static_cast<uint16_t>(all.size() + 1));
  // all lacks the null section, so its size is the index of its last element, the name table.
  put16(out, ehdr::shstrndx, static_cast<uint16_t>(all.size()));

  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& g = segments_[i];
    size_t at = kEhdrSize + kPhdrSize * i;
    put32(out, at + phdr::type, g.type);
    put32(out, at + phdr::offset, g.offset);
    put32(out, at + phdr::vaddr, g.vaddr);
    put32(out, at + phdr::paddr, g.paddr);
    put32(out, at + phdr::filesz, static_cast<uint32_t>(g.bytes.size()));
    put32(out, at + phdr::memsz, static_cast<uint32_t>(g.bytes.size()));
    put32(out, at + 24, 4);  // p_flags: readable
    put32(out, at + 28, 4);  // p_align
  }
  for (size_t i = 0; i < all.size(); ++i) {
    const Section& s = all[i];
    // i + 1 steps over the null header, since all[0] is section 1.
    size_t at = shoff_ + kShdrSize * (i + 1);
    put32(out, at + shdr::name, name_offsets[i]);
    put32(out, at + shdr::type, s.type);
    put32(out, at + shdr::flags, s.flags);
    put32(out, at + shdr::addr, s.addr);
    put32(out, at + shdr::offset, s.offset);
    put32(out, at + shdr::size, s.type == 8 ? s.nobits_size : static_cast<uint32_t>(s.bytes.size()));
    put32(out, at + 24, s.link);
    put32(out, at + 28, s.info);
    put32(out, at + shdr::addralign, s.addralign);
    put32(out, at + 36, s.entsize);
  }
  return out;
}

uint32_t ElfBuilder::program_header_offset(size_t index) const {
  return kEhdrSize + kPhdrSize * static_cast<uint32_t>(index);
}

// shoff_ is 0 until build() has run, and a later build() may move it.
uint32_t ElfBuilder::section_header_offset(size_t index) const {
  return shoff_ + kShdrSize * static_cast<uint32_t>(index);
}

uint32_t ElfBuilder::segment_offset(size_t index) const { return segments_.at(index).offset; }

uint32_t ElfBuilder::section_offset(size_t index) const { return built_offsets_.at(index); }

size_t ElfBuilder::section_index(const std::string& name) const {
  // The test sees i before the decrement, so the search runs from the last section down to 1 and
  // skips the null entry. An empty list ends the loop at once.
  for (size_t i = built_names_.size(); i-- > 1;) {
    if (built_names_[i] == name) return i;
  }
  throw std::out_of_range("no section " + name);
}

// Writing past the end extends the image with zeros instead of failing, so a wrong offset makes
// the file longer. 0x1234 is stored as 34 12 in little-endian order and as 12 34 in big-endian.
void ElfBuilder::put16(std::vector<uint8_t>& image, size_t at, uint16_t v) const {
  if (image.size() < at + 2) image.resize(at + 2, 0);
  image[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
  image[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
}

void ElfBuilder::put32(std::vector<uint8_t>& image, size_t at, uint32_t v) const {
  if (image.size() < at + 4) image.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) image[at + (little_ ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t ElfBuilder::get32(const std::vector<uint8_t>& image, size_t at) const {
  uint32_t v = 0;
  // Unlike put32(), reading does not grow the image: at() throws when a byte lies past the end.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(image.at(at + (little_ ? i : 3 - i))) << (8 * i);
  return v;
}

std::vector<uint8_t> ElfBuilder::words(std::initializer_list<uint32_t> values) const {
  std::vector<uint8_t> out;
  // Writing at the current end relies on put32() growing the vector by four bytes.
  for (uint32_t v : values) put32(out, out.size(), v);
  return out;
}

std::vector<uint8_t> ElfBuilder::note(const std::string& name, uint32_t type, const std::vector<uint8_t>& desc,
                                      bool name_nul) const {
  // The sizes in the note header leave out the padding: a two-letter name with its NUL counts as 3
  // but takes up 4 bytes.
  uint32_t namesz = static_cast<uint32_t>(name.size() + (name_nul ? 1 : 0));
  std::vector<uint8_t> out = words({namesz, static_cast<uint32_t>(desc.size()), type});
  out.insert(out.end(), name.begin(), name.end());
  if (name_nul) out.push_back(0);
  pad_to_4(out);
  out.insert(out.end(), desc.begin(), desc.end());
  pad_to_4(out);
  return out;
}

}  // namespace zvtest
