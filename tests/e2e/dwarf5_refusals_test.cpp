// DWARF 5 input through the built program: what modern mode ("-dwarf5")
// converts, what it refuses and with which error, and that without the
// option every DWARF 5 unit is refused as before. The fixtures are in
// tests/fixtures/dwarf5 (README.md there); the offsets and values expected
// here are the ones llvm-dwarfdump and readelf show for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "same_code.h"
#include "test_support.h"

namespace {

using zvtest::ListedRecords;

std::string dwarf5(const std::string& name) { return zvtest::fixture("dwarf5/" + name); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The lines of the output before its last one.
std::vector<std::string> lines_before_last(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  if (start < out.size()) lines.push_back(out.substr(start));
  if (!lines.empty()) lines.pop_back();
  return lines;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::vector<std::string> left;  // the files in the run's directory afterwards
};

Outcome run(const std::string& fixture, std::vector<std::string> options) {
  zvtest::ScratchDir dir;
  options.push_back("-o");
  options.push_back("out.kfo");
  options.push_back(dwarf5(fixture));
  zvtest::ProcessResult p = zvtest::run_zelvorn(dir.path(), options);
  return {p.status, p.out, dir.list()};
}

// The run ended with exit status 255 and the error line alone at its end,
// and left no file.
::testing::AssertionResult refused_with(const Outcome& r, const std::string& message) {
  const std::string line = "Error : " + message + "\n";
  if (r.status != 255) return ::testing::AssertionFailure() << "status " << r.status << "\n" << r.out;
  if (r.out.size() < line.size() || r.out.compare(r.out.size() - line.size(), line.size(), line) != 0 ||
      r.out.find("Error : ") != r.out.size() - line.size())
    return ::testing::AssertionFailure() << "does not end with the one line \"" << line << "\":\n" << r.out;
  if (!r.left.empty()) return ::testing::AssertionFailure() << r.left.size() << " files left, " << r.left[0];
  return ::testing::AssertionSuccess();
}

// ---- unit types ----

struct UnitType {
  const char* fixture;
  unsigned type;
};

void PrintTo(const UnitType& c, std::ostream* os) { *os << c.fixture; }

// The second unit of each starts at 0x61, after the unit of faults.o.
const std::vector<UnitType> kRefusedUnitTypes = {
    {"ut_type.o", 2}, {"ut_skeleton.o", 4}, {"ut_split_compile.o", 5}, {"ut_split_type.o", 6},
    {"ut_0.o", 0},    {"ut_7.o", 7},
};

class Dwarf5UnitType : public ::testing::TestWithParam<UnitType> {};

TEST_P(Dwarf5UnitType, EndsTheRunNamingTheUnit) {
  const UnitType& c = GetParam();
  Outcome r = run(c.fixture, {"-dwarf5"});
  EXPECT_TRUE(refused_with(r, "Dwarf version error"));
  // One line names the unit by its offset and gives its type.
  bool named = false;
  for (std::string line : lines_before_last(r.out)) {
    line = upper(line);
    size_t at = line.find("0X00000061");
    if (at == std::string::npos) continue;
    line.erase(at, 10);
    named = named || line.find(std::to_string(c.type)) != std::string::npos;
  }
  EXPECT_TRUE(named) << "no line with 0x00000061 and unit type " << c.type << ":\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Dwarf5UnitType, ::testing::ValuesIn(kRefusedUnitTypes),
                         [](const ::testing::TestParamInfo<UnitType>& i) {
                           std::string s = i.param.fixture;
                           return s.substr(0, s.size() - 2);
                         });

// ---- forms of supplementary and split files ----

struct Form {
  const char* fixture;
  unsigned form;
  const char* name;  // as the form's name ends: "ref_sup4"
};

void PrintTo(const Form& c, std::ostream* os) { *os << c.fixture; }

const std::vector<Form> kRefusedForms = {
    {"form_ref_sup4.o", 0x1c, "ref_sup4"},
    {"form_ref_sup8.o", 0x24, "ref_sup8"},
    {"form_strp_sup.o", 0x1d, "strp_sup"},
    {"form_gnu_addr_index.o", 0x1f01, "addr_index"},
    {"form_gnu_str_index.o", 0x1f02, "str_index"},
    {"form_gnu_ref_alt.o", 0x1f20, "ref_alt"},
    {"form_gnu_strp_alt.o", 0x1f21, "strp_alt"},
};

class Dwarf5Form : public ::testing::TestWithParam<Form> {};

TEST_P(Dwarf5Form, EndsTheRunNamingTheForm) {
  const Form& c = GetParam();
  Outcome r = run(c.fixture, {"-dwarf5"});
  EXPECT_TRUE(refused_with(r, "Undefined symbol..."));
  char hex[16];
  snprintf(hex, sizeof hex, "%X", c.form);
  bool named = false;
  for (const std::string& line : lines_before_last(r.out))
    named = named || upper(line).find(hex) != std::string::npos || upper(line).find(upper(c.name)) != std::string::npos;
  EXPECT_TRUE(named) << "no line naming form 0x" << hex << ":\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Dwarf5Form, ::testing::ValuesIn(kRefusedForms),
                         [](const ::testing::TestParamInfo<Form>& i) { return std::string(i.param.name); });

// ---- offsets and indices out of their sections ----

// The last three: indices past the unit's own contribution of the section
// (its unit_length, its offset_entry_count), though not past the section.
const std::vector<const char*> kOutOfSection = {"strx_past.o",         "addrx_past.o",        "loclistx_past.o",
                                                 "rnglistx_past.o",     "line_strp_past.o",    "lle_cut.o",
                                                 "rle_cut.o",           "line_short.o",        "strx_contribution.o",
                                                 "addrx_contribution.o", "loclistx_no_table.o"};

class Dwarf5OutOfItsSection : public ::testing::TestWithParam<const char*> {};

TEST_P(Dwarf5OutOfItsSection, IsAFormatError) { EXPECT_TRUE(refused_with(run(GetParam(), {"-dwarf5"}), "Format error")); }

INSTANTIATE_TEST_SUITE_P(Fixtures, Dwarf5OutOfItsSection, ::testing::ValuesIn(kOutOfSection),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           return s.substr(0, s.size() - 2);
                         });

// ---- what converts ----

// The unit the faults are made in converts, and so does it with a partial
// unit after it.
TEST(Dwarf5Converts, TheUnitOfTheFaultsAndAPartialUnit) {
  for (const char* fixture : {"faults.o", "ut_partial.o"}) {
    SCOPED_TRACE(fixture);
    Outcome r = run(fixture, {"-dwarf5"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.left, std::vector<std::string>{"out.kfo"});
    // step (addrx 0) and counter (DW_OP_addrx 1) in the unit's .debug_addr.
    Outcome s = run(fixture, {"-dwarf5", "-s"});
    EXPECT_NE(s.out.find("addr=00001000,class=EXT ,"), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("addr=00002000,class=EXT ,"), std::string::npos) << s.out;
  }
}

ListedRecords listing(const std::string& fixture, const std::vector<std::string>& options) {
  Outcome r = run(fixture, options);
  EXPECT_EQ(r.status, 0) << fixture << ":\n" << r.out;
  return zvtest::read_listing(r.out);
}

// The records of small.c, by hand from its DWARF: llvm-dwarfdump gives
// scale's range [0x1000, 0x1020) (the last byte 0x101f), x at DW_OP_fbreg -12
// below a DW_OP_call_frame_cfa frame base, settings at 0x2000 of the
// structure flags of 8 bytes, whose bit fields are 3 and 1 bits from bit 0
// and bit 3 of a 4-byte unsigned int: DWARF 3's DW_AT_bit_offset 29 and 28
// on this little-endian target. The line table has rows 3, 4 and 5 at
// 0x1000, 0x1008 and 0x1010. A base type is a TYPEDEF of the built-in type
// of its size and encoding.
void expect_small_records(const ListedRecords& l) {
  EXPECT_TRUE(l.problems.empty()) << zvtest::describe_differences(l.problems);
  EXPECT_EQ(l.modules, std::vector<std::string>{"small"});
  const std::vector<std::pair<uint32_t, uint32_t>> rows = {{0x1000, 3}, {0x1008, 4}, {0x1010, 5}};
  ASSERT_EQ(l.lines.count("small/small.c"), 1u);
  EXPECT_EQ(l.lines.at("small/small.c"), rows);

  ASSERT_EQ(l.variables.size(), 1u);
  EXPECT_EQ(l.variables[0].name, "settings");
  EXPECT_EQ(l.variables[0].cls, "EXT");
  EXPECT_EQ(l.variables[0].addr, 0x2000u);
  EXPECT_EQ(l.variables[0].type, "STRUCT flags size=00000008");

  auto flags = std::find_if(l.types.begin(), l.types.end(), [](const zvtest::ListedType& t) {
    return t.head == "STRUCT flags";
  });
  ASSERT_NE(flags, l.types.end());
  EXPECT_NE(flags->size.find("size=00000008"), std::string::npos) << flags->text();
  ASSERT_EQ(flags->members.size(), 3u) << flags->text();
  EXPECT_EQ(flags->members[0].rfind("mode: BIT ", 0), 0u) << flags->members[0];
  EXPECT_NE(flags->members[0].find("size=00000003 offs=0000001d @00000000"), std::string::npos) << flags->members[0];
  EXPECT_EQ(flags->members[1].rfind("on: BIT ", 0), 0u) << flags->members[1];
  EXPECT_NE(flags->members[1].find("size=00000001 offs=0000001c @00000000"), std::string::npos) << flags->members[1];
  EXPECT_EQ(flags->members[2], "level: TYPEDEF -> 32SIGNED @00000004");

  ASSERT_EQ(l.functions.size(), 1u);
  const zvtest::ListedFunction& f = l.functions[0];
  EXPECT_EQ(f.name, "scale");
  EXPECT_EQ(f.cls, "EXT");
  EXPECT_EQ(f.addr, 0x1000u);
  EXPECT_EQ(f.argc, 1);
  EXPECT_EQ(f.result, "TYPEDEF -> 32SIGNED");
  ASSERT_EQ(f.scopes.size(), 1u);
  EXPECT_EQ(f.scopes[0].start, 0x1000u);
  EXPECT_EQ(f.scopes[0].end, 0x101fu);
  ASSERT_EQ(f.locals.size(), 2u);
  EXPECT_EQ(f.locals[0].name, "x");
  EXPECT_EQ(f.locals[0].cls, "AUTO");
  EXPECT_EQ(f.locals[0].offset, 0xfffffff4u);
  EXPECT_EQ(f.locals[0].type, "TYPEDEF -> 32SIGNED");
  EXPECT_EQ(f.locals[1].name, "y");
  EXPECT_EQ(f.locals[1].type, "TYPEDEF -> 32SIGNED");
}

// The strict DWARF 3 twin, read today, gives those records.
TEST(Dwarf5Small, ItsDwarf3TwinGivesTheRecords) { expect_small_records(listing("small_dw3.elf", {"-s"})); }

TEST(Dwarf5Small, GivesTheRecords) { expect_small_records(listing("small.elf", {"-dwarf5", "-s"})); }

// Record for record what the twin gives, the local y in its list as well.
TEST(Dwarf5Small, AgreesWithItsDwarf3Twin) {
  const ListedRecords reference = listing("small_dw3.elf", {"-s"});
  const ListedRecords other = listing("small.elf", {"-dwarf5", "-s"});
  const std::vector<std::string> d = zvtest::compare_listings(reference, other, zvtest::Agreement::exact);
  EXPECT_TRUE(d.empty()) << zvtest::describe_differences(d);
}

// ---- without "-dwarf5" ----

TEST(Dwarf5WithoutTheOption, EveryFixtureIsRefusedAsBefore) {
  std::vector<std::string> fixtures = {"small.elf", "faults.o"};
  for (const auto& c : kRefusedUnitTypes) fixtures.push_back(c.fixture);
  fixtures.push_back("ut_partial.o");
  for (const auto& c : kRefusedForms) fixtures.push_back(c.fixture);
  fixtures.insert(fixtures.end(), kOutOfSection.begin(), kOutOfSection.end());
  for (const std::string& f : fixtures) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(refused_with(run(f, {}), "Dwarf version error"));
  }
  Outcome twin = run("small_dw3.elf", {});
  EXPECT_EQ(twin.status, 0) << twin.out;
}

}  // namespace
