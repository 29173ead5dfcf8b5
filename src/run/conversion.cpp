#include <cstring>

#include "base/error.h"
#include "dwarf/dwarf.h"
#include "elf/compressed.h"
#include "run/run.h"

namespace zv {

namespace {

#ifdef ZELVORN_NO_HELPER_THREADS
// Without helper threads the limit is 2^63 bytes, which no real input reaches, so the input is
// closed on the spot.
constexpr uint64_t kUnmapLaterFrom = uint64_t{1} << 63;
#else
constexpr uint64_t kUnmapLaterFrom = uint64_t{4} << 20;  // bytes of input
#endif

// The length of the input's base name without its extension, plus one.
uint32_t module_name_length(const std::string& input) {
  // Only the last dot after the last separator counts: "out/a.b.elf" leaves "a.b" and gives 4, and
  // ".elf" leaves nothing and gives 1.
  size_t start = input.find_last_of(":\\/");
  std::string base = start == std::string::npos ? input : input.substr(start + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  return static_cast<uint32_t>(base.size() + 1);
}

// The ELF header, the program and section headers, and what the later passes
// take from the sections.
void read_elf_structures(Run& run, const std::string& input_name) {
  Input& in = run.in;
  ElfHeader& h = run.elf.header;
  run.elf.module_name_length = module_name_length(input_name);

  uint8_t ident[16];
  for (uint8_t& b : ident) b = in.read_u8();
  if (ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') error_exit(err::format, "not an ELF file");
  // A 64-bit file read as a 32-bit one would give garbage reported as success.
  if (ident[4] == 2) error_exit(err::format, "64-bit file");
  in.set_byte_order(ident[5] == 1);

  h.e_type = in.read_u16();
  h.machine = in.read_u16();
  in.read_u32();  // e_version
  h.entry = in.read_u32();
  h.phoff = in.read_u32();
  h.shoff = in.read_u32();
  h.flags = in.read_u32();
  h.ehsize = in.read_u16();
  h.phentsize = in.read_u16();
  h.phnum = in.read_u16();
  h.shentsize = in.read_u16();
  h.shnum = in.read_u16();
  h.shstrndx = in.read_u16();

  run.writer.write_header(run.version_value(), static_cast<uint16_t>(run.dwarf.compiler.id),
                          static_cast<uint32_t>(run.dwarf.compiler.version), 0);
  if (run.opt.v) run.console.write("=== header analyze and output object === \n");

  const ImageContext images = run.image_context();
  if (!run.opt.b) {
    for (uint32_t i = 0; i < h.phnum; ++i) read_program_header(images, h.phoff, h.phentsize, i);
  }
  for (uint32_t i = 0; i < h.shnum; ++i) read_section_header(images, h.shoff, h.shentsize, i, h.shstrndx);

  const ElfFile file = run.elf_file();
  const SectionDirectory& sec = run.elf.sections;
  if ((sec.info_rel.present() && sec.info_rel.size != 0) || sec.addr_rel.present()) collect_bss_relocations(file);
  // The debugging information is read from here on (not with "-symtab");
  // the addends go into the bytes that will be read, decompressed or not.
  if (!run.opt.symtab) {
    decompress_debug_sections(file);
    apply_rela_addends(file);
  }
  load_debug_str(file);
}

void convert_open_input(Run& run, const std::string& input_name) {
  read_elf_structures(run, input_name);
  Input& in = run.in;
  const ElfHeader& h = run.elf.header;
  const SectionDirectory& sec = run.elf.sections;
  if (run.opt.symtab) {
    symbol_pass(run.symbol_context(), sec.symtab.offset, sec.symtab.size, sec.strtab.offset);
  } else {
    die_walk(run.dwarf);
    // What follows reads the file's own bytes, not the decompressed ones.
    in.shrink_to_file();
    if (run.opt.a || run.opt.label) {
      if (run.opt.v) run.console.write("=== symbol analyze === \n");
      symbol_pass(run.symbol_context(), sec.symtab.offset, sec.symtab.size, sec.strtab.offset);
    }
    if (sec.text_rel.present() && sec.text_rel.size != 0) {
      write_relocation_references(run.symbol_context(), sec.text_rel.offset, sec.text_rel.size,
                                  sec.symtab.offset, sec.strtab.offset, sec.text_rel.with_addend);
    }
  }

  if (!run.opt.nosetpc) run.writer.write_setpc(h.entry);
  // Unmapping a large input takes milliseconds the run need not wait for,
  // where another CPU can take them.
  if (in.size() >= kUnmapLaterFrom && run.cpus() > 1) {
    in.close_later(run.releaser);
  } else {
    in.close();
  }
}

void prepare(Run& run) {
  run.sync_writer_mode();
  run.sync_dwarf_options();
  if (run.opt.setarmver) {
    run.dwarf.compiler.id = 7;
    run.dwarf.compiler.version = run.opt.armver;
  }
}

}  // namespace

void run_conversion(Run& run, const std::string& input_name) {
  prepare(run);
  if (!run.in.open(input_name)) error_exit(err::cannot_open);
  convert_open_input(run, input_name);
}

void run_conversion_bytes(Run& run, const std::string& input_name, std::vector<uint8_t> bytes) {
  prepare(run);
  // The bytes are moved, which spares a second copy of a large input; the name then serves only
  // for the module name length.
  run.in.open_bytes(std::move(bytes));
  convert_open_input(run, input_name);
}

void run_elf_passes_bytes(Run& run, const std::string& input_name, std::vector<uint8_t> bytes) {
  prepare(run);
  run.in.open_bytes(std::move(bytes));
  read_elf_structures(run, input_name);
}

}  // namespace zv
