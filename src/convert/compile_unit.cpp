// Compile units and the identification of the producing compiler.
#include <cstring>
#include <string>

#include "base/text.h"
#include "convert/convert.h"
#include "convert/line_ahead.h"
#include "dwarf/dwarf.h"

namespace zv {

namespace {

bool begins_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }
bool contains(const char* s, const char* part) { return std::strstr(s, part) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at s, read as far as it goes (0 without digits); it
// stops growing once it is past any value the callers keep.
uint32_t decimal_at(const char* s) {
  uint32_t n = 0;
  for (; is_digit(*s); ++s) {
    if (n < 100000000) n = n * 10 + static_cast<uint32_t>(*s - '0');
  }
  return n;
}

void switch_ex_on(ConvertContext& run) {
  if (run.opt.ex) return;
  run.opt.ex = true;
  // The structure pool is set up at the start of the walk only when "-ex" is
  // on then; a unit that switches it on must find it ready.
  run.pool.init();
}

// The version number "major.minor" at s as major x 100 + minor (a minor of
// 100 or more counts as 0): "12.2.1" is 1202.
int32_t major_minor_at(const char* s) {
  const uint32_t major = decimal_at(s);
  while (is_digit(*s)) ++s;
  const uint32_t minor = *s == '.' ? decimal_at(s + 1) : 0;
  const uint64_t v = static_cast<uint64_t>(major) * 100 + (minor < 100 ? minor : 0);
  return static_cast<int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
}

// clang, also under a vendor's name ("Debian clang version 14.0.6"): the
// major and minor number after "clang version ", or nullptr (also for a GNU
// producer, whatever its options name).
const char* clang_version_at(const char* producer) {
  if (begins_with(producer, "GNU")) return nullptr;
  const char* at = std::strstr(producer, "clang version ");
  if (!at) return nullptr;
  at += std::strlen("clang version ");
  return is_digit(*at) ? at : nullptr;
}

// GNU: the version word is the first word after "GNU" and the language
// word that begins with a digit: "GNU C17 12.2.1 ..." is 1202.
void gnu_version(ConvertContext& run, const char* producer) {
  const char* s = producer;
  int word = 0;
  while (*s) {
    while (*s == ' ') ++s;
    if (!*s) break;
    if (word >= 2 && is_digit(*s)) {
      run.compiler.version = major_minor_at(s);
      return;
    }
    while (*s && *s != ' ') ++s;
    ++word;
  }
}

// Other producers of compiler id 11 keep their fixed character positions.
void positional_version(ConvertContext& run, const char* producer) {
  const size_t length = std::strlen(producer);
  const size_t at = contains(producer, "C++") ? 8 : 6;
  if (at >= length || !is_digit(producer[at])) return;
  int32_t v = (producer[at] - '0') * 100;
  uint32_t n = at + 2 < length ? decimal_at(producer + at + 2) : 0;
  if (n < 100) v += static_cast<int32_t>(n);
  run.compiler.version = v;
}

void apply_version_rules(ConvertContext& run, const char* producer) {
  CompilerId& c = run.compiler;
  switch (c.id) {
    case 1:
      if (begins_with(producer, "Hitachi SHC")) {
        if (begins_with(producer, "Hitachi SHC:V6")) {
          c.version = 6;
        } else {
          c.version = 7;
          switch_ex_on(run);
        }
      } else if (begins_with(producer, "Hitachi H8C")) {
        c.h8c = 1;
        c.version = 4;
        if (!begins_with(producer, "Hitachi H8C:V4")) switch_ex_on(run);
      }
      break;
    case 7:
      if (c.version != 0) break;
      if (contains(producer, "ADS")) {
        c.version = contains(producer, "ADS1.0") ? 100 : 110;
      } else {
        c.version = contains(producer, "RVCT") ? 110 : 250;
      }
      break;
    case 11:
      if (run.opt.dwarf5) {
        // clang 14.0.6 is 1400, as GNU 14.0 would be.
        if (const char* at = clang_version_at(producer)) {
          c.version = major_minor_at(at);
          break;
        }
      }
      if (contains(producer, "AS")) break;
      if (begins_with(producer, "GNU")) {
        gnu_version(run, producer);
      } else {
        positional_version(run, producer);
      }
      break;
    case 5:
      if (c.version != 500) break;
      if (const char* dot = std::strchr(producer, '.')) {
        uint32_t n = decimal_at(dot + 1);
        if (n < 100) c.version += static_cast<int32_t>(n);
      }
      break;
    default:
      break;
  }
}

struct ProducerWord {
  const char* word;
  int32_t id;
};
constexpr ProducerWord kProducerWords[] = {
    {"Ru30", 10}, {"ARM", 7},    {"Thumb", 7},  {"Norcroft", 7}, {"GHS", 4},   {"ASH", 5},
    {"AH8", 5},   {"AARM", 5},   {"ICCSH", 5},  {"ICCH8", 5},    {"ICCARM", 5}, {"IAR", 5},
    {"Hitachi", 1}, {"GNU", 11}, {"xcc", 11}};

// The unit's name without its directory and extension.
std::string module_name(const char* name) {
  std::string s = name;
  size_t slash = s.rfind('\\');
  if (slash == std::string::npos) slash = s.rfind('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.resize(dot);
  if (s.size() > 255) s.resize(255);  // the longest name a record holds
  return s;
}

// The language family of a unit: 1 C, 2 C++, 0 other. Modern mode counts the
// language codes of DWARF 4 and 5 as their family: GCC gives C++14 by default.
int32_t language_class(uint32_t language, bool modern) {
  if (language == 1 || language == 2) return 1;
  if (language == 4) return 2;
  if (!modern) return 0;
  switch (language) {
    case 0x1d:  // C11
    case 0x2c:  // C17
      return 1;
    case 0x19:  // C++03
    case 0x1a:  // C++11
    case 0x21:  // C++14
    case 0x2a:  // C++17
    case 0x2b:  // C++20
      return 2;
    default:
      return 0;
  }
}

bool absolute_path(const char* name) {
  return name[0] == '\\' || name[0] == '/' || (name[0] != 0 && name[1] == ':');
}

// The unit's line program as read ahead, when it was read just as it would
// be here: without a compilation directory, with the usual address size and
// no producer rule on its rows, from a fresh line writer.
bool take_line_program_ahead(ConvertContext& run, uint32_t at) {
  if (!run.line_ahead || run.opt.fullpath || run.unit.address_size == 2) return false;
  if (run.compiler.id == 7 && run.compiler.version == 250) return false;
  if (!run.writer.lines_fresh()) return false;
  LineAhead::Program p;
  if (!run.line_ahead->take(at, p) || !run.in.can_charge(p.work)) return false;
  run.in.charge(p.work);
  run.files = std::move(p.files);
  run.writer.put_encoded(p.bytes.data(), p.bytes.size());
  return true;
}

}  // namespace

bool gnu_cxx3(const DwarfReader& run) {
  return run.compiler.id == 11 && run.compiler.version >= 300 && run.unit.language_class == 2;
}

void identify_producer(ConvertContext& run, const char* producer) {
  if (run.compiler.id == 0) {
    for (const ProducerWord& w : kProducerWords) {
      if (!begins_with(producer, w.word)) continue;
      run.compiler.id = w.id;
      if (std::strcmp(w.word, "IAR") == 0) run.compiler.version = 500;
    }
    // clang writes its DWARF as GCC does, abstract and concrete instances of
    // inline functions, the artificial entries and the C++ declarations with
    // it: the GNU family's rules read all of it.
    if (run.compiler.id == 0 && run.opt.dwarf5 && clang_version_at(producer)) run.compiler.id = 11;
  }
  apply_version_rules(run, producer);
}

void convert_compile_unit(ConvertContext& run) {
  AttrRecord& a = run.attr;
  UnitState& unit = run.unit;
  WalkState& w = run.walk;

  unit.module_name = module_name(a.name);

  if (!run.opt.modules.empty()) {
    w.skip_cu = true;
    for (ModuleEntry& m : run.opt.modules) {
      if (compare_nocase(unit.module_name.c_str(), m.name.c_str()) == 0) {
        m.found = true;
        w.skip_cu = false;
        break;
      }
    }
    if (w.skip_cu) return;
  }

  unit.cu_low_pc = unit.cu_base_address = a.has_low_pc ? a.low_pc : 0;
  unit.cu_high_pc = a.has_high_pc ? a.high_pc : 0xFFFFFFFF;
  unit.language_class = language_class(a.language, run.opt.dwarf5);

  identify_producer(run, a.producer.value().c_str());

  run.writer.write_header(run.opt.version_value, static_cast<uint16_t>(run.compiler.id),
                          static_cast<uint32_t>(run.compiler.version), 0);
  ++w.module_index;

  if (a.stmt_list != -1) {
    run.writer.write_module(w.module_index, unit.module_name);
    if (!run.opt.fullpath) {
      a.comp_dir[0] = 0;
    } else if ((a.comp_dir[0] == 0 || run.compiler.id == 1) && absolute_path(a.name)) {
      std::string dir = a.name;
      size_t cut = dir.find_last_of("\\/");
      if (cut != std::string::npos) dir.resize(cut);
      copy_text(a.comp_dir, sizeof a.comp_dir, dir.c_str());
    }
    const SectionDirectory::Entry& line = run.elf.sections.line;
    const uint32_t stmt = static_cast<uint32_t>(a.stmt_list);
    if (line.present() && stmt - line.addr < line.size) {
      const uint32_t at = line.offset - line.addr + stmt;
      if (!take_line_program_ahead(run, at)) convert_line_program(run, at, a.comp_dir, run.opt.fullpath);
    }
  }

  run.types.local.clear();
}

}  // namespace zv
