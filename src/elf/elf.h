#pragma once
// ELF structures outside the debugging information: the header fields the run
// keeps, the section directory, the addends of relocatable input's debugging
// sections, the loaded ".debug_str" and the ".bss" relocations of
// ".debug_info".
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

class Input;
class Writer;

constexpr uint32_t kAbsent = 0xFFFFFFFF;

struct ElfHeader {
  uint16_t e_type = 0;
  uint16_t machine = 0;
  uint32_t entry = 0;
  uint32_t phoff = 0;
  uint32_t shoff = 0;
  uint32_t flags = 0;
  uint16_t ehsize = 0;
  uint16_t phentsize = 0;
  uint16_t phnum = 0;
  uint16_t shentsize = 0;
  uint16_t shnum = 0;
  uint16_t shstrndx = 0;
};

// Where the sections that later passes read lie; absent entries are all ones.
struct SectionDirectory {
  struct Entry {
    uint32_t offset = kAbsent;
    uint32_t size = kAbsent;
    uint32_t addr = kAbsent;
    uint32_t align = kAbsent;
    bool with_addend = false;
    bool present() const { return offset != kAbsent; }
  };
  Entry line, info, abbrev, loc, ranges, str, symtab, strtab, text_rel, info_rel;
  // The sections of DWARF 5 units, read in modern mode only: the address
  // table and its relocations, the string offsets, the line program's
  // strings, the location and range lists.
  Entry addr, addr_rel, str_offsets, line_str, loclists, rnglists;
  // ".debug_types", whose type units are not read: modern mode refuses the
  // input. Noted as the header gives it, its bytes unchecked; compressed
  // when its header says so.
  Entry types;
  bool types_compressed = false;
  uint32_t data_base = 0;
  uint32_t data_size = 0;
  uint32_t bss_index = kAbsent;

  bool relocatable() const { return text_rel.present(); }
};

// A debugging section whose bytes lie compressed in the file, waiting for
// decompress_debug_sections (compressed.h) to give its directory entry the
// uncompressed bytes.
struct CompressedSection {
  SectionDirectory::Entry SectionDirectory::*entry = nullptr;
  uint32_t offset = 0, size = 0;  // the stored bytes, compression header included
  uint32_t addr = 0, addralign = 0;
  uint8_t extra = 0;  // the fields of its entry besides offset and size (compressed.cpp)
  bool gnu = false;  // a ".zdebug_" section, else one with SHF_COMPRESSED
};

struct ElfState {
  static constexpr uint32_t kImageChunk = 32768;  // largest memory image record

  ElfHeader header;
  uint32_t module_name_length = 0;  // base name without extension, plus one
  SectionDirectory sections;
  // ".debug_str" where it lies in the input; its strings are read in place.
  // The bytes after its last NUL (a string left unterminated at the
  // section's end) are copied into debug_str_tail, with a NUL of our own.
  const uint8_t* debug_str_bytes = nullptr;
  uint32_t debug_str_size = 0;
  uint32_t debug_str_tail_start = 0;
  std::vector<uint8_t> debug_str_tail;
  // Strings given in memory instead (tests and benchmarks), followed by one
  // NUL of their own; used when not empty.
  std::vector<uint8_t> debug_str;
  bool debug_str_loaded = false;
  std::vector<CompressedSection> compressed_sections;
  // The same sections once decompressed: their stored place in the file.
  std::vector<CompressedSection> decompressed_sections;
  std::vector<uint32_t> bss_relocations;  // offsets into ".debug_info", sorted
  std::vector<uint32_t> bss_addr_relocations;  // offsets into ".debug_addr", sorted
  std::vector<uint8_t> image_buffer = std::vector<uint8_t>(kImageChunk);  // one chunk of a memory image
  uint64_t image_bytes = 0;  // memory image bytes written so far, segments and sections together
};

// The options the ELF passes follow, copied from the run's options.
struct ElfOptions {
  bool b = false;         // -b: no memory images
  bool os = false;        // -os: images from the section headers
  bool objp = false;      // -objp: program-header images at the physical address
  bool a = false;         // -a: ADDRFLAG records
  bool label = false;     // -label
  bool labelall = false;  // -labelall: as -label, special names too
  bool modern = false;    // -dwarf5: the sections of today's compilers are read too
};

// What the passes take that read ELF structures into the ELF state and
// write no record.
struct ElfFile {
  Input& in;
  ElfState& elf;
};

// What the program- and section-header passes take: they fill the ELF
// state and write memory images (and a core file's COREDUMP records).
struct ImageContext {
  Input& in;
  ElfState& elf;
  Writer& writer;
  ElfOptions opt;
  ElfFile file() const { return {in, elf}; }
};

// What the symbol passes take: they read the ELF state and write PUBLIC
// and ADDRFLAG records.
struct SymbolContext {
  Input& in;
  const ElfState& elf;
  Writer& writer;
  ElfOptions opt;
  // The producer, as the compile units (or "-setarmver") identify it.
  int32_t compiler_id;
  int32_t compiler_version;
};

// Program headers and memory images.
void read_program_header(const ImageContext& x, uint32_t phoff, uint16_t phentsize, uint32_t index);
// Writes the size file bytes at offset as memory image records of at most
// kImageChunk bytes from addr on; error 3 when they lie beyond the end of the
// file, error 6 when the images of the run would hold more than 8 times the
// bytes of the file.
void write_image_from_file(const ImageContext& x, uint32_t offset, uint32_t size, uint32_t addr);
// Section headers and the section directory.
void read_section_header(const ImageContext& x, uint32_t shoff, uint16_t shentsize, uint32_t index,
                         uint16_t shstrndx);
void read_section_name(Input& in, uint32_t shoff, uint16_t shentsize, uint16_t shstrndx, uint32_t sh_name,
                       char* dest /* 256 bytes */);
void load_debug_str(const ElfFile& f);
// The NUL-terminated text at an offset of the loaded ".debug_str", or nullptr.
const char* debug_str_at(const ElfState& elf, uint32_t offset);
void debug_str_free(ElfState& elf);
// The relocations against ".bss" of ".debug_info" and ".debug_addr".
void collect_bss_relocations(const ElfFile& f);
// Whether a relocation against ".bss" applies at an offset of ".debug_info",
// or of ".debug_addr".
bool bss_relocated(const ElfState& elf, uint32_t offset);
bool bss_relocated_in_addr(const ElfState& elf, uint32_t entry_offset);
// Relocatable input: the value of every plain 32-bit relocation of a RELA
// relocation section of a debugging section that the later passes read is
// written into its place, as a REL assembler would have left it; "Format
// error" for such a place outside its section. Called after the section
// headers, before anything reads those sections, and only where they are
// read (not with "-symtab").
void apply_rela_addends(const ElfFile& f);
// The relocation type of a plain 32-bit absolute value on the machine, or 0.
uint32_t absolute_relocation_type(uint16_t machine);
// The ELF symbol table and relocation references.
void symbol_pass(const SymbolContext& x, uint32_t symtab_offset, uint32_t symtab_size, uint32_t strtab_offset);
void write_relocation_references(const SymbolContext& x, uint32_t rel_offset, uint32_t rel_size,
                                 uint32_t symtab_offset, uint32_t strtab_offset, bool with_addend);

}  // namespace zv
