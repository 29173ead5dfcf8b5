// Same source, same code, another DWARF flavour: the conversions must give
// the same records. The fixtures in tests/fixtures/modern hold each build
// configuration in several flavours (build.sh checks that their allocated
// sections are byte-identical); strict DWARF 3 (dw3s) is the reference.
// Strict DWARF 2 is read today and must agree with it, and so must the
// DWARF 4 flavours converted with "-dwarf5"; without it the modern flavours
// are refused, and their table records how.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "same_code.h"
#include "test_bytes.h"
#include "test_support.h"

namespace {

using zvtest::Agreement;
using zvtest::compare_listings;
using zvtest::describe_differences;
using zvtest::ListedRecords;
using zvtest::read_listing;

// ---- the listing and the comparison, on a small hand-made listing ----

// A module with one line table, a self-referring structure with a bit
// field, a file-level variable and a function with a nested scope. The
// types are used before their records come, as in the converter's output.
const std::string kListing =
    "TORVA Object File Converter for ELF (DWARF) format V1.79\n"
    "HEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0\n"
    "TYPE:      type=0x06:32SIGNED  ,selfix=00000005\n"
    "HEADER:    ver=1790, compiler=11, compiler_ver=1202, cpu=0\n"
    "MODULE:    modix=00000001,name=[m]\n"
    "FILE:      [m.c]\n"
    "LINE:      line=3     ,addr=00000100\n"
    "LINE:      line=4     ,addr=00000108\n"
    "ENDLINE:   mode=0000\n"
    "TYPE:      type=0x1b:BIT       ,selfix=0000000d,sign=87,size=00000003,offs=0000001d\n"
    "TYPE:      type=0x0d:STRUCT    ,selfix=0000000c,size=00000008,count=00000002,name=[pair]\n"
    "MEMBER:typeix=0000000d,offset=00000000,name=[flags]\n"
    "MEMBER:typeix=0000000e,offset=00000004,name=[next]\n"
    "TYPE:      type=0x12:32POINTER ,selfix=0000000e,typeix=0000000c\n"
    "PUBLIC:    mode=0000,addr=20000000,class=EXT ,typeix=0000000c,modix=00000001,name=[head]\n"
    "PUBLIC:    mode=0000,addr=00000100,class=EXT ,typeix=0000000f,modix=00000001,name=[f]\n"
    "STARTLOCAL:addr=00000100\n"
    "SETLOCAL:  offset=00000000,class=REG ,typeix=0000000e,name=[p]\n"
    "SETLOCAL:  offset=00000000,class=NONE,typeix=00000005,name=[n]\n"
    " STARTLOCAL:addr=00000104\n"
    "SETLOCAL:  offset=fffffff8,class=AUTO,typeix=00000005,name=[t]\n"
    " ENDLOCAL:  addr=00000107\n"
    "ENDLOCAL:  addr=0000011f\n"
    "TYPE:      type=0x10:FUNCTION  ,selfix=0000000f,retix=00000005 ,argc=0001\n"
    "SETPC:    addr=00000100";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SameCodeListing, ReadsEveryComparedRecordByContent) {
  ListedRecords r = read_listing(kListing);
  EXPECT_TRUE(r.problems.empty()) << describe_differences(r.problems);
  EXPECT_EQ(r.modules, std::vector<std::string>{"m"});

  ASSERT_EQ(r.types.size(), 1u);
  EXPECT_EQ(r.types[0].text(),
            "STRUCT pair size=00000008 count=00000002 {flags: BIT sign=87 size=00000003 offs=0000001d @00000000; "
            "next: 32POINTER -> STRUCT pair size=00000008 @00000004}");

  ASSERT_EQ(r.variables.size(), 1u);
  EXPECT_EQ(r.variables[0].name, "head");
  EXPECT_EQ(r.variables[0].module, "m");
  EXPECT_EQ(r.variables[0].cls, "EXT");
  EXPECT_EQ(r.variables[0].addr, 0x20000000u);
  EXPECT_EQ(r.variables[0].type, "STRUCT pair size=00000008");

  ASSERT_EQ(r.functions.size(), 1u);
  const zvtest::ListedFunction& f = r.functions[0];
  EXPECT_EQ(f.name, "f");
  EXPECT_EQ(f.addr, 0x100u);
  EXPECT_EQ(f.cls, "EXT");
  EXPECT_EQ(f.argc, 1);
  EXPECT_EQ(f.result, "32SIGNED");
  ASSERT_EQ(f.scopes.size(), 2u);
  EXPECT_EQ(f.scopes[0].path, "0");
  EXPECT_EQ(f.scopes[0].start, 0x100u);
  EXPECT_EQ(f.scopes[0].end, 0x11Fu);
  EXPECT_EQ(f.scopes[1].path, "0.0");
  EXPECT_EQ(f.scopes[1].start, 0x104u);
  EXPECT_EQ(f.scopes[1].end, 0x107u);
  ASSERT_EQ(f.locals.size(), 3u);
  EXPECT_EQ(f.locals[0].name, "p");
  EXPECT_EQ(f.locals[0].cls, "REG");
  EXPECT_EQ(f.locals[0].type, "32POINTER -> STRUCT pair size=00000008");
  EXPECT_EQ(f.locals[1].cls, "NONE");
  EXPECT_EQ(f.locals[2].name, "t");
  EXPECT_EQ(f.locals[2].scope, "0.0");
  EXPECT_EQ(f.locals[2].cls, "AUTO");
  EXPECT_EQ(f.locals[2].offset, 0xFFFFFFF8u);

  std::vector<std::pair<uint32_t, uint32_t>> rows = {{0x100, 3}, {0x108, 4}};
  EXPECT_EQ(r.lines.at("m/m.c"), rows);
}

TEST(SameCodeListing, TypeIndicesDoNotMatter) {
  // The same records under other indices, as another build numbers them.
  std::string other = kListing;
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"ix=0000000c", "ix=00000031"}, {"ix=0000000d", "ix=00000044"},
           {"ix=0000000e", "ix=00000020"}, {"ix=0000000f", "ix=00000012"}}) {
    for (size_t at; (at = other.find(from)) != std::string::npos;) other.replace(at, from.size(), to);
  }
  ASSERT_NE(other, kListing);
  for (Agreement how : {Agreement::exact, Agreement::modern_may_add})
    EXPECT_TRUE(compare_listings(read_listing(kListing), read_listing(other), how).empty())
        << describe_differences(compare_listings(read_listing(kListing), read_listing(other), how));
}

TEST(SameCodeListing, ADefinitionCompletesTheDeclarationOfItsIndex) {
  // A class declared before its definition: the declaration's record comes
  // at once, without members, and the definition reuses its index.
  const std::string declared = replaced(
      kListing, "TYPE:      type=0x1b:BIT",
      "TYPE:      type=0x0d:STRUCT    ,selfix=0000000c,size=00000000,count=00000000,name=[pair]\n"
      "TYPE:      type=0x1b:BIT");
  ListedRecords r = read_listing(declared);
  EXPECT_TRUE(r.problems.empty()) << describe_differences(r.problems);
  EXPECT_TRUE(compare_listings(read_listing(kListing), r, Agreement::exact).empty());

  // Anything else under an index already given is a listing fault.
  const std::string twice = replaced(kListing, "TYPE:      type=0x12:32POINTER ,selfix=0000000e,typeix=0000000c",
                                     "TYPE:      type=0x12:32POINTER ,selfix=0000000e,typeix=0000000c\n"
                                     "TYPE:      type=0x12:32POINTER ,selfix=0000000e,typeix=00000005");
  ASSERT_EQ(read_listing(twice).problems.size(), 1u);
  EXPECT_NE(read_listing(twice).problems[0].find("a second type of index 0000000e"), std::string::npos);
}

TEST(SameCodeListing, AListingOfAFailedRunNeverAgrees) {
  const std::string failed =
      "HEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0\n"
      "TYPE:      type=0x0c:EXTFLOAT  ,selfix=0000000bError : Dwarf version error\n";
  ListedRecords r = read_listing(failed);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("Error : Dwarf version error"), std::string::npos);
  EXPECT_FALSE(compare_listings(r, r, Agreement::modern_may_add).empty());
}

// One change to the reference listing, and what each agreement says of it:
// the fragments that its first difference must hold, or none when it agrees.
struct Change {
  const char* name;
  const char* from;
  const char* to;
  std::vector<std::string> exact;   // empty: agrees
  std::vector<std::string> modern;  // empty: agrees
  // How many differences each agreement finds, when it does not agree.
  size_t exact_count = 1, modern_count = 1;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const std::vector<Change> kChanges = {
    {"ExtraLineRow", "ENDLINE:", "LINE:      line=5     ,addr=0000010c\nENDLINE:",
     {"lines of m/m.c", "rows of the other not in the reference", "line 5 at 0000010c"},
     {}},
    {"MissingLineRow", "LINE:      line=4     ,addr=00000108\n", "",
     {"lines of m/m.c", "rows of the reference not in the other", "line 4 at 00000108"},
     {"lines of m/m.c", "rows of the reference not in the other", "line 4 at 00000108"}},
    {"LineMoved", "line=4     ,addr=00000108", "line=4     ,addr=0000010a",
     // exact: the row is missing, and another is there instead
     {"lines of m/m.c", "rows of the reference not in the other", "line 4 at 00000108"},
     {"lines of m/m.c", "rows of the reference not in the other", "line 4 at 00000108"},
     2, 1},
    {"LocalGainsALocation", "offset=00000000,class=NONE", "offset=00000003,class=REG ",
     {"function m/f at 00000100", "local n", "reference NONE 00000000, other REG 00000003"},
     {}},
    {"LocalLosesItsLocation", "offset=00000000,class=REG ", "offset=00000000,class=NONE",
     {"local p", "reference REG 00000000, other NONE 00000000"},
     {"local p", "reference REG 00000000, other NONE 00000000"}},
    {"LocalMoves", "offset=fffffff8,class=AUTO", "offset=fffffff4,class=AUTO",
     {"local t (scope 0.0", "reference AUTO fffffff8, other AUTO fffffff4"},
     {"local t (scope 0.0", "reference AUTO fffffff8, other AUTO fffffff4"}},
    {"ExtraLocal", "SETLOCAL:  offset=fffffff8", "SETLOCAL:  offset=fffffff0,class=REG ,typeix=00000005,name=[u]\nSETLOCAL:  offset=fffffff8",
     {"3 locals in the reference, 4 in the other", "only in the other [u (scope 0.0, 32SIGNED)]"},
     {"3 locals in the reference, 4 in the other", "only in the other [u (scope 0.0, 32SIGNED)]"}},
    {"MemberOffset", "offset=00000004,name=[next]", "offset=00000008,name=[next]",
     {"type STRUCT pair: member 2", "@00000004", "@00000008"},
     {"type STRUCT pair: member 2", "@00000004", "@00000008"}},
    {"BitFieldPlace", "size=00000003,offs=0000001d", "size=00000003,offs=0000001c",
     {"type STRUCT pair: member 1", "offs=0000001d", "offs=0000001c"},
     {"type STRUCT pair: member 1", "offs=0000001d", "offs=0000001c"}},
    // Every use names the structure with its size: the pointer member, the
    // variable and the local that points to it differ as well.
    {"StructureSize", "size=00000008,count=00000002", "size=0000000c,count=00000002",
     {"type STRUCT pair: reference size=00000008 count=00000002, other size=0000000c count=00000002"},
     {"type STRUCT pair: reference size=00000008 count=00000002, other size=0000000c count=00000002"},
     4, 4},
    {"FunctionArgc", "argc=0001", "argc=0002",
     {"function m/f at 00000100: argc: reference 1, other 2"},
     {"function m/f at 00000100: argc: reference 1, other 2"}},
    {"ScopeEnd", " ENDLOCAL:  addr=00000107", " ENDLOCAL:  addr=00000109",
     {"function m/f at 00000100: scope 2", "0.0 00000104-00000107", "0.0 00000104-00000109"},
     {"function m/f at 00000100: scope 2", "0.0 00000104-00000107", "0.0 00000104-00000109"}},
    {"VariableClass", "class=EXT ,typeix=0000000c", "class=STAT,typeix=0000000c",
     {"variable m/head", "class=EXT", "class=STAT"},
     {"variable m/head", "class=EXT", "class=STAT"}},
    {"FunctionAddress", "addr=00000100,class=EXT ,typeix=0000000f", "addr=00000102,class=EXT ,typeix=0000000f",
     {"function m/f at 00000100: address: reference 00000100, other 00000102"},
     {"function m/f at 00000100: address: reference 00000100, other 00000102"}},
};

class SameCodeChange : public ::testing::TestWithParam<Change> {};

TEST_P(SameCodeChange, IsJudgedByEachAgreement) {
  const Change& c = GetParam();
  ListedRecords reference = read_listing(kListing);
  ListedRecords other = read_listing(replaced(kListing, c.from, c.to));
  ASSERT_TRUE(other.problems.empty()) << describe_differences(other.problems);
  for (Agreement how : {Agreement::exact, Agreement::modern_may_add}) {
    SCOPED_TRACE(how == Agreement::exact ? "exact" : "modern_may_add");
    const std::vector<std::string>& want = how == Agreement::exact ? c.exact : c.modern;
    std::vector<std::string> d = compare_listings(reference, other, how);
    if (want.empty()) {
      EXPECT_TRUE(d.empty()) << describe_differences(d);
      continue;
    }
    ASSERT_EQ(d.size(), how == Agreement::exact ? c.exact_count : c.modern_count) << describe_differences(d);
    for (const std::string& fragment : want)
      EXPECT_NE(d[0].find(fragment), std::string::npos) << "\"" << fragment << "\" not in: " << d[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SameCodeChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

// ---- the fixtures ----

std::string modern(const std::string& name) { return zvtest::fixture("modern/" + name); }

// The listing of a fixture that converts, with the options given before "-s".
ListedRecords listing_of(const std::string& name, std::vector<std::string> options = {}) {
  zvtest::ScratchDir dir;
  options.push_back("-s");
  options.push_back(modern(name));
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), options);
  EXPECT_EQ(r.status, 0) << name << ":\n" << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  // No warning: the converter's begin "\nundefined" or "skipping...".
  for (const char* warning : {"\nundefined ", "skipping..."})
    EXPECT_EQ(r.out.find(warning), std::string::npos) << name << ": " << r.out.substr(r.out.find(warning), 80);
  ListedRecords l = read_listing(r.out);
  EXPECT_TRUE(l.problems.empty()) << name << ":\n" << describe_differences(l.problems);
  // A reading that found nothing would agree with anything.
  EXPECT_FALSE(l.functions.empty()) << name;
  EXPECT_FALSE(l.variables.empty()) << name;
  EXPECT_FALSE(l.types.empty()) << name;
  EXPECT_FALSE(l.lines.empty()) << name;
  return l;
}

// Lexical scopes of the named functions folded into the function's own:
// every local stays, with its class, offset and type, in its order.
ListedRecords without_block_scopes(ListedRecords r, const std::vector<std::string>& functions) {
  for (zvtest::ListedFunction& f : r.functions) {
    if (std::find(functions.begin(), functions.end(), f.module + "/" + f.name) == functions.end()) continue;
    f.scopes.resize(std::min<size_t>(f.scopes.size(), 1));
    for (zvtest::ListedLocal& l : f.locals) l.scope = "0";
  }
  return r;
}

struct StrictPair {
  const char* config;
  const char* ext;
  // Functions whose lexical blocks differ between the two builds' DWARF:
  // at -O2 a block can cover several address ranges. Strict DWARF 3 gives
  // it DW_AT_ranges, for which the converter opens no scope (its locals go
  // to the enclosing scope); strict DWARF 2 has no DW_AT_ranges, and GCC
  // gives the block DW_AT_low_pc/high_pc of its first range only, which the
  // converter does open. Everything else must agree.
  std::vector<std::string> ranged_blocks;
};

const std::vector<StrictPair> kStrictPairs = {
    {"gcc_thumb_O0", "o", {}},
    {"gcc_thumb_O2", "elf", {"sensor/filter", "sensor/poll"}},
    {"gcc_arm_O0", "elf", {}},
    {"gcc_arm_O2", "o", {"sensor/filter", "sensor/poll"}},
    {"gxx_arm_O0", "elf", {}},
    {"gxx_arm_O2", "elf", {"shapes/total"}},
    {"gcc_mips_O2", "elf", {"sensor/filter", "sensor/poll", "start_linux/_start"}},
};

void PrintTo(const StrictPair& p, std::ostream* os) { *os << p.config; }

class StrictDwarf2 : public ::testing::TestWithParam<StrictPair> {};

TEST_P(StrictDwarf2, AgreesWithStrictDwarf3RecordByRecord) {
  const StrictPair& p = GetParam();
  const std::string base = std::string(p.config) + ".%." + p.ext;
  ListedRecords reference = listing_of(std::string(p.config) + ".dw3s." + p.ext);
  ListedRecords other = listing_of(std::string(p.config) + ".dw2s." + p.ext);
  std::vector<std::string> d = compare_listings(reference, other, Agreement::exact);
  if (p.ranged_blocks.empty()) {
    EXPECT_TRUE(d.empty()) << base << ":\n" << describe_differences(d);
    return;
  }
  // The known difference is only where it is said to be, and still there.
  for (const std::string& line : d) {
    bool listed = std::any_of(p.ranged_blocks.begin(), p.ranged_blocks.end(), [&](const std::string& f) {
      return line.rfind("function " + f + " at ", 0) == 0 && line.find("scope") != std::string::npos;
    });
    EXPECT_TRUE(listed) << "not a scope difference of the listed functions: " << line;
  }
  for (const std::string& f : p.ranged_blocks)
    EXPECT_TRUE(std::any_of(d.begin(), d.end(),
                            [&](const std::string& line) { return line.rfind("function " + f + " at ", 0) == 0; }))
        << f << " is listed but agrees";
  std::vector<std::string> rest = compare_listings(without_block_scopes(reference, p.ranged_blocks),
                                                   without_block_scopes(other, p.ranged_blocks), Agreement::exact);
  EXPECT_TRUE(rest.empty()) << base << ":\n" << describe_differences(rest);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StrictDwarf2, ::testing::ValuesIn(kStrictPairs),
                         [](const ::testing::TestParamInfo<StrictPair>& i) { return std::string(i.param.config); });

TEST(SameCodeFixtures, OtherCodeIsReported) {
  // -O0 and -O2 of the same source: other addresses and other line rows.
  std::vector<std::string> d =
      compare_listings(listing_of("gxx_arm_O0.dw3s.elf"), listing_of("gxx_arm_O2.dw3s.elf"), Agreement::modern_may_add);
  auto has = [&](const std::string& start) {
    return std::any_of(d.begin(), d.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(has("function shapes/main at ")) << describe_differences(d);
  EXPECT_TRUE(has("lines of shapes/shapes.cpp: ")) << describe_differences(d);
}

TEST(SameCodeFixtures, AChangedMemberOffsetIsReported) {
  zvtest::ScratchDir dir;
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-s", modern("gcc_thumb_O0.dw3s.o")});
  ASSERT_EQ(r.status, 0);
  // struct sensor holds the union sample (4 bytes) at offset 8
  // (DW_AT_data_member_location 0x08 in the dump), as its third member.
  ListedRecords reference = read_listing(r.out);
  auto sensor = std::find_if(reference.types.begin(), reference.types.end(),
                             [](const zvtest::ListedType& t) { return t.head == "STRUCT sensor"; });
  ASSERT_NE(sensor, reference.types.end());
  ASSERT_GE(sensor->members.size(), 3u);
  EXPECT_EQ(sensor->members[2], "last: UNION sample size=00000004 @00000008");

  const std::string member = ",offset=00000008,name=[last]";
  size_t at = r.out.find(member);
  ASSERT_NE(at, std::string::npos);
  std::string changed = r.out;
  changed.replace(at, member.size(), ",offset=0000000c,name=[last]");
  std::vector<std::string> d = compare_listings(reference, read_listing(changed), Agreement::modern_may_add);
  ASSERT_EQ(d.size(), 1u) << describe_differences(d);
  EXPECT_EQ(d[0],
            "type STRUCT sensor: member 3: reference \"last: UNION sample size=00000004 @00000008\", "
            "other \"last: UNION sample size=00000004 @0000000c\"");
}

// ---- the modern flavours in modern mode ----

struct ModernRow {
  const char* fixture;    // converted with "-dwarf5"
  const char* reference;  // its strict DWARF 3 build, converted without
  // Functions with a lexical block or an inlined call given by DW_AT_ranges
  // (in both builds): modern mode opens their scopes, a run without it does
  // not.
  std::vector<std::string> ranged;
  // At -O2 GCC puts the abstract instance of an inlined call after the call
  // (clip in filter, sys_exit in _start); only modern mode reads ahead for
  // it, so only there do the call's parameters get their names. The
  // reference is then converted with "-dwarf5" as well.
  bool reference_reads_ahead = false;
};

// The GCC flavours with GNU extensions inside DWARF 2 and 3. The DWARF 4
// and 5 builds are compared further down (ModernBuild).
const std::vector<ModernRow> kModernRows = {
    {"gcc_thumb_O0.dw3.o", "gcc_thumb_O0.dw3s.o", {}},
    {"gcc_thumb_O0.dw2.o", "gcc_thumb_O0.dw3s.o", {}},
    {"gcc_thumb_O2.dw3.elf", "gcc_thumb_O2.dw3s.elf", {"sensor/filter", "sensor/poll"}, true},
    {"gcc_thumb_O2.dw2.elf", "gcc_thumb_O2.dw3s.elf", {"sensor/filter", "sensor/poll"}, true},
    {"gcc_arm_O0.dw3.elf", "gcc_arm_O0.dw3s.elf", {}},
    {"gcc_arm_O0.dw2.elf", "gcc_arm_O0.dw3s.elf", {}},
    {"gcc_arm_O2.dw3.o", "gcc_arm_O2.dw3s.o", {"sensor/filter", "sensor/poll"}, true},
    {"gcc_arm_O2.dw2.o", "gcc_arm_O2.dw3s.o", {"sensor/filter", "sensor/poll"}, true},
    {"gxx_arm_O0.dw3.elf", "gxx_arm_O0.dw3s.elf", {}},
    {"gxx_arm_O0.dw2.elf", "gxx_arm_O0.dw3s.elf", {}},
    {"gxx_arm_O2.dw3.elf", "gxx_arm_O2.dw3s.elf", {"shapes/_GLOBAL__sub_I__ZN3geo5Point4madeE", "shapes/total"}, true},
    {"gxx_arm_O2.dw2.elf", "gxx_arm_O2.dw3s.elf", {"shapes/_GLOBAL__sub_I__ZN3geo5Point4madeE", "shapes/total"}, true},
    {"gcc_mips_O2.dw3.elf", "gcc_mips_O2.dw3s.elf", {"sensor/filter", "sensor/poll", "start_linux/_start"}, true},
    {"gcc_mips_O2.dw2.elf", "gcc_mips_O2.dw3s.elf", {"sensor/filter", "sensor/poll", "start_linux/_start"}, true},
};

void PrintTo(const ModernRow& r, std::ostream* os) { *os << r.fixture; }

// Every difference is one of the scopes of the listed functions (a scope,
// or the scope a local lies in), and each of them differs.
void only_scopes_of(const std::vector<std::string>& d, const std::vector<std::string>& functions) {
  for (const std::string& line : d) {
    bool listed = std::any_of(functions.begin(), functions.end(), [&](const std::string& f) {
      return line.rfind("function " + f + " at ", 0) == 0 && line.find("scope") != std::string::npos;
    });
    EXPECT_TRUE(listed) << "not a scope difference of the listed functions: " << line;
  }
  for (const std::string& f : functions)
    EXPECT_TRUE(std::any_of(d.begin(), d.end(),
                            [&](const std::string& line) { return line.rfind("function " + f + " at ", 0) == 0; }))
        << f << " is listed but agrees";
}

class ModernMode : public ::testing::TestWithParam<ModernRow> {};

// The same functions, types, variables, line rows and locals as strict
// DWARF 3 converted without "-dwarf5"; the locals may have a place where
// the reference has none, and the line rows may be more. The scopes differ
// only where the row says.
TEST_P(ModernMode, AgreesWithStrictDwarf3) {
  const ModernRow& r = GetParam();
  ListedRecords reference =
      listing_of(r.reference, r.reference_reads_ahead ? std::vector<std::string>{"-dwarf5"} : std::vector<std::string>{});
  ListedRecords other = listing_of(r.fixture, {"-dwarf5"});
  if (!r.reference_reads_ahead) only_scopes_of(compare_listings(reference, other, Agreement::modern_may_add), r.ranged);
  std::vector<std::string> rest = compare_listings(without_block_scopes(reference, r.ranged),
                                                   without_block_scopes(other, r.ranged), Agreement::modern_may_add);
  EXPECT_TRUE(rest.empty()) << r.fixture << ":\n" << describe_differences(rest);
}

// Strict DWARF 3 in modern mode gives the blocks and inlined calls of
// several ranges the same scopes.
TEST_P(ModernMode, ScopesAsStrictDwarf3GivesThemInModernMode) {
  const ModernRow& r = GetParam();
  ListedRecords reference = listing_of(r.reference, {"-dwarf5"});
  ListedRecords other = listing_of(r.fixture, {"-dwarf5"});
  std::vector<std::string> rest = compare_listings(reference, other, Agreement::modern_may_add);
  EXPECT_TRUE(rest.empty()) << r.fixture << ":\n" << describe_differences(rest);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModernMode, ::testing::ValuesIn(kModernRows),
                         [](const ::testing::TestParamInfo<ModernRow>& i) {
                           std::string s = i.param.fixture;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// The scopes of gcc_arm_O2.dw3.o in modern mode, as its dump gives the
// ranges: each block or inlined call of several ranges spans them.
TEST(SameCodeFixtures, ModernScopesAsTheDumpGivesThem) {
  ListedRecords r = listing_of("gcc_arm_O2.dw3.o", {"-dwarf5"});
  auto scopes_of = [&](const std::string& name) {
    std::vector<std::string> out;
    for (const zvtest::ListedFunction& f : r.functions) {
      if (f.name != name) continue;
      for (const zvtest::ListedScope& s : f.scopes)
        out.push_back(s.path + zvtest::fmt(" %x-%x", unsigned(s.start), unsigned(s.end)));
    }
    return out;
  };
  // filter: 0x8..0xe4; a block of [0x4c,0x68) [0x70,0x74) [0xcc,0xe4); one
  // of low and high PC 0x84..0x9c; clip inlined at [0xa8,0xac) [0xb4,0xc4).
  EXPECT_EQ(scopes_of("filter"), (std::vector<std::string>{"0 8-e3", "0.0 4c-e3", "0.1 84-9b", "0.2 a8-c3"}));
  // poll: 0xe4..0x188; a block of [0xf4,0x140) [0x144,0x14c), and inside it
  // one of six ranges from 0xf4 to 0x14c.
  EXPECT_EQ(scopes_of("poll"), (std::vector<std::string>{"0 e4-187", "0.0 f4-14b", "0.0.0 f4-14b"}));

}

// ---- modern mode: the DWARF 4 flavours ----

// Converted with "-dwarf5", each DWARF 4 build gives the records of the
// strict DWARF 3 one, and may add what strict DWARF cannot express; so do
// GCC's non-strict DWARF 2 and 3 builds, which hold the same DWARF 4 forms
// and extensions inside their older units. No line but records comes out: a
// warning is a line the listing cannot read.
struct ModernPair {
  const char* config;
  const char* flavour;
  const char* ext;
  // Whether the reference is converted with "-dwarf5" too: clang's strict
  // DWARF 3 line programs use DW_LNS_set_prologue_end.
  bool modern_reference = false;
  // The one difference the pair must show, where the strict build says what
  // the modern one corrects (see kClangConstantCounter); nullptr: none.
  const char* only_difference = nullptr;
};

// clang's loop counter i in filter lives in no place: DWARF 4 and 5 say so
// (DW_OP_lit4, DW_OP_stack_value and so on: SETLOCAL NONE), while clang's
// strict DWARF 3 writes the constant alone (DW_OP_lit4), which reads as the
// address 4, a STAT local in the reference. The modern build is the right
// one there; every other record agrees.
constexpr const char* kClangConstantCounter = "local i (scope 0, TYPEDEF -> 32SIGNED): reference STAT ";

const std::vector<ModernPair> kDwarf4Pairs = {
    {"gcc_thumb_O0", "dw4", "o"},  {"gcc_thumb_O0", "dw3", "o"},  {"gcc_thumb_O0", "dw2", "o"},
    {"gcc_arm_O0", "dw4", "elf"},  {"gcc_arm_O0", "dw3", "elf"},  {"gcc_arm_O0", "dw2", "elf"},
    {"gxx_arm_O0", "dw4", "elf"},  {"gxx_arm_O0", "dw3", "elf"},  {"gxx_arm_O0", "dw2", "elf"},
    {"clang_armeb_O0", "dw4", "o", true},
    {"clang_thumb_O2", "dw4", "o", true, kClangConstantCounter},
    // At -O2 the abstract instance of an inlined call comes after the call,
    // which only modern mode reads ahead for: the references too are
    // converted with "-dwarf5".
    {"gcc_thumb_O2", "dw4", "elf", true}, {"gcc_arm_O2", "dw4", "o", true}, {"gcc_mips_O2", "dw4", "elf", true},
    {"gxx_arm_O2", "dw4", "elf", true},
};

void PrintTo(const ModernPair& p, std::ostream* os) { *os << p.config << "." << p.flavour; }

class ModernBuild : public ::testing::TestWithParam<ModernPair> {};

TEST_P(ModernBuild, AgreesWithStrictDwarf3) {
  const ModernPair& p = GetParam();
  ListedRecords reference = listing_of(std::string(p.config) + ".dw3s." + p.ext,
                                       p.modern_reference ? std::vector<std::string>{"-dwarf5"}
                                                          : std::vector<std::string>{});
  ListedRecords other = listing_of(std::string(p.config) + "." + p.flavour + "." + p.ext, {"-dwarf5"});
  std::vector<std::string> d = compare_listings(reference, other, Agreement::modern_may_add);
  if (p.only_difference) {
    const std::string known = p.only_difference;
    const auto is_known = [&](const std::string& line) {
      return line.find(known) != std::string::npos && line.find(", other NONE 00000000") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(d.begin(), d.end(), is_known), 1) << describe_differences(d);
    d.erase(std::remove_if(d.begin(), d.end(), is_known), d.end());
  }
  EXPECT_TRUE(d.empty()) << p.config << "." << p.flavour << ":\n" << describe_differences(d);
}

INSTANTIATE_TEST_SUITE_P(Dwarf4, ModernBuild, ::testing::ValuesIn(kDwarf4Pairs),
                         [](const ::testing::TestParamInfo<ModernPair>& i) {
                           return std::string(i.param.config) + "_" + i.param.flavour;
                         });

// ---- modern mode: the DWARF 5 flavours ----

// The same for the DWARF 5 builds: GCC's (dw5: version 3 line programs, as
// its assembler writes them; dw5l: its own version 5 ones), clang's, and a
// newlib link, whose library units are DWARF 5 in both builds.
const std::vector<ModernPair> kDwarf5Pairs = {
    {"gcc_thumb_O0", "dw5", "o"},
    {"gcc_arm_O0", "dw5", "elf"},
    {"gxx_arm_O0", "dw5", "elf"},
    {"gcc_thumb_O0", "dw5l", "o"},
    {"clang_armeb_O0", "dw5", "o", true},
    {"clang_thumb_O2", "dw5", "o", true, kClangConstantCounter},
    {"clang_thumb_fs_O2", "dw5", "o", true, kClangConstantCounter},
    {"gcc_thumb_O2", "dw5", "elf", true},
    {"gcc_arm_O2", "dw5", "o", true},
    {"gcc_mips_O2", "dw5", "elf", true},
    {"gcc_mips_O2", "dw5l", "elf", true},
    {"gxx_arm_O2", "dw5", "elf", true},
    {"newlib_printf", "dw5", "elf", true},
};

INSTANTIATE_TEST_SUITE_P(Dwarf5, ModernBuild, ::testing::ValuesIn(kDwarf5Pairs),
                         [](const ::testing::TestParamInfo<ModernPair>& i) {
                           return std::string(i.param.config) + "_" + i.param.flavour;
                         });

// clang names an abstract instance before its DIE comes: the out-of-line
// poll (0x30a) and its locals name poll's abstract instance at 0x352, the
// inlined clip's parameters in filter (0x11b, 0x122) name clip's at 0x2db.
// In modern mode clang is of the GNU family, and every one of them is
// converted with the abstract instance's names, as GCC's are.
TEST(ModernClang, InstancesThatComeBeforeTheirAbstractInstance) {
  zvtest::ScratchDir dir;
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-dwarf5", "-s", modern("clang_thumb_O2.dw3s.o")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("HEADER:    ver=1790, compiler=11, compiler_ver=1400, cpu=0"), std::string::npos);
  ListedRecords l = listing_of("clang_thumb_O2.dw3s.o", {"-dwarf5"});
  auto function = [&](const std::string& name) {
    auto f = std::find_if(l.functions.begin(), l.functions.end(),
                          [&](const zvtest::ListedFunction& g) { return g.name == name; });
    return f == l.functions.end() ? nullptr : &*f;
  };
  auto locals = [](const zvtest::ListedFunction* f) {
    std::vector<std::string> out;
    if (f)
      for (const zvtest::ListedLocal& v : f->locals) out.push_back(v.scope + " " + v.name + " " + v.cls);
    return out;
  };
  const zvtest::ListedFunction* poll = function("poll");
  ASSERT_NE(poll, nullptr);
  EXPECT_EQ(poll->addr, 0xa4u);
  EXPECT_EQ(poll->cls, "EXT");
  ASSERT_EQ(poll->scopes.size(), 3u);
  EXPECT_EQ(poll->scopes[0].end, 0x123u);
  EXPECT_EQ(poll->scopes[1].start, 0xd8u);
  EXPECT_EQ(poll->scopes[2].start, 0xeau);
  const std::vector<std::string> poll_locals = locals(poll);
  for (const char* v : {"0 s REG", "0.0 out REG", "0.0.0 bit REG"})
    EXPECT_NE(std::find(poll_locals.begin(), poll_locals.end(), v), poll_locals.end()) << v;
  const std::vector<std::string> filter_locals = locals(function("filter"));
  for (const char* v : {"0 v REG", "0 lo REG"})
    EXPECT_NE(std::find(filter_locals.begin(), filter_locals.end(), v), filter_locals.end()) << v;
}

// ---- what the converter does today with the modern flavours ----

struct Refused {
  const char* fixture;
  const char* cause;  // the line before the error, "" when none comes
  const char* error;
};

// Each row's cause is in the fixture's dumps: a unit of version 4 or 5,
// looked at before the abbreviations (whose DW_FORM_implicit_const, 0x21,
// would otherwise throw their reading off); a line program
// with DW_LNE_set_discriminator (extended opcode 4) or clang's
// DW_LNS_set_prologue_end (0x0a under opcode_base 13); a location with
// DW_OP_stack_value (0x9f). Whichever comes first ends the run.
const std::vector<Refused> kRefused = {
    {"gcc_thumb_O0.dw4.o", "", "Dwarf version error"},
    {"gcc_thumb_O0.dw3.o", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_thumb_O0.dw2.o", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_thumb_O0.dw5.o", "", "Dwarf version error"},
    {"gcc_thumb_O0.dw5l.o", "", "Dwarf version error"},
    {"gcc_thumb_O2.dw4.elf", "", "Dwarf version error"},
    {"gcc_thumb_O2.dw3.elf", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_thumb_O2.dw2.elf", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_thumb_O2.dw5.elf", "", "Dwarf version error"},
    {"gcc_arm_O0.dw4.elf", "", "Dwarf version error"},
    {"gcc_arm_O0.dw3.elf", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_arm_O0.dw2.elf", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_arm_O0.dw5.elf", "", "Dwarf version error"},
    {"gcc_arm_O2.dw4.o", "", "Dwarf version error"},
    {"gcc_arm_O2.dw3.o", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_arm_O2.dw2.o", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gcc_arm_O2.dw5.o", "", "Dwarf version error"},
    {"gxx_arm_O0.dw4.elf", "", "Dwarf version error"},
    {"gxx_arm_O0.dw3.elf", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gxx_arm_O0.dw2.elf", "undefined LNE'0x00000004' in line information.", "Undefined symbol..."},
    {"gxx_arm_O0.dw5.elf", "", "Dwarf version error"},
    {"gxx_arm_O2.dw4.elf", "", "Dwarf version error"},
    {"gxx_arm_O2.dw3.elf", "undefined OP'0x0000009F' in AT_location.", "Undefined symbol..."},
    {"gxx_arm_O2.dw2.elf", "undefined OP'0x0000009F' in AT_location.", "Undefined symbol..."},
    {"gxx_arm_O2.dw5.elf", "", "Dwarf version error"},
    {"gcc_mips_O2.dw4.elf", "", "Dwarf version error"},
    {"gcc_mips_O2.dw3.elf", "undefined OP'0x0000009F' in AT_location.", "Undefined symbol..."},
    {"gcc_mips_O2.dw2.elf", "undefined OP'0x0000009F' in AT_location.", "Undefined symbol..."},
    {"gcc_mips_O2.dw5.elf", "", "Dwarf version error"},
    {"gcc_mips_O2.dw5l.elf", "", "Dwarf version error"},
    {"clang_thumb_O2.dw3s.o", "undefined LNS'0x0000000A' in line information.", "Undefined symbol..."},
    {"clang_thumb_O2.dw4.o", "", "Dwarf version error"},
    {"clang_thumb_O2.dw5.o", "", "Dwarf version error"},
    {"clang_armeb_O0.dw3s.o", "undefined LNS'0x0000000A' in line information.", "Undefined symbol..."},
    {"clang_armeb_O0.dw4.o", "", "Dwarf version error"},
    {"clang_armeb_O0.dw5.o", "", "Dwarf version error"},
    {"clang_thumb_fs_O2.dw3s.o", "undefined LNS'0x0000000A' in line information.", "Undefined symbol..."},
    {"clang_thumb_fs_O2.dw5.o", "", "Dwarf version error"},
    // newlib's own units are DWARF 5 whatever the user code is built with.
    {"newlib_printf.dw5.elf", "", "Dwarf version error"},
    {"newlib_printf.dw3s.elf", "", "Dwarf version error"},
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.fixture; }

class ModernFlavour : public ::testing::TestWithParam<Refused> {};

TEST_P(ModernFlavour, IsRefusedWithoutLeavingAFile) {
  const Refused& c = GetParam();
  zvtest::ScratchDir dir;
  zvtest::ProcessResult r = zvtest::run_zelvorn(dir.path(), {"-o", "out.kfo", modern(c.fixture)});
  EXPECT_EQ(r.status, 255) << r.out;
  std::string error = std::string("Error : ") + c.error + "\n";
  ASSERT_GE(r.out.size(), error.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - error.size()), error) << r.out;
  if (*c.cause) {
    EXPECT_NE(r.out.find(std::string("\n") + c.cause + "\n"), std::string::npos) << r.out;
  }
  // No output file, no scratch file.
  std::vector<std::string> left = dir.list();
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left[0]);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModernFlavour, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& i) {
                           std::string s = i.param.fixture;
                           for (char& ch : s)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

}  // namespace
