#pragma once
// Shared by the tests of the ELF structures: the records of a converted file,
// the tables of a committed readelf dump (the independent reference), and a
// run of the ELF passes alone, without the debugging information.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "object/kfo_reader.h"
#include "run/cli.h"
#include "run/options.h"
#include "run/run.h"
#include "test_support.h"

namespace elftest {

// ---- records of a debug object file ----

struct Image {
  uint32_t addr;
  std::vector<uint8_t> bytes;
  bool operator==(const Image&) const = default;
};
struct Public {
  uint32_t addr;
  uint8_t cls;
  std::string name;
  bool operator==(const Public&) const = default;
};
struct AddrFlag {
  uint32_t addr, flag;
  bool operator==(const AddrFlag&) const = default;
};
struct CoreDump {
  uint32_t signal, size;
  std::vector<uint32_t> regs;
};

inline std::ostream& operator<<(std::ostream& o, const Image& i) {
  return o << "Image{0x" << std::hex << i.addr << std::dec << ", " << i.bytes.size() << " bytes}";
}
inline std::ostream& operator<<(std::ostream& o, const Public& p) {
  return o << "Public{0x" << std::hex << p.addr << ", cls 0x" << int(p.cls) << std::dec << ", " << p.name << "}";
}
inline std::ostream& operator<<(std::ostream& o, const AddrFlag& a) {
  return o << "AddrFlag{0x" << std::hex << a.addr << ", " << a.flag << std::dec << "}";
}

struct Records {
  std::vector<Image> images;
  std::vector<Public> publics;
  std::vector<AddrFlag> addrflags;
  std::vector<CoreDump> coredumps;
  std::vector<uint8_t> kinds;  // every record's kind, in file order
};

inline Records parse_records(const std::vector<uint8_t>& object) {
  Records out;
  zv::KfoReadResult r = zv::read_kfo(object.data(), object.size());
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : zv::describe(*r.error));
  for (const zv::KfoRecord& k : r.records) {
    out.kinds.push_back(k.kind);
    if (auto* i = std::get_if<zv::ImageRecord>(&k.rec)) {
      out.images.push_back({i->addr, std::vector<uint8_t>(i->bytes, i->bytes + i->length)});
    } else if (auto* p = std::get_if<zv::PublicRecord>(&k.rec)) {
      out.publics.push_back({p->addr, p->cls, std::string(p->name)});
    } else if (auto* a = std::get_if<zv::AddrFlagRecord>(&k.rec)) {
      out.addrflags.push_back({a->addr, a->flag});
    } else if (auto* c = std::get_if<zv::CoreDumpRecord>(&k.rec)) {
      CoreDump d{c->signal, c->size, {}};
      for (uint32_t i = 0; i + 4 <= c->size; i += 4) {
        d.regs.push_back(c->regs[i] | c->regs[i + 1] << 8 | c->regs[i + 2] << 16 |
                         static_cast<uint32_t>(c->regs[i + 3]) << 24);
      }
      out.coredumps.push_back(d);
    }
  }
  return out;
}

// A whole conversion in memory; fails the test when it does not succeed.
inline Records convert(const std::vector<std::string>& options, const std::vector<uint8_t>& input) {
  zv::MemoryResult m = zv::convert_memory(options, input);
  EXPECT_EQ(m.status, 0) << m.console;
  return parse_records(m.object);
}

// ---- a committed readelf dump ----

struct Segment {
  std::string type;
  uint32_t offset, vaddr, paddr, filesz;
};
struct Section {
  int index;
  std::string name, type, flags;
  uint32_t addr, offset, size, align;
};
struct Symbol {
  uint32_t value;
  std::string type;
  std::string ndx;
  std::string name;
};
struct Relocation {
  uint32_t offset, info;
  std::string type, symbol;
};

struct Dump {
  std::vector<Segment> segments;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;
  std::map<std::string, std::vector<Relocation>> relocations;  // by section name

  const Section& section(const std::string& name) const;
  const Symbol& symbol(const std::string& name) const;
};

// The dump of `readelf -W -h -l -S -s -r` beside a fixture.
Dump read_dump(const std::string& path);

inline std::vector<uint8_t> fixture_bytes(const std::string& relative) {
  std::vector<uint8_t> b = zvtest::read_file(zvtest::fixture(relative));
  EXPECT_FALSE(b.empty()) << relative;
  return b;
}

// The images a segment's or section's file bytes give: chunks of at most
// 32768 bytes from addr on.
void append_chunks(std::vector<Image>& out, const std::vector<uint8_t>& file, uint32_t offset, uint32_t size,
                   uint32_t addr);

// ---- the ELF passes alone ----

// Runs the conversion's passes of the ELF structures on input bytes (ELF
// header, program headers unless "-b", section headers, the addends of the
// debugging sections, ".bss" relocations, ".debug_str"), leaving the symbol
// passes to the test.
class ElfPasses {
 public:
  ElfPasses(std::vector<uint8_t> bytes, const std::vector<std::string>& options = {},
            const std::string& input_name = "input.elf");
  zv::Run& run() { return run_; }
  // Ends the object stream and decodes what was written.
  Records records();
  const std::string& console() const { return console_; }

 private:
  std::string console_;
  zv::Run run_{&console_};
  zv::MemorySink sink_;
};

}  // namespace elftest
