// The record writers: the bytes each one writes, the line it lists, and that
// "-bin" leaves out everything but the memory images.
#include <gtest/gtest.h>

#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "object/object_stream.h"
#include "object/writer.h"
#include "base/error.h"
#include "raised.h"
#include "test_bytes.h"

namespace {

using zv::Writer;
namespace tc = zv::tc;

using zvtest::hex;

// Turns name characters into bytes, so that they can be appended to what hex returns.
std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The value write stands for the mode in which neither the listing nor the bin flag is set.
enum class Mode { write, listing, bin };

// A writer with its console and object stream, in one of the three modes.
struct Harness {
  // The scope option is on by default, because the SCOPE row of the record table expects output.
  // The stream is opened on the sink here, before a test can reach the writer.
  explicit Harness(Mode m, bool scope = true) : writer(console, stream) {
    writer.mode.listing = m == Mode::listing;
    writer.mode.bin = m == Mode::bin;
    writer.mode.scope = scope;
    stream.open(&sink);
  }
  // Finishing comes first because the stream holds small puts in its buffer, and the sink would
  // still look empty without it. A second call must give the same bytes, as
  // LongestRecordsKeepTheWholeCutName relies on.
  std::vector<uint8_t> bytes() {
    EXPECT_TRUE(stream.finish());
    return sink.bytes;
  }
  // The order of these members matters, since they are constructed as declared: the console takes
  // the address of the text, and the writer is handed the console and the stream. Moving the
  // writer up would hand it objects that do not exist yet.
  std::string text;
  zv::Console console{&text};
  zv::ObjectStream stream;
  zv::MemorySink sink;
  Writer writer;
};

// One row feeds three tests, each with a fresh harness, so act runs several times and has to build
// its records from scratch. The three strings are the expected results of the same calls in the
// three modes.
struct RecordCase {
  const char* what;
  std::function<void(Writer&)> act;
  std::string bytes;    // written, in hex
  std::string listing;  // listed
  std::string bin;      // written with "-bin", in hex
};
// googletest finds this by argument type and shows the row's description in a failure instead of a
// dump of the object's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }


class RecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, WritesItsBytes) {
  const RecordCase& c = GetParam();
  Harness h(Mode::write);
  c.act(h.writer);
  EXPECT_EQ(h.bytes(), hex(c.bytes));
  EXPECT_EQ(h.text, "");
}

// The bytes are asked for through the harness, which finishes the stream, so the empty result also
// proves that nothing was left in the buffer.
TEST_P(RecordTest, ListsItsLineAndWritesNothing) {
  const RecordCase& c = GetParam();
  Harness h(Mode::listing);
  c.act(h.writer);
  EXPECT_EQ(h.text, c.listing);
  EXPECT_TRUE(h.bytes().empty());
}

// For most rows the expected string is empty; only the memory image rows have bytes here, and
// those come without the record head.
TEST_P(RecordTest, BinWritesOnlyImageBytes) {
  const RecordCase& c = GetParam();
  Harness h(Mode::bin);
  c.act(h.writer);
  EXPECT_EQ(h.bytes(), hex(c.bin));
  EXPECT_EQ(h.text, "");
}

// Sets just the two fields that the TYPE cases share. The rest keep the defaults of TypeRecord,
// and the MEMBEREX row counts on size and count being zero by default.
zv::TypeRecord type(uint8_t code, uint32_t selfix) {
  zv::TypeRecord r;
  r.type = code;
  r.selfix = selfix;
  return r;
}

// Source bytes for the image and register rows. The size passed along with one of these arrays
// must not exceed its length; a smaller size takes the leading bytes only.
const uint8_t kThree[] = {0x01, 0x02, 0x03};
const uint8_t kRegs[] = {0xAA, 0xBB, 0xCC, 0xDD};

// Numbers are expected with the low byte first: version 1790 is 0x6FE and appears as FE060000. A
// listing line opens with a newline rather than ending in one, so consecutive lines join without a
// blank line between them.
const RecordCase kRecords[] = {
    {"HEADER", [](Writer& w) { w.write_header(1790, 7, 110, 0); }, "00 FE060000 0700 6E000000 0000",
     "\nHEADER:    ver=1790, compiler=7, compiler_ver=110, cpu=0", ""},
    {"HEADER: 32-bit fields signed, 16-bit fields unsigned",
     [](Writer& w) { w.write_header(0xFFFFFFFF, 0xFFFF, 0x80000000, 0x8000); }, "00 FFFFFFFF FFFF 00000080 0080",
     "\nHEADER:    ver=-1, compiler=65535, compiler_ver=-2147483648, cpu=32768", ""},
    {"memory image", [](Writer& w) { w.write_memory_image(0, 0x8000, 3, kThree); },
     "0B 0000 00800000 0300 010203", "\nObject : 00008000 - 00008002", "010203"},
    {"two memory images with -bin are just their bytes",
     [](Writer& w) {
       // The second image takes two of the three bytes. The listed end is the last address used,
       // not the one after it: 0x200 + 2 - 1 = 0x201.
       w.write_memory_image(0, 0x100, 3, kThree);
       w.write_memory_image(0, 0x200, 2, kThree);
     },
     "0B 0000 00010000 0300 010203 0B 0000 00020000 0200 0102",
     "\nObject : 00000100 - 00000102\nObject : 00000200 - 00000201", "010203 0102"},
    {"SETPC", [](Writer& w) { w.write_setpc(0x12345678); }, "0C 78563412", "\nSETPC:    addr=12345678", ""},
    {"COREDUMP with size 0: 12 bytes, L = 8", [](Writer& w) { w.write_coredump(6, 0, nullptr); },
     "11 0800 13 06000000 00000000", "\nCOREDUMP:    signal=00000006,size=00000000,reg=..", ""},
    {"COREDUMP with registers", [](Writer& w) { w.write_coredump(11, 4, kRegs); },
     "11 0C00 13 0B000000 04000000 AABBCCDD", "\nCOREDUMP:    signal=0000000b,size=00000004,reg=..", ""},
    {"MODULE", [](Writer& w) { w.write_module(1, "main"); }, "0D 01000000 04 6D61696E",
     "\nMODULE:    modix=00000001,name=[main]", ""},
    {"PUBLIC",
     [](Writer& w) { w.write_public(zv::PublicRecord{0x1234, 0x8000, 0x81, 0x10, 2, "f"}); },
     "01 3412 00800000 81 10000000 02000000 01 66",
     "\nPUBLIC:    mode=1234,addr=00008000,class=REL|EXT,typeix=00000010,modix=00000002,name=[f]", ""},
    {"PUBLIC: a short class name is padded to four columns",
     [](Writer& w) { w.write_public(zv::PublicRecord{0, 4, 0x01, 0, 0, "g"}); },
     "01 0000 04000000 01 00000000 00000000 01 67",
     "\nPUBLIC:    mode=0000,addr=00000004,class=EXT ,typeix=00000000,modix=00000000,name=[g]", ""},
    {"PUBLIC with an unknown class and an empty name: 17 bytes",
     [](Writer& w) { w.write_public(zv::PublicRecord{0, 0, 5, 0, 0, ""}); },
     "01 0000 00000000 05 00000000 00000000 00",
     "\nPUBLIC:    mode=0000,addr=00000000,class=UNDEF,typeix=00000000,modix=00000000,name=[]", ""},
    {"SPINFO", [](Writer& w) { w.write_spinfo(0x100, 8); }, "08 00010000 08000000",
     "\nSPINFO:    addr=00000100,val=00000008", ""},
    {"ADDRFLAG (0, 0)", [](Writer& w) { w.write_addrflag(0, 0); }, "0E 00000000 00000000",
     "\nADDRFLAG:    addr=00000000,flag=00000000", ""},
    {"TYPE 32SIGNED", [](Writer& w) { w.write_type(type(tc::S32, 5)); }, "09 06 05000000",
     "\nTYPE:      type=0x06:32SIGNED  ,selfix=00000005", ""},
    {"TYPE EXTFLOAT", [](Writer& w) { w.write_type(type(tc::EXTFLOAT, 11)); }, "09 0C 0B000000",
     "\nTYPE:      type=0x0c:EXTFLOAT  ,selfix=0000000b", ""},
    {"STRUCT and its members",
     [](Writer& w) {
       // The type has to be written before its members, because the form of a MEMBER record
       // follows from the type code that came before it. After a STRUCT it carries typeix and
       // offset.
       zv::TypeRecord t = type(tc::STRUCT, 0x20);
       t.size = 8;
       t.count = 2;
       t.name = "pt";
       w.write_type(t);
       w.write_member(zv::MemberRecord{6, 0, 0, 0, "x"});
       w.write_member(zv::MemberRecord{6, 4, 0, 0, "y"});
     },
     "09 0D 20000000 08000000 02000000 02 7074"
     " 0A 06000000 00000000 01 78"
     " 0A 06000000 04000000 01 79",
     "\nTYPE:      type=0x0d:STRUCT    ,selfix=00000020,size=00000008,count=00000002,name=[pt]"
     "\nMEMBER:typeix=00000006,offset=00000000,name=[x]"
     "\nMEMBER:typeix=00000006,offset=00000004,name=[y]",
     ""},
    {"UNION",
     [](Writer& w) {
       // A count of 0 is legal here and is still written and listed, with no member following.
       zv::TypeRecord t = type(tc::UNION, 1);
       t.size = 4;
       t.count = 0;
       t.name = "u";
       w.write_type(t);
     },
     "09 0E 01000000 04000000 00000000 01 75",
     "\nTYPE:      type=0x0e:UNION     ,selfix=00000001,size=00000004,count=00000000,name=[u]", ""},
    {"CLASS and a member",
     [](Writer& w) {
       // A CLASS has the same layout as a STRUCT, and its member takes the same typeix and offset
       // form.
       zv::TypeRecord t = type(tc::CLASS, 2);
       t.size = 12;
       t.count = 1;
       t.name = "C";
       w.write_type(t);
       w.write_member(zv::MemberRecord{7, 8, 0, 0, "m"});
     },
     "09 1C 02000000 0C000000 01000000 01 43 0A 07000000 08000000 01 6D",
     "\nTYPE:      type=0x1c:CLASS     ,selfix=00000002,size=0000000c,count=00000001,name=[C]"
     "\nMEMBER:typeix=00000007,offset=00000008,name=[m]",
     ""},
    {"ENUM, short form: count written, not listed",
     [](Writer& w) {
       // After an ENUM the member carries only its value, the third field of MemberRecord, so the
       // 3 is written and the zeros for typeix and offset are not.
       zv::TypeRecord t = type(tc::ENUM, 0x30);
       t.count = 2;
       t.name = "e";
       w.write_type(t);
       w.write_member(zv::MemberRecord{0, 0, 3, 0, "A"});
     },
     "09 0F 30000000 02000000 01 65 0A 03000000 01 41",
     "\nTYPE:      type=0x0f:ENUM      ,selfix=00000030,name=[e]\nMEMBER:value=00000003,name=[A]", ""},
    {"ENUM, extended form of a three-character name: L = 15, 18 bytes",
     [](Writer& w) {
       // The length counts what follows the length field: 1 + 1 + 4 + 4 + 1 + 1 + 3 = 15, and the
       // three bytes in front make 18. The bytes hold count before size, while the listing names
       // size first. The member's value lists as unsigned hex, ffffffff.
       w.write_enum_type(zv::EnumTypeRecord{tc::ENUM, 9, 2, 4, "col"});
       w.write_member(zv::MemberRecord{0, 0, 0xFFFFFFFF, 0, "R"});
     },
     "11 0F00 09 0F 09000000 02000000 04 03 636F6C 0A FFFFFFFF 01 52",
     "\nTYPE:      type=0x0f:ENUM      ,selfix=00000009,size=00000004,count=00000002,name=[col]"
     "\nMEMBER:value=ffffffff,name=[R]",
     ""},
    {"FUNCTION: a blank before the comma of argc",
     [](Writer& w) {
       // The typeix field holds the return type here and is listed as retix. The argument count
       // takes two bytes, against four for the indexes.
       zv::TypeRecord t = type(tc::FUNCTION, 0x40);
       t.typeix = 0x0B;
       t.argc = 2;
       w.write_type(t);
     },
     "09 10 40000000 0B000000 0200", "\nTYPE:      type=0x10:FUNCTION  ,selfix=00000040,retix=0000000b ,argc=0002", ""},
    {"FARFUNC",
     [](Writer& w) {
       // The value 0x1234 shows the byte order of argc: written as 34 12, listed as 1234.
       zv::TypeRecord t = type(tc::FARFUNC, 1);
       t.typeix = 0;
       t.argc = 0x1234;
       w.write_type(t);
     },
     "09 16 01000000 00000000 3412", "\nTYPE:      type=0x16:FARFUNC   ,selfix=00000001,retix=00000000 ,argc=1234", ""},
    {"the pointer codes and the two reference codes",
     [](Writer& w) {
       // These codes share one layout, so a loop covers them. The code doubles as selfix, which
       // makes the line for 0x17 end up with selfix=00000017 and ties a mismatch to its code.
       const uint8_t codes[] = {tc::P16, tc::P32, tc::ESPOINTER, tc::SSPOINTER, tc::CSPOINTER, tc::HUGEPNT,
                                tc::REF16, tc::REF32};
       for (uint8_t c : codes) {
         zv::TypeRecord t = type(c, c);
         t.typeix = 6;
         w.write_type(t);
       }
     },
     "09 11 11000000 06000000 09 12 12000000 06000000 09 17 17000000 06000000 09 18 18000000 06000000"
     " 09 19 19000000 06000000 09 1A 1A000000 06000000 09 1D 1D000000 06000000 09 1E 1E000000 06000000",
     "\nTYPE:      type=0x11:16POINTER ,selfix=00000011,typeix=00000006"
     "\nTYPE:      type=0x12:32POINTER ,selfix=00000012,typeix=00000006"
     "\nTYPE:      type=0x17:ESPOINTER ,selfix=00000017,typeix=00000006"
     "\nTYPE:      type=0x18:SSPOINTER ,selfix=00000018,typeix=00000006"
     "\nTYPE:      type=0x19:CSPOINTER ,selfix=00000019,typeix=00000006"
     "\nTYPE:      type=0x1a:HUGEPNT   ,selfix=0000001a,typeix=00000006"
     "\nTYPE:      type=0x1d:16REF     ,selfix=0000001d,typeix=00000006"
     "\nTYPE:      type=0x1e:32REF     ,selfix=0000001e,typeix=00000006",
     ""},
    {"ARRAY: the reserved byte is written, not listed",
     [](Writer& w) {
       // The reserved zero byte sits between typeix and limit. Leaving it out would move the
       // limit, 10 or 0A000000, one byte forward.
       zv::TypeRecord t = type(tc::ARRAY, 0x50);
       t.typeix = 2;
       t.limit = 10;
       w.write_type(t);
     },
     "09 13 50000000 02000000 00 0A000000", "\nTYPE:      type=0x13:ARRAY     ,selfix=00000050,typeix=00000002,limit=0000000a",
     ""},
    {"BITFIELD and a member after it",
     [](Writer& w) {
       zv::TypeRecord t = type(tc::BITFIELD, 0x60);
       t.size = 4;
       t.count = 1;
       t.name = "bf";
       w.write_type(t);
       // After a BITFIELD the same MemberRecord is read differently: the second field, 3, is the
       // bit offset and the fourth, 5, the bit size. The third field is not written.
       w.write_member(zv::MemberRecord{7, 3, 0, 5, "b"});
     },
     "09 14 60000000 04000000 01000000 02 6266 0A 07000000 03000000 05000000 01 62",
     "\nTYPE:      type=0x14:BITFIELD  ,selfix=00000060,size=00000004,count=00000001,name=[bf]"
     "\nMEMBER:typeix=00000007,bitoffs=00000003,bitsize=00000005,name=[b]",
     ""},
    {"TYPEDEF",
     [](Writer& w) {
       // The name follows typeix directly, with neither size nor count, as a length byte of 5 and
       // five characters.
       zv::TypeRecord t = type(tc::TYPEDEF, 0x70);
       t.typeix = 6;
       t.name = "int32";
       w.write_type(t);
     },
     "09 15 70000000 06000000 05 696E743332", "\nTYPE:      type=0x15:TYPEDEF   ,selfix=00000070,typeix=00000006,name=[int32]",
     ""},
    {"BIT",
     [](Writer& w) {
       // The sign takes a single byte, and size and offs take four each. A BIT record has no name,
       // so it ends after offs.
       zv::TypeRecord t = type(tc::BIT, 0x80);
       t.sign = 1;
       t.size = 3;
       t.offs = 4;
       w.write_type(t);
     },
     "09 1B 80000000 01 03000000 04000000",
     "\nTYPE:      type=0x1b:BIT       ,selfix=00000080,sign=01,size=00000003,offs=00000004", ""},
    {"MEMBEREX of a three-character name: L = 14, 17 bytes, class at its own width",
     [](Writer& w) {
       // The length is 1 + 4 + 1 + 4 + 1 + 3 = 14, plus three bytes in front of it for 17. The
       // STRUCT ahead of it is given no size or count and so shows that both default to zero.
       zv::TypeRecord t = type(tc::STRUCT, 1);
       t.name = "s";
       w.write_type(t);
       w.write_memberex(zv::MemberExRecord{6, 3, 0x10, "abc"});
     },
     "09 0D 01000000 00000000 00000000 01 73 11 0E00 0A 06000000 03 10000000 03 616263",
     "\nTYPE:      type=0x0d:STRUCT    ,selfix=00000001,size=00000000,count=00000000,name=[s]"
     "\nMEMBEREX:typeix=00000006,class=AUTO,offset=00000010,name=[abc]",
     ""},
    {"MEMBEREX with an unknown class",
     [](Writer& w) { w.write_memberex(zv::MemberExRecord{1, 0x55, 2, ""}); }, "11 0B00 0A 01000000 55 02000000 00",
     "\nMEMBEREX:typeix=00000001,class=UNDEF,offset=00000002,name=[]", ""},
    {"STARTLOCAL and ENDLOCAL, indented by depth",
     [](Writer& w) {
       // A start is listed at the current depth and then raises it; an end lowers the depth first.
       // The four lines are therefore indented by 0, 1, 1 and 0 blanks, which puts each end under
       // its own start.
       w.write_startlocal(0x100);
       w.write_startlocal(0x110);
       w.write_endlocal(0x11F);
       w.write_endlocal(0x1FF);
     },
     "02 00010000 02 10010000 03 1F010000 03 FF010000",
     "\nSTARTLOCAL:addr=00000100\n STARTLOCAL:addr=00000110\n ENDLOCAL:  addr=0000011f\nENDLOCAL:  addr=000001ff",
     ""},
    {"ENDLOCAL without an open scope",
     [](Writer& w) {
       // The error text goes to the listing only, and the record is still written. The start that
       // follows has no indent, which shows that the depth stayed at 0 instead of going below it.
       w.write_endlocal(0x10);
       w.write_startlocal(0x20);
     },
     "03 10000000 02 20000000", "\n**** Scope nest error\n\nENDLOCAL:  addr=00000010\nSTARTLOCAL:addr=00000020", ""},
    {"SETLOCAL: offset listed before class, a wide class not cut",
     [](Writer& w) { w.write_setlocal(zv::SetLocalRecord{0x82, 0xFFFFFFF8, 6, "i"}); },
     "04 82 F8FFFFFF 06000000 01 69",
     "\nSETLOCAL:  offset=fffffff8,class=REL|STAT,typeix=00000006,name=[i]", ""},
    {"SETLOCAL with class 0 and class REG",
     [](Writer& w) {
       // Class 0 has no name and lists as UNDEF, while class 4 lists as REG padded to four
       // columns. The bytes hold the class first, then the offset and typeix.
       w.write_setlocal(zv::SetLocalRecord{0, 1, 2, "ab"});
       w.write_setlocal(zv::SetLocalRecord{4, 3, 2, ""});
     },
     "04 00 01000000 02000000 02 6162 04 04 03000000 02000000 00",
     "\nSETLOCAL:  offset=00000001,class=UNDEF,typeix=00000002,name=[ab]"
     "\nSETLOCAL:  offset=00000003,class=REG ,typeix=00000002,name=[]",
     ""},
    {"SCOPE with -scope: 16 bytes", [](Writer& w) { w.write_scope(0, 0x1000, 0x1FFF); },
     "11 0C00 12 00000000 00100000 FF1F0000", "\nSCOPE:     mode=00000000, low=00001000, high=00001fff", ""},
    {"FILE", [](Writer& w) { w.write_file("a.c"); }, "05 03 612E63", "\nFILE:      [a.c]", ""},
    {"ENDLINE with nothing pending", [](Writer& w) { w.write_endline(0x12); }, "06 1200", "\nENDLINE:   mode=0012",
     ""},
    {"a function's own line entry: FILE, LINE, ENDLINE",
     [](Writer& w) { w.write_function_line("f.c", 42, 0x2000); }, "05 03 662E63 07 2A000000 00200000 06 0000",
     "\nFILE:      [f.c]\nLINE:      line=42    ,addr=00002000\nENDLINE:   mode=0000", ""},
    {"LINE numbers list as signed decimals",
     [](Writer& w) {
       // The entries must come out in the order they were added and ahead of the ENDLINE. Numbers
       // are padded to six columns but not cut: -2 gets four blanks, and 1234567 runs to seven. In
       // the bytes the latter is 0x12D687, stored as 87D61200.
       w.line_add(0xFFFFFFFE, 0x10);
       w.line_add(1234567, 0x20);
       w.write_endline(0);
     },
     "07 FEFFFFFF 10000000 07 87D61200 20000000 06 0000",
     "\nLINE:      line=-2    ,addr=00000010\nLINE:      line=1234567,addr=00000020\nENDLINE:   mode=0000", ""},
};

// The names are built from the row's index, because the descriptions hold characters that
// googletest does not accept in a test name. A row inserted in the middle renumbers those after
// it, which matters to a filter that picks a case by name.
INSTANTIATE_TEST_SUITE_P(Records, RecordTest, testing::ValuesIn(kRecords),
                         [](const testing::TestParamInfo<RecordCase>& i) { return "case" + std::to_string(i.index); });

// A size of 32768 sets the top bit of the 16-bit size field, so this fails if the size is taken as
// signed anywhere. The last address is 0x8000 + 32768 - 1 = 0xffff.
TEST(Writer, LargeImageListsItsLastAddress) {
  std::vector<uint8_t> bytes(32768, 0x5A);
  Harness h(Mode::listing);
  h.writer.write_memory_image(0, 0x8000, 32768, bytes.data());
  EXPECT_EQ(h.text, "\nObject : 00008000 - 0000ffff");

  Harness w(Mode::write);
  w.writer.write_memory_image(0, 0x8000, 32768, bytes.data());
  std::vector<uint8_t> out = w.bytes();
  // The head takes 1 + 2 + 4 + 2 = 9 bytes. With it the record is longer than the stream's buffer
  // of 32768 bytes, so it cannot sit there whole.
  ASSERT_EQ(out.size(), 9u + 32768u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 9), hex("0B 0000 00800000 0080"));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 9, out.end()), bytes);
}

// The length of a COREDUMP is the register size plus 8: 0xFFFC + 8 = 0x10004, of which 0x0004 fits
// the field. The 32-bit size field still holds the full 0xFFFC, and the registers are written in
// full.
TEST(Writer, CoredumpLengthKeepsItsLow16Bits) {
  std::vector<uint8_t> regs(0xFFFC, 0x11);
  Harness h(Mode::write);
  h.writer.write_coredump(6, static_cast<uint32_t>(regs.size()), regs.data());
  std::vector<uint8_t> out = h.bytes();
  ASSERT_EQ(out.size(), 12u + regs.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), hex("11 0400 13 06000000 FCFF0000"));
}

// A name is preceded by a single length byte, so 255, or FF, is the largest length that can be
// stored. The length byte and the characters have to be cut alike, or a reader would lose its
// place in the records after it.
TEST(Writer, NamesAreCutTo255Characters) {
  std::string name(300, 'n');
  std::string kept(255, 'n');
  Harness h(Mode::write);
  h.writer.write_module(3, name);
  h.writer.write_file(name);
  std::vector<uint8_t> expected = hex("0D 03000000 FF");
  std::vector<uint8_t> k = text_bytes(kept);
  expected.insert(expected.end(), k.begin(), k.end());
  expected.push_back(0x05);
  expected.push_back(0xFF);
  expected.insert(expected.end(), k.begin(), k.end());
  EXPECT_EQ(h.bytes(), expected);

  // The listing shows the cut name too, so it agrees with what would have been written.
  Harness l(Mode::listing);
  l.writer.write_module(3, name);
  EXPECT_EQ(l.text, "\nMODULE:    modix=00000003,name=[" + kept + "]");
}

// The longest fixed records: every byte of a name cut to 255 is still written.
TEST(Writer, LongestRecordsKeepTheWholeCutName) {
  // The sizes checked below are 1 + 2 + 4 + 1 + 4 + 4 + 1 + 255 = 272 for the PUBLIC record and 1
  // + 1 + 4 + 4 + 4 + 1 + 255 = 270 for the STRUCT. Writing the second right after the first also
  // shows a byte lost at the end of the first.
  std::string name(300, 'n');
  std::vector<uint8_t> k = text_bytes(std::string(255, 'n'));
  Harness h(Mode::write);
  h.writer.write_public(zv::PublicRecord{0x1234, 0x8000, 0x81, 0x10, 2, name});
  zv::TypeRecord t = type(tc::STRUCT, 0x20);
  t.size = 8;
  t.count = 2;
  t.name = name;
  h.writer.write_type(t);
  std::vector<uint8_t> expected = hex("01 3412 00800000 81 10000000 02000000 FF");
  expected.insert(expected.end(), k.begin(), k.end());
  std::vector<uint8_t> type_head = hex("09 0D 20000000 08000000 02000000 FF");
  expected.insert(expected.end(), type_head.begin(), type_head.end());
  expected.insert(expected.end(), k.begin(), k.end());
  EXPECT_EQ(h.bytes().size(), 272u + 270u);
  EXPECT_EQ(h.bytes(), expected);
}

// The option is tested in each mode, since without it the record must be missing from the listing
// as well as from the bytes.
TEST(Writer, ScopeNeedsTheScopeOption) {
  for (Mode m : {Mode::write, Mode::listing, Mode::bin}) {
    Harness h(m, /*scope=*/false);
    h.writer.write_scope(0, 0x1000, 0x1FFF);
    EXPECT_TRUE(h.bytes().empty());
    EXPECT_EQ(h.text, "");
  }
}

TEST(Writer, ListingDepthStopsAt255) {
  Harness h(Mode::listing);
  // The first 255 starts raise the depth to 255, and the remaining 45 leave it there. The loop
  // index is passed as the address, so that a line can be matched to its call.
  for (int i = 0; i < 300; ++i) h.writer.write_startlocal(static_cast<uint32_t>(i));
  EXPECT_EQ(h.writer.listing_depth(), 255);
  // Every listing line opens with a newline.
  std::vector<std::string> lines;
  // Splits the listing at the newlines that open the lines. The assertion catches text ahead of
  // the first newline, where there is no line yet to append to.
  for (char c : h.text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      ASSERT_FALSE(lines.empty());
      lines.back().push_back(c);
    }
  }
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines[0], "STARTLOCAL:addr=00000000");
  EXPECT_EQ(lines[254], std::string(254, ' ') + "STARTLOCAL:addr=000000fe");
  // Start 254 was listed with 254 blanks; from 255 on the indent stays at 255 while the address
  // keeps counting.
  for (int i = 255; i < 300; ++i) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "STARTLOCAL:addr=%08x", static_cast<unsigned>(i));
    EXPECT_EQ(lines[static_cast<size_t>(i)], std::string(255, ' ') + tail);
  }
  // Clearing the text leaves only the next line to compare. The starts beyond the limit were not
  // counted, so one end goes straight from 255 to 254.
  h.text.clear();
  h.writer.write_endlocal(0x999);
  EXPECT_EQ(h.text, "\n" + std::string(254, ' ') + "ENDLOCAL:  addr=00000999");
}

// Two ends for one start would bring up the nesting error in a listing. Here the three records are
// written just as they were called, and the console stays empty.
TEST(Writer, DepthIsKeptOnlyInListingMode) {
  Harness h(Mode::write);
  h.writer.write_startlocal(1);
  h.writer.write_endlocal(2);
  h.writer.write_endlocal(3);  // no nesting test outside listing mode
  EXPECT_EQ(h.writer.listing_depth(), 0);
  EXPECT_EQ(h.text, "");
  EXPECT_EQ(h.bytes(), hex("02 01000000 03 02000000 03 03000000"));
}

// With "-bin" both ways of writing a type return without recording its code. A STRUCT or an ENUM
// would otherwise leave a nonzero code behind, so 0 shows that neither did.
TEST(Writer, BinLeavesTheLastTypeCodeAlone) {
  Harness h(Mode::bin);
  zv::TypeRecord t = type(tc::STRUCT, 1);
  h.writer.write_type(t);
  h.writer.write_enum_type(zv::EnumTypeRecord{tc::ENUM, 2, 0, 0, "e"});
  EXPECT_EQ(h.writer.last_type_code(), 0);
}

struct StopCase {
  const char* what;
  std::function<void(Writer&)> act;
  std::string bytes;    // what was written before the stop
  std::string listing;  // what was listed before the stop
  const char* writer;   // the writer that stops
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }


class UndefinedTypeTest : public testing::TestWithParam<StopCase> {};

// The stop is thrown as the run's "Undefined type" end (exit status 1).
void expect_stop(const StopCase& c, Writer& w) {
  std::optional<zv::RunError> e = zvtest::error_of([&] { c.act(w); });
  ASSERT_TRUE(e) << "no stop";
  EXPECT_EQ(e->kind, zv::RunError::Kind::UndefinedType);
  EXPECT_TRUE(zvtest::names_function(e->function, c.writer)) << e->function;
}

TEST_P(UndefinedTypeTest, WritesTheHeadThenStops) {
  const StopCase& c = GetParam();
  Harness w(Mode::write);
  expect_stop(c, w.writer);
  EXPECT_EQ(w.text, "\nUndefined type");
  EXPECT_EQ(w.bytes(), hex(c.bytes));

  Harness l(Mode::listing);
  expect_stop(c, l.writer);
  EXPECT_EQ(l.text, c.listing + "\nUndefined type");

  Harness b(Mode::bin);
  c.act(b.writer);  // "-bin" writes no TYPE and so never stops
  EXPECT_TRUE(b.bytes().empty());
  EXPECT_EQ(b.text, "");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UndefinedTypeTest,
    testing::Values(
        StopCase{"code 0", [](Writer& w) { w.write_type(type(0, 3)); }, "09 00 03000000",
                 "\nTYPE:      type=0x00:UNDEF     ,selfix=00000003", "Writer::write_type"},
        StopCase{"code 0x1F", [](Writer& w) { w.write_type(type(0x1F, 4)); }, "09 1F 04000000",
                 "\nTYPE:      type=0x1f:UNDEF     ,selfix=00000004", "Writer::write_type"},
        StopCase{"extended form of another code than ENUM",
                 [](Writer& w) { w.write_enum_type(zv::EnumTypeRecord{tc::STRUCT, 5, 1, 4, "ab"}); },
                 "11 0E00 09 0D 05000000", "\nTYPE:      type=0x0d:STRUCT    ,selfix=00000005",
                 "Writer::write_enum_type"}),
    [](const testing::TestParamInfo<StopCase>& i) { return "case" + std::to_string(i.index); });

}  // namespace
