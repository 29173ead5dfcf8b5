// Real GCC output through the whole conversion in listing mode ("-s"),
// section pass included: it runs to its end with one HEADER and one MODULE
// record for each compile unit that llvm-dwarfdump lists.
#include <gtest/gtest.h>

#include "dwarf_support.h"
#include "run/cli.h"
#include "test_support.h"

namespace {

TEST(RealGccConversion, ListingRunsToTheEnd) {
  struct RealFile {
    const char* file;
    size_t units;
  } files[] = {{"arm_bare_O0_dw2.elf", 3}, {"arm_cxx_O1_dw3.elf", 2}, {"mips_be_O1_dw2.elf", 3}, {"sh4_rel_O0.o", 1}};
  for (const RealFile& f : files) {
    zv::MemoryResult r = zv::convert_memory({"-s"}, zvtest::read_file(zvtest::fixture(std::string("real/") + f.file)));
    EXPECT_EQ(r.status, 0) << f.file << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
    // The run's own HEADER record, then one for each unit.
    std::vector<std::string> headers = dwtest::lines_of(r.console, "HEADER:");
    ASSERT_EQ(headers.size(), 1 + f.units) << f.file;
    EXPECT_EQ(headers.back(), "HEADER:    ver=1790, compiler=11, compiler_ver=1202, cpu=0") << f.file;
    EXPECT_EQ(dwtest::lines_of(r.console, "MODULE:").size(), f.units) << f.file;
  }
}

}  // namespace
