// Functions, scopes and variables of real compiler output, checked against
// llvm-dwarfdump and readelf: every named function with code has its PUBLIC
// record, its scope and its FUNCTION type with the number of its parameters;
// every local with a simple location has its SETLOCAL record in that scope;
// every file-level variable with an address has its PUBLIC record; and the
// record stream is well formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "corpus_support.h"
#include "object/kfo_reader.h"
#include "run/cli.h"
#include "test_support.h"

namespace {

using corpus::Die;

// Converts a fixture in memory and holds the resulting records against text dumps made from the
// same file by independent tools. SetUp parses the dumps and runs the conversion afresh for each
// test, leaving DIEs, ELF tables and records in the members that the test bodies read. One test
// examines the record stream on its own; the other three walk the DIEs, work out which record each
// should have produced and search for it. Those three also count what they compared, so a dump
// that yields nothing to compare fails instead of passing unnoticed. For relocatable input the
// expected data addresses are computed here from the section sizes.
struct Fixture {
  const char* file;  // under tests/fixtures/real
  const char* dump;  // llvm-dwarfdump --debug-info --debug-loc of it, under tests/fixtures
};

// Shows the fixture's file name in GoogleTest's messages in place of the raw bytes of two
// pointers.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

const Fixture kCorpus[] = {
    {"sample.elf", "real/sample.elf.dwarfdump.txt"},
    {"arm_bare_O0_dw2.elf", "real/arm_bare_O0_dw2.elf.dwarfdump.txt"},
    {"arm_bare_Os_dw3.elf", "real/arm_bare_Os_dw3.elf.dwarfdump.txt"},
    {"arm_thumb_O1_dw3.elf", "real/arm_thumb_O1_dw3.elf.dwarfdump.txt"},
    {"arm_cxx_O0_dw3.elf", "real/arm_cxx_O0_dw3.elf.dwarfdump.txt"},
    {"arm_cxx_O1_dw3.elf", "real/arm_cxx_O1_dw3.elf.dwarfdump.txt"},
    {"arm_abort.elf", "real/arm_abort.elf.dwarfdump.txt"},
    {"mips_be_O1_dw2.elf", "real/mips_be_O1_dw2.elf.dwarfdump.txt"},
    {"sh4_O1_dw2.elf", "real/sh4_O1_dw2.elf.dwarfdump.txt"},
    {"arm_rel_O0.o", "real/arm_rel_O0.o.dwarfdump.txt"},
    {"arm_inline_O2_dw3.o", "real/arm_inline_O2_dw3.o.dwarfdump.txt"},
    {"mips_rel_O0.o", "real/mips_rel_O0.o.dwarfdump.txt"},
    // LLVM applies no SuperH relocations; this dump holds the values as stored.
    {"sh4_rel_O0.o", "functions/sh4_rel_O0.o.dwarfdump.txt"},
    // LLVM leaves location expressions unrelocated: DW_OP_addr operands come
    // from the relocations (addr_operand).
    {"ppc_rel_O2.o", "real/ppc_rel_O2.o.dwarfdump.txt"},
};

// The name a record carries for a DWARF name: template arguments removed, a
// parameter list cut, and compared without the class qualification.
std::string base_name(const std::string& dwarf_name) {
  std::string s;
  // Counts nested angle brackets, so that "A<B<int>>" leaves just "A". As an example of the whole
  // path, "ns::Box<int>::get(ns::T)" becomes "ns::Box::get(ns::T)", then "ns::Box::get" and
  // finally "get".
  int depth = 0;
  for (char c : dwarf_name) {
    if (c == '<')
      ++depth;
    else if (c == '>')
      --depth;
    else if (depth == 0)
      s += c;
  }
  // Only a name that ends in ")" has a parameter list to cut.
  if (!s.empty() && s.back() == ')') {
    size_t p = s.find('(');
    if (p != std::string::npos) s.resize(p);
  }
  // This has to follow the two cuts above. A "::" inside a parameter list or a template argument
  // would otherwise be taken for the last qualifier, and "f(ns::T)" would give "T)".
  size_t q = s.rfind("::");
  if (q != std::string::npos) s = s.substr(q + 2);
  // The record's name and the DIE's name both pass through this function, so the cut to 255
  // characters falls on both sides of a comparison.
  return s.substr(0, 255);
}

// The object's bytes are kept beside the records read from them, because the stream test compares
// the sum of the record sizes with the length of the whole.
struct Converted {
  std::vector<uint8_t> bytes;
  zv::KfoReadResult read;
  const std::vector<zv::KfoRecord>& records() const { return read.records; }
};

class Corpus : public testing::TestWithParam<Fixture> {
 protected:
  // Runs before each test on a new instance, so no test sees what another did. A fatal failure in
  // here keeps the test body from running.
  void SetUp() override {
    const Fixture& f = GetParam();
    input_ = zvtest::read_file(zvtest::fixture(std::string("real/") + f.file));
    dies_ = corpus::parse_dwarfdump(zvtest::read_text(zvtest::fixture(f.dump)));
    elf_ = corpus::parse_readelf(zvtest::read_text(zvtest::fixture(std::string("real/") + f.file + ".readelf.txt")));
    // Stores positions in dies_, which must not change from here on: die_at() hands out pointers
    // into it, and one test computes a DIE's index from its address.
    for (size_t i = 0; i < dies_.size(); ++i) by_offset_[dies_[i].offset] = i;
    zv::MemoryResult r = zv::convert_memory({}, input_);
    // Only recorded here. Each test asserts it first, so a failed conversion is reported as such
    // and not as a series of missing records.
    status_ = r.status;
    console_ = r.console;
    // The object is moved before it is read, so the reader has to be given out_.bytes; r.object no
    // longer holds the data.
    out_.bytes = std::move(r.object);
    out_.read = zv::read_kfo(out_.bytes.data(), out_.bytes.size());
    ASSERT_FALSE(dies_.empty());
  }

  // Null when no DIE starts at the offset, which callers have to check.
  const Die* die_at(uint32_t offset) const {
    auto it = by_offset_.find(offset);
    return it == by_offset_.end() ? nullptr : &dies_[it->second];
  }

  // A definition is as external as the declaration it completes; a static
  // member's definition takes the member's flag; a concrete instance of an
  // inline function is as external as its abstract instance.
  bool external_of(const Die& d) const {
    if (d.has("DW_AT_abstract_origin") && !d.has("DW_AT_name")) {
      const Die* origin = die_at(corpus::reference(d.attr("DW_AT_abstract_origin")));
      // Following only DIEs with a lower offset makes the recursion end even if the references
      // form a circle. If the origin is not usable, the DIE's own flags decide.
      if (origin && origin->offset < d.offset) return external_of(*origin);
    }
    bool external = flag(d, "DW_AT_external");
    if (d.has("DW_AT_specification")) {
      const Die* decl = die_at(corpus::reference(d.attr("DW_AT_specification")));
      // For a static member the declaration's flag replaces the definition's. In other cases
      // either flag is enough, so a definition without DW_AT_external still counts as external
      // when its declaration has it.
      if (decl && decl->offset < d.offset)
        external = decl->tag == "DW_TAG_member" ? flag(*decl, "DW_AT_external") : external || flag(*decl, "DW_AT_external");
    }
    return external;
  }

  // A DIE's name: its own, or that of the DIE its specification or abstract
  // origin names. The DIEs are read once, in order, so only a DIE met before
  // can lend its name.
  std::string name_of(const Die& d, int hops = 0) const {
    if (d.has("DW_AT_name")) return corpus::quoted(d.attr("DW_AT_name"));
    // The DIE's own name is looked at before this limit, so up to five references are followed and
    // the fifth target may still supply the name.
    if (hops > 4) return "";
    // The specification is tried first. The first reference that leads to an earlier DIE settles
    // the result, even when that DIE turns out to have no name.
    for (const char* ref : {"DW_AT_specification", "DW_AT_abstract_origin"}) {
      if (!d.has(ref)) continue;
      const Die* t = die_at(corpus::reference(d.attr(ref)));
      if (t && t->offset < d.offset) return name_of(*t, hops + 1);
    }
    return "";
  }

  bool relocatable() const {
    // Relocations against the code mark the input as relocatable. An empty section does not count.
    for (const char* n : {".rel.text", ".rela.text"}) {
      const corpus::Section* s = corpus::find_section(elf_, n);
      if (s && s->size != 0) return true;
    }
    return false;
  }

  // Where relocatable input places its static data: behind the code, with
  // room for the module name ("input", as an in-memory run names its input).
  uint32_t data_base() const {
    // One more than the five letters of "input". Another module name would move the expected
    // addresses.
    const uint32_t name_length = 6;
    // Rounds v up to a multiple of m: up(6, 4) and up(6, 8) are both 8, and up(50, 4) is 52.
    auto up = [](uint32_t v, uint32_t m) { return (v + m - 1) / m * m; };
    uint32_t base = 0;
    for (const corpus::Section& s : elf_.sections) {
      // ELF machine 8 is MIPS, which has 32 bytes more behind the code. For a ".text" of 50 bytes
      // this adds 52 + 8 = 60 on the other machines and 52 + 40 = 92 on MIPS.
      if (s.name == ".text")
        base += up(s.size, 4) + (elf_.machine == 8 ? up(name_length, 8) + 32 : up(name_length, 4));
      else if (s.name == ".rodata" || s.name == "__ksymtab" || s.name == ".kstrtab")
        base += up(s.size, 4);
    }
    return base;
  }

  // The distance from the start of the static data to what comes from ".bss", which is expected
  // directly behind ".data". Zero without a ".data" section.
  uint32_t data_size() const {
    const corpus::Section* s = corpus::find_section(elf_, ".data");
    return s ? s->size : 0;
  }

  // The relocation type of a plain 32-bit address: R_SH_DIR32 and
  // R_PPC_ADDR32 are 1, R_ARM_ABS32 and R_MIPS_32 are 2.
  uint32_t absolute_type() const { return elf_.machine == 42 || elf_.machine == 20 ? 1 : 2; }

  // The operand of a DIE's DW_OP_addr as the object file means it. With REL
  // relocations it is what the dump shows (the bytes as stored). With RELA
  // it is r_addend of the relocation of the operand's place, the only one in
  // the DIE against a symbol of a section that is no debugging section;
  // SuperH's assembler keeps the addend in the place and adds r_addend to it.
  uint32_t addr_operand(const Die& d, const corpus::Op& op) const {
    const uint32_t shown = corpus::hex(op.args);
    auto it = elf_.relocations.find(".rela.debug_info");
    if (it == elf_.relocations.end()) return shown;
    for (const corpus::Relocation& r : it->second) {
      const uint32_t sym = r.info >> 8;
      if ((r.info & 0xFF) != absolute_type() || r.offset < d.offset || r.offset >= d.end) continue;
      if (sym >= elf_.symbol_section.size() || elf_.symbol_section[sym] < 0) continue;
      const int section = elf_.symbol_section[sym];
      bool debug = false;
      for (const corpus::Section& s : elf_.sections)
        if (s.index == section) debug = s.name.rfind(".debug_", 0) == 0;
      if (debug) continue;
      return static_cast<uint32_t>((elf_.machine == 42 ? shown : 0) + r.addend);
    }
    return shown;
  }

  // Whether a ".bss" relocation of ".debug_info" lies within the DIE.
  bool bss_relocated(const Die& d) const {
    const corpus::Section* bss = corpus::find_section(elf_, ".bss");
    if (!bss) return false;
    const uint32_t type = absolute_type();
    for (const char* n : {".rel.debug_info", ".rela.debug_info"}) {
      auto it = elf_.relocations.find(n);
      if (it == elf_.relocations.end()) continue;
      for (const corpus::Relocation& r : it->second) {
        uint32_t sym = r.info >> 8;
        if ((r.info & 0xFF) == type && sym < elf_.symbol_section.size() && elf_.symbol_section[sym] == bss->index &&
            r.offset >= d.offset && r.offset < d.end)
          return true;
      }
    }
    return false;
  }

  // The ENDLOCAL that closes the STARTLOCAL at index i, or the end.
  size_t matching_end(size_t i) const {
    // Record i must be a STARTLOCAL, which raises the depth to 1. Inner scopes raise and lower it
    // again, so for START, START, END, END the result is the fourth record, not the third. Callers
    // compare the result with the record count to notice a scope that is never closed.
    int depth = 0;
    for (size_t j = i; j < out_.records().size(); ++j) {
      uint8_t k = out_.records()[j].kind;
      if (k == zv::kind::startlocal) ++depth;
      if (k == zv::kind::endlocal && --depth == 0) return j;
    }
    return out_.records().size();
  }

  struct FunctionScope {
    size_t public_index;
    size_t start = 0, end = 0;  // record indices of its STARTLOCAL and ENDLOCAL
  };

  std::vector<uint8_t> input_;
  std::vector<Die> dies_;
  std::map<uint32_t, size_t> by_offset_;
  corpus::ElfTables elf_;
  // Not 0, so that a conversion that never ran cannot pass for a successful one.
  int status_ = -1;
  std::string console_;
  Converted out_;
};

// Null when the record is of another kind, which lets callers test and convert in one step.
template <typename R>
const R* as(const zv::KfoRecord& r) {
  return std::get_if<R>(&r.rec);
}

TEST_P(Corpus, RecordStreamIsWellFormed) {
  // A failure shows at most the last 2000 characters of the console output.
  ASSERT_EQ(status_, 0) << console_.substr(console_.size() > 2000 ? console_.size() - 2000 : 0);
  ASSERT_TRUE(out_.read.ok()) << zv::describe(*out_.read.error);
  // Records that were skipped over, overlap or stop short of the end would make the sum differ
  // from the object's length.
  size_t total = 0;
  for (const zv::KfoRecord& r : out_.records()) total += r.size;
  EXPECT_EQ(total, out_.bytes.size());

  int depth = 0;
  for (const zv::KfoRecord& r : out_.records()) {
    if (r.kind == zv::kind::startlocal) ++depth;
    if (r.kind == zv::kind::endlocal) {
      --depth;
      // Checked at each ENDLOCAL, because a stray one followed by an unclosed STARTLOCAL would
      // still bring the final depth back to 0.
      ASSERT_GE(depth, 0) << "ENDLOCAL without a scope at offset " << r.offset;
    }
  }
  EXPECT_EQ(depth, 0);
  ASSERT_FALSE(out_.records().empty());
  EXPECT_EQ(out_.records().back().kind, zv::kind::setpc);

  // Collected in a pass of its own, since a record may refer to a type defined further on: a
  // function's PUBLIC record comes before its TYPE record.
  std::set<uint32_t> defined;
  for (const zv::KfoRecord& r : out_.records()) {
    if (const auto* t = as<zv::TypeRecord>(r)) defined.insert(t->selfix);
    if (const auto* t = as<zv::EnumTypeRecord>(r)) defined.insert(t->selfix);
  }
  auto check = [&](uint32_t ix, const zv::KfoRecord& r, const char* what) {
    EXPECT_TRUE(defined.count(ix)) << what << " " << ix << " of the record at offset " << r.offset
                                   << " names no TYPE record";
  };
  for (const zv::KfoRecord& r : out_.records()) {
    if (const auto* p = as<zv::PublicRecord>(r)) check(p->typeix, r, "typeix");
    if (const auto* l = as<zv::SetLocalRecord>(r)) check(l->typeix, r, "typeix");
    if (const auto* m = as<zv::MemberExRecord>(r)) check(m->typeix, r, "typeix");
    // A member whose last_type is ENUM is left out, so its field is not looked up as a type index.
    if (const auto* m = as<zv::MemberRecord>(r))
      if (r.last_type != zv::tc::ENUM) check(m->typeix, r, "typeix");
    if (const auto* t = as<zv::TypeRecord>(r)) {
      const uint8_t c = t->type;
      // Only these types refer to another one; for the rest the field is not checked. In a
      // FUNCTION record it is the index of the return type, hence the different label.
      const bool refers = c == zv::tc::FUNCTION || c == zv::tc::FARFUNC || c == zv::tc::ARRAY ||
                          c == zv::tc::TYPEDEF || c == zv::tc::P16 || c == zv::tc::P32 ||
                          (c >= zv::tc::ESPOINTER && c <= zv::tc::HUGEPNT) || c == zv::tc::REF16 ||
                          c == zv::tc::REF32;
      if (refers) check(t->typeix, r, c == zv::tc::FUNCTION ? "retix" : "typeix");
    }
  }
}

// A local names its place only within a scope: none stands between one
// function's ENDLOCAL and the next STARTLOCAL.
TEST_P(Corpus, EveryLocalStandsInAScope) {
  ASSERT_EQ(status_, 0);
  int depth = 0, locals = 0;
  for (const zv::KfoRecord& r : out_.records()) {
    if (r.kind == zv::kind::startlocal) ++depth;
    if (r.kind == zv::kind::endlocal) --depth;
    if (const auto* l = as<zv::SetLocalRecord>(r)) {
      EXPECT_GT(depth, 0) << "SETLOCAL " << l->name << " outside any scope at offset " << r.offset;
      ++locals;
    }
  }
  EXPECT_GT(locals, 0);
}

TEST_P(Corpus, FunctionsHavePublicScopeAndType) {
  ASSERT_EQ(status_, 0);
  const auto& recs = out_.records();
  int checked = 0;
  for (const Die& d : dies_) {
    // Declarations and abstract instances of inline functions have no address range and so no code
    // to describe.
    if (d.tag != "DW_TAG_subprogram" || !d.has("DW_AT_low_pc") || !d.has("DW_AT_high_pc")) continue;
    const std::string name = name_of(d);
    if (name.empty()) continue;
    const uint32_t low = corpus::hex(d.attr("DW_AT_low_pc"));
    const uint32_t high = corpus::hex(d.attr("DW_AT_high_pc"));
    SCOPED_TRACE(testing::Message() << name << " at DIE 0x" << std::hex << d.offset);
    size_t i = 0;
    for (; i < recs.size(); ++i) {
      const auto* p = as<zv::PublicRecord>(recs[i]);
      // Address and name must both agree, and the first such record is the one examined.
      if (p && p->addr == low && base_name(std::string(p->name)) == base_name(name)) break;
    }
    ASSERT_LT(i, recs.size()) << "no PUBLIC record at 0x" << std::hex << low;
    const auto* p = as<zv::PublicRecord>(recs[i]);
    EXPECT_EQ(p->cls, external_of(d) ? zv::sc::EXT : zv::sc::STAT);

    unsigned params = 0;
    // The DIEs lie in one flat list in tree order, so the function's subtree ends at the first DIE
    // that is not deeper than it. Only direct children count; parameters of inlined calls or
    // nested functions lie deeper. The index arithmetic needs d to be a reference into dies_, not
    // a copy.
    for (size_t k = static_cast<size_t>(&d - dies_.data()) + 1; k < dies_.size() && dies_[k].depth > d.depth; ++k)
      if (dies_[k].depth == d.depth + 1 && dies_[k].tag == "DW_TAG_formal_parameter") ++params;

    // The expected order is PUBLIC, the scope if the DIE has children, then TYPE. With PUBLIC at
    // 10 and a scope from 11 to 20 the TYPE record is at 21; without a scope it is at 11.
    size_t type_at = i + 1;
    if (d.children) {
      ASSERT_LT(i + 1, recs.size());
      const auto* s = as<zv::StartLocalRecord>(recs[i + 1]);
      ASSERT_NE(s, nullptr) << "no STARTLOCAL after the PUBLIC record";
      EXPECT_EQ(s->addr, low);
      const size_t e = matching_end(i + 1);
      ASSERT_LT(e, recs.size());
      // The high address is the first one past the function, while ENDLOCAL holds the last one
      // inside it: a function from 0x100 to 0x120 ends at 0x11F.
      EXPECT_EQ(as<zv::EndLocalRecord>(recs[e])->addr, high - 1);
      type_at = e + 1;
    }
    ASSERT_LT(type_at, recs.size());
    const auto* t = as<zv::TypeRecord>(recs[type_at]);
    ASSERT_NE(t, nullptr) << "no TYPE record after the function";
    EXPECT_EQ(t->type, zv::tc::FUNCTION);
    // This ties the two records together: the PUBLIC record must name this very type, not merely
    // some FUNCTION type.
    EXPECT_EQ(t->selfix, p->typeix);
    EXPECT_EQ(t->argc, params);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_P(Corpus, LocalsHaveSetlocalRecords) {
  ASSERT_EQ(status_, 0);
  const auto& recs = out_.records();
  const bool rel = relocatable();
  // The scope of each converted function, by DIE offset.
  std::map<uint32_t, std::pair<size_t, size_t>> scopes;
  for (const Die& d : dies_) {
    if (d.tag != "DW_TAG_subprogram" || !d.children || !d.has("DW_AT_low_pc") || !d.has("DW_AT_high_pc")) continue;
    const std::string name = name_of(d);
    if (name.empty()) continue;
    const uint32_t low = corpus::hex(d.attr("DW_AT_low_pc"));
    for (size_t i = 0; i + 1 < recs.size(); ++i) {
      const auto* p = as<zv::PublicRecord>(recs[i]);
      if (p && p->addr == low && base_name(std::string(p->name)) == base_name(name) &&
          recs[i + 1].kind == zv::kind::startlocal) {
        scopes[d.offset] = {i + 1, matching_end(i + 1)};
        break;
      }
    }
  }
  int checked = 0;
  for (const Die& d : dies_) {
    if (d.tag != "DW_TAG_variable" && d.tag != "DW_TAG_formal_parameter") continue;
    if (d.depth <= 1 || flag(d, "DW_AT_declaration")) continue;
    const std::string name = name_of(d);
    if (name.empty() || (flag(d, "DW_AT_artificial") && name != "this")) continue;
    int f = d.parent;
    while (f >= 0 && dies_[static_cast<size_t>(f)].tag != "DW_TAG_subprogram") f = dies_[static_cast<size_t>(f)].parent;
    if (f < 0) continue;
    auto scope = scopes.find(dies_[static_cast<size_t>(f)].offset);
    if (scope == scopes.end()) continue;
    std::optional<corpus::Location> loc = corpus::location(d);
    if (!loc || loc->ops.size() != 1) continue;
    const corpus::Op& op = loc->ops[0];
    uint8_t cls;
    uint32_t offset;
    if (op.name == "DW_OP_fbreg" || (op.name.rfind("DW_OP_breg", 0) == 0 && op.name != "DW_OP_bregx")) {
      cls = zv::sc::AUTO;
      offset = static_cast<uint32_t>(corpus::trailing_number(op.args));
    } else if (op.name.rfind("DW_OP_reg", 0) == 0 && op.name != "DW_OP_regx") {
      cls = zv::sc::REG;
      offset = static_cast<uint32_t>(std::stoul(op.name.substr(9)));
    } else if (op.name == "DW_OP_addr") {
      cls = zv::sc::STAT;
      offset = addr_operand(d, op);
      if (rel) offset += data_base() + (!loc->list && bss_relocated(d) ? data_size() : 0);
    } else {
      continue;
    }
    SCOPED_TRACE(testing::Message() << name << " at DIE 0x" << std::hex << d.offset << ": " << op.name << " "
                                    << op.args);
    bool found = false;
    for (size_t i = scope->second.first; i < scope->second.second && !found; ++i) {
      const auto* l = as<zv::SetLocalRecord>(recs[i]);
      found = l && l->name == name && l->cls == cls && l->offset == offset;
    }
    EXPECT_TRUE(found) << "no SETLOCAL class " << int(cls) << " offset 0x" << std::hex << offset
                       << " in the function's scope";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_P(Corpus, FileLevelVariablesHavePublicRecords) {
  ASSERT_EQ(status_, 0);
  const auto& recs = out_.records();
  const bool rel = relocatable();
  int checked = 0;
  for (const Die& d : dies_) {
    if (d.tag != "DW_TAG_variable" || d.depth != 1 || flag(d, "DW_AT_declaration")) continue;
    std::optional<corpus::Location> loc = corpus::location(d);
    if (!loc || loc->list || loc->ops.size() != 1 || loc->ops[0].name != "DW_OP_addr") continue;
    const std::string name = name_of(d);
    if (name.empty()) continue;
    const bool external = external_of(d);
    uint32_t addr = addr_operand(d, loc->ops[0]);
    uint8_t cls = external ? zv::sc::EXT : zv::sc::STAT;
    if (rel) {
      if (!external) addr += data_base() + (bss_relocated(d) ? data_size() : 0);
      cls |= zv::sc::REL;
    }
    SCOPED_TRACE(testing::Message() << name << " at DIE 0x" << std::hex << d.offset);
    bool found = false;
    for (const zv::KfoRecord& r : recs) {
      const auto* p = as<zv::PublicRecord>(r);
      if (p && p->addr == addr && base_name(std::string(p->name)) == base_name(name)) {
        found = true;
        EXPECT_EQ(p->cls, cls);
        break;
      }
    }
    EXPECT_TRUE(found) << "no PUBLIC record at 0x" << std::hex << addr;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Real, Corpus, testing::ValuesIn(kCorpus), [](const testing::TestParamInfo<Fixture>& i) {
  std::string n = i.param.file;
  // Test names may hold only letters, digits and underscores, so "arm_rel_O0.o" becomes
  // "arm_rel_O0_o". File names that differ only in punctuation would collide.
  std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return n;
});

}  // namespace
