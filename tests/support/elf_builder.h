#pragma once
// A small in-memory builder of 32-bit ELF files, in either byte order, for
// tests that need a case no compiler produces (and for hostile input).
//
// Layout of the built file, in this order: the 52-byte ELF header, the
// program header table (32 bytes an entry), the segments' bytes, the
// sections' bytes, the section header table (40 bytes an entry). Every piece
// starts at a multiple of 4. Section 0 is the null section; user sections
// keep the indices add_section() returned; when symbols were added, ".symtab"
// and ".strtab" follow them, and ".shstrtab" is always last (e_shstrndx).
//
//   ElfBuilder b(ElfBuilder::kLittle, 40);
//   size_t text = b.add_section(".text", 1, 0x6, 0x8000, {0, 1, 2, 3});
//   b.add_symbol("main", 0x8000, ElfBuilder::kFunc, text);
//   b.add_segment(1, 0x8000, 0x8000, {0, 1, 2, 3});
//   std::vector<uint8_t> elf = b.build();
//
// After build(), the *_offset() accessors say where things landed, so that a
// test can corrupt a field with put32(elf, b.program_header_offset(0) +
// phdr::filesz, ...).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zvtest {

// Offsets of fields inside the ELF header, a program header and a section header.
namespace ehdr {
constexpr size_t ident_data = 5, type = 16, machine = 18, entry = 24, phoff = 28, shoff = 32, phentsize = 42,
                 phnum = 44, shentsize = 46, shnum = 48, shstrndx = 50;
}
namespace phdr {
constexpr size_t type = 0, offset = 4, vaddr = 8, paddr = 12, filesz = 16, memsz = 20;
}
namespace shdr {
constexpr size_t name = 0, type = 4, flags = 8, addr = 12, offset = 16, size = 20, addralign = 32;
}

class ElfBuilder {
 public:
  static constexpr bool kLittle = true, kBig = false;
  // Symbol types.
  static constexpr uint8_t kNoType = 0, kObject = 1, kFunc = 2, kSection = 3, kFile = 4;
  // Symbol bindings.
  static constexpr uint8_t kLocal = 0, kGlobal = 1;

  explicit ElfBuilder(bool little_endian = kLittle, uint16_t machine = 40, uint16_t e_type = 2);

  void set_entry(uint32_t entry) { entry_ = entry; }
  bool little_endian() const { return little_; }

  // A program header whose file bytes are `bytes` (p_filesz = p_memsz = their
  // size). Returns the segment's index.
  size_t add_segment(uint32_t p_type, uint32_t vaddr, uint32_t paddr, std::vector<uint8_t> bytes);

  // A section with file bytes. Returns its section index.
  size_t add_section(const std::string& name, uint32_t sh_type, uint32_t flags, uint32_t addr,
                     std::vector<uint8_t> bytes, uint32_t addralign = 4);
  // A section without file bytes (sh_type 8, like ".bss") of the given size.
  size_t add_nobits(const std::string& name, uint32_t flags, uint32_t addr, uint32_t size);

  // A symbol of ".symtab" (its name goes to ".strtab"). Returns its index;
  // index 0 is the null symbol.
  uint32_t add_symbol(const std::string& name, uint32_t value, uint8_t type, uint16_t shndx = 1,
                      uint8_t bind = kGlobal, uint8_t other = 0, uint32_t size = 0);

  struct Relocation {
    uint32_t offset = 0;
    uint32_t symbol = 0;  // symbol index
    uint8_t type = 0;     // relocation type
    int32_t addend = 0;   // written only with_addend
  };
  // A relocation section (8-byte entries, or 12 with_addend) linked to
  // ".symtab"; applies_to is the index of the section it relocates (sh_info).
  size_t add_relocations(const std::string& name, const std::vector<Relocation>& relocations, bool with_addend,
                         uint32_t applies_to = 0);

  std::vector<uint8_t> build();

  // Valid after build(); sections are counted with the generated ".symtab",
  // ".strtab" and ".shstrtab".
  uint32_t program_header_offset(size_t index) const;
  uint32_t section_header_offset(size_t index) const;
  uint32_t segment_offset(size_t index) const;
  uint32_t section_offset(size_t index) const;
  // The index of the last section of that name (throws when there is none).
  size_t section_index(const std::string& name) const;
  size_t symtab_index() const { return symtab_index_; }

  // Values in the builder's byte order.
  void put16(std::vector<uint8_t>& image, size_t at, uint16_t v) const;
  void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) const;
  uint32_t get32(const std::vector<uint8_t>& image, size_t at) const;
  std::vector<uint8_t> words(std::initializer_list<uint32_t> values) const;
  // One note: namesz, descsz, type, the name (with its NUL when name_nul, as
  // namesz counts it) padded to 4, the descriptor padded to 4.
  std::vector<uint8_t> note(const std::string& name, uint32_t type, const std::vector<uint8_t>& desc,
                            bool name_nul = true) const;

 private:
  struct Segment {
    uint32_t type, vaddr, paddr;
    std::vector<uint8_t> bytes;
    uint32_t offset = 0;
  };
  struct Section {
    std::string name;
    uint32_t type, flags, addr, addralign;
    std::vector<uint8_t> bytes;
    uint32_t nobits_size = 0;
    uint32_t link = 0, info = 0, entsize = 0;
    bool links_symtab = false;
    uint32_t offset = 0;
  };

  bool little_;
  uint16_t machine_, e_type_;
  uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Section> sections_;  // without the null section
  std::vector<uint8_t> symbols_;   // entries after the null symbol
  std::string strtab_ = std::string(1, '\0');
  uint32_t symbol_count_ = 1;
  uint32_t phoff_ = 0, shoff_ = 0;
  size_t symtab_index_ = 0;
  std::vector<std::string> built_names_;      // by section index, after build()
  std::vector<uint32_t> built_offsets_;
};

}  // namespace zvtest
