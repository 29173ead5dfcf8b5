// The walk in stretches side by side gives the bytes of the walk one unit
// after the other, whether it takes the stretches or walks them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dwarf_bytes.h"
#include "run/cli.h"
#include "run/run.h"
#include "test_support.h"

namespace zv {
void PrintTo(StretchRefusal r, std::ostream* os) { *os << "refusal " << static_cast<int>(r); }
}  // namespace zv

namespace {

using zv::StretchRefusal;
using R = StretchRefusal;

struct Walked {
  zv::MemoryResult result;
  uint32_t taken = 0;
  std::vector<StretchRefusal> refusals;
};

Walked convert(const std::vector<uint8_t>& input, const std::vector<std::string>& options, uint32_t stretches,
               const std::function<void(zv::Run&)>& set_up = {}) {
  Walked w;
  w.result = zv::convert_memory(
      options, input,
      [&](zv::Run& run) {
        run.dwarf.walk.stretches = stretches;
        if (set_up) set_up(run);
      },
      [&](const zv::Run& run) {
        w.taken = run.dwarf.walk.stretches_taken;
        w.refusals = run.dwarf.walk.stretch_refusals;
      });
  return w;
}

void expect_same(const Walked& got, const Walked& want, const std::string& what) {
  EXPECT_EQ(got.result.status, want.result.status) << what;
  EXPECT_EQ(got.result.console, want.result.console) << what;
  EXPECT_TRUE(got.result.object == want.result.object) << what << ": the objects differ";
}

// Every fixture with several units, under the options that change the
// records, in two stretches, three, and one per unit.
TEST(Stretches, EveryFixtureConvertsAsInOneWalk) {
  const char* const files[] = {
      "real/arm_cxx_O1_dw3.elf", "real/arm_cxx_O0_dw3.elf",  "real/arm_bare_O0_dw2.elf", "real/arm_bare_Os_dw3.elf",
      "real/arm_thumb_O1_dw3.elf", "real/mips_be_O1_dw2.elf", "real/sh4_O1_dw2.elf",     "real/arm_rel_O0.o",
      "real/mips_rel_O0.o",       "real/sh4_rel_O0.o",       "real/arm_abort.elf",      "real/sample.elf",
      "dwarf/units.o",            "dwarf/four_units.o",      "dwarf/producers.o",       "dwarf/rel_units.o",
      "dwarf/abbrev_tables.o",    "dwarf/kept_across_units.o", "functions/arm_inline.o", "functions/gnu_functions.o",
      "functions/iar5.o",         "functions/hitachi_op.o"};
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-scope"}, {"-dupline", "-noline"}, {"-fullpath"}, {"-dwarf5", "-scope"}};
  uint32_t taken = 0;
  for (const char* file : files) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(file));
    for (const std::vector<std::string>& options : option_sets) {
      const Walked want = convert(input, options, 1);
      for (uint32_t stretches : {2u, 3u, 100000u}) {
        const Walked got = convert(input, options, stretches);
        expect_same(got, want, std::string(file) + " in " + std::to_string(stretches) + " stretches");
        taken += got.taken;
      }
    }
  }
  // Most units stand alone: the stretches were taken, not only walked again.
  EXPECT_GT(taken, 100u);
}

// Modern mode reads DIEs ahead of the walk (abstract instances, the types
// of bit fields, a function's children): inside one unit, so stretches of
// whole units give the same bytes.
TEST(Stretches, ModernModeConvertsAsInOneWalk) {
  const char* const files[] = {"modern/gcc_arm_O0.dw4.elf", "modern/gxx_arm_O0.dw4.elf", "modern/gxx_arm_O0.dw3.elf",
                               "modern/gcc_thumb_O2.dw4.elf", "real/arm_cxx_O1_dw3.elf", "real/arm_thumb_O1_dw3.elf",
                               "functions/arm_inline.o",     "dwarf/ahead.o",
                               // DWARF 5 units, whose bases are each unit's own.
                               "modern/gcc_arm_O0.dw5.elf",  "modern/gxx_arm_O0.dw5.elf", "dwarf/version5_forms_le.o",
                               "dwarf/version5_forms_be.o"};
  for (const char* file : files) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(file));
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-dwarf5"}, {"-dwarf5", "-scope", "-ex"}}) {
      const Walked want = convert(input, options, 1);
      for (uint32_t stretches : {2u, 100000u})
        expect_same(convert(input, options, stretches), want, std::string(file) + " in " + std::to_string(stretches) +
                                                                   " stretches, " + options.back());
    }
  }
}

TEST(Stretches, UnitsThatStandAloneAreTaken) {
  const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture("dwarf/four_units.o"));
  const Walked want = convert(input, {}, 1);
  const Walked got = convert(input, {}, 4);
  expect_same(got, want, "four units");
  EXPECT_EQ(got.taken, 3u);
}

// Each case needs what only an earlier stretch knows: the stretches are
// walked again by the run, and the bytes stay those of one walk.
TEST(Stretches, StretchesThatDependOnEarlierOnesAreWalkedAgain) {
  struct Case {
    const char* file;
    uint32_t stretches;
    const char* why;
    std::vector<StretchRefusal> refusals;
  } cases[] = {
      // The concrete instances of the second unit name the abstract
      // instance of the first by DW_FORM_ref_addr.
      {"functions/arm_inline.o", 100000, "a reference into an earlier unit", {StretchRefusal::variable_missed}},
      // Meant for a size kept across a unit, but its second unit, of a GNU
      // producer with abbreviation offset 0, selects a second table that
      // does not exist: the stretch from there meets the walk's error.
      // AnyCarriedValueThatDiffersRefusesTheStretch has the kept size.
      {"dwarf/kept_across_units.o", 3, "an error in the second unit", {StretchRefusal::not_done}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = zvtest::read_file(zvtest::fixture(c.file));
    const Walked want = convert(input, {}, 1);
    const Walked got = convert(input, {}, c.stretches);
    expect_same(got, want, c.why);
    EXPECT_EQ(got.taken, 0u) << c.why;
    EXPECT_EQ(got.refusals, c.refusals) << c.why;
  }
}

// ---- Hand-made units, one check of the stretches each ----

namespace dw = zv::dw;

// The abbreviations of the hand-made units: one table for all of them.
enum Code : uint32_t {
  kCu = 1,             // no attribute
  kCuProducer,         // producer
  kCuCxx,              // producer, language
  kCuLanguage,         // language
  kCuLines,            // stmt_list
  kLabel,              // DW_TAG_label, no attribute
  kLabelSize,          // byte_size
  kLabelEncoding,      // encoding
  kLabelKept,          // byte_size, encoding
  kLabelList,          // location (a list)
  kLabelBlock,         // location (a block)
  kLabelDiscr,         // DW_AT_discr (ref4): a reference the converter reports and skips
  kBaseType,           // name, encoding, byte_size
  kBaseEncoding,       // name, encoding
  kBaseSize,           // name, byte_size
  kStructure,          // name, byte_size
  kPointer,            // no attribute
  kPointerTo,          // type (ref4)
  kPointerAt,          // type (ref_addr)
  kVariable,           // name, location
  kVariableTyped,      // name, type (ref4), location
  kVariableRawType,    // name, type (data4), location
  kAsmLabel,           // the vendor tag 0x4081: name, low_pc
  kArray,              // children; type (ref4)
  kFunction,           // children; name, low_pc, high_pc
  kDeclaration,        // subprogram: name, declaration, external
  kDefinition,         // subprogram: specification (ref_addr), low_pc, high_pc
  kClass,              // children; name
  kClassFromStr,       // children; name (strp)
  kMemberDeclaration,  // name, declaration, external
  kStaticDefinition,   // variable: specification (ref_addr), location
  kAbstract,           // subprogram, children; name, inline
  kAbstractParameter,  // formal_parameter: name
  kConcrete,           // subprogram, children; abstract_origin (ref_addr), low_pc, high_pc
  kConcreteParameter,  // formal_parameter: abstract_origin (ref_addr), location
  kEnumeration,        // children; name
  kEnumerator,         // name
  kUnknownTag,         // a tag the converter does not know: one console line
};

std::vector<uint8_t> abbreviations() {
  const uint32_t name = dw::AT_name, string = dw::FORM_string, data1 = dw::FORM_data1, flag = dw::FORM_flag,
                 addr = dw::FORM_addr, ref4 = dw::FORM_ref4, ref_addr = dw::FORM_ref_addr,
                 block = dw::FORM_block1;
  const std::pair<uint32_t, uint32_t> location{dw::AT_location, block}, low{dw::AT_low_pc, addr},
      high{dw::AT_high_pc, addr}, named{name, string};
  return zvtest::abbrev_table({
      {kCu, dw::TAG_compile_unit, true, {}},
      {kCuProducer, dw::TAG_compile_unit, true, {{dw::AT_producer, string}}},
      {kCuCxx, dw::TAG_compile_unit, true, {{dw::AT_producer, string}, {dw::AT_language, data1}}},
      {kCuLanguage, dw::TAG_compile_unit, true, {{dw::AT_language, data1}}},
      {kCuLines, dw::TAG_compile_unit, true, {{dw::AT_stmt_list, dw::FORM_data4}}},
      {kLabel, dw::TAG_label, false, {}},
      {kLabelSize, dw::TAG_label, false, {{dw::AT_byte_size, data1}}},
      {kLabelEncoding, dw::TAG_label, false, {{dw::AT_encoding, data1}}},
      {kLabelKept, dw::TAG_label, false, {{dw::AT_byte_size, data1}, {dw::AT_encoding, data1}}},
      {kLabelList, dw::TAG_label, false, {{dw::AT_location, dw::FORM_data4}}},
      {kLabelBlock, dw::TAG_label, false, {location}},
      {kLabelDiscr, dw::TAG_label, false, {{0x15, ref4}}},
      {kBaseType, dw::TAG_base_type, false, {named, {dw::AT_encoding, data1}, {dw::AT_byte_size, data1}}},
      {kBaseEncoding, dw::TAG_base_type, false, {named, {dw::AT_encoding, data1}}},
      {kBaseSize, dw::TAG_base_type, false, {named, {dw::AT_byte_size, data1}}},
      {kStructure, dw::TAG_structure_type, false, {named, {dw::AT_byte_size, data1}}},
      {kPointer, dw::TAG_pointer_type, false, {}},
      {kPointerTo, dw::TAG_pointer_type, false, {{dw::AT_type, ref4}}},
      {kPointerAt, dw::TAG_pointer_type, false, {{dw::AT_type, ref_addr}}},
      {kVariable, dw::TAG_variable, false, {named, location}},
      {kVariableTyped, dw::TAG_variable, false, {named, {dw::AT_type, ref4}, location}},
      {kVariableRawType, dw::TAG_variable, false, {named, {dw::AT_type, dw::FORM_data4}, location}},
      {kAsmLabel, 0x4081, false, {named, low}},
      {kArray, dw::TAG_array_type, true, {{dw::AT_type, ref4}}},
      {kFunction, dw::TAG_subprogram, true, {named, low, high}},
      {kDeclaration, dw::TAG_subprogram, false, {named, {dw::AT_declaration, flag}, {dw::AT_external, flag}}},
      {kDefinition, dw::TAG_subprogram, false, {{dw::AT_specification, ref_addr}, low, high}},
      {kClass, dw::TAG_class_type, true, {named}},
      {kClassFromStr, dw::TAG_class_type, true, {{name, dw::FORM_strp}}},
      {kMemberDeclaration, dw::TAG_member, false, {named, {dw::AT_declaration, flag}, {dw::AT_external, flag}}},
      {kStaticDefinition, dw::TAG_variable, false, {{dw::AT_specification, ref_addr}, location}},
      {kAbstract, dw::TAG_subprogram, true, {named, {dw::AT_inline, data1}}},
      {kAbstractParameter, dw::TAG_formal_parameter, false, {named}},
      {kConcrete, dw::TAG_subprogram, true, {{dw::AT_abstract_origin, ref_addr}, low, high}},
      {kConcreteParameter, dw::TAG_formal_parameter, false, {{dw::AT_abstract_origin, ref_addr}, location}},
      {kEnumeration, dw::TAG_enumeration_type, true, {named}},
      {kEnumerator, dw::TAG_enumerator, false, {named}},
      {kUnknownTag, 0x4242, false, {}},
  });
}

// The units of ".debug_info", DIE by DIE, with named places that references
// name before or after them.
class Info {
 public:
  Info& unit() {
    units_.emplace_back();
    return *this;
  }
  // A DIE, at the named place when one is given.
  Info& die(uint32_t code, const std::string& place = "") {
    if (!place.empty()) places_[place] = {units_.size() - 1, body().size()};
    body().uleb(code);
    return *this;
  }
  Info& end() { return u8(0); }  // of a list of children
  Info& u8(uint8_t v) {
    body().u8(v);
    return *this;
  }
  Info& u32(uint32_t v) {
    body().u32(v);
    return *this;
  }
  Info& str(const std::string& s) {
    body().str(s);
    return *this;
  }
  // The place's offset from its unit's header (in any unit: the same offset).
  Info& ref4(const std::string& place) { return fix(place, false); }
  Info& ref_addr(const std::string& place) { return fix(place, true); }
  Info& at_address(uint32_t a) {  // DW_OP_addr
    body().u8(5).u8(0x03).u32(a);
    return *this;
  }
  Info& in_register(uint8_t r) {  // DW_OP_reg<r>
    body().u8(1).u8(static_cast<uint8_t>(0x50 + r));
    return *this;
  }

  size_t units() const { return units_.size(); }
  std::vector<uint8_t> bytes() const {
    std::vector<uint64_t> start;
    zvtest::Bytes all;
    for (const zvtest::Bytes& u : units_) {
      start.push_back(all.size());
      all.append(zvtest::unit(u.bytes()));
    }
    std::vector<uint8_t> out = all.bytes();
    for (const Fix& f : fixes_) {
      const Place& p = places_.at(f.place);
      uint64_t value = kHeader + p.at + (f.section_relative ? start[p.unit] : 0);
      uint64_t at = start[f.unit] + kHeader + f.at;
      for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
  }

 private:
  static constexpr uint64_t kHeader = 11;
  struct Place {
    size_t unit;
    size_t at;  // in the unit's body
  };
  struct Fix {
    size_t unit;
    size_t at;
    std::string place;
    bool section_relative;
  };
  zvtest::Bytes& body() { return units_.back(); }
  Info& fix(const std::string& place, bool section_relative) {
    fixes_.push_back({units_.size() - 1, body().size(), place, section_relative});
    body().u32(0);
    return *this;
  }

  std::vector<zvtest::Bytes> units_;
  std::map<std::string, Place> places_;
  std::vector<Fix> fixes_;
};

// A location list of one entry over [0x1000, 0x1010) whose expression is
// the bytes given, in the 2-byte length form.
std::vector<uint8_t> location_list(const std::vector<uint8_t>& expression) {
  zvtest::Bytes b;
  b.u32(0x1000).u32(0x1010).u16(static_cast<uint32_t>(expression.size())).append(expression);
  return b.u32(0).u32(0).bytes();
}

// A line program naming "a.c" whose opcodes are ops.
std::vector<uint8_t> line_program(const std::vector<uint8_t>& ops) {
  zvtest::LineProgram p;
  p.ops = ops;
  return p.bytes();
}

// DW_LNE_set_address to a, then DW_LNS_copy: one row.
std::vector<uint8_t> row_at(uint32_t a) { return zvtest::Bytes().u8(0).u8(5).u8(2).u32(a).u8(1).bytes(); }

struct Guard {
  const char* what;
  // Builds ".debug_info"; may fill the other sections but ".debug_abbrev".
  std::function<void(Info&, zvtest::DwarfSections&)> units;
  std::vector<StretchRefusal> refusals;  // one stretch per unit
  std::vector<std::string> options = {};
  std::function<void(zv::Run&)> set_up = {};
  uint32_t stretches = 100000;
};

std::vector<uint8_t> input_of(const Guard& g) {
  Info info;
  zvtest::DwarfSections s;
  g.units(info, s);
  // A table for each unit: GNU units with abbreviation offset 0 take the
  // n-th table.
  const std::vector<uint8_t> table = abbreviations();
  for (size_t u = 0; u < info.units(); ++u) s.abbrev.insert(s.abbrev.end(), table.begin(), table.end());
  s.info = info.bytes();
  return zvtest::dwarf_elf(s);
}

void expect_refused(const Guard& g) {
  SCOPED_TRACE(g.what);
  const std::vector<uint8_t> input = input_of(g);
  const Walked want = convert(input, g.options, 1, g.set_up);
  const Walked got = convert(input, g.options, g.stretches, g.set_up);
  expect_same(got, want, g.what);
  EXPECT_EQ(got.taken, 0u);
  EXPECT_EQ(got.refusals, g.refusals);
}

// Each case is refused by its check first: without that check the stretch
// would be taken with bytes of its own, or refused for another reason.
TEST(Stretches, EachCheckRefusesWhatItGuards) {
  const Guard guards[] = {
      {"a type given as a constant, in the range of the stretch's indices",
       [](Info& i, auto&) {
         i.unit().die(kCu).end();
         i.unit().die(kCu).die(kVariableRawType).str("v").u32(0x70000001).at_address(0x100).end();
       },
       {R::unsure}},
      {"a skipped reference reported with its type index",
       [](Info& i, auto&) {
         i.unit().die(kCu).end();
         i.unit().die(kCu).die(kLabelDiscr, "here").ref4("here").end();
       },
       {R::printed_index}},
      {"the local type map asked before it was cleared: no unit since the first cleared it",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kBaseType, "int").str("int").u8(5).u8(4).end();
         i.unit().die(kLabelKept).u8(4).u8(5);
         i.unit().die(kVariableTyped).str("v").ref4("int").at_address(0x100);
       },
       {R::none, R::local_types_not_cleared}},
      {"the local type map entered before it was cleared: an earlier unit entered the same offset",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kBaseType).str("int").u8(5).u8(4).end();
         i.unit().die(kLabelKept).u8(4).u8(5);
         i.unit().die(kLabel).die(kBaseType).str("int").u8(5).u8(4);
       },
       {R::none, R::local_types_not_cleared}},
      {"more type indices than the span holds",
       [](Info& i, auto&) {
         i.unit().die(kCu).end();
         i.unit().die(kCu).die(kPointer).die(kPointer).die(kPointer).end();
       },
       {R::too_many_types}, {}, [](zv::Run& r) { r.dwarf.walk.stretch_type_span = 2; }},
      {"-ex switched on by a unit of the stretch",
       [](Info& i, auto&) {
         i.unit().die(kCu).end();
         i.unit().die(kCuProducer).str("Hitachi SHC:V7.0").end();
       },
       {R::ex_switched_on}},
      {"a static member whose declaration is in an earlier stretch",
       [](Info& i, auto&) {
         i.unit().die(kCuCxx).str("GNU C++ 3.4.6").u8(4);
         i.die(kClass).str("C").die(kMemberDeclaration, "s").str("s").u8(1).u8(1).end().end();
         i.unit().die(kCuCxx).str("GNU C++ 3.4.6").u8(4);
         i.die(kStaticDefinition).ref_addr("s").at_address(0x100).end();
       },
       {R::member_missed}},
      {"a definition whose declaration is in an earlier stretch",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kDeclaration, "f").str("f").u8(1).u8(1).end();
         i.unit().die(kCu).die(kDefinition).ref_addr("f").u32(0x1000).u32(0x1010).end();
       },
       {R::name_missed}},
      {"a parameter of an inline function whose abstract instance is in an earlier stretch",
       [](Info& i, auto&) {
         i.unit().die(kCuProducer).str("GNU C 3.4.6");
         i.die(kAbstract, "g").str("g").u8(1).die(kAbstractParameter, "p").str("p").end().end();
         i.unit().die(kCuProducer).str("GNU C 3.4.6");
         i.die(kConcrete).ref_addr("g").u32(0x1000).u32(0x1010);
         i.die(kConcreteParameter).ref_addr("p").in_register(1).end().end();
       },
       {R::variable_missed}},
      {"an inline function whose abstract instance is in an earlier stretch",
       [](Info& i, auto&) {
         i.unit().die(kCuProducer).str("GNU C 3.4.6").die(kAbstract, "g").str("g").u8(1).end().end();
         i.unit().die(kCuProducer).str("GNU C 3.4.6").die(kConcrete).ref_addr("g").u32(0x1000).u32(0x1010);
         i.end().end();
       },
       {R::subprogram_missed}},
      {"a reference into an earlier stretch",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kStructure, "S").str("S").u8(4).end();
         i.unit().die(kCu).die(kPointerAt).ref_addr("S").end();
       },
       {R::type_missed}},
      {"a definition waiting for a declaration that an earlier stretch waits for too",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kDefinition).ref_addr("f").u32(0x1000).u32(0x1010).end();
         i.unit().die(kCu).die(kDefinition).ref_addr("f").u32(0x2000).u32(0x2010).end();
         i.unit().die(kCu).die(kDeclaration, "f").str("f").u8(1).u8(1).end();
       },
       {R::public_waiting_before}},
      {"a reference from an earlier stretch to a DIE of the stretch",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kPointerAt).ref_addr("S").end();
         i.unit().die(kCu).die(kStructure, "S").str("S").u8(4).end();
       },
       {R::type_ahead}},
      {"a PUBLIC record of an earlier stretch waiting for a declaration of the stretch",
       [](Info& i, auto&) {
         i.unit().die(kCuCxx).str("GNU C++ 3.4.6").u8(4);
         i.die(kDefinition).ref_addr("f").u32(0x1000).u32(0x1010).end();
         i.unit().die(kCuCxx).str("GNU C++ 3.4.6").u8(4).die(kDeclaration, "f").str("f").u8(1).u8(1).end();
       },
       {R::public_ahead}},
      {"an array the unit before the stretch left open, closed in it",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kPointer, "p").die(kArray).ref4("p");
         i.unit().end().end().die(kCu).end();
       },
       {R::warm_up_index}},
  };
  for (const Guard& g : guards) expect_refused(g);
}

// The work of the stretches together passes the input's bound, while each
// stays within it: the run meets the bound at its place, as one walk does,
// after the console lines of the units before it only.
TEST(Stretches, TheWorkOfAllStretchesCounts) {
  Guard g{"declarations that copy a long class name each",
          [](Info& i, auto& s) {
            s.str = zvtest::Bytes().str(std::string(2000, 'c')).bytes();
            for (int u = 0; u < 16; ++u) {
              i.unit().die(kCu).die(kUnknownTag).die(kClassFromStr).u32(0);
              for (int m = 0; m < 25; ++m) i.die(kMemberDeclaration).str("m").u8(1).u8(0);
              i.end().end();
            }
          },
          {}};
  const std::vector<uint8_t> input = input_of(g);
  const Walked want = convert(input, {}, 1);
  ASSERT_NE(want.result.status, 0);
  Walked got = convert(input, {}, g.stretches);
  expect_same(got, want, g.what);
  ASSERT_FALSE(got.refusals.empty());
  EXPECT_EQ(got.refusals.back(), R::work_bound);
  got.refusals.pop_back();
  for (StretchRefusal r : got.refusals) EXPECT_EQ(r, R::none);
}

// Every part of the state that crosses from unit to unit is compared whole:
// one value carried past the unit before the stretch, where the stretch
// started without it, refuses the stretch.
TEST(Stretches, AnyCarriedValueThatDiffersRefusesTheStretch) {
  const std::vector<StretchRefusal> second{R::none, R::start_state_differs};
  const Guard guards[] = {
      {"kept DW_AT_byte_size",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kBaseType).str("int").u8(5).u8(4).end();
         i.unit().die(kCu).die(kLabelEncoding).u8(5).end();
         i.unit().die(kCu).die(kBaseEncoding, "int").str("int").u8(5);
         i.die(kVariableTyped).str("v").ref4("int").at_address(0x100).end();
       },
       second},
      {"kept DW_AT_encoding",
       [](Info& i, auto&) {
         i.unit().die(kCu).die(kBaseType).str("int").u8(5).u8(4).end();
         i.unit().die(kCu).die(kLabelSize).u8(4).end();
         i.unit().die(kCu).die(kBaseSize, "int").str("int").u8(4);
         i.die(kVariableTyped).str("v").ref4("int").at_address(0x100).end();
       },
       second},
      {"the location value",
       [](Info& i, auto& s) {
         // The second unit's list has one passed-over operation (DW_OP_dup):
         // the same location record but for the value of the first unit.
         s.loc = location_list({0x12});
         i.unit().die(kCu).die(kVariable).str("v").in_register(3).end();
         i.unit().die(kCu).die(kLabelList).u32(0).end();
         i.unit().die(kCu).end();
       },
       second},
      {"the unit's language, where the unit before the stretch has no compile unit",
       [](Info& i, auto&) {
         i.unit().die(kCuLanguage).u8(4).end();
         i.unit().die(kLabel);
         i.unit().die(kAsmLabel).str("start").u32(0x2000);
       },
       second},
      {"the compiler",
       [](Info& i, auto&) {
         i.unit().die(kCuProducer).str("GNU C 3.4.6").end();
         i.unit().die(kCuProducer).str("xyz").end();
         i.unit().die(kCu).die(kPointer, "p").die(kArray).ref4("p").die(kPointerTo).ref4("p").end().end();
       },
       second},
      {"the walk's depth",
       [](Info& i, auto&) {
         i.unit().die(kCu);
         i.unit().die(kLabel);
         i.unit().die(kCu).die(kVariable).str("v").at_address(0x100).end();
       },
       second},
      {"the line writer's line number, which a row at address 0xFFFFFFFF changes alone",
       [](Info& i, auto& s) {
         // A row of that line number in the third unit's program is dropped.
         const std::vector<uint8_t> first = line_program(row_at(0xFFFFFFFF)), second = line_program({});
         s.line = zvtest::Bytes().append(first).append(second).append(line_program(row_at(0x2000))).bytes();
         i.unit().die(kCuLines).u32(0).end();
         i.unit().die(kCuLines).u32(static_cast<uint32_t>(first.size())).end();
         i.unit().die(kCuLines).u32(static_cast<uint32_t>(first.size() + second.size())).end();
       },
       second},
      {"the file table",
       [](Info& i, auto& s) {
         s.line = line_program({});
         i.unit().die(kCuLines).u32(0).end();
         i.unit().die(kCu).end();
         i.unit().die(kCu).end();
       },
       second},
      {"the ranges of a location list waiting for a variable",
       [](Info& i, auto& s) {
         s.loc = location_list({0x51});
         i.unit().die(kCu).die(kLabelList).u32(0).end();
         // The same location record as the list left, from a block.
         i.unit().die(kCu).die(kLabelBlock).in_register(1).end();
         i.unit().die(kCu).die(kFunction).str("f").u32(0x1000).u32(0x1100);
         i.die(kVariable).str("x").in_register(2).end().end();
       },
       second},
      {"the enumeration held",
       [](Info& i, auto&) {
         // A pointer after it in both units: the same last type record.
         i.unit().die(kCu).die(kEnumeration).str("E").die(kEnumerator).str("a").end().die(kPointer).end();
         i.unit().die(kCu).die(kPointer).end();
         i.unit().die(kCu).end();
       },
       second},
      {"-ex, switched on by a unit of the run's own stretch but not by the unit before the next",
       [](Info& i, auto&) {
         i.unit().die(kCuProducer).str("Hitachi SHC:V7.0").end();
         i.unit().die(kCuProducer).str("Hitachi SHC:V6.0").end();
         i.unit().die(kCu).die(kEnumeration).str("E").die(kEnumerator).str("a").end().end();
       },
       {R::start_state_differs}, {}, {}, 2},
  };
  for (const Guard& g : guards) expect_refused(g);
}

// A damaged unit in a later stretch ends the run as the walk one unit after
// the other ends it: same error, same records before it.
TEST(Stretches, AnErrorInALaterStretchIsMetAtItsPlace) {
  const std::vector<uint8_t> clean = zvtest::read_file(zvtest::fixture("dwarf/four_units.o"));
  ASSERT_EQ(convert(clean, {}, 1).result.status, 0);
  // The fourth unit's name; before it: version (2), abbreviation offset (4),
  // address size (1) and the abbreviation code (1).
  const std::string name = std::string("unit\n.c\0hand", 12);
  auto at = clean.begin();
  for (int n = 0; n < 4; ++n) {
    at = std::search(at + 1, clean.end(), name.begin(), name.end());
    ASSERT_NE(at, clean.end());
  }
  const size_t code_at = static_cast<size_t>(at - clean.begin()) - 1, version_at = code_at - 1 - 4 - 2;
  ASSERT_EQ(clean[code_at], 1);
  ASSERT_EQ(clean[version_at], 2);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    std::vector<StretchRefusal> refusals;
  } cases[] = {
      // The unit versions are looked at before any unit is walked.
      {"version 5 in the last unit", version_at, 5, {}},
      // Met by the last stretch's walk, and again by the run's.
      {"an undefined abbreviation code in the last unit", code_at, 0x7F, {R::none, R::none, R::not_done}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> input = clean;
    input[c.at] = c.value;
    const Walked want = convert(input, {}, 1);
    ASSERT_NE(want.result.status, 0) << c.what;
    const Walked got = convert(input, {}, 4);
    expect_same(got, want, c.what);
    EXPECT_EQ(got.refusals, c.refusals) << c.what;
  }
}

}  // namespace
