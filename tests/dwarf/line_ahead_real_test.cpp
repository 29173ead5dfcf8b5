// Line programs of real compiler output read ahead on the helper thread
// give, program by program, the bytes, file table and work of the run's own
// reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/line_ahead.h"
#include "dwarf_support.h"
#include "run/run.h"
#include "test_support.h"

namespace {

struct Reading {
  std::vector<uint8_t> bytes;
  std::string pool;
  std::vector<uint32_t> positions;
  uint64_t work = 0;
};

// Every program of the fixture, read ahead and by the run, in the mode given.
void every_program_as_the_run_reads_it(const std::string& name, bool modern) {
  SCOPED_TRACE(name);
  const std::vector<uint8_t> file = zvtest::read_file(zvtest::fixture(name));
  std::string console;
  zv::Run base(&console);
  dwtest::load_elf(base, file);
  const zv::SectionDirectory::Entry line = base.elf.sections.line;
  ASSERT_TRUE(line.present());

  // The programs one after the other, as the section holds them.
  std::vector<uint32_t> offsets;
  for (uint64_t at = line.offset; at + 4 <= uint64_t{line.offset} + line.size;) {
    offsets.push_back(static_cast<uint32_t>(at));
    base.in.seek(static_cast<uint32_t>(at));
    at += 4 + uint64_t{base.in.read_u32()};
  }
  ASSERT_GE(offsets.size(), 1u);

  zv::LineAhead ahead(base.in, base.elf.sections, zv::WriterMode{}, false, modern);
  size_t bytes = 0;
  for (uint32_t offset : offsets) {
    zv::Run run(&console);
    dwtest::load_elf(run, file);
    run.dwarf.opt.dwarf5 = modern;
    zv::MemorySink sink;
    run.stream.open(&sink);
    run.sync_writer_mode();
    const uint64_t before = run.in.work();
    zv::convert_line_program(run.dwarf, offset, "", false);
    run.stream.finish();

    zv::LineAhead::Program got;
    ASSERT_TRUE(ahead.take(offset, got)) << offset;
    // A version 5 program without rows writes nothing.
    if (!modern) {
      EXPECT_FALSE(got.bytes.empty()) << offset;
    }
    bytes += got.bytes.size();
    EXPECT_EQ(got.bytes, sink.bytes) << offset;
    EXPECT_EQ(got.files.pool, run.dwarf.files.pool) << offset;
    EXPECT_EQ(got.files.positions, run.dwarf.files.positions) << offset;
    EXPECT_EQ(got.files.first, run.dwarf.files.first) << offset;
    EXPECT_EQ(got.work, run.in.work() - before) << offset;
  }
  EXPECT_GT(bytes, 0u);
}

// Each parameter names an ELF fixture under real/. For each line program in it, the test converts
// the program in a fresh run and compares the outcome with what the helper handed over.
class LineAheadReal : public ::testing::TestWithParam<const char*> {};

TEST_P(LineAheadReal, EveryProgramAsTheRunReadsIt) {
  every_program_as_the_run_reads_it(std::string("real/") + GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LineAheadReal,
                         ::testing::Values("arm_bare_O0_dw2.elf", "arm_cxx_O1_dw3.elf", "arm_thumb_O1_dw3.elf",
                                           "mips_be_O1_dw2.elf", "sh4_O1_dw2.elf", "mips_rel_O0.o"));

// Version 5 programs in modern mode: clang's (DW_FORM_line_strp, MD5),
// GCC's own (file 0 and file 1), and newlib's 45 units, two of them written
// by the assembler as version 5.
class LineAheadModern : public ::testing::TestWithParam<const char*> {};

TEST_P(LineAheadModern, EveryProgramAsTheRunReadsIt) {
  every_program_as_the_run_reads_it(std::string("modern/") + GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LineAheadModern,
                         ::testing::Values("clang_thumb_O2.dw5.o", "clang_armeb_O0.dw5.o", "gcc_mips_O2.dw5l.elf",
                                           "newlib_printf.dw5.elf"));

}  // namespace
