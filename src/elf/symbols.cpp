// The ELF symbol table: PUBLIC records for labels and functions ("-label"),
// ADDRFLAG records for the ARM and Thumb code ranges ("-a"), and the "%%"
// relocation references of relocatable input.
#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "object/writer.h"

namespace zv {

namespace {

constexpr uint32_t kSymbolSize = 16;
constexpr uint8_t kNoType = 0, kObject = 1, kFunction = 2, kThumbFunction = 13;
constexpr uint16_t kMachineMips = 8, kMachineArm = 40, kMachineSh = 42;
constexpr int32_t kCompilerHitachi = 1, kCompilerArm = 7;
constexpr int32_t kArmVersionWithoutMapping = 250;
constexpr uint8_t kClassExt = 0x01, kClassRelExt = 0x81;
constexpr size_t kModeTableStep = 32768;
// A symbol name longer than this counts as empty: the debugger's name fields
// hold 255 characters, and a name cut to fit would be another symbol's name.
constexpr uint32_t kNameMax = 255;
// A relocation reference's name is "%%" and the symbol's, within kNameMax.
constexpr size_t kReferenceNameMax = kNameMax - 2;

struct ModePair {
  uint32_t addr;
  uint32_t flag;  // 0: ARM code, 1: Thumb code
};

// The NUL-terminated name at a file offset, through the name stream so that
// the main stream keeps its place in the table. A name that the end of the
// file cuts off before its NUL is empty, and so is one of more than kNameMax
// characters; no name is looked at further than that.
std::string read_name(Input& in, uint64_t at) {
  std::string name;
  if (at >= in.size()) return name;
  uint64_t avail = in.size() - at;
  in.name_seek(static_cast<uint32_t>(at));
  for (uint32_t i = 0; i <= kNameMax; ++i) {
    if (i == avail) return std::string();
    uint8_t c = in.name_read_u8();
    if (c == 0) return name;
    name.push_back(static_cast<char>(c));
  }
  return std::string();
}

bool is_special(const std::string& name) { return name.find_first_of("$.@?|:") != std::string::npos; }

void add_mode(std::vector<ModePair>& modes, uint32_t addr, uint32_t flag) {
  if (modes.size() == modes.capacity()) modes.reserve(modes.capacity() + kModeTableStep);
  modes.push_back({addr, flag});
}

void write_mode_changes(Writer& writer, std::vector<ModePair>& modes) {
  // Stable, so that of the pairs at one address the last in the symbol table
  // decides which mode holds there.
  std::stable_sort(modes.begin(), modes.end(),
                   [](const ModePair& a, const ModePair& b) { return a.addr < b.addr; });
  writer.write_addrflag(0, 0);
  uint32_t current = 0;
  for (const ModePair& p : modes) {
    if (p.flag == current) continue;
    writer.write_addrflag(p.addr, p.flag);
    current = p.flag;
  }
}

}  // namespace

void symbol_pass(const SymbolContext& x, uint32_t symtab_offset, uint32_t symtab_size, uint32_t strtab_offset) {
  if (symtab_offset == kAbsent) return;
  Input& in = x.in;
  in.require(symtab_offset, symtab_size);
  const ElfOptions& opt = x.opt;
  const bool arm = x.elf.header.machine == kMachineArm;
  const int32_t compiler = x.compiler_id;
  // ARM's own compilers mark the code ranges with mapping symbols; the others
  // are read from the symbol types.
  const bool mapping_symbols = compiler == kCompilerArm && x.compiler_version != kArmVersionWithoutMapping;
  const uint8_t cls = x.elf.sections.relocatable() ? kClassRelExt : kClassExt;

  std::vector<ModePair> modes;
  if (opt.a) modes.reserve(kModeTableStep);

  in.seek(symtab_offset);
  for (uint32_t left = symtab_size; left >= kSymbolSize; left -= kSymbolSize) {
    uint32_t st_name = in.read_u32();
    uint32_t st_value = in.read_u32();
    in.read_u32();  // st_size
    uint8_t st_info = in.read_u8();
    uint8_t st_other = in.read_u8();
    in.read_u16();  // st_shndx
    std::string name = read_name(in, uint64_t{strtab_offset} + st_name);
    uint8_t type = st_info & 0x0F;

    if (opt.a) {
      if (mapping_symbols) {
        if (name == "$T" || name == "$t") add_mode(modes, st_value, 1);
        else if (name == "$A" || name == "$a") add_mode(modes, st_value, 0);
      } else if (type == kThumbFunction) {
        add_mode(modes, st_value, 1);
      } else if (type == kFunction) {
        // EABI compilers mark a Thumb function by bit 0 of its value.
        if (arm && (st_value & 1)) add_mode(modes, st_value & ~1u, 1);
        else add_mode(modes, st_value, 0);
      }
    }

    if (opt.label) {
      bool may = type == kNoType || type == kThumbFunction ||
                 ((type == kObject || type == kFunction) && compiler != kCompilerHitachi);
      uint32_t addr = st_value;
      // Bit 0 of an ARM function's value is the Thumb bit, not part of its address.
      if ((compiler == kCompilerArm && (st_other == 2 || type == kFunction)) || (arm && type == kFunction)) {
        addr &= ~1u;
      }
      if (may && !name.empty() && (opt.labelall || !is_special(name))) {
        PublicRecord r;
        r.addr = addr;
        r.cls = cls;
        r.name = name;
        x.writer.write_public(r);
      }
    }
  }

  if (opt.a) write_mode_changes(x.writer, modes);
}

void write_relocation_references(const SymbolContext& x, uint32_t rel_offset, uint32_t rel_size,
                                 uint32_t symtab_offset, uint32_t strtab_offset, bool with_addend) {
  if (rel_offset == kAbsent) return;
  Input& in = x.in;
  in.require(rel_offset, rel_size);

  // The relocation type of a plain 32-bit reference on each machine.
  uint32_t wanted;
  switch (x.elf.header.machine) {
    case kMachineMips: wanted = 5; break;
    case kMachineArm: wanted = 2; break;
    case kMachineSh: wanted = 1; break;
    default: return;
  }

  const uint32_t entry_size = with_addend ? 12 : 8;
  in.seek(rel_offset);
  for (uint32_t left = rel_size; left >= entry_size; left -= entry_size) {
    uint32_t r_offset = in.read_u32();
    uint32_t r_info = in.read_u32();
    if (with_addend) in.read_u32();
    if ((r_info & 0xFF) != wanted) continue;

    uint64_t symbol = uint64_t{symtab_offset} + uint64_t{kSymbolSize} * (r_info >> 8);
    uint32_t st_name = 0xFFFFFFFF;  // what a read past the end of the file gives
    if (symbol + 4 <= in.size()) {
      in.name_seek(static_cast<uint32_t>(symbol));
      st_name = in.name_read_u32();
    }
    std::string name = read_name(in, uint64_t{strtab_offset} + st_name);
    if (name.empty() || is_special(name) || name.size() > kReferenceNameMax) continue;
    std::string ref = "%%" + name;
    PublicRecord r;
    r.addr = r_offset;
    r.cls = kClassRelExt;
    r.name = ref;
    x.writer.write_public(r);
  }
}

}  // namespace zv
