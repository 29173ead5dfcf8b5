/*
 * Turns the text of a readelf dump into tables that tests compare with converted files, and runs
 * the ELF passes on bytes in memory. The dump is read line by line: a heading selects the table,
 * the rows below it fill that table, and a blank line ends it. Lookups by name throw when nothing
 * matches, so a wrong name ends the test instead of yielding an empty entry. The passes run inside
 * the constructor, and their output is decoded only when the records are asked for.
 */
#include "elf_test_util.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace elftest {

namespace {

// Runs of blanks count as one separator, and a blank line gives no tokens, which read_dump takes
// as the end of a table.
std::vector<std::string> split(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> t;
  std::string w;
  while (is >> w) t.push_back(w);
  return t;
}

// Base 16 accepts digits with or without a leading "0x", and the dump has both forms.
uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

// The first match wins, and the reference points into this dump, so it must not outlive it.
const Section& Dump::section(const std::string& name) const {
  for (const Section& s : sections) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no section " + name + " in the dump");
}

const Symbol& Dump::symbol(const std::string& name) const {
  for (const Symbol& s : symbols) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no symbol " + name + " in the dump");
}

Dump read_dump(const std::string& path) {
  Dump d;
  std::istringstream in(zvtest::read_text(path));
  std::string line;
  enum { None, Segments, Sections, Symbols, Relocations } part = None;
  std::string rel_section;
  while (std::getline(in, line)) {
    std::vector<std::string> t = split(line);
    if (starts_with(line, "Program Headers:")) {
      part = Segments;
      continue;
    }
    if (starts_with(line, "Section Headers:")) {
      part = Sections;
      continue;
    }
    if (starts_with(line, "Symbol table '.symtab'")) {
      part = Symbols;
      continue;
    }
    if (starts_with(line, "Relocation section '")) {
      part = Relocations;
      size_t a = line.find('\'') + 1;
      rel_section = line.substr(a, line.find('\'', a) - a);
      // Makes the entry even if no rows follow.
      d.relocations[rel_section];
      continue;
    }
    if (t.empty()) {
      part = None;
      continue;
    }
    switch (part) {
      case Segments:
        if (t.size() >= 6 && starts_with(t[1], "0x")) {
          d.segments.push_back({t[0], hex(t[1]), hex(t[2]), hex(t[3]), hex(t[4])});
        }
        break;
      case Sections: {
        if (!starts_with(t[0], "[")) {
          if (starts_with(line, "Key to Flags")) part = None;
          break;
        }
        if (t[0] == "[Nr]") break;  // the column titles
        // "[ 1]" may be split in two tokens.
        size_t close = line.find(']');
        int index = std::stoi(line.substr(line.find('[') + 1));
        std::vector<std::string> f = split(line.substr(close + 1));
        if (f.size() < 9) break;  // the null section
        // A row has ten fields after the bracket, or nine when its flags column is blank; the null
        // section also lacks a name and has eight. The alignment is taken from the back, as its
        // index shifts with the flags, and is decimal.
        bool has_flags = f.size() == 10;
        d.sections.push_back({index, f[0], f[1], has_flags ? f[6] : "", hex(f[2]), hex(f[3]), hex(f[4]),
                              static_cast<uint32_t>(std::stoul(f.back()))});
        break;
      }
      case Symbols:
        if (t[0] == "Num:") break;
        d.symbols.push_back({hex(t[1]), t[3], t[6], t.size() > 7 ? t[7] : ""});
        break;
      case Relocations:
        if (t[0] == "Offset") break;
        d.relocations[rel_section].push_back({hex(t[0]), hex(t[1]), t[2], t.size() > 4 ? t[4] : ""});
        break;
      case None:
        break;
    }
  }
  return d;
}

void append_chunks(std::vector<Image>& out, const std::vector<uint8_t>& file, uint32_t offset, uint32_t size,
                   uint32_t addr) {
  // A size of 70000 gives chunks of 32768, 32768 and 4464 bytes; a size of 0 gives none. The range
  // must lie within the file.
  for (uint32_t done = 0; done < size;) {
    uint32_t n = std::min<uint32_t>(size - done, 32768);
    out.push_back({addr + done, std::vector<uint8_t>(file.begin() + offset + done, file.begin() + offset + done + n)});
    done += n;
  }
}

ElfPasses::ElfPasses(std::vector<uint8_t> bytes, const std::vector<std::string>& options,
                     const std::string& input_name) {
  std::vector<std::string> tokens = options;
  tokens.push_back(input_name);
  zv::apply_option_tokens(run_.opt, tokens);
  // The options have to be applied first, since they decide whether there is a listing, and the
  // stream must be open before the passes write to it.
  if (!run_.opt.listing) run_.stream.open(&sink_);
  zv::run_elf_passes_bytes(run_, input_name, std::move(bytes));
}

Records ElfPasses::records() {
  EXPECT_TRUE(run_.stream.finish());
  return parse_records(sink_.bytes);
}

}  // namespace elftest
