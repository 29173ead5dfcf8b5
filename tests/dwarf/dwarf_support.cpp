/*
 * Prepares runs for the DWARF reader's tests and records what the walk does with them. The input
 * is either an ELF file, whose section headers fill the section directory, or raw bytes declared
 * to be one unit. A fixture walk loads the file, lets the caller change options, syncs them, and
 * copies each DIE through the hook that runs after dispatch. Errors and console text end up in the
 * result.
 */
#include "dwarf_support.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace dwtest {

// The run prints into the console member by address, so a TestRun has to stay where it was built.
TestRun::TestRun() : run(std::make_unique<zv::Run>(&console)) {
  run->opt.listing = true;
  run->sync_writer_mode();
  run->sync_dwarf_options();
}

namespace {

// Reads 16 and 32 bit values in the byte order of the file and throws when one would pass its end.
// The bytes 34 12 give 0x1234 when little is set and 0x3412 otherwise. It only refers to the
// bytes, which must outlive it.
struct Reader {
  const std::vector<uint8_t>& f;
  bool little;
  uint32_t u16(size_t at) const {
    if (at + 2 > f.size()) throw std::runtime_error("short ELF file");
    return little ? f[at] | f[at + 1] << 8 : f[at] << 8 | f[at + 1];
  }
  uint32_t u32(size_t at) const {
    if (at + 4 > f.size()) throw std::runtime_error("short ELF file");
    return little ? f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24
                  : static_cast<uint32_t>(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
  }
};

}  // namespace

void load_elf(zv::Run& run, const std::vector<uint8_t>& file) {
  if (file.size() < 52 || std::memcmp(file.data() + 1, "ELF", 3) != 0) throw std::runtime_error("not an ELF file");
  const bool little = file[5] == 1;
  Reader r{file, little};
  const uint32_t shoff = r.u32(32);
  const uint32_t shentsize = r.u16(46), shnum = r.u16(48), shstrndx = r.u16(50);
  // The file offset of the section name table, read from that section's own header; the name
  // fields of the other headers count from here.
  const uint32_t names = r.u32(shoff + shstrndx * shentsize + 16);
  zv::SectionDirectory& d = run.elf.sections;
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t h = shoff + i * shentsize;
    const std::string name = reinterpret_cast<const char*>(file.data() + names + r.u32(h));
    zv::SectionDirectory::Entry e;
    e.addr = r.u32(h + 12);
    e.offset = r.u32(h + 16);
    e.size = r.u32(h + 20);
    e.align = r.u32(h + 32);
    if (name == ".debug_info") d.info = e;
    if (name == ".debug_abbrev") d.abbrev = e;
    if (name == ".debug_line") d.line = e;
    if (name == ".debug_loc") d.loc = e;
    if (name == ".debug_str") d.str = e;
    if (name == ".debug_addr") d.addr = e;
    if (name == ".debug_str_offsets") d.str_offsets = e;
    if (name == ".debug_line_str") d.line_str = e;
    if (name == ".debug_loclists") d.loclists = e;
    if (name == ".debug_rnglists") d.rnglists = e;
  }
  run.in.open_bytes(file);
  run.in.set_byte_order(little);
  zv::load_debug_str(run.elf_file());
}

// Gives the first DIE at that offset, or null. The pointer leads into dies and lasts only as long
// as that vector is unchanged.
const SeenDie* WalkResult::at(uint32_t die_offset) const {
  for (const SeenDie& d : dies) {
    if (d.attr.die_offset == die_offset) return &d;
  }
  return nullptr;
}

WalkResult walk_fixture(const std::string& relative, const std::function<void(zv::Run&)>& set_up,
                        const std::function<void(zv::DwarfReader&)>& on_die) {
  TestRun t;
  zv::Run& run = *t;
  std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture(relative));
  if (file.empty()) throw std::runtime_error("missing fixture " + relative);
  load_elf(run, file);
  if (set_up) set_up(run);
  // Synced again after set_up, so that options changed there reach the writer and the reader
  // before the walk.
  run.sync_writer_mode();
  run.sync_dwarf_options();
  WalkResult result;
  run.dwarf.walk.after_dispatch = [&](zv::DwarfReader& r) {
    // The record is copied because the reader reuses it for the next DIE.
    result.dies.push_back({r.attr, r.walk.depth});
    if (on_die) on_die(r);
  };
  // The error is caught here, so the DIEs and output from before a failure are still returned.
  result.raised = zvtest::error_of([&] { zv::die_walk(run.dwarf); });
  result.error = zvtest::code_of(result.raised);
  result.console = t.console;
  return result;
}

std::vector<std::string> lines_of(const std::string& console, const std::string& head) {
  std::vector<std::string> out;
  std::istringstream in(console);
  std::string line;
  while (std::getline(in, line)) {
    // Matches at the line start only, so an indented record needs its leading blank in head.
    if (line.compare(0, head.size(), head) == 0) out.push_back(line);
  }
  return out;
}

void start_on_bytes(zv::Run& run, const std::vector<uint8_t>& bytes, bool little) {
  run.in.open_bytes(bytes);
  run.in.set_byte_order(little);
  zv::SectionDirectory::Entry info;
  info.offset = 0;
  info.size = static_cast<uint32_t>(bytes.size());
  info.addr = 0;
  info.align = 1;
  run.elf.sections.info = info;
  // No unit header is read from the bytes, so the fields it would supply are set by hand, with the
  // unit ending at the last byte.
  run.dwarf.unit.cu_offset = 0;
  run.dwarf.unit.unit_end = info.size;
  run.dwarf.unit.version = 2;
  run.dwarf.unit.address_size = 4;
  run.in.seek(0);
  run.in.block_fill();
}

}  // namespace dwtest
