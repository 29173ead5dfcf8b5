// Line-number programs: header, file table, state machine, the records they
// give and the bounds of ".debug_line".
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/line_ahead.h"
#include "convert/lines.h"
#include "base/error.h"
#include "run/run.h"

#include "line_records.h"
#include "raised.h"
#include "test_bytes.h"

namespace {

using zvtest::line_records;

using zvtest::Bytes;

// The file table of a run's conversion, as the converters fill and read it.
void add_file(zv::Run& run, const char* name, const char* directory) {
  zv::file_table_add(run.in, run.dwarf.files, name, directory);
}
std::string file_name(zv::Run& run, uint32_t n, bool fullpath) {
  return zv::file_table_name(run.in, run.console, run.dwarf.files, n, fullpath);
}

struct FileEntry {
  std::string name;
  uint32_t dir;
};

// The content types and forms of version 5 entry formats (DWARF 5 7.22, 7.5.6).
constexpr uint32_t kPath = 1, kDirectoryIndex = 2, kTimestamp = 3, kSize = 4, kMd5 = 5;
constexpr uint32_t kData2 = 0x05, kData4 = 0x06, kData8 = 0x07, kString = 0x08, kBlock = 0x09, kData1 = 0x0b,
                   kStrp = 0x0e, kUdata = 0x0f, kStrx = 0x1a, kData16 = 0x1e, kLineStrp = 0x1f, kStrx1 = 0x25,
                   kStrx2 = 0x26, kStrx3 = 0x27, kStrx4 = 0x28;

// A line-number program: header values, directories, files, and the opcodes.
struct Program {
  bool little = true;
  uint16_t version = 3;
  uint8_t min_inst = 1;
  uint8_t max_ops = 1;  // written from version 4 on
  int8_t line_base = -5;
  uint8_t line_range = 14;
  uint8_t opcode_base = 13;
  std::vector<uint8_t> lengths;  // standard_opcode_lengths; empty: those of DWARF 3, 0 beyond
  uint8_t address_size = 4;       // written from version 5 on, with segment_selector_size 0
  // From version 5 on, dirs and files start with entry 0 and are written
  // with paths as DW_FORM_string and directory indices as DW_FORM_udata,
  // unless tables gives the tables' bytes (formats, counts and entries).
  std::vector<std::string> dirs;
  std::vector<FileEntry> files;
  std::optional<Bytes> tables;
  bool file_list_terminator = true;
  int header_length_delta = 0;  // added to the true header length
  Bytes ops;

  Program() { ops.little = true; }
  Program& big_endian() {
    little = ops.little = false;
    return *this;
  }

  Program& set_address(uint32_t a) {
    ops.u8(0).uleb(5).u8(2).u32(a);
    return *this;
  }
  Program& end_sequence() {
    ops.u8(0).uleb(1).u8(1);
    return *this;
  }
  Program& special(unsigned address_advance, int line_advance) {
    ops.u8(unsigned(line_advance - line_base) + line_range * address_advance + opcode_base);
    return *this;
  }
  Program& copy() {
    ops.u8(1);
    return *this;
  }
  Program& advance_pc(uint32_t n) {
    ops.u8(2).uleb(n);
    return *this;
  }
  Program& advance_line(int32_t n) {
    ops.u8(3).sleb(n);
    return *this;
  }
  Program& set_file(uint32_t n) {
    ops.u8(4).uleb(n);
    return *this;
  }
  Program& fixed_advance_pc(unsigned u) {
    ops.u8(9).u16(u);
    return *this;
  }
  // A row at an address with a line, by set_address and advance_line.
  Program& row(uint32_t address, int32_t line_advance) {
    return set_address(address).advance_line(line_advance).copy();
  }

  std::vector<uint8_t> bytes() const {
    Bytes header;
    header.little = little;
    header.u8(min_inst);
    if (version >= 4) header.u8(max_ops);
    header.u8(1).u8(uint8_t(line_base)).u8(line_range).u8(opcode_base);
    static const uint8_t standard[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    for (unsigned i = 1; i < opcode_base; ++i) {
      if (!lengths.empty()) {
        header.u8(lengths.at(i - 1));
      } else {
        header.u8(i <= 12 ? standard[i - 1] : 0);
      }
    }
    if (version >= 5 && tables) {
      header.add(*tables);
    } else if (version >= 5) {
      header.u8(1).uleb(kPath).uleb(kString).uleb(uint32_t(dirs.size()));
      for (const std::string& d : dirs) header.str(d);
      header.u8(2).uleb(kPath).uleb(kString).uleb(kDirectoryIndex).uleb(kUdata).uleb(uint32_t(files.size()));
      for (const FileEntry& f : files) header.str(f.name).uleb(f.dir);
    } else {
      for (const std::string& d : dirs) header.str(d);
      header.u8(0);
      for (const FileEntry& f : files) header.str(f.name).uleb(f.dir).uleb(0).uleb(0);
      if (file_list_terminator) header.u8(0);
    }
    Bytes out;
    out.little = little;
    const uint32_t sizes = version >= 5 ? 2 : 0;  // address_size, segment_selector_size
    out.u32(uint32_t(2 + sizes + 4 + header.b.size() + ops.b.size()));
    out.u16(version);
    if (version >= 5) out.u8(address_size).u8(0);
    out.u32(uint32_t(int(header.b.size()) + header_length_delta));
    out.add(header).add(ops);
    return out.b;
  }
};

using Records = std::vector<std::string>;

constexpr uint32_t kLine = 0x30;  // where ".debug_line" starts in the test file

struct LineRun {
  std::string console;
  zv::Run run{&console};
  zv::MemorySink sink;
  explicit LineRun(int compiler_id = 11, bool modern = false) {
    run.dwarf.compiler.id = compiler_id;
    run.dwarf.opt.dwarf5 = modern;
    run.stream.open(&sink);
  }
  // Converts the program as the only content of ".debug_line", with bytes
  // around it that lie outside the section.
  void convert(const Program& p, const char* directory = "", bool fullpath = false) {
    convert_bytes(p.bytes(), p.little, directory, fullpath);
  }
  // ".debug_line_str", ".debug_str" and ".debug_str_offsets", put after
  // the program when not empty, each followed by a NUL outside it.
  std::vector<uint8_t> line_str, str, str_offsets;

  void convert_bytes(const std::vector<uint8_t>& program, bool little, const char* directory, bool fullpath) {
    std::vector<uint8_t> file(kLine, 0xAA);
    file.insert(file.end(), program.begin(), program.end());
    file.insert(file.end(), 16, 0);
    zv::SectionDirectory& d = run.elf.sections;
    for (auto [bytes, entry] :
         {std::pair{&line_str, &d.line_str}, std::pair{&str, &d.str}, std::pair{&str_offsets, &d.str_offsets}}) {
      if (bytes->empty()) continue;
      entry->offset = uint32_t(file.size());
      entry->size = uint32_t(bytes->size());
      file.insert(file.end(), bytes->begin(), bytes->end());
      file.push_back(0);
    }
    run.in.open_bytes(file);
    run.in.set_byte_order(little);
    run.elf.sections.line.offset = kLine;
    run.elf.sections.line.size = uint32_t(program.size());
    run.sync_writer_mode();
    run.in.seek(7);
    EXPECT_TRUE(zv::convert_line_program(run.dwarf, kLine, directory, fullpath));
    EXPECT_EQ(run.in.tell(), 7u);
  }
  Records records() {
    run.stream.finish();
    return line_records(sink.bytes);
  }
  // The table's files by number, from its first.
  std::vector<std::string> files(bool fullpath) {
    std::vector<std::string> out;
    const zv::FileTable& t = run.dwarf.files;
    for (uint32_t n = t.first; n < t.first + t.count(); ++n) out.push_back(file_name(run, n, fullpath));
    return out;
  }
};

using zvtest::error_of;
using zvtest::raised;

// The GNU unit of comp_dir /home/u/prj with include directories src and ..
Program example_program() {
  Program p;
  p.dirs = {"src", ".."};
  p.files = {{"a.c", 1}, {"b.h", 2}};
  p.set_address(0x100).special(0, 2).advance_line(2).copy().special(8, 2).set_address(0x400).copy();
  return p;
}

TEST(LineProgram, GnuExampleWithFullpath) {
  for (bool little : {true, false}) {
    Program p = example_program();
    if (!little) {
      Program b;
      b.big_endian();
      b.dirs = p.dirs;
      b.files = p.files;
      b.set_address(0x100).special(0, 2).advance_line(2).copy().special(8, 2).set_address(0x400).copy();
      p = b;
    }
    LineRun t;
    t.convert(p, "/home/u/prj", true);
    EXPECT_EQ(t.files(true), (std::vector<std::string>{"/home/u/prj/src/a.c", "/home/u/b.h"}));
    EXPECT_EQ(t.records(), (Records{"FILE /home/u/prj/src/a.c", "LINE 5 0x100", "LINE 7 0x108", "ENDLINE 0",
                                    "FILE /home/u/prj/src/a.c", "LINE 7 0x400", "ENDLINE 0"}))
        << "little " << little;
  }
}

TEST(LineProgram, WithoutFullpathFilesAreNamedByTheirLastComponent) {
  Program p = example_program();
  LineRun t;
  t.convert(p, "", false);
  // A directory without a slash is joined with a backslash.
  EXPECT_EQ(t.files(true), (std::vector<std::string>{"src\\a.c", "..\\b.h"}));
  EXPECT_EQ(t.records(),
            (Records{"FILE a.c", "LINE 5 0x100", "LINE 7 0x108", "ENDLINE 0", "FILE a.c", "LINE 7 0x400", "ENDLINE 0"}));

  LineRun w;
  Program win;
  win.files = {{"src\\sub\\a.c", 0}};
  win.row(0x10, 0);
  w.convert(win, "C:\\prj", false);
  EXPECT_EQ(w.files(true), (std::vector<std::string>{"C:\\prj\\src\\sub\\a.c"}));
  EXPECT_EQ(w.records(), (Records{"FILE a.c", "LINE 1 0x10", "ENDLINE 0"}));
}

TEST(LineProgram, GnuIncludeDirectoriesMadeAbsolute) {
  Program p;
  p.dirs = {"src", "..", ".", "C:\\inc", "/usr/include"};
  p.files = {{"1.c", 1}, {"2.c", 2}, {"3.c", 3}, {"4.c", 4}, {"5.c", 5}};
  const std::vector<std::string> gnu = {"/home/u/prj/src/1.c", "/home/u/2.c", "/home/u/prj/3.c", "C:\\inc\\4.c",
                                        "/usr/include/5.c"};
  LineRun t(11);
  t.convert(p, "/home/u/prj", true);
  EXPECT_EQ(t.files(true), gnu);

  // Other producers and runs without "-fullpath" keep the directories as they stand.
  LineRun arm(7);
  arm.convert(p, "/home/u/prj", true);
  EXPECT_EQ(arm.files(true),
            (std::vector<std::string>{"src\\1.c", "..\\2.c", ".\\3.c", "C:\\inc\\4.c", "/usr/include/5.c"}));
  LineRun plain(11);
  plain.convert(p, "/home/u/prj", false);
  EXPECT_EQ(plain.files(true), arm.files(true));

  // A compilation directory at the root, and none at all.
  Program q;
  q.dirs = {"..", "src"};
  q.files = {{"a.h", 1}, {"b.c", 2}};
  LineRun root(11);
  root.convert(q, "/x", true);
  EXPECT_EQ(root.files(true), (std::vector<std::string>{"/a.h", "/x/src/b.c"}));
  LineRun none(11);
  none.convert(q, "", true);
  EXPECT_EQ(none.files(true), (std::vector<std::string>{"..\\a.h", "src\\b.c"}));
}

TEST(LineProgram, DirectoryIndexOutsideTheListUsesTheCallersDirectory) {
  Program p;
  for (int i = 1; i <= 1100; ++i) p.dirs.push_back("d" + std::to_string(i));
  p.dirs[1099] = std::string(1500, 'x');  // longer than any fixed buffer would hold
  p.files = {{"x.c", 1100}, {"y.c", 0}, {"z.c", 1101}, {"w.c", 2}};
  LineRun t(11);
  t.convert(p, "/cd", true);
  EXPECT_EQ(t.files(true)[1], "/cd/y.c");
  EXPECT_EQ(t.files(true)[2], "/cd/z.c");
  EXPECT_EQ(t.files(true)[3], "/cd/d2/w.c");
  // The whole path is kept; a name keeps its last 255 characters.
  const std::string x_path = "/cd/" + std::string(1500, 'x') + "/x.c";
  EXPECT_EQ(t.run.dwarf.files.pool.substr(t.run.dwarf.files.positions[0], x_path.size()), x_path);
  EXPECT_EQ(t.files(true)[0], x_path.substr(x_path.size() - 255));
  EXPECT_EQ(t.files(false)[0], "x.c");
  EXPECT_EQ(t.records().front(), "FILE " + x_path.substr(x_path.size() - 255));
}

TEST(FileTable, JoiningAndNormalisation) {
  struct Case {
    const char* name;
    const char* dir;
    const char* path;
  };
  const Case cases[] = {
      {"a/b/../c", "", "a/c"},
      {"a/b/../../c.c", "", "a/../c.c"},
      {"x/./y.c", "", "x/y.c"},
      {"a/./b", "", "a/b"},
      {"p\\q\\..\\r.c", "", "p\\r.c"},
      {"../x/a.c", "", "../x/a.c"},
      {"./a.c", "", "./a.c"},
      // Only whole components are removed: dots inside names stay.
      {"a/xy/b..c/d.c", "", "a/xy/b..c/d.c"},
      {"a/b./c", "", "a/b./c"},
      {"a/.b/c", "", "a/.b/c"},
      {"prj.v2/./a.c", "", "prj.v2/a.c"},
      {"a.c", "/home/u", "/home/u/a.c"},
      {"a.c", "/home/u/", "/home/u/a.c"},
      {"a.c", "C:\\prj", "C:\\prj\\a.c"},
      {"\\a.c", "C:\\prj", "C:\\prj\\a.c"},
      {"..\\inc\\a.h", "C:\\prj\\src", "C:\\prj\\inc\\a.h"},
      {"../inc/a.h", "/home/u/prj", "/home/u/inc/a.h"},
      {"/usr/include/stdio.h", "/home", "/usr/include/stdio.h"},
      {"C:/x/a.c", "/home", "C:/x/a.c"},
      {"D:\\x\\a.c", "C:\\prj", "D:\\x\\a.c"},
      {"\\\\srv\\a.c", "C:\\prj", "\\\\srv\\a.c"},
      {"a.c", "", "a.c"},
  };
  zv::Run run;
  for (const Case& c : cases) add_file(run, c.name, c.dir);
  ASSERT_EQ(run.dwarf.files.count(), std::size(cases));
  for (uint32_t n = 1; n <= run.dwarf.files.count(); ++n)
    EXPECT_EQ(file_name(run, n, true), cases[n - 1].path) << cases[n - 1].name << " in " << cases[n - 1].dir;

  // Joining never drops the name.
  const std::string dir = "/" + std::string(300, 'd');
  add_file(run, "main.c", dir.c_str());
  EXPECT_EQ(file_name(run, run.dwarf.files.count(), false), "main.c");
  std::string full = file_name(run, run.dwarf.files.count(), true);
  EXPECT_EQ(full.size(), 255u);
  EXPECT_EQ(full.substr(full.size() - 7), "/main.c");
}

TEST(FileTable, NameErrors) {
  std::string console;
  zv::Run run(&console);
  add_file(run, "dir/one.c", "");
  add_file(run, "two.c", "");
  EXPECT_EQ(file_name(run, 0, false), "one.c");
  EXPECT_EQ(file_name(run, 0, true), "dir/one.c");
  const zvtest::Raise name_error{zv::err::undefined_symbol, "file_table_name"};
  EXPECT_TRUE(raised(error_of([&] { file_name(run, 3, false); }), name_error));
  EXPECT_EQ(console, "\nfilename number error. ([file]:3 [buf_ct]:2) \n");

  console.clear();
  run.dwarf.files.positions[1] = 40;  // a position beyond the names stored
  EXPECT_TRUE(raised(error_of([&] { file_name(run, 2, false); }), name_error));
  EXPECT_EQ(console, "\nfilename string length error. ([file]:2 [buf[f-1]]:40 [strbuf_ct]:16) \n");
}

TEST(LineProgram, AddressJumpsAndNewSequencesStartNewRuns) {
  Program p;
  p.files = {{"a.c", 0}, {"b.h", 0}};
  p.row(0x1000, 9);  // line 10
  p.row(0x10FF, 1);  // 255 further: the same run
  p.row(0x11FF, 1);  // 256 further: a new run
  p.row(0x11F0, 1);  // lower than the row before: a new run
  p.set_file(2).row(0x1200, 1);
  p.end_sequence();
  // A sequence that starts right after the last one, as with
  // -ffunction-sections; end_sequence set the file back to 1.
  p.row(0x1208, 49);
  LineRun t;
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 10 0x1000", "LINE 11 0x10ff", "ENDLINE 0",  //
                                  "FILE a.c", "LINE 12 0x11ff", "ENDLINE 0",                    //
                                  "FILE a.c", "LINE 13 0x11f0", "ENDLINE 0",                    //
                                  "FILE b.h", "LINE 14 0x1200", "ENDLINE 0",                    //
                                  "FILE a.c", "LINE 50 0x1208", "ENDLINE 0"}));
}

TEST(LineProgram, AdvancePcScalesAndFixedAdvancePcDoesNot) {
  Program p;
  p.min_inst = 2;
  p.files = {{"a.c", 0}};
  p.set_address(0x1000).copy();
  p.fixed_advance_pc(6).advance_line(1).copy();
  p.advance_pc(6).advance_line(1).copy();
  p.ops.u8(8);  // DW_LNS_const_add_pc: (255 - 13) / 14 = 17 steps of 2
  p.advance_line(1).copy();
  p.special(3, 1);  // 3 steps of 2
  LineRun t;
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1006", "LINE 3 0x1012", "LINE 4 0x1034",
                                  "LINE 5 0x103a", "ENDLINE 0"}));
}

TEST(LineProgram, OpcodeBase10MakesOpcodes10To12Special) {
  for (uint8_t base : {10, 13}) {
    Program p;
    p.opcode_base = base;
    p.files = {{"a.c", 0}};
    p.set_address(0x100).advance_line(10).copy();
    p.ops.u8(12);  // with base 10: a = 2, so the line changes by -5 + 2 at the same address
    LineRun t;
    std::optional<zv::RunError> e = error_of([&] { t.convert(p); });
    if (base == 10) {
      EXPECT_FALSE(e) << zvtest::describe(e);
      EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 8 0x100", "ENDLINE 0"}));
    } else {
      EXPECT_TRUE(raised(e, {zv::err::undefined_symbol, "LineProgram::undefined_lns", "", ".debug_line"}));
      EXPECT_EQ(t.console, "\nundefined LNS'0x0000000C' in line information.\n");
    }
  }
}

TEST(LineProgram, ArmVersion250DropsRowsAtOrAboveHighPc) {
  struct Case {
    int version;
    uint32_t high_pc;
    Records expected;
  };
  const Case cases[] = {
      {250, 0x1010, {"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1008", "ENDLINE 0"}},
      {250, 0xFFFFFFFF, {"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1008", "LINE 3 0x1010", "ENDLINE 0"}},
      {220, 0x1010, {"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1008", "LINE 3 0x1010", "ENDLINE 0"}},
  };
  for (const Case& c : cases) {
    Program p;
    p.files = {{"a.c", 0}};
    p.set_address(0x1000).copy().special(8, 1).special(8, 1);
    LineRun t(7);
    t.run.dwarf.compiler.version = c.version;
    t.run.dwarf.unit.cu_high_pc = c.high_pc;
    t.convert(p);
    EXPECT_EQ(t.records(), c.expected) << c.version << " " << c.high_pc;
  }
}

TEST(LineProgram, NolineWritesNothingButBuildsTheTable) {
  Program p = example_program();
  LineRun t;
  t.run.dwarf.opt.noline = true;
  t.convert(p, "/home/u/prj", true);
  EXPECT_EQ(t.records(), Records{});
  EXPECT_EQ(t.files(true), (std::vector<std::string>{"/home/u/prj/src/a.c", "/home/u/b.h"}));

  // The file table is still consulted at DW_LNS_set_file.
  Program bad;
  bad.files = {{"a.c", 0}};
  bad.set_address(0x10).copy().set_file(3);
  LineRun n;
  n.run.dwarf.opt.noline = true;
  EXPECT_TRUE(raised(error_of([&] { n.convert(bad); }), {zv::err::undefined_symbol, "file_table_name"}));
  EXPECT_EQ(n.console, "\nfilename number error. ([file]:3 [buf_ct]:1) \n");
}

TEST(LineProgram, EmptyFileListWritesNoRecord) {
  Program p;
  p.row(0x100, 3);
  LineRun t;
  t.convert(p);
  EXPECT_EQ(t.records(), Records{});
  EXPECT_EQ(t.run.dwarf.files.count(), 0u);
}

TEST(LineProgram, ExtendedOpcodesConsumeTheirStatedLength) {
  Program p;
  p.files = {{"a.c", 0}};
  p.ops.u8(0).uleb(9).u8(2).u32(0x2000).u32(0xFFFFFFFF);  // set_address with 4 bytes more
  p.copy();
  p.ops.u8(0).uleb(3).u8(3).u8('x').u8(0);  // define_file, passed over
  p.ops.u8(0).uleb(0);                      // an empty extended opcode
  p.advance_line(1).special(4, 0);
  p.ops.u8(0).uleb(2).u8(1).u8(0x55);  // end_sequence with one byte more
  LineRun t;
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 1 0x2000", "LINE 2 0x2004", "ENDLINE 0"}));
  EXPECT_EQ(t.run.dwarf.files.count(), 1u);

  Program u;
  u.files = {{"a.c", 0}};
  u.ops.u8(0).uleb(2).u8(4).u8(1);  // DW_LNE_set_discriminator is not known
  LineRun e;
  EXPECT_TRUE(raised(error_of([&] { e.convert(u); }), {zv::err::undefined_symbol, "LineProgram::extended_opcode"}));
  EXPECT_EQ(e.console, "\nundefined LNE'0x00000004' in line information.\n");
}

TEST(LineProgram, HeaderWithoutFileListTerminator) {
  // The file list ends where the header ends.
  Program p;
  p.files = {{"a.c", 0}, {"b.c", 0}};
  p.file_list_terminator = false;
  p.set_address(0x40).copy();
  LineRun t;
  t.convert(p);
  EXPECT_EQ(t.files(true), (std::vector<std::string>{"a.c", "b.c"}));
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 1 0x40", "ENDLINE 0"}));

  // A header that ends right after a name: that entry is not added.
  Program q;
  q.files = {{"a.c", 0}, {"b.c", 0}};
  q.file_list_terminator = false;
  q.header_length_delta = -3;  // the program starts at b.c's three numbers: 0 0 0
  q.ops.u8(0);                  // ... which with this byte read as two empty extended opcodes
  LineRun s;
  s.convert_bytes(q.bytes(), true, "", false);
  EXPECT_EQ(s.files(true), (std::vector<std::string>{"a.c"}));
}

TEST(LineProgram, MalformedProgramsEndWithAFormatError) {
  // A division by line_range 0, or a read that the cursor refuses.
  const zvtest::Raise line_range{zv::err::format, "LineProgram::line_range", "", ".debug_line"};
  const zvtest::Raise beyond{zv::err::format, "SectionCursor::beyond", "", ".debug_line"};
  struct Case {
    const char* what;
    std::function<void(Program&)> make;
    const zvtest::Raise& want;
  };
  const Case cases[] = {
      {"line_range 0 with a special opcode", [](Program& p) { p.line_range = 0; p.set_address(0x10); p.ops.u8(20); },
       line_range},
      {"line_range 0 with DW_LNS_const_add_pc", [](Program& p) { p.line_range = 0; p.ops.u8(8); }, line_range},
      {"set_address shorter than an address", [](Program& p) { p.ops.u8(0).uleb(3).u8(2).u16(0x10); p.copy(); },
       beyond},
      {"extended opcode past the program's end", [](Program& p) { p.ops.u8(0).uleb(40).u8(3); }, beyond},
      {"operand past the program's end", [](Program& p) { p.ops.u8(2).u8(0x80); }, beyond},
      {"fixed_advance_pc cut off", [](Program& p) { p.ops.u8(9).u8(1); }, beyond},
      {"header shorter than its directories", [](Program& p) { p.dirs = {"include"}; p.header_length_delta = -12; },
       beyond},
      {"header longer than the program", [](Program& p) { p.header_length_delta = 100; }, beyond},
  };
  for (const Case& c : cases) {
    Program p;
    p.files = {{"a.c", 0}};
    c.make(p);
    LineRun t;
    EXPECT_TRUE(raised(error_of([&] { t.convert(p); }), c.want)) << c.what;
  }

  // A program longer than its section, and one that starts outside it.
  Program p;
  p.files = {{"a.c", 0}};
  p.row(0x10, 1);
  std::vector<uint8_t> bytes = p.bytes();
  std::vector<uint8_t> longer = bytes;
  longer[0] += 16;  // the 16 bytes after the section are zeros
  LineRun t;
  // Refused as the unit length is read: the next byte is at offset 4.
  EXPECT_TRUE(raised(error_of([&] { t.convert_bytes(longer, true, "", false); }),
                     {zv::err::format, "SectionCursor::beyond", "", ".debug_line", 4}));
  LineRun o;
  o.run.in.open_bytes(std::vector<uint8_t>(kLine + bytes.size(), 0));
  o.run.elf.sections.line.offset = kLine;
  o.run.elf.sections.line.size = uint32_t(bytes.size());
  EXPECT_TRUE(raised(error_of([&] { zv::convert_line_program(o.run.dwarf, kLine + uint32_t(bytes.size()) + 1, "", false); }),
                     {zv::err::format, "checked_end", "start outside the section"}));

  // line_range 0 is harmless while nothing divides by it.
  Program harmless;
  harmless.line_range = 0;
  harmless.files = {{"a.c", 0}};
  harmless.row(0x10, 1);
  LineRun h;
  h.convert(harmless);
  EXPECT_EQ(h.records(), (Records{"FILE a.c", "LINE 2 0x10", "ENDLINE 0"}));
}

// The opcodes that only modern mode ("-dwarf5") reads. Each program sets
// a row at 0x100, then the opcode, then a special opcode of 2 addresses and
// 1 line: read, the opcode leaves the rows as they were (LINE 1 0x100,
// LINE 2 0x102); its operands, were they read as opcodes, would add rows or
// move them. Without "-dwarf5" each ends the run as before.
TEST(LineProgram, ModernModeReadsTheOpcodesDwarf2Lacks) {
  struct Case {
    const char* what;
    std::function<void(Program&)> opcode;
    const char* refused;  // the message without "-dwarf5"
  } cases[] = {
      {"DW_LNS_set_prologue_end", [](Program& p) { p.ops.u8(10); }, "\nundefined LNS'0x0000000A' in line information.\n"},
      {"DW_LNS_set_epilogue_begin", [](Program& p) { p.ops.u8(11); },
       "\nundefined LNS'0x0000000B' in line information.\n"},
      {"DW_LNS_set_isa of two bytes", [](Program& p) { p.ops.u8(12).uleb(0x81); },
       "\nundefined LNS'0x0000000C' in line information.\n"},
      {"DW_LNE_set_discriminator of two bytes", [](Program& p) { p.ops.u8(0).uleb(3).u8(4).uleb(200); },
       "\nundefined LNE'0x00000004' in line information.\n"},
      {"DW_LNE_lo_user with four DW_LNS_copy bytes", [](Program& p) { p.ops.u8(0).uleb(5).u8(0x80).raw({1, 1, 1, 1}); },
       "\nundefined LNE'0x00000080' in line information.\n"},
      {"DW_LNE_hi_user, empty", [](Program& p) { p.ops.u8(0).uleb(1).u8(0xFF); },
       "\nundefined LNE'0x000000FF' in line information.\n"},
      // opcode_base 14: opcode 13 is a standard opcode of two operands.
      {"opcode 13 of two operands",
       [](Program& p) {
         p.opcode_base = 14;
         p.lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2};
         p.ops.u8(13).uleb(300).uleb(1);
       },
       "\nundefined LNS'0x0000000D' in line information.\n"},
      // What standard_opcode_lengths gives counts, also 0.
      {"opcode 13 of no operand",
       [](Program& p) {
         p.opcode_base = 14;
         p.lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0};
         p.ops.u8(13);
       },
       "\nundefined LNS'0x0000000D' in line information.\n"},
  };
  for (const Case& c : cases) {
    for (bool modern : {true, false}) {
      Program p;
      p.files = {{"a.c", 0}};
      c.opcode(p);  // sets the header first, then the opcode
      Program q = p;
      q.ops = {};
      q.set_address(0x100).copy();
      q.ops.append(p.ops.b);
      q.special(2, 1);
      LineRun t(11, modern);
      const int code = zvtest::code_of(zvtest::error_of([&] { t.convert(q); }));
      if (modern) {
        EXPECT_EQ(code, 0) << c.what << ": " << t.console;
        EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 1 0x100", "LINE 2 0x102", "ENDLINE 0"})) << c.what;
      } else {
        EXPECT_EQ(code, zv::err::undefined_symbol) << c.what;
        EXPECT_EQ(t.console, c.refused) << c.what;
      }
    }
  }
}

// A version 4 header holds maximum_operations_per_instruction after
// minimum_instruction_length. With 1 the rows are those of DWARF 3.
TEST(LineProgram, VersionFourHeader) {
  for (uint16_t version : {3, 4}) {
    Program p;
    p.version = version;
    p.min_inst = 2;
    p.files = {{"a.c", 0}};
    p.set_address(0x1000).copy();
    p.advance_pc(3).advance_line(1).copy();
    p.ops.u8(8);  // DW_LNS_const_add_pc: 17 instructions
    p.special(1, 1);
    LineRun t(11, true);
    t.convert(p);
    EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 1 0x1000", "LINE 2 0x1006", "LINE 3 0x102a", "ENDLINE 0"}))
        << version;
    EXPECT_EQ(t.files(true), std::vector<std::string>{"a.c"}) << version;
  }
}

// More than one operation per instruction (VLIW): the address moves by
// whole instructions and op_index keeps the operations in between, as
// DWARF 4 defines it; the rows in the comments are those that
// readelf --debug-dump=decodedline gives for this program. Rows inside one
// instruction share its address, where the last line given for it wins.
TEST(LineProgram, OperationsPerInstruction) {
  Program p;
  p.version = 4;
  p.min_inst = 8;
  p.max_ops = 3;
  p.files = {{"a.c", 0}};
  p.set_address(0x1000).copy();           // 0x1000 op 0, line 1
  p.special(1, 1);                        // 0x1000 op 1, line 2
  p.special(2, 1);                        // 0x1008 op 0, line 3
  p.advance_pc(5).advance_line(1).copy();  // 0x1010 op 2, line 4
  p.ops.u8(8);                             // 17 more: 0x1040 op 1
  p.advance_line(1).copy();                // line 5
  p.fixed_advance_pc(4);                   // 0x1044 op 0
  p.advance_line(1).copy();                // line 6
  p.special(1, 1);                         // 0x1044 op 1, line 7
  p.set_address(0x1100).special(2, 1);     // op_index starts again at 0: 0x1100 op 2, line 8
  LineRun t(11, true);
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 2 0x1000", "LINE 3 0x1008", "LINE 4 0x1010", "LINE 5 0x1040",
                                  "LINE 7 0x1044", "LINE 8 0x1100", "ENDLINE 0"}));
}

TEST(LineProgram, ModernModeBounds) {
  auto lengths_14 = [](Program& p) {
    p.opcode_base = 14;
    p.lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2};
  };
  struct Case {
    const char* what;
    std::function<void(Program&)> make;
  } cases[] = {
      {"a version 4 header that ends before maximum_operations_per_instruction",
       [](Program& p) { p.version = 4; p.header_length_delta = -int(p.bytes().size()) + 10 + 1; }},
      {"standard_opcode_lengths past the header's end", [](Program& p) { p.header_length_delta = -int(p.bytes().size()) + 10 + 8; }},
      {"DW_LNS_set_isa without its operand", [](Program& p) { p.ops.u8(12); }},
      {"DW_LNS_set_isa with its operand cut off", [](Program& p) { p.ops.u8(12).u8(0x80); }},
      {"opcode 13 with one of its two operands", [&](Program& p) { lengths_14(p); p.ops.u8(13).uleb(1); }},
      {"DW_LNE_set_discriminator longer than the program", [](Program& p) { p.ops.u8(0).uleb(10).u8(4).u8(1); }},
      {"an unknown extended opcode longer than the program", [](Program& p) { p.ops.u8(0).uleb(40).u8(0x80); }},
      {"maximum_operations_per_instruction 0 where the address advances",
       [](Program& p) { p.version = 4; p.max_ops = 0; p.advance_pc(1); }},
  };
  for (const Case& c : cases) {
    Program p;
    p.files = {{"a.c", 0}};
    c.make(p);
    LineRun t(11, true);
    EXPECT_EQ(zvtest::code_of(zvtest::error_of([&] { t.convert(p); })), zv::err::format) << c.what;
  }
  // maximum_operations_per_instruction 0 is harmless while nothing advances.
  Program zero;
  zero.version = 4;
  zero.max_ops = 0;
  zero.files = {{"a.c", 0}};
  zero.row(0x10, 1);
  LineRun z(11, true);
  z.convert(zero);
  EXPECT_EQ(z.records(), (Records{"FILE a.c", "LINE 2 0x10", "ENDLINE 0"}));
}

// Version 5 tables count from 0: directory 0 is the compilation directory
// (the caller's, as for files of directory 0 in earlier versions) and file 0
// the primary source file, which GCC lists again as file 1. The first run
// is that of file 1, the file register's first value.
TEST(LineProgramV5, FilesAndDirectoriesCountFrom0) {
  for (bool little : {true, false}) {
    Program p;
    if (!little) p.big_endian();
    p.version = 5;
    p.dirs = {"/build", "src", "/usr/include"};
    p.files = {{"src/a.c", 0}, {"a.c", 1}, {"stdio.h", 2}};
    p.row(0x100, 1).set_file(2).special(4, 1).set_file(0).special(2, 1).set_file(1).special(2, 1);
    LineRun t(11, true);
    t.convert(p, "/home/u", true);
    EXPECT_EQ(t.records(), (Records{"FILE /home/u/src/a.c", "LINE 2 0x100", "ENDLINE 0", "FILE /usr/include/stdio.h",
                                    "LINE 3 0x104", "ENDLINE 0", "FILE /home/u/src/a.c", "LINE 4 0x106", "ENDLINE 0",
                                    "FILE /home/u/src/a.c", "LINE 5 0x108", "ENDLINE 0"}))
        << little;
    EXPECT_EQ(t.run.dwarf.files.first, 0u);
    EXPECT_EQ(t.files(true), (std::vector<std::string>{"/home/u/src/a.c", "/home/u/src/a.c", "/usr/include/stdio.h"}));
    EXPECT_EQ(t.files(false), (std::vector<std::string>{"a.c", "a.c", "stdio.h"}));
  }
  // Without "-fullpath" directory 0 is "" as the caller gives it.
  Program p;
  p.version = 5;
  p.dirs = {"/build"};
  p.files = {{"a.c", 0}};
  p.set_file(0).row(0x10, 1);
  LineRun t(11, true);
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 2 0x10", "ENDLINE 0"}));
  EXPECT_EQ(t.files(true), std::vector<std::string>{"a.c"});
}

// A table without file 1 (clang's, which lists the primary file as file 0
// only and sets it before the first row): the first run begins where the
// program first sets a file or makes a row, so no FILE record is written
// for file 1. A program that makes a row in file 1 all the same names a file
// the table lacks; one without rows writes nothing.
TEST(LineProgramV5, TheFirstRunBeginsAtTheFirstFileOrRow) {
  Program p;
  p.version = 5;
  p.dirs = {"/fixtures"};
  p.files = {{"src/a.c", 0}};
  p.set_file(0).row(0x10, 4).special(2, 1);
  LineRun t(11, true);
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 5 0x10", "LINE 6 0x12", "ENDLINE 0"}));

  Program no_rows = p;
  no_rows.ops = {};
  LineRun n(11, true);
  n.convert(no_rows);
  EXPECT_EQ(n.records(), Records{});

  Program file_1 = p;
  file_1.ops = {};
  file_1.row(0x10, 4);
  LineRun f(11, true);
  EXPECT_EQ(zvtest::code_of(error_of([&] { f.convert(file_1); })), zv::err::undefined_symbol);
  EXPECT_EQ(f.console, "\nfilename number error. ([file]:1 [buf_ct]:1) \n");
}

// The string sections of the tests of version 5 forms: "a.c" at 2 of
// ".debug_line_str", "b.c" at 3 of ".debug_str", and two string offset
// tables (header: unit_length, version 5, padding): the first, at base 8,
// lists offsets 0 and 3, the second, at base 24, offset 3.
void string_sections(LineRun& t, bool little) {
  t.line_str = {'x', 0, 'a', '.', 'c', 0};
  t.str = {'y', 'y', 0, 'b', '.', 'c', 0};
  Bytes o(little);
  o.u32(12).u16(5).u16(0).u32(0).u32(3);
  o.u32(8).u16(5).u16(0).u32(3);
  t.str_offsets = o.b;
}

// Tables of one directory "/c" (DW_FORM_string) and one file whose path
// has the form given, written by path, with the directory index after it.
Bytes one_file(bool little, uint32_t form, const std::function<void(Bytes&)>& path) {
  Bytes b(little);
  b.u8(1).uleb(kPath).uleb(kString).uleb(1).str("/c");
  b.u8(2).uleb(kPath).uleb(form).uleb(kDirectoryIndex).uleb(kUdata).uleb(1);
  path(b);
  b.uleb(0);
  return b;
}

TEST(LineProgramV5, PathForms) {
  struct Case {
    const char* what;
    uint32_t form;
    std::function<void(Bytes&)> path;
    uint32_t str_offsets_base;
    const char* name;
  } cases[] = {
      {"DW_FORM_string", kString, [](Bytes& b) { b.str("d.c"); }, 8, "d.c"},
      {"DW_FORM_line_strp", kLineStrp, [](Bytes& b) { b.u32(2); }, 8, "a.c"},
      {"DW_FORM_strp", kStrp, [](Bytes& b) { b.u32(3); }, 8, "b.c"},
      {"DW_FORM_strx", kStrx, [](Bytes& b) { b.uleb(1); }, 8, "b.c"},
      {"DW_FORM_strx, relative to the unit's base", kStrx, [](Bytes& b) { b.uleb(0); }, 24, "b.c"},
      {"DW_FORM_strx1", kStrx1, [](Bytes& b) { b.u8(1); }, 8, "b.c"},
      {"DW_FORM_strx2", kStrx2, [](Bytes& b) { b.u16(1); }, 8, "b.c"},
      {"DW_FORM_strx3", kStrx3, [](Bytes& b) { b.little ? b.raw({1, 0, 0}) : b.raw({0, 0, 1}); }, 8, "b.c"},
      {"DW_FORM_strx4", kStrx4, [](Bytes& b) { b.u32(1); }, 8, "b.c"},
  };
  for (const Case& c : cases) {
    for (bool little : {true, false}) {
      Program p;
      if (!little) p.big_endian();
      p.version = 5;
      p.tables = one_file(little, c.form, c.path);
      p.set_file(0).row(0x10, 1);
      LineRun t(11, true);
      string_sections(t, little);
      t.run.dwarf.unit.bases.str_offsets = c.str_offsets_base;
      t.convert(p, "/home", true);
      EXPECT_EQ(t.records(), (Records{std::string("FILE /home/") + c.name, "LINE 2 0x10", "ENDLINE 0"}))
          << c.what << (little ? "" : ", big-endian");
    }
  }
}

// The fields the conversion does not use are passed over by their forms,
// vendor ones too; the directory index has any of its three forms.
TEST(LineProgramV5, OtherFieldsArePassedOverByTheirForms) {
  for (uint32_t index_form : {kData1, kData2, kUdata}) {
    for (bool little : {true, false}) {
      Bytes b(little);
      b.u8(1).uleb(kPath).uleb(kString).uleb(2).str("/c").str("inc");
      b.u8(9);
      b.uleb(kTimestamp).uleb(kUdata).uleb(kSize).uleb(kData8).uleb(kMd5).uleb(kData16);
      b.uleb(0x2001).uleb(kLineStrp).uleb(0x3fff).uleb(kBlock).uleb(kPath).uleb(kString);
      b.uleb(kTimestamp).uleb(kData4).uleb(kDirectoryIndex).uleb(index_form).uleb(kSize).uleb(kData2);
      b.uleb(2);
      for (const char* name : {"a.c", "b.h"}) {
        b.uleb(1u << 20).fill(8, 0x01).fill(16, 0x01).u32(2).uleb(200).fill(200, 0x01).str(name).u32(7);
        const uint32_t dir = name[0] == 'b' ? 1 : 0;
        index_form == kData1 ? b.u8(dir) : index_form == kData2 ? b.u16(dir) : b.uleb(dir);
        b.u16(9);
      }
      Program p;
      if (!little) p.big_endian();
      p.version = 5;
      p.tables = b;
      p.set_file(1).row(0x10, 1);
      LineRun t(11, true);
      string_sections(t, little);
      t.convert(p, "/home", true);
      EXPECT_EQ(t.records(), (Records{"FILE /home/inc/b.h", "LINE 2 0x10", "ENDLINE 0"})) << index_form << little;
      EXPECT_EQ(t.files(true), (std::vector<std::string>{"/home/a.c", "/home/inc/b.h"})) << index_form << little;
    }
  }
}

// DW_LNE_set_address takes the header's address_size, and the header's
// fields are those of DWARF 4 besides.
TEST(LineProgramV5, AddressSizeAndOperationsPerInstruction) {
  Program p;
  p.version = 5;
  p.address_size = 2;
  p.min_inst = 2;
  p.max_ops = 1;
  p.dirs = {"/c"};
  p.files = {{"a.c", 0}};
  p.set_file(0);
  p.ops.u8(0).uleb(3).u8(2).u16(0x1234);
  p.copy();
  p.special(3, 1);
  LineRun t(11, true);
  t.convert(p);
  EXPECT_EQ(t.records(), (Records{"FILE a.c", "LINE 1 0x1234", "LINE 2 0x123a", "ENDLINE 0"}));
}

// Everything a version 5 header holds is bounded by the header and by its
// sections; a count bounds nothing by itself. Each ends the run with error
// 6 before any record is written.
TEST(LineProgramV5, HeaderBounds) {
  const std::string beyond = "SectionCursor::beyond";
  auto dir_c = [](Bytes& b) { b.u8(1).uleb(kPath).uleb(kString).uleb(1).str("/c"); };
  auto path_string_file = [](Bytes& b) { b.u8(2).uleb(kPath).uleb(kString).uleb(kDirectoryIndex).uleb(kUdata); };
  struct Case {
    const char* what;
    std::function<void(Program&, Bytes&, LineRun&)> make;
    std::string function;
    std::string check;
  } cases[] = {
      {"the header ends before the directory format", [](Program&, Bytes&, LineRun&) {}, beyond, ""},
      {"a format pair cut off by the header's end", [](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kPath); },
       beyond, ""},
      {"a directory count far beyond the header",
       [](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kPath).uleb(kString).uleb(0xFFFFFFFF).str("/c").str("d"); },
       beyond, ""},
      {"a file count far beyond the header, entries of one byte",
       [&](Program&, Bytes& b, LineRun&) {
         dir_c(b);
         b.u8(1).uleb(kPath).uleb(kString).uleb(0xFFFFFFFF).fill(40, 0);
       },
       beyond, ""},
      {"a path unterminated in the header",
       [&](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kPath).uleb(kString).uleb(1).text("/c"); }, beyond, ""},
      {"DW_FORM_data16 cut off",
       [&](Program&, Bytes& b, LineRun&) {
         dir_c(b);
         b.u8(2).uleb(kPath).uleb(kString).uleb(kMd5).uleb(kData16).uleb(1).str("a.c").fill(8, 0);
       },
       beyond, ""},
      {"DW_FORM_block longer than the header",
       [&](Program&, Bytes& b, LineRun&) {
         dir_c(b);
         b.u8(2).uleb(kPath).uleb(kString).uleb(0x2000).uleb(kBlock).uleb(1).str("a.c").uleb(100).fill(4, 0);
       },
       beyond, ""},
      {"an unknown form (DW_FORM_addr)",
       [&](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kPath).uleb(0x01).uleb(0); }, "", "line entry form"},
      {"DW_FORM_sdata for a timestamp",
       [&](Program&, Bytes& b, LineRun&) { b.u8(2).uleb(kPath).uleb(kString).uleb(kTimestamp).uleb(0x0d).uleb(0); },
       "", "line entry form"},
      {"a path as DW_FORM_udata", [&](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kPath).uleb(kUdata).uleb(0); },
       "", "line entry form"},
      {"a directory index as DW_FORM_data4",
       [&](Program&, Bytes& b, LineRun&) {
         dir_c(b);
         b.u8(2).uleb(kPath).uleb(kString).uleb(kDirectoryIndex).uleb(kData4).uleb(0);
       },
       "", "line entry form"},
      {"a directory index as a string",
       [&](Program&, Bytes& b, LineRun&) {
         dir_c(b);
         b.u8(2).uleb(kPath).uleb(kString).uleb(kDirectoryIndex).uleb(kString).uleb(0);
       },
       "", "line entry form"},
      {"content type 6, neither standard nor a vendor's",
       [&](Program&, Bytes& b, LineRun&) { b.u8(2).uleb(kPath).uleb(kString).uleb(6).uleb(kUdata).uleb(0); }, "",
       "line entry content type"},
      {"content type 0x4000, past the vendors' range",
       [&](Program&, Bytes& b, LineRun&) { b.u8(2).uleb(kPath).uleb(kString).uleb(0x4000).uleb(kUdata).uleb(0); }, "",
       "line entry content type"},
      {"entries without a path",
       [&](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kTimestamp).uleb(kUdata).uleb(1).uleb(0); }, "",
       "line entry without path"},
      {"DW_FORM_line_strp past .debug_line_str",
       [&](Program&, Bytes& b, LineRun& t) {
         string_sections(t, true);
         b.u8(1).uleb(kPath).uleb(kLineStrp).uleb(1).u32(6);
       },
       "", "line string offset"},
      {"DW_FORM_line_strp to a string that its section does not end",
       [&](Program&, Bytes& b, LineRun& t) {
         t.line_str = {'a', '.', 'c'};
         b.u8(1).uleb(kPath).uleb(kLineStrp).uleb(1).u32(0);
       },
       "", "line string offset"},
      {"DW_FORM_line_strp without .debug_line_str",
       [&](Program&, Bytes& b, LineRun&) { b.u8(1).uleb(kPath).uleb(kLineStrp).uleb(1).u32(0); }, "",
       "line string offset"},
      {"DW_FORM_strp past .debug_str",
       [&](Program&, Bytes& b, LineRun& t) {
         string_sections(t, true);
         b.u8(1).uleb(kPath).uleb(kStrp).uleb(1).u32(7);
       },
       "", "line string offset"},
      {"DW_FORM_strx past .debug_str_offsets",
       [&](Program&, Bytes& b, LineRun& t) {
         string_sections(t, true);
         b.u8(1).uleb(kPath).uleb(kStrx).uleb(1).uleb(5);  // at 28, the end of the section
       },
       "", "string index"},
      {"DW_FORM_strx to an offset past .debug_str",
       [&](Program&, Bytes& b, LineRun& t) {
         string_sections(t, true);
         t.str.resize(3);
         b.u8(1).uleb(kPath).uleb(kStrx1).uleb(1).u8(1);
       },
       "", "line string index"},
      {"a directory index past the directories",
       [&](Program&, Bytes& b, LineRun&) {
         dir_c(b);
         path_string_file(b);
         b.uleb(1).str("a.c").uleb(1);
       },
       "", "line file directory index"},
      {"no directory 0",
       [&](Program&, Bytes& b, LineRun&) {
         b.u8(1).uleb(kPath).uleb(kString).uleb(0);
         path_string_file(b);
         b.uleb(1).str("a.c").uleb(0);
       },
       "", "line file directory index"},
      {"address_size 8",
       [&](Program& p, Bytes& b, LineRun&) {
         p.address_size = 8;
         dir_c(b);
       },
       "", "line program address size"},
      {"a header longer than the program", [&](Program& p, Bytes& b, LineRun&) {
         dir_c(b);
         p.header_length_delta = 100;
       },
       beyond, ""},
  };
  for (const Case& c : cases) {
    Program p;
    p.version = 5;
    Bytes tables;
    LineRun t(11, true);
    c.make(p, tables, t);
    p.tables = tables;
    p.set_file(0).row(0x10, 1);
    EXPECT_TRUE(raised(error_of([&] { t.convert(p); }), {zv::err::format, c.function, c.check})) << c.what;
    EXPECT_EQ(t.records(), Records{}) << c.what;
  }
}

// Without "-dwarf5" a version 5 header is read as those before it, as it
// always was: address_size and segment_selector_size become the low half of
// header_length (4, 0 then 0x37 0 give 0x00370004), which passes the end
// of the program.
TEST(LineProgramV5, WithoutModernModeTheHeaderIsReadAsBefore) {
  Program p;
  p.version = 5;
  p.dirs = {"/c"};
  p.files = {{"a.c", 0}};
  p.row(0x10, 1);
  LineRun t(11, false);
  EXPECT_TRUE(raised(error_of([&] { t.convert(p); }), {zv::err::format, "SectionCursor::beyond", "", ".debug_line"}));
}

// Programs one after the other in one ".debug_line", as a linker leaves them.
struct Section {
  std::vector<uint8_t> file;
  std::vector<uint32_t> offsets;  // where each program starts in the file
  zv::SectionDirectory::Entry entry;
  zv::SectionDirectory sections;  // entry as ".debug_line", and the string sections of LineRun's after it

  explicit Section(const std::vector<Program>& programs, const LineRun* strings = nullptr) {
    file.assign(kLine, 0xAA);
    for (const Program& p : programs) {
      offsets.push_back(uint32_t(file.size()));
      std::vector<uint8_t> b = p.bytes();
      file.insert(file.end(), b.begin(), b.end());
    }
    entry.offset = kLine;
    entry.size = uint32_t(file.size() - kLine);
    entry.addr = 0;
    sections.line = entry;
    if (!strings) return;
    for (auto [bytes, e] : {std::pair{&strings->line_str, &sections.line_str}, std::pair{&strings->str, &sections.str},
                            std::pair{&strings->str_offsets, &sections.str_offsets}}) {
      e->offset = uint32_t(file.size());
      e->size = uint32_t(bytes->size());
      file.insert(file.end(), bytes->begin(), bytes->end());
    }
  }
};

// What one program gives when the run reads it itself.
struct Reading {
  std::vector<uint8_t> bytes;
  std::string pool;
  std::vector<uint32_t> positions;
  uint64_t work = 0;
};

Reading read_in_run(const Section& s, uint32_t offset, const zv::WriterMode& mode, bool modern = false) {
  std::string console;
  zv::Run run(&console);
  run.dwarf.opt.dwarf5 = modern;
  zv::MemorySink sink;
  run.stream.open(&sink);
  run.in.open_bytes(s.file);
  run.elf.sections = s.sections;
  run.writer.mode = mode;
  run.dwarf.opt.noline = false;
  zv::convert_line_program(run.dwarf, offset, "", false);
  run.stream.finish();
  return {sink.bytes, run.dwarf.files.pool, run.dwarf.files.positions, run.in.work()};
}

std::vector<Program> three_programs() {
  std::vector<Program> programs(3);
  programs[0].files = {{"a.c", 0}};
  programs[0].row(0x100, 1).special(4, 1).special(4, 0).row(0x80, 3);
  programs[1].dirs = {"inc"};
  programs[1].files = {{"b.c", 0}, {"b.h", 1}};
  programs[1].row(0x200, 9).set_file(2).special(2, 1).copy().end_sequence().row(0x300, 2);
  programs[2].files = {{"c.c", 0}};
  programs[2].row(0x400, 4).advance_pc(0x10).copy();
  return programs;
}

// The line thread over a section, with the input it reads.
struct Ahead {
  zv::Input in;
  std::optional<zv::LineAhead> thread;
  zv::LineAhead::Program got;

  explicit Ahead(const Section& s, const zv::WriterMode& mode = {}, bool noline = false, bool modern = false) {
    in.open_bytes(s.file);
    thread.emplace(in, s.sections, mode, noline, modern);
  }
  bool take(uint32_t offset) { return thread->take(offset, got); }
};

TEST(LineAhead, ProgramsReadAheadAreWhatTheRunReads) {
  const Section s(three_programs());
  for (bool dupline : {false, true}) {
    zv::WriterMode mode;
    mode.dupline = dupline;
    Ahead ahead(s, mode);
    for (uint32_t offset : s.offsets) {
      const Reading expected = read_in_run(s, offset, mode);
      ASSERT_TRUE(ahead.take(offset)) << offset;
      const zv::LineAhead::Program& got = ahead.got;
      EXPECT_EQ(got.offset, offset);
      EXPECT_EQ(line_records(got.bytes), line_records(expected.bytes)) << offset << " dupline " << dupline;
      EXPECT_EQ(got.bytes, expected.bytes);
      EXPECT_EQ(got.files.pool, expected.pool);
      EXPECT_EQ(got.files.positions, expected.positions);
      EXPECT_EQ(got.work, expected.work);
    }
  }
  // The records themselves, by the rules of the state machine: the end of a
  // sequence sets the file back to 1 and the line to 1.
  Ahead ahead(s);
  ASSERT_TRUE(ahead.take(s.offsets[1]));
  EXPECT_EQ(line_records(ahead.got.bytes),
            (Records{"FILE b.c", "LINE 10 0x200", "ENDLINE 0", "FILE b.h", "LINE 11 0x202", "ENDLINE 0", "FILE b.c",
                     "LINE 3 0x300", "ENDLINE 0"}));
}

TEST(LineAhead, NolineBuildsTheFileTablesOnly) {
  const Section s(three_programs());
  Ahead ahead(s, zv::WriterMode{}, true);
  ASSERT_TRUE(ahead.take(s.offsets[1]));
  EXPECT_TRUE(ahead.got.bytes.empty());
  EXPECT_EQ(ahead.got.files.count(), 2u);
}

TEST(LineAhead, OffsetsOutOfOrderOrBetweenProgramsAreNotTaken) {
  const Section s(three_programs());
  Ahead ahead(s);
  EXPECT_TRUE(ahead.take(s.offsets[1]));
  EXPECT_FALSE(ahead.take(s.offsets[0]));  // passed already
  EXPECT_FALSE(ahead.take(s.offsets[2] - 1));
  EXPECT_TRUE(ahead.take(s.offsets[2]));
  EXPECT_FALSE(ahead.take(s.offsets[2] + 1));  // after the last one
}

TEST(LineAhead, StopsAtTheFirstProgramItCannotRead) {
  std::vector<Program> programs = three_programs();
  programs[1].ops.u8(10);  // DW_LNS_set_prologue_end: refused by the state machine
  const Section s(programs);
  // The run's own reading of it ends the run.
  EXPECT_TRUE(raised(error_of([&] { read_in_run(s, s.offsets[1], zv::WriterMode{}); }),
                     {zv::err::undefined_symbol, "LineProgram::undefined_lns"}));
  Ahead ahead(s);
  EXPECT_TRUE(ahead.take(s.offsets[0]));
  EXPECT_FALSE(ahead.take(s.offsets[1]));
  EXPECT_FALSE(ahead.take(s.offsets[2]));
}

// The thread reads programs in the run's mode, with the one decoder.
TEST(LineAhead, ModernModeIsTheRunsMode) {
  std::vector<Program> programs = three_programs();
  programs[1].ops.u8(10).u8(0).uleb(2).u8(4).u8(7);  // prologue_end, discriminator
  programs[1].special(4, 1);
  programs[2].version = 4;
  const Section s(programs);
  Ahead ahead(s, zv::WriterMode{}, false, true);
  for (uint32_t offset : s.offsets) {
    const Reading expected = read_in_run(s, offset, zv::WriterMode{}, true);
    ASSERT_TRUE(ahead.take(offset)) << offset;
    EXPECT_EQ(ahead.got.bytes, expected.bytes) << offset;
    EXPECT_EQ(ahead.got.work, expected.work) << offset;
  }
  Ahead again(s, zv::WriterMode{}, false, true);
  ASSERT_TRUE(again.take(s.offsets[1]));
  EXPECT_EQ(line_records(again.got.bytes),
            (Records{"FILE b.c", "LINE 10 0x200", "ENDLINE 0", "FILE b.h", "LINE 11 0x202", "ENDLINE 0", "FILE b.c",
                     "LINE 3 0x300", "LINE 4 0x304", "ENDLINE 0"}));
  // Without "-dwarf5" the thread stops where the run would.
  Ahead classic(s);
  EXPECT_TRUE(classic.take(s.offsets[0]));
  EXPECT_FALSE(classic.take(s.offsets[1]));
}

// Version 5 programs read ahead are what the run reads, names from
// ".debug_line_str" included. One that names its files by string index
// needs the unit's DW_AT_str_offsets_base, which the thread cannot know: it
// is left to the walk, and the thread goes on after it.
TEST(LineAhead, Version5Programs) {
  std::vector<Program> programs = three_programs();
  for (Program& p : programs) {
    // The files are file 0 now: each program sets it first.
    p.version = 5;
    const Bytes ops = p.ops;
    p.ops = {};
    p.set_file(0).ops.append(ops.b);
  }
  programs[0].tables = one_file(true, kLineStrp, [](Bytes& b) { b.u32(2); });
  programs[1].tables = one_file(true, kStrx1, [](Bytes& b) { b.u8(1); });
  programs[2].dirs = {"/c"};
  programs[1].ops = {};
  programs[1].set_file(0).row(0x200, 9);
  LineRun strings;
  string_sections(strings, true);
  const Section s(programs, &strings);
  Ahead ahead(s, zv::WriterMode{}, false, true);
  for (uint32_t i : {0u, 2u}) {
    const Reading expected = read_in_run(s, s.offsets[i], zv::WriterMode{}, true);
    ASSERT_TRUE(ahead.take(s.offsets[i])) << i;
    EXPECT_EQ(ahead.got.bytes, expected.bytes) << i;
    EXPECT_EQ(ahead.got.files.pool, expected.pool) << i;
    EXPECT_EQ(ahead.got.files.first, 0u) << i;
    EXPECT_EQ(ahead.got.work, expected.work) << i;
  }
  EXPECT_EQ(ahead.thread->converted(), 2u);
  EXPECT_EQ(line_records(read_in_run(s, s.offsets[0], zv::WriterMode{}, true).bytes),
            (Records{"FILE a.c", "LINE 2 0x100", "LINE 3 0x104", "ENDLINE 0", "FILE a.c", "LINE 6 0x80", "ENDLINE 0"}));
  // The walk reads the one left to it, with its unit's base.
  EXPECT_EQ(line_records(read_in_run(s, s.offsets[1], zv::WriterMode{}, true).bytes),
            (Records{"FILE b.c", "LINE 10 0x200", "ENDLINE 0"}));
  Ahead again(s, zv::WriterMode{}, false, true);
  EXPECT_FALSE(again.take(s.offsets[1]));
  EXPECT_TRUE(again.take(s.offsets[2]));
}

// A program whose reading costs more than its section could justify, in a
// file large enough to allow it: the thread leaves it to the run, which
// reads it, and reads nothing after it.
TEST(LineAhead, LeavesProgramsThatNeedTooMuchWorkToTheRun) {
  Program costly;
  costly.dirs = {std::string(2000, 'd')};
  costly.files = {{"a.c", 1}};
  for (int i = 0; i < 1000; ++i) costly.set_file(1);
  costly.row(0x10, 1);
  std::vector<Program> programs = three_programs();
  programs.insert(programs.begin() + 1, costly);
  Section s(programs);
  s.file.resize(s.file.size() + (size_t{1} << 20), 0);  // the file's size allows the work

  const Reading sequential = read_in_run(s, s.offsets[1], zv::WriterMode{});
  EXPECT_EQ(line_records(sequential.bytes).size(), 2u * 1000 + 3);
  Ahead ahead(s);
  EXPECT_TRUE(ahead.take(s.offsets[0]));
  EXPECT_FALSE(ahead.take(s.offsets[1]));
  EXPECT_FALSE(ahead.take(s.offsets[2]));
}

// A walk that asks for a program further on makes the thread pass over the
// ones before it.
TEST(LineAhead, ProgramsTheWalkPassedAreNotConverted) {
  std::vector<Program> programs(200);
  for (Program& p : programs) {
    p.files = {{"a.c", 0}};
    p.row(0x100, 1);
  }
  const Section s(programs);
  Ahead ahead(s);
  ASSERT_TRUE(ahead.take(s.offsets[0]));
  // Until the walk asks for program 150, the thread converts at most the
  // program taken and a full room; from then on only programs 150 to 199.
  ASSERT_TRUE(ahead.take(s.offsets[150]));
  EXPECT_EQ(ahead.got.offset, s.offsets[150]);
  EXPECT_FALSE(ahead.take(s.offsets[100]));  // passed already
  ASSERT_TRUE(ahead.take(s.offsets[199]));
  EXPECT_LE(ahead.thread->converted(), zv::LineAhead::kMaxReady + 1 + 50);
  // Past the last program: nothing.
  EXPECT_FALSE(ahead.take(s.offsets[199] + 1));
}

// Programs the thread leaves to the walk, which goes on after them: one
// larger than any real one, and one that leaves the line writer changed
// without a pair waiting (a row at address 0xFFFFFFFF sets the pending line
// number only), from which the walk's own writer must go on.
TEST(LineAhead, ProgramsLeftToTheWalkAndTheThreadGoesOn) {
  std::vector<Program> very_large = three_programs();
  very_large[1].ops.b.resize(very_large[1].ops.b.size() + zv::LineAhead::kLargestProgram, 1);  // DW_LNS_copy
  std::vector<Program> writer_changed = three_programs();
  writer_changed[1] = Program{};
  writer_changed[1].files = {{"b.c", 0}};
  writer_changed[1].row(0xFFFFFFFF, 9);
  const struct {
    const char* what;
    std::vector<Program> programs;
  } cases[] = {{"very large", very_large}, {"writer changed", writer_changed}};
  for (const auto& c : cases) {
    const Section s(c.programs);
    Ahead ahead(s);
    EXPECT_TRUE(ahead.take(s.offsets[0])) << c.what;
    EXPECT_FALSE(ahead.take(s.offsets[1])) << c.what;
    EXPECT_TRUE(ahead.take(s.offsets[2])) << c.what;
    EXPECT_EQ(ahead.thread->converted(), 2u) << c.what;
  }
}

}  // namespace
