// Compile units: producer identification, module names, "-g", the unit's
// values, the HEADER and MODULE records and the "-fullpath" directory.
#include <gtest/gtest.h>

#include <cstring>

#include "dwarf_support.h"

namespace {

// A producer text with the compiler id and version it has to give; id 0 means that it was not
// recognised.
struct Producer {
  const char* producer;
  int32_t id;
  int32_t version;
};

// Each producer identified by a fresh run.
TEST(Producers, IdentificationAndVersion) {
  const Producer cases[] = {
      {"GNU C 3.4.4", 11, 304},
      {"GNU C++ 4.1.2", 11, 401},
      {"GNU AS 2.17", 11, 0},
      {"GNU C 2.95.3", 11, 295},
      // Current GNU producers carry digits in their language word.
      {"GNU C17 12.2.1 20221205 -mcpu=arm7tdmi -gdwarf-2", 11, 1202},
      {"GNU C++11 12.2.1", 11, 1202},
      {"GNU C++20 12.2.1", 11, 1202},
      {"GNU C++17 12.2.0 -marm", 11, 1202},
      // Other id-11 producers keep the fixed character positions.
      {"xcc V 3.10", 11, 310},
      {"xcc C++ 4.05", 11, 405},
      {"xcc V3", 11, 0},
      {"ARM RVCT2.2", 7, 110},
      {"ARM ADS1.2", 7, 110},
      {"ARM ADS1.0", 7, 100},
      {"Norcroft C", 7, 250},
      {"Thumb C", 7, 250},
      {"IAR V5.20.2", 5, 520},
      {"ICCARM 4.41", 5, 0},
      {"AARM 1.0", 5, 0},
      {"Hitachi SHC:V6.0", 1, 6},
      {"Hitachi SHC:V7.1", 1, 7},
      {"Hitachi H8C:V4.0", 1, 4},
      {"Hitachi H8C:V3.0", 1, 4},
      {"Hitachi ASM", 1, 0},
      {"GHS C 4.0", 4, 0},
      {"Ru30 C", 10, 0},
      {"gnu c 3.4", 0, 0},
      {"", 0, 0},
  };
  for (const Producer& c : cases) {
    dwtest::TestRun t;
    zv::identify_producer(t->dwarf, c.producer);
    EXPECT_EQ(t->dwarf.compiler.id, c.id) << c.producer;
    EXPECT_EQ(t->dwarf.compiler.version, c.version) << c.producer;
  }
}

// clang, named as such or under a vendor's prefix, is of the GNU family in
// modern mode, with its own version; a run without "-dwarf5" does not know it.
TEST(Producers, ClangInModernMode) {
  const Producer cases[] = {
      {"clang version 14.0.6", 11, 1400},
      {"Debian clang version 14.0.6", 11, 1400},
      {"Ubuntu clang version 15.1.7", 11, 1501},
      {"Apple clang version 14.0.3 (clang-1403.0.22.14.1)", 11, 1400},
      {"clang version", 0, 0},
      {"clang 14", 0, 0},
  };
  for (const Producer& c : cases) {
    for (bool modern : {true, false}) {
      dwtest::TestRun t;
      t->dwarf.opt.dwarf5 = modern;
      zv::identify_producer(t->dwarf, c.producer);
      EXPECT_EQ(t->dwarf.compiler.id, modern ? c.id : 0) << c.producer;
      EXPECT_EQ(t->dwarf.compiler.version, modern ? c.version : 0) << c.producer;
    }
  }
  // A GNU producer is GNU's, whatever else it names.
  dwtest::TestRun gnu;
  gnu->dwarf.opt.dwarf5 = true;
  zv::identify_producer(gnu->dwarf, "GNU C17 12.2.1 -fplugin=clang version 1.0");
  EXPECT_EQ(gnu->dwarf.compiler.version, 1202);
  // A clang unit after a GNU one takes clang's version, and the other way round.
  dwtest::TestRun t;
  t->dwarf.opt.dwarf5 = true;
  zv::identify_producer(t->dwarf, "GNU C17 12.2.1");
  zv::identify_producer(t->dwarf, "Debian clang version 14.0.6");
  EXPECT_EQ(t->dwarf.compiler.version, 1400);
  zv::identify_producer(t->dwarf, "GNU C17 12.2.1");
  EXPECT_EQ(t->dwarf.compiler.version, 1202);
}

TEST(Producers, HitachiFlags) {
  struct Case {
    const char* producer;
    bool ex;
    uint32_t h8c;
  } cases[] = {{"Hitachi SHC:V6.0", false, 0},
               {"Hitachi SHC:V7.1", true, 0},
               {"Hitachi H8C:V4.0", false, 1},
               {"Hitachi H8C:V3.0", true, 1}};
  for (const Case& c : cases) {
    dwtest::TestRun t;
    zv::identify_producer(t->dwarf, c.producer);
    EXPECT_EQ(t->dwarf.opt.ex, c.ex) << c.producer;
    EXPECT_EQ(t->dwarf.compiler.h8c, c.h8c) << c.producer;
  }
}

TEST(Producers, LaterUnitsRefineTheVersion) {
  dwtest::TestRun t;
  zv::identify_producer(t->dwarf, "GNU C 2.95.3");
  zv::identify_producer(t->dwarf, "GNU C 3.3");
  EXPECT_EQ(t->dwarf.compiler.version, 303);
  // An identified compiler stays, whatever a later producer says.
  zv::identify_producer(t->dwarf, "ARM RVCT2.2");
  EXPECT_EQ(t->dwarf.compiler.id, 11);
  // ARM versions are worked out once; "-setarmver" gives one beforehand.
  dwtest::TestRun arm;
  arm->dwarf.compiler.id = 7;
  arm->dwarf.compiler.version = 120;
  zv::identify_producer(arm->dwarf, "ARM ADS1.0");
  EXPECT_EQ(arm->dwarf.compiler.version, 120);
  // An IAR version is refined only while it is exactly 500.
  dwtest::TestRun iar;
  zv::identify_producer(iar->dwarf, "IAR V5.20.2");
  zv::identify_producer(iar->dwarf, "IAR V5.30");
  EXPECT_EQ(iar->dwarf.compiler.version, 520);
}

class CompileUnit : public ::testing::Test {
 protected:
  dwtest::TestRun t;
  zv::Run& run = *t;

  void unit(const char* name, int32_t stmt_list = -1, const char* comp_dir = "") {
    run.dwarf.attr.reset();
    std::strcpy(run.dwarf.attr.name, name);
    std::strcpy(run.dwarf.attr.comp_dir, comp_dir);
    run.dwarf.attr.producer.set("GNU C 4.1.2");
    run.dwarf.attr.stmt_list = stmt_list;
    run.dwarf.attr.language = 1;
    zv::convert_compile_unit(run.dwarf);
  }
};

TEST_F(CompileUnit, ModuleNames) {
  struct Case {
    const char* name;
    const char* module;
  } cases[] = {{"C:\\src\\main.c", "main"}, {"/usr/src/app.test.c", "app.test"}, {"util", "util"},
               {"a/b\\c.d/e.c", "c.d/e"}};
  for (const Case& c : cases) {
    unit(c.name);
    EXPECT_EQ(run.dwarf.unit.module_name, c.module) << c.name;
  }
  unit(std::string(300, 'm').c_str());
  EXPECT_EQ(run.dwarf.unit.module_name, std::string(255, 'm'));
}

TEST_F(CompileUnit, ModuleSelection) {
  run.dwarf.opt.modules = {{"other", false}, {"MAIN", false}};
  unit("src/main.c", 0);
  EXPECT_FALSE(run.dwarf.walk.skip_cu);
  EXPECT_TRUE(run.dwarf.opt.modules[1].found);
  EXPECT_FALSE(run.dwarf.opt.modules[0].found);
  unit("src/util.c", 0);
  EXPECT_TRUE(run.dwarf.walk.skip_cu);
  EXPECT_EQ(run.dwarf.walk.module_index, 1u) << "a unit passed over is not counted";
  EXPECT_EQ(dwtest::lines_of(t.console, "HEADER:").size(), 1u);
}

TEST_F(CompileUnit, UnitValues) {
  unit("a.c");
  EXPECT_EQ(run.dwarf.unit.cu_low_pc, 0u);
  EXPECT_EQ(run.dwarf.unit.cu_high_pc, 0xFFFFFFFFu);
  run.dwarf.attr.reset();
  run.dwarf.attr.low_pc = 0x8000;
  run.dwarf.attr.has_low_pc = 1;
  run.dwarf.attr.high_pc = 0x9000;
  run.dwarf.attr.has_high_pc = 1;
  zv::convert_compile_unit(run.dwarf);
  EXPECT_EQ(run.dwarf.unit.cu_low_pc, 0x8000u);
  EXPECT_EQ(run.dwarf.unit.cu_base_address, 0x8000u);
  EXPECT_EQ(run.dwarf.unit.cu_high_pc, 0x9000u);
  struct Language {
    uint32_t language;
    int32_t cls;
  } languages[] = {{1, 1}, {2, 1}, {4, 2}, {0x0c, 0}, {0, 0}};
  for (const Language& l : languages) {
    run.dwarf.attr.language = l.language;
    zv::convert_compile_unit(run.dwarf);
    EXPECT_EQ(run.dwarf.unit.language_class, l.cls) << l.language;
  }
  // The codes of DWARF 4 and 5 count as their family in modern mode only:
  // C11, C17; C++03, C++11, C++14, C++17, C++20. C99 stays as it is.
  const Language modern[] = {{0x1d, 1}, {0x2c, 1}, {0x19, 2}, {0x1a, 2}, {0x21, 2},
                             {0x2a, 2}, {0x2b, 2}, {0x0c, 0}, {0x1c, 0}, {0x26, 0}};
  for (bool dwarf5 : {true, false}) {
    run.dwarf.opt.dwarf5 = dwarf5;
    for (const Language& l : modern) {
      run.dwarf.attr.language = l.language;
      zv::convert_compile_unit(run.dwarf);
      EXPECT_EQ(run.dwarf.unit.language_class, dwarf5 ? l.cls : 0) << l.language << " modern " << dwarf5;
    }
  }
}

TEST_F(CompileUnit, HeaderAndModuleRecords) {
  unit("src/main.c", 0x10);
  unit("lib/noline.c");
  unit("lib/util.c", 0x20);
  EXPECT_EQ(dwtest::lines_of(t.console, "HEADER:"),
            std::vector<std::string>(3, "HEADER:    ver=1790, compiler=11, compiler_ver=401, cpu=0"));
  // A unit without a line program writes no MODULE record but is counted.
  EXPECT_EQ(dwtest::lines_of(t.console, "MODULE:"),
            (std::vector<std::string>{"MODULE:    modix=00000001,name=[main]", "MODULE:    modix=00000003,name=[util]"}));
  EXPECT_EQ(run.dwarf.walk.module_index, 3u);
}

TEST_F(CompileUnit, LocalTypeMapIsClearedPerUnit) {
  uint32_t first = run.dwarf.types.local.ref(run.dwarf, 0x40);
  unit("a.c");
  EXPECT_NE(run.dwarf.types.local.ref(run.dwarf, 0x40), first);
}

TEST_F(CompileUnit, FullPathDirectory) {
  struct Case {
    bool fullpath;
    int32_t compiler;
    const char* name;
    const char* comp_dir;
    const char* directory;
  } cases[] = {
      {true, 11, "C:\\work\\a.c", "", "C:\\work"},
      {true, 11, "C:\\work\\a.c", "/home/x", "/home/x"},
      {true, 11, "/src/lib/a.c", "", "/src/lib"},
      {true, 11, "C:a.c", "", "C:a.c"},
      {true, 11, "rel\\a.c", "", ""},
      {true, 1, "\\sh\\b.c", "D:\\build", "\\sh"},
      {false, 11, "C:\\work\\a.c", "/home/x", ""},
  };
  for (const Case& c : cases) {
    run.dwarf.opt.fullpath = c.fullpath;
    run.dwarf.compiler.id = c.compiler;
    unit(c.name, 0, c.comp_dir);
    EXPECT_STREQ(run.dwarf.attr.comp_dir, c.directory) << c.name << " " << c.comp_dir;
  }
}

}  // namespace
