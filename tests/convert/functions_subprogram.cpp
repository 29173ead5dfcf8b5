// Functions: PUBLIC records, function scopes, FUNCTION types, inline
// instances, pending publics, "-scope", "-addline" and frame-base lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions_support.h"

using namespace fntest;
using zv::AttrRecord;
using zv::LocationResult;
namespace dw = zv::dw;
namespace lk = zv::lk;

namespace {

// int f(int a) at 0x1000..0x1040 with a at [DW_OP_fbreg 8], in a GNU C unit.
void example_function(Walker& w) {
  w.gnu_c();
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, 0x1000, 0x1040);
    a.external = 1;
    a.type = kInt;
  });
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "a");
    a.type = kInt;
    location(a, l, lk::fbreg, 8);
  });
  w.end_children();
}

TEST(Subprogram, ExampleListing) {
  Walker w;
  example_function(w);
  EXPECT_EQ(w.out, pub(0x1000, "EXT", 60, 1, "f") + start(0x1000) + local(8, "AUTO", kInt, "a") + end(0x103F) +
                       function_type(60, kInt, 1));
  EXPECT_EQ(w.run.dwarf.types.next_type_index, 61u);
  EXPECT_EQ(w.run.dwarf.walk.function_depth, 0);
}

TEST(Subprogram, ExampleBytes) {
  Walker w(false);
  zv::MemorySink sink;
  w.run.stream.open(&sink);
  example_function(w);
  ASSERT_TRUE(w.run.stream.finish());
  const std::vector<uint8_t> expected = {
      0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0x3C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 'f',  // PUBLIC
      0x02, 0x00, 0x10, 0x00, 0x00,                                                                            // STARTLOCAL
      0x04, 0x03, 0x08, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 'a',                                   // SETLOCAL
      0x03, 0x3F, 0x10, 0x00, 0x00,                                                                            // ENDLOCAL
      0x09, 0x10, 0x3C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00,                                  // TYPE
  };
  EXPECT_EQ(sink.bytes, expected);
}

// Without either end of its address range a function has no code here: it
// writes nothing, takes no type index, and its children are not locals.
TEST(Subprogram, MissingAddressRangeWritesNothing) {
  for (int missing = 0; missing < 2; ++missing) {
    SCOPED_TRACE(missing == 0 ? "no high_pc" : "no low_pc");
    Walker w;
    w.gnu_c();
    w.die(dw::TAG_subprogram, true, [&](AttrRecord& a, LocationResult&) {
      name(a, "f");
      range(a, 0x1000, 0x1040);
      (missing == 0 ? a.has_high_pc : a.has_low_pc) = 0;
    });
    w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
      name(a, "v");
      location(a, l, lk::fbreg, 4);
    });
    w.end_children();
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(w.run.dwarf.types.next_type_index, 60u);
  }
}

TEST(Subprogram, NamesAreCutAtTheParameterList) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Point::move(int)", "Point::move"},
      {"operator()(int)", "operator"},
      {"f(", "f("},          // does not end with ")"
      {"odd)", "odd)"},      // no "(" to cut at
      {"g", "g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Walker w;
    w.gnu_c();
    w.die(dw::TAG_subprogram, false, [&](AttrRecord& a, LocationResult&) {
      name(a, c.in);
      range(a, 0x2000, 0x2010);
    });
    EXPECT_EQ(w.out, pub(0x2000, "STAT", 60, 1, c.out) + function_type(60, 0, 0));
  }
}

TEST(Subprogram, LongNamesAreCutTo255) {
  Walker w;
  w.gnu_c();
  const std::string long_name(300, 'n');
  w.die(dw::TAG_subprogram, false, [&](AttrRecord& a, LocationResult&) {
    name(a, long_name);
    range(a, 0x2000, 0x2010);
    a.external = 1;
  });
  EXPECT_EQ(w.out, pub(0x2000, "EXT", 60, 1, long_name.substr(0, 255)) + function_type(60, 0, 0));
}

// A function without a name is passed over, and so are its locals.
TEST(Subprogram, UnnamedFunctionIsPassedOver) {
  Walker w;
  w.gnu_c();
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) { range(a, 0x2000, 0x2010); });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "v");
    location(a, l, lk::fbreg, 4);
  });
  w.end_children();
  EXPECT_EQ(w.out, "");
}

// Each function's TYPE record counts its own parameters, also when another
// function is nested in its scope.
TEST(Subprogram, NestedFunctionKeepsTheOuterFunctionType) {
  for (bool nested_has_children : {true, false}) {
    SCOPED_TRACE(nested_has_children ? "nested with children" : "nested without children");
    Walker w;
    w.gnu_c();
    w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
      name(a, "outer");
      range(a, 0x1000, 0x1100);
      a.type = kInt;
    });
    w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
      name(a, "a");
      a.type = kInt;
      location(a, l, lk::fbreg, 8);
    });
    w.die(dw::TAG_subprogram, nested_has_children, [](AttrRecord& a, LocationResult&) {
      name(a, "inner");
      range(a, 0x1040, 0x1080);
      a.type = kChar;
    });
    std::string inner;
    if (nested_has_children) {
      w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
        name(a, "c");
        a.type = kChar;
        location(a, l, lk::reg, 2);
      });
      w.end_children();
      inner = start(0x1040, 1) + local(2, "REG", kChar, "c") + end(0x107F, 1) + function_type(61, kChar, 1);
    } else {
      inner = function_type(61, kChar, 0);
    }
    w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
      name(a, "b");
      a.type = kInt;
      location(a, l, lk::fbreg, 12);
    });
    w.end_children();
    EXPECT_EQ(w.out, pub(0x1000, "STAT", 60, 1, "outer") + start(0x1000) + local(8, "AUTO", kInt, "a") +
                         pub(0x1040, "STAT", 61, 1, "inner") + inner + local(12, "AUTO", kInt, "b") + end(0x10FF) +
                         function_type(60, kInt, 2));
    EXPECT_TRUE(w.run.dwarf.walk.saved_function_types.empty());
  }
}

// Parameters of a subroutine type inside a function are not the function's.
TEST(Subprogram, OnlyDirectParametersAreCounted) {
  Walker w;
  w.gnu_c();
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, 0x1000, 0x1040);
  });
  w.die(dw::TAG_subroutine_type, true, nullptr);  // type 61
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) { a.type = kInt; });
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) { a.type = kInt; });
  w.end_children();
  w.end_children();
  EXPECT_NE(w.out.find(function_type(60, 0, 0)), std::string::npos) << w.out;
}

TEST(Subprogram, ScopeRecordComesFirstWithScopeOption) {
  Walker w;
  w.run.opt.scope = true;
  w.run.sync_writer_mode();
  w.gnu_c();
  w.die(dw::TAG_subprogram, false, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, 0x1000, 0x1040);
    a.external = 1;
  });
  EXPECT_EQ(w.out, scope(0x1000, 0x103F) + pub(0x1000, "EXT", 60, 1, "f") + function_type(60, 0, 0));
}

// "-addline": the function's declaration line at its first address, before
// its PUBLIC record.
TEST(Subprogram, AddlineWritesTheDeclarationLine) {
  struct Case {
    bool addline;
    bool fullpath;
    bool decl_file, decl_line;  // given by the DIE
    bool written;
    const char* file;
  } cases[] = {
      {true, false, true, true, true, "b.h"},
      {true, true, true, true, true, "/src/inc/b.h"},
      {true, false, true, false, false, ""},  // no DW_AT_decl_line
      {true, false, false, true, false, ""},  // no DW_AT_decl_file
      {false, false, true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.addline << c.fullpath << c.decl_file << c.decl_line);
    Walker w;
    w.run.dwarf.opt.addline = c.addline;
    w.run.dwarf.opt.fullpath = c.fullpath;
    w.run.elf.sections.line.offset = 0x400;
    w.run.elf.sections.line.size = 0x80;
    zv::file_table_add(w.run.in, w.run.dwarf.files, "/src/a.c", "");
    zv::file_table_add(w.run.in, w.run.dwarf.files, "/src/inc/b.h", "");
    w.gnu_c();
    w.die(dw::TAG_subprogram, false, [&](AttrRecord& a, LocationResult&) {
      name(a, "f");
      range(a, 0x2000, 0x2040);
      if (c.decl_file) a.decl_file = 2;
      if (c.decl_line) a.decl_line = 17;
      a.external = 1;
    });
    std::string line;
    if (c.written)
      line = fmt("\nFILE:      [%s]", c.file) + "\nLINE:      line=17    ,addr=00002000" + "\nENDLINE:   mode=0000";
    EXPECT_EQ(w.out, line + pub(0x2000, "EXT", 60, 1, "f") + function_type(60, 0, 0));
  }
}

// DW_AT_decl_file counts as the unit's line table does: from 0 in a
// version 5 table, whose file 0 is the primary source file.
TEST(Subprogram, DeclarationFileOfAVersion5Table) {
  for (uint32_t decl_file : {0u, 1u, 2u}) {
    Walker w;
    w.run.dwarf.opt.addline = true;
    w.run.elf.sections.line.offset = 0x400;
    w.run.elf.sections.line.size = 0x80;
    w.run.dwarf.files.first = 0;
    zv::file_table_add(w.run.in, w.run.dwarf.files, "/src/a.c", "");
    zv::file_table_add(w.run.in, w.run.dwarf.files, "/src/a.c", "");
    zv::file_table_add(w.run.in, w.run.dwarf.files, "/src/inc/b.h", "");
    w.gnu_c();
    w.die(dw::TAG_subprogram, false, [&](AttrRecord& a, LocationResult&) {
      name(a, "f");
      range(a, 0x2000, 0x2040);
      a.decl_file = decl_file;
      a.decl_line = 17;
      a.external = 1;
    });
    const std::string line = fmt("\nFILE:      [%s]", decl_file == 2 ? "b.h" : "a.c") +
                             "\nLINE:      line=17    ,addr=00002000\nENDLINE:   mode=0000";
    EXPECT_EQ(w.out, line + pub(0x2000, "EXT", 60, 1, "f") + function_type(60, 0, 0)) << decl_file;
  }
}

TEST(Subprogram, AddlineNeedsALineSection) {
  Walker w;
  w.run.dwarf.opt.addline = true;
  zv::file_table_add(w.run.in, w.run.dwarf.files, "/src/a.c", "");
  w.gnu_c();
  w.die(dw::TAG_subprogram, false, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, 0x2000, 0x2040);
    a.decl_file = 1;
    a.decl_line = 3;
  });
  EXPECT_EQ(w.out, pub(0x2000, "STAT", 60, 1, "f") + function_type(60, 0, 0));
}

// Inline functions of ARM and GNU 3 or later: the abstract instance writes
// nothing, each concrete instance is named from it at its own address, and
// unnamed locals of the concrete instance take the abstract ones' names.
struct InlineCase {
  const char* label;
  int32_t id;
  int32_t version;
  int32_t language_class;
  bool instances;
};

class InlineInstances : public testing::TestWithParam<InlineCase> {};

TEST_P(InlineInstances, ConcreteInstanceIsNamedFromItsAbstractInstance) {
  const InlineCase& c = GetParam();
  Walker w;
  w.run.dwarf.compiler.id = c.id;
  w.run.dwarf.compiler.version = c.version;
  w.run.dwarf.unit.language_class = c.language_class;
  const uint32_t abstract_fn = w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    name(a, "sq");
    a.inline_ = 1;
    a.external = 1;
    a.type = kInt;
  });
  const uint32_t abstract_x = w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult&) {
    name(a, "x");
    a.type = kInt;
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {  // a located local of the abstract instance
    name(a, "t");
    a.type = kInt;
    location(a, l, lk::fbreg, 0);
  });
  w.end_children();
  const size_t abstract_end = w.out.size();
  w.die(dw::TAG_subprogram, true, [&](AttrRecord& a, LocationResult&) {
    a.abstract_origin = abstract_fn;
    range(a, 0x3000, 0x3020);
  });
  w.die(dw::TAG_formal_parameter, false, [&](AttrRecord& a, LocationResult& l) {
    a.abstract_origin = abstract_x;
    location(a, l, lk::fbreg, static_cast<uint32_t>(-4));
  });
  w.end_children();
  if (c.instances) {
    EXPECT_EQ(abstract_end, 0u) << w.out;
    EXPECT_EQ(w.out, pub(0x3000, "EXT", 61, 1, "sq") + start(0x3000) + local(0xFFFFFFFC, "AUTO", kInt, "x") +
                         end(0x301F) + function_type(61, 0, 1));
  } else {
    // Without the rule neither instance is a function with code and a name.
    EXPECT_EQ(w.out, "");
  }
  EXPECT_EQ(w.run.dwarf.walk.function_depth, 0);
}

INSTANTIATE_TEST_SUITE_P(Compilers, InlineInstances,
                         testing::Values(InlineCase{"ARM", 7, 110, 1, true}, InlineCase{"GnuCxx", 11, 401, 2, true},
                                         InlineCase{"GnuC", 11, 1202, 1, true},
                                         InlineCase{"GnuC295", 11, 295, 1, false},
                                         InlineCase{"Iar5", 5, 520, 1, false}),
                         [](const testing::TestParamInfo<InlineCase>& i) { return std::string(i.param.label); });

// A concrete instance whose abstract instance is not in the table is still a
// scope with its code range, without a PUBLIC record.
TEST(Subprogram, ConcreteInstanceOfUnknownAbstractInstance) {
  Walker w;
  w.run.dwarf.compiler.id = 7;
  w.run.dwarf.compiler.version = 110;
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    a.abstract_origin = 0x9000;
    range(a, 0x3000, 0x3020);
  });
  w.die(dw::TAG_formal_parameter, false, [](AttrRecord& a, LocationResult& l) {
    a.abstract_origin = 0x9010;
    location(a, l, lk::fbreg, 4);
  });
  w.end_children();
  EXPECT_EQ(w.out, start(0x3000) + end(0x301F) + function_type(60, 0, 1));
}

// An abstract instance named "*****" (its declaration was not met): its
// concrete instances write nothing, not even their located locals.
TEST(Subprogram, ConcreteInstanceOfUnresolvedAbstractInstance) {
  Walker w;
  w.run.dwarf.compiler.id = 7;
  w.run.dwarf.compiler.version = 110;
  const uint32_t abstract_fn = w.die(dw::TAG_subprogram, false, [](AttrRecord& a, LocationResult&) {
    name(a, "*****");
    a.inline_ = 1;
  });
  w.die(dw::TAG_subprogram, true, [&](AttrRecord& a, LocationResult&) {
    a.abstract_origin = abstract_fn;
    range(a, 0x3000, 0x3020);
  });
  w.die(dw::TAG_variable, false, [](AttrRecord& a, LocationResult& l) {
    name(a, "v");
    location(a, l, lk::fbreg, 4);
  });
  w.end_children();
  // The abstract instance has no children: its type is written at once.
  EXPECT_EQ(w.out, function_type(60, 0, 0));
  EXPECT_EQ(w.run.dwarf.walk.function_depth, 0);
}

// The first abstract instance stored under an offset is the one found.
TEST(AbstractTables, FirstSubprogramStoreWinsLastVariableStoreWins) {
  zv::AbstractTables t;
  zv::PublicRecord first, second;
  first.name = "first";
  first.cls = zv::sc::EXT;
  second.name = "second";
  t.subprogram_store(first, 0x10040);
  t.subprogram_store(second, 0x10040);
  ASSERT_NE(t.subprogram_find(0x10040), nullptr);
  EXPECT_EQ(t.subprogram_find(0x10040)->name, "first");
  EXPECT_EQ(t.subprogram_find(0x40), nullptr);

  // Offsets that share their low 16 bits are different variables.
  t.variable_store(0x10040, 7, "a");
  t.variable_store(0x20040, 8, "b");
  t.variable_store(0x10040, 9, "c");
  ASSERT_NE(t.variable_find(0x10040), nullptr);
  EXPECT_EQ(t.variable_find(0x10040)->name, "c");
  EXPECT_EQ(t.variable_find(0x10040)->typeix, 9u);
  ASSERT_NE(t.variable_find(0x20040), nullptr);
  EXPECT_EQ(t.variable_find(0x20040)->name, "b");
  EXPECT_EQ(t.variable_find(0x40), nullptr);
}

// Names read straight from the input are kept by their place there; a name
// that is not what its place holds, or a place outside the input, is kept
// as text. Every way gives the same name, cut to a record's 255 characters.
TEST(Subprogram, AbstractVariableNamesKeptByTheirPlace) {
  const std::string input = std::string("\0x\0param\0", 9) + std::string(300, 'q') + std::string(1, '\0') + "<T>";
  const char* base = input.data();
  const char* outside = "param";
  struct Case {
    const char* what;
    std::string name;
    const char* source;
    uint32_t source_length;
    std::string expected;
  };
  const Case cases[] = {
      {"in place", "param", base + 3, 5, "param"},
      {"in place, empty", "", base, 0, ""},
      {"in place, long", std::string(300, 'q'), base + 9, 300, std::string(255, 'q')},
      {"changed since it was copied", "parax", base + 3, 5, "parax"},
      {"shorter than its place", "par", base + 3, 3, "par"},
      {"a place outside the input", "param", outside, 5, "param"},
      {"no place", "x", nullptr, 0, "x"},
  };
  zv::AbstractTables t;
  t.set_name_sources(base, input.size());
  uint32_t key = 0x100;
  for (const Case& c : cases) {
    t.variable_store(key, 3, c.name, c.source, c.source_length);
    const zv::AbstractVariable* v = t.variable_find(key);
    ASSERT_NE(v, nullptr) << c.what;
    EXPECT_EQ(v->name, c.expected) << c.what;
    EXPECT_EQ(v->typeix, 3u) << c.what;
    key += 0x10;
  }
}

// A definition whose DW_AT_specification names a declaration not met yet
// waits for the declaration's name.
TEST(Subprogram, UnresolvedSpecificationWaitsForItsDeclaration) {
  Walker w;
  w.run.dwarf.compiler.id = 11;
  w.run.dwarf.compiler.version = 1202;
  w.run.dwarf.unit.language_class = 2;
  w.die(dw::TAG_subprogram, false, [](AttrRecord& a, LocationResult&) {
    name(a, "*****");
    a.specification = 0x500;
    range(a, 0x4000, 0x4010);
    a.external = 1;
  });
  EXPECT_EQ(w.out, function_type(60, 0, 0));
  zv::PendingPublic* p = w.run.dwarf.pending_publics.find(0x500);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->record.addr, 0x4000u);
  EXPECT_EQ(p->record.cls, zv::sc::EXT);
  EXPECT_EQ(p->record.typeix, 60u);
  EXPECT_EQ(p->record.modix, 1u);
}

// Frame-base lists: IAR, and Hitachi H8C with "-op", give SPINFO records
// between the PUBLIC record and the scope.
TEST(Subprogram, FrameBaseListGivesSpinfoRecords) {
  struct Case {
    const char* label;
    int32_t id;
    int32_t version;
    uint32_t h8c;
    bool op;
    bool written;
  } cases[] = {
      {"IAR", 5, 520, 0, false, true},   {"H8C -op", 1, 4, 1, true, true}, {"H8C", 1, 4, 1, false, false},
      {"SHC -op", 1, 7, 0, true, false}, {"GNU", 11, 304, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Walker w;
    w.run.dwarf.compiler.id = c.id;
    w.run.dwarf.compiler.version = c.version;
    w.run.dwarf.compiler.h8c = c.h8c;
    w.run.dwarf.opt.op = c.op;
    // ".debug_loc" at file offset 0x10; the list at its offset 4:
    // [(0, 4): DW_OP_breg13 0] [(4, 0x20): DW_OP_breg13 8] [(0, 0)], with
    // the expression lengths that each compiler's reader takes.
    std::vector<uint8_t> file(0x10 + 4, 0);
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto len = [&](uint8_t n) {
      file.push_back(n);
      if (c.id != 1) file.push_back(0);  // 16 bits except for Hitachi
    };
    u32(0);
    u32(4);
    len(2);
    file.push_back(0x7d);
    file.push_back(0x00);
    u32(4);
    u32(0x20);
    len(2);
    file.push_back(0x7d);
    file.push_back(0x08);
    u32(0);
    u32(0);
    w.run.in.open_bytes(file);
    w.run.elf.sections.loc.offset = 0x10;
    w.run.elf.sections.loc.size = static_cast<uint32_t>(file.size() - 0x10);
    w.run.dwarf.unit.cu_low_pc = 0x8000;
    w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
      name(a, "f");
      range(a, 0x8000, 0x8040);
      a.external = 1;
      a.frame_base = 4;
    });
    w.end_children();
    const std::string sp = c.written ? spinfo(0x8000, 0) + spinfo(0x8004, 8) : "";
    EXPECT_EQ(w.out, pub(0x8000, "EXT", 60, 1, "f") + sp + start(0x8000) + end(0x803F) + function_type(60, 0, 0));
  }
}

// A unit of version 5 has its frame-base lists in ".debug_loclists".
TEST(Subprogram, Version5FrameBaseListIsReadFromDebugLoclists) {
  Walker w;
  w.run.dwarf.compiler.id = 5;
  w.run.dwarf.compiler.version = 520;
  w.run.dwarf.opt.dwarf5 = true;
  w.run.dwarf.unit.version = 5;
  w.run.dwarf.unit.cu_low_pc = 0x8000;
  // ".debug_loclists" at file offset 0x10, the list at its offset 4:
  // DW_LLE_offset_pair (0, 4): DW_OP_breg13 0; DW_LLE_offset_pair (4, 0x20): DW_OP_breg13 8; DW_LLE_end_of_list.
  std::vector<uint8_t> file(0x10 + 4, 0);
  for (uint8_t b : {0x04, 0x00, 0x04, 0x02, 0x7d, 0x00, 0x04, 0x04, 0x20, 0x02, 0x7d, 0x08, 0x00}) file.push_back(b);
  w.run.in.open_bytes(file);
  w.run.elf.sections.loclists.offset = 0x10;
  w.run.elf.sections.loclists.size = static_cast<uint32_t>(file.size() - 0x10);
  w.die(dw::TAG_subprogram, true, [](AttrRecord& a, LocationResult&) {
    name(a, "f");
    range(a, 0x8000, 0x8040);
    a.external = 1;
    a.frame_base = 4;
  });
  w.end_children();
  EXPECT_EQ(w.out, pub(0x8000, "EXT", 60, 1, "f") + spinfo(0x8000, 0) + spinfo(0x8004, 8) + start(0x8000) +
                       end(0x803F) + function_type(60, 0, 0));
}

}  // namespace
