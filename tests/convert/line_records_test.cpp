// FILE, LINE and ENDLINE records and the pending (line, address) pair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_records.h"
#include "run/run.h"

namespace {

using zvtest::line_records;

struct WriterRun {
  zv::Run run{&console};
  zv::MemorySink sink;
  std::string console;
  explicit WriterRun(bool dupline = false) {
    run.opt.dupline = dupline;
    run.sync_writer_mode();
    run.stream.open(&sink);
  }
  std::vector<std::string> records() {
    run.stream.finish();
    return line_records(sink.bytes);
  }
};

struct LineCall {
  uint32_t line, addr;
};

TEST(LineRecords, PendingPairMergesAndDropsUnlessDupline) {
  const std::vector<LineCall> calls = {{10, 0x100}, {10, 0x104}, {11, 0x108}, {12, 0x108}};
  struct Case {
    bool dupline;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The repeated line 10 is dropped; line 12 replaces line 11 at 0x108.
      {false, {"LINE 10 0x100", "LINE 12 0x108", "ENDLINE 0"}},
      {true, {"LINE 10 0x100", "LINE 10 0x104", "LINE 12 0x108", "ENDLINE 0"}},
  };
  for (const Case& c : cases) {
    WriterRun w(c.dupline);
    for (const LineCall& l : calls) w.run.writer.line_add(l.line, l.addr);
    w.run.writer.write_endline(0);
    EXPECT_EQ(w.records(), c.expected) << "dupline " << c.dupline;
  }
}

TEST(LineRecords, EndFilterAndRestartAfterEndline) {
  struct Case {
    const char* what;
    bool dupline;
    std::vector<LineCall> calls;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"pending address 0 is not written at the end", false, {{7, 0}}, {"ENDLINE 0"}},
      {"pending address 0 is not written at the end, dupline", true, {{7, 0}}, {"ENDLINE 0"}},
      {"pending line 0 is dropped at the end", false, {{0, 0x40}}, {"ENDLINE 0"}},
      {"pending line 0 stays with dupline", true, {{0, 0x40}}, {"LINE 0 0x40", "ENDLINE 0"}},
      // The end filter applies only at the end: a replaced pair is written.
      {"address 0 replaced by a later pair", false, {{3, 0}, {4, 0x10}}, {"LINE 3 0x0", "LINE 4 0x10", "ENDLINE 0"}},
      {"nothing pending", false, {}, {"ENDLINE 0"}},
  };
  for (const Case& c : cases) {
    WriterRun w(c.dupline);
    for (const LineCall& l : c.calls) w.run.writer.line_add(l.line, l.addr);
    w.run.writer.write_endline(0);
    EXPECT_EQ(w.records(), c.expected) << c.what;
  }

  // After an ENDLINE the first pair writes nothing until the run ends, and the
  // same line number starts a new pending pair instead of being dropped.
  std::string console;
  zv::Run run(&console);
  run.opt.listing = true;
  run.sync_writer_mode();
  run.writer.line_add(5, 0x10);
  run.writer.write_endline(0);
  const std::string after_first_run = console;
  run.writer.line_add(5, 0x20);
  EXPECT_EQ(console, after_first_run);
  run.writer.write_endline(0);
  EXPECT_EQ(console.substr(after_first_run.size()), "\nLINE:      line=5     ,addr=00000020\nENDLINE:   mode=0000");
}

TEST(LineRecords, FreshOnlyAsAtTheStart) {
  WriterRun w;
  zv::Writer& writer = w.run.writer;
  EXPECT_TRUE(writer.lines_fresh());
  writer.line_add(5, 0x10);
  EXPECT_FALSE(writer.lines_fresh());
  writer.write_endline(0);
  EXPECT_TRUE(writer.lines_fresh());
  // A pair at the pending address 0xFFFFFFFF changes the pending line number
  // alone, and an ENDLINE with nothing waiting leaves it.
  writer.line_add(7, 0xFFFFFFFF);
  writer.write_endline(0);
  EXPECT_FALSE(writer.lines_fresh());
  writer.line_add(7, 0x20);  // dropped: the pending number
  writer.line_add(8, 0x24);
  writer.write_endline(0);
  EXPECT_TRUE(writer.lines_fresh());
  EXPECT_EQ(w.records(),
            (std::vector<std::string>{"LINE 5 0x10", "ENDLINE 0", "ENDLINE 0", "LINE 8 0x24", "ENDLINE 0"}));
}

TEST(LineRecords, BinModeStillEmptiesThePendingPair) {
  WriterRun w;
  w.run.writer.mode.bin = true;
  w.run.writer.line_add(5, 0x10);
  w.run.writer.write_endline(0);
  w.run.writer.mode.bin = false;
  w.run.writer.line_add(5, 0x20);
  w.run.writer.write_endline(0);
  EXPECT_EQ(w.records(), (std::vector<std::string>{"LINE 5 0x20", "ENDLINE 0"}));
}

TEST(LineRecords, FunctionLineAndListing) {
  WriterRun w;
  w.run.writer.write_function_line("f.c", 42, 0x2000);
  EXPECT_EQ(w.records(), (std::vector<std::string>{"FILE f.c", "LINE 42 0x2000", "ENDLINE 0"}));

  std::string console;
  zv::Run run(&console);
  run.opt.listing = true;
  run.sync_writer_mode();
  run.writer.write_function_line("f.c", 42, 0x2000);
  EXPECT_EQ(console, "\nFILE:      [f.c]\nLINE:      line=42    ,addr=00002000\nENDLINE:   mode=0000");
}

}  // namespace
