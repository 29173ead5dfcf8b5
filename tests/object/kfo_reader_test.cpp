// The debug object file reader: worked byte examples of the format, every
// record layout read back and re-encoded, every truncation point, and a table
// of malformed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "object/kfo_reader.h"
#include "object/records.h"
#include "test_support.h"

namespace {

using namespace zv;

// Checks read_kfo from four sides: byte strings with known fields, a stream holding each record
// layout, that stream cut at each length, and files with one fault each. Records are written with
// encode(), read back and encoded again, so equal bytes show that no field was lost. Two things
// pass from one record to the next: the code of the last TYPE, which sets the layout of the
// members after it, and the scope state of the listing. On a fault the reader keeps the records
// before it and reports the start of the bad one.
KfoReadResult read(const std::string& bytes) {
  return read_kfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Plain int lets one list mix characters with values up to 0xFF. Each is cut to a byte, and zeros
// are kept because nothing here stops at a NUL.
std::string bytes_of(const std::vector<int>& v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The bytes encode() writes for a decoded record: equal to the record's bytes
// in the file only when the reader recovered every field.
std::string reencode(const KfoRecord& r) {
  std::string out;
  std::visit(
      [&](const auto& rec) {
        using T = std::decay_t<decltype(rec)>;
        // A member's bytes do not say which layout they use, so it comes from the TYPE code the
        // reader stored with the record. The other kinds need nothing besides themselves.
        if constexpr (std::is_same_v<T, MemberRecord>) {
          encode(out, rec, r.last_type);
        } else {
          encode(out, rec);
        }
      },
      r.rec);
  return out;
}

// A file assembled from encode() calls, with the listing each record gets.
struct Stream {
  std::string bytes;
  // The offset at which each record begins, in the order of adding. The tests derive sizes and cut
  // points from it.
  std::vector<size_t> starts;
  std::string listing;
  // Carried from record to record, because the indent of a scope line and the nest error depend on
  // the scopes opened before.
  ListingState st;
  // The code of the last TYPE added, plain or extended; 0 until there is one.
  uint8_t last = 0;

  template <typename R>
  Stream& add(const R& r) {
    // Has to be taken before encoding, while the current length is still the new record's offset.
    starts.push_back(bytes.size());
    encode(bytes, r);
    // Only the two scope records read and change the nesting, so only they are listed with the
    // state.
    if constexpr (std::is_same_v<R, StartLocalRecord> || std::is_same_v<R, EndLocalRecord>) {
      list(listing, r, st);
    } else {
      list(listing, r);
    }
    // Both forms of TYPE set the layout for members that follow. Other records leave it alone, so
    // several members can follow one TYPE.
    if constexpr (std::is_same_v<R, TypeRecord> || std::is_same_v<R, EnumTypeRecord>) last = r.type;
    return *this;
  }
  // Separate from add() because encoding and listing both need the layout. Call it only after
  // adding a TYPE whose code has members.
  Stream& member(const MemberRecord& r) {
    starts.push_back(bytes.size());
    encode(bytes, r, last);
    list(listing, r, last);
    return *this;
  }
  // A record ends where the next begins, and the last one at the end of the bytes.
  size_t end_of(size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : bytes.size(); }
};

const uint8_t kImage[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
const uint8_t kRegs[] = {1, 2, 3, 4, 5, 6};

// Every record layout of the format, each with distinct field values.
Stream all_layouts() {
  Stream s;
  s.add(HeaderRecord{0x01020304, 0x0506, 0x0708090A, 0x0B0C});
  s.add(ImageRecord{0x0D0E, 0x8000, sizeof kImage, kImage});
  // An image of length 0 is valid and needs no data pointer.
  s.add(ImageRecord{0, 0x9000, 0, nullptr});
  s.add(CoreDumpRecord{6, sizeof kRegs, kRegs});
  s.add(ModuleRecord{0x11121314, "main.c"});
  // 255 characters is the most that the one-byte name length can express.
  s.add(PublicRecord{0x8001, 0x21222324, sc::REL_EXT, 0x25262728, 0x292A2B2C, std::string(255, 'p')});
  s.add(SpInfoRecord{0x31323334, 0x35363738});
  s.add(AddrFlagRecord{0x41424344, 0x45464748});
  // Runs through all TYPE codes with a layout; 0x00 and 0x1F, just outside the range, are among
  // the malformed cases.
  for (unsigned code = 0x01; code <= 0x1E; ++code) {
    TypeRecord t;
    t.type = static_cast<uint8_t>(code);
    // Each field has its own base plus the code, so for code 0x0D selfix is 0x100D and size is
    // 0x200D. A reader that mixed up two fields or took the wrong width would produce other bytes.
    t.selfix = 0x1000 + code;
    t.size = 0x2000 + code;
    t.count = 0x3000 + code;
    t.typeix = 0x4000 + code;
    t.argc = static_cast<uint16_t>(0x5000 + code);
    t.reserved = 0x5A;
    t.limit = 0x6000 + code;
    t.sign = 0x81;
    t.offs = 0x7000 + code;
    t.name = "type";
    s.add(t);
    // Members may follow only codes that have a member layout; after another code the reader would
    // stop with an error.
    if (member_layout_known(t.type)) {
      s.member(MemberRecord{0x100 + code, 0x200 + code, 0x300 + code, 0x400 + code, "m1"});
      // The second member has an empty name and follows another member, so the layout must outlast
      // the first.
      s.member(MemberRecord{0x500 + code, 0x600 + code, 0x700 + code, 0x800 + code, ""});
    }
  }
  s.add(EnumTypeRecord{tc::ENUM, 0x51, 0x52, 4, "colour"});
  s.member(MemberRecord{0, 0, 0xFFFFFFFF, 0, "red"});
  s.add(TypeRecord{tc::STRUCT, 0x61, 8, 1, 0, 0, 0, 0, 0, 0, "pair"});
  // Its negative offset, -8 as an unsigned 32-bit number, must come back with all its bits.
  s.add(MemberExRecord{0x62, sc::AUTO, 0xFFFFFFF8, "piece"});
  s.add(StartLocalRecord{0x100});
  s.add(SetLocalRecord{sc::REG, 4, 0x63, "i"});
  // Opens a second scope inside the first, so the listing has to indent and step back again.
  s.add(StartLocalRecord{0x110});
  s.add(ScopeRecord{0, 0x100, 0x1FF});
  s.add(EndLocalRecord{0x11F});
  s.add(EndLocalRecord{0x1FF});
  s.add(EndLocalRecord{0x200});  // no open scope: the listing notes it
  s.add(FileRecord{""});
  s.add(LineRecord{42, 0x2000});
  s.add(EndLineRecord{0x0102});
  s.add(SetPcRecord{0x80B4});
  return s;
}

TEST(KfoReader, WorkedExamplesDecodeToTheirFields) {
  {
    // One kind byte, the index 1 with its lowest byte first, the name length 4 and four letters
    // make 1 + 4 + 1 + 4 = 10 bytes.
    const std::string bytes = bytes_of({0x0D, 0x01, 0x00, 0x00, 0x00, 0x04, 'm', 'a', 'i', 'n'});
    KfoReadResult r = read(bytes);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.records.size(), 1u);
    const auto& m = std::get<ModuleRecord>(r.records[0].rec);
    EXPECT_EQ(m.modix, 1u);
    EXPECT_EQ(m.name, "main");
    EXPECT_EQ(r.records[0].size, 10u);
  }
  {
    // A base type has the short form of kind, code and index: no size, count or name follows.
    const std::string bytes = bytes_of({0x09, 0x06, 0x05, 0x00, 0x00, 0x00});
    KfoReadResult r = read(bytes);
    ASSERT_TRUE(r.ok());
    const auto& t = std::get<TypeRecord>(r.records.at(0).rec);
    EXPECT_EQ(t.type, tc::S32);
    EXPECT_EQ(t.selfix, 5u);
  }
  {
    // STRUCT pt of size 8 with two members, then the 16-byte SCOPE.
    const std::string bytes = bytes_of({0x09, 0x0D, 0x07, 0, 0, 0, 0x08, 0, 0, 0, 0x02, 0, 0, 0, 0x02, 'p', 't',
                                0x0A, 0x06, 0, 0, 0, 0x00, 0, 0, 0, 0x01, 'x',
                                0x0A, 0x06, 0, 0, 0, 0x04, 0, 0, 0, 0x01, 'y',
                                0x11, 0x0C, 0x00, 0x12, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0xFF, 0x01, 0, 0});
    KfoReadResult r = read(bytes);
    // The text after << is evaluated only when the check fails, and then an error exists to be
    // described.
    ASSERT_TRUE(r.ok()) << describe(*r.error);
    ASSERT_EQ(r.records.size(), 4u);
    const auto& t = std::get<TypeRecord>(r.records[0].rec);
    EXPECT_EQ(t.size, 8u);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.name, "pt");
    const auto& y = std::get<MemberRecord>(r.records[2].rec);
    // The code of the STRUCT is still remembered at the second member, although another member
    // lies between them.
    EXPECT_EQ(r.records[2].last_type, tc::STRUCT);
    EXPECT_EQ(y.typeix, 6u);
    EXPECT_EQ(y.offset, 4u);
    EXPECT_EQ(y.name, "y");
    const auto& sc = std::get<ScopeRecord>(r.records[3].rec);
    // The STRUCT takes 17 bytes and each member 11, so the scope starts at 17 + 11 + 11 = 39.
    EXPECT_EQ(r.records[3].offset, 39u);
    // L is 12 here and counts only what follows the inner kind: one byte of kind, two of L, one of
    // inner kind and 12 more give 16.
    EXPECT_EQ(r.records[3].size, 16u);
    EXPECT_EQ(r.records[3].inner, kind::ex_scope);
    EXPECT_EQ(sc.low, 0x100u);
    EXPECT_EQ(sc.high, 0x1FFu);
  }
  {
    // Extended ENUM of a three-character name: L = 15, 18 bytes; an enumerator
    // after it has the ENUM layout. MEMBEREX of three characters: L = 14, 17
    // bytes. COREDUMP of no registers: L = 8, 12 bytes.
    const std::string bytes = bytes_of({0x11, 0x0F, 0x00, 0x09, 0x0F, 0x03, 0, 0, 0, 0x01, 0, 0, 0, 0x04, 0x03, 'a', 'b', 'c',
                                0x0A, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 'n',
                                0x11, 0x0E, 0x00, 0x0A, 0x09, 0, 0, 0, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0x03, 'a', 'b', 'c',
                                0x11, 0x08, 0x00, 0x13, 0x06, 0, 0, 0, 0, 0, 0, 0});
    KfoReadResult r = read(bytes);
    ASSERT_TRUE(r.ok()) << describe(*r.error);
    ASSERT_EQ(r.records.size(), 4u);
    // For this record L includes the inner kind, unlike in SCOPE and COREDUMP: 3 bytes of kind and
    // L plus 15 give 18. MEMBEREX counts the same way, 3 + 14 = 17.
    EXPECT_EQ(r.records[0].size, 18u);
    const auto& e = std::get<EnumTypeRecord>(r.records[0].rec);
    EXPECT_EQ(e.selfix, 3u);
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(e.size, 4u);
    EXPECT_EQ(e.name, "abc");
    // The four bytes FE FF FF FF are an enumerator of -2, held as an unsigned number. An
    // enumerator has a value and a name but no type index or offset.
    EXPECT_EQ(std::get<MemberRecord>(r.records[1].rec).value, 0xFFFFFFFEu);
    EXPECT_EQ(r.records[2].size, 17u);
    const auto& mx = std::get<MemberExRecord>(r.records[2].rec);
    EXPECT_EQ(mx.typeix, 9u);
    EXPECT_EQ(mx.cls, sc::AUTO);
    EXPECT_EQ(mx.offset, 0xFFFFFFF8u);
    // With no registers L is 8, the signal and size fields alone, and the four bytes in front make
    // 12.
    EXPECT_EQ(r.records[3].size, 12u);
    EXPECT_EQ(std::get<CoreDumpRecord>(r.records[3].rec).signal, 6u);
    EXPECT_EQ(std::get<CoreDumpRecord>(r.records[3].rec).size, 0u);
  }
  {
    // A PUBLIC with an empty name is 17 bytes; ADDRFLAG (0, 0) is 0E and eight zeros.
    const std::string bytes = bytes_of({0x01, 0x01, 0x80, 0x34, 0x12, 0, 0, 0x81, 0x0C, 0, 0, 0, 0x02, 0, 0, 0, 0x00,
                                0x0E, 0, 0, 0, 0, 0, 0, 0, 0});
    KfoReadResult r = read(bytes);
    ASSERT_TRUE(r.ok()) << describe(*r.error);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].size, 17u);
    const auto& p = std::get<PublicRecord>(r.records[0].rec);
    // The bytes 01 80 give 0x8001, low byte first. The record's kind byte is also 01, so a reader
    // that is off by one would be noticed.
    EXPECT_EQ(p.mode, 0x8001u);
    EXPECT_EQ(p.addr, 0x1234u);
    EXPECT_EQ(p.cls, sc::REL_EXT);
    EXPECT_EQ(p.typeix, 12u);
    EXPECT_EQ(p.modix, 2u);
    EXPECT_TRUE(p.name.empty());
    // The empty name still takes its length byte, so the next record starts at 17 and not at 16.
    EXPECT_EQ(r.records[1].offset, 17u);
    EXPECT_EQ(r.records[1].size, 9u);
  }
}

TEST(KfoReader, EveryLayoutReadsBackToTheBytesAndListingWritten) {
  Stream s = all_layouts();
  KfoReadResult r = read(s.bytes);
  ASSERT_TRUE(r.ok()) << describe(*r.error);
  ASSERT_EQ(r.records.size(), s.starts.size());
  std::string listing;
  // One state runs through the whole loop, like the one in Stream; a fresh one for each record
  // would lose the nesting and the indents.
  ListingState st;
  for (size_t i = 0; i < r.records.size(); ++i) {
    const KfoRecord& rec = r.records[i];
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(rec.offset, s.starts[i]);
    EXPECT_EQ(rec.size, s.end_of(i) - s.starts[i]);
    EXPECT_EQ(rec.kind, static_cast<uint8_t>(s.bytes[s.starts[i]]));
    // Comparing bytes covers each encoded field at once, without a list of fields for every
    // layout.
    EXPECT_EQ(reencode(rec), s.bytes.substr(s.starts[i], s.end_of(i) - s.starts[i]));
    list_record(listing, rec, st);
  }
  EXPECT_EQ(listing, s.listing);
}

// Tries each length shorter than the file. With the header at 0 to 12, a cut at 5 must report
// offset 0, and a cut at 13 must give one record and no error.
TEST(KfoReader, EveryCutInsideARecordIsReportedAtThatRecord) {
  Stream s = all_layouts();
  // Index of the record that holds the cut. It moves on once the cut reaches that record's end, so
  // it also equals the number of records wholly before the cut.
  size_t rec = 0;
  for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
    while (cut >= s.end_of(rec)) ++rec;
    // A buffer of exactly cut bytes, so that any read past it is caught by the sanitizers.
    std::vector<uint8_t> buf(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    KfoReadResult r = read_kfo(buf.data(), buf.size());
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(r.records.size(), rec);
    // A cut between two records leaves a shorter but valid file: the format has no end mark.
    // Length 0 belongs here as well.
    if (cut == s.starts[rec]) {
      EXPECT_TRUE(r.ok());
    } else {
      ASSERT_FALSE(r.ok());
      // The report names the start of the cut record, however far into it the bytes run out.
      EXPECT_EQ(r.error->offset, s.starts[rec]);
      EXPECT_EQ(r.error->kind, static_cast<uint8_t>(s.bytes[s.starts[rec]]));
      EXPECT_NE(r.error->message.find("cut short"), std::string::npos) << r.error->message;
    }
  }
}

// The smallest valid start of a file. At 13 bytes, it puts the record under test at offset 13, the
// number that recurs in the tables below.
std::string header() {
  std::string s;
  encode(s, HeaderRecord{1790, 0, 0, 0});
  return s;
}

template <typename R>
std::string enc(const R& r) {
  std::string s;
  encode(s, r);
  return s;
}

// The caller names the layout, so a member can be written even where no TYPE allows one, which the
// fault cases need.
std::string enc_member(const MemberRecord& r, uint8_t layout) {
  std::string s;
  encode(s, r, layout);
  return s;
}

// Overwrites bytes in place and never changes the length, so one field can be made to contradict
// the rest. at() throws when the position lies outside the record.
std::string set_at(std::string s, size_t at, std::initializer_list<int> bytes) {
  for (int b : bytes) s.at(at++) = static_cast<char>(b);
  return s;
}

// Encodes to 17 bytes with its two-letter name; the offsets of the cases that put a record behind
// it count on that.
const TypeRecord kStruct{tc::STRUCT, 20, 8, 1, 0, 0, 0, 0, 0, 0, "pt"};
const uint8_t kEight[8] = {};

struct Malformed {
  const char* what;
  std::string bytes;
  // Where the faulty record starts, which is not the position of the wrong byte inside it.
  size_t offset;
  uint8_t kind;
  // The inner kind of an extended record, or -1 for other records and for one cut before its inner
  // kind.
  int inner;
  const char* reason;  // a phrase of the message
  size_t before;       // records read before the fault
};

TEST(KfoReader, MalformedFilesReportOffsetKindAndReason) {
  const std::string h = header();  // 13 bytes
  // Positions passed to set_at follow the layouts: behind the header, 14 is the low byte of L and
  // 16 the inner kind. In an image the length sits at 7, so the bytes 00 01 there claim 256 where
  // 8 are left. The register size F8 FF FF FF is 4294967288; with 8 added it would wrap to 0 in 32
  // bits, yet the full size must be reported. For the member after a base TYPE the start is 13 +
  // 17 + 11 + 6 = 47.
  const Malformed cases[] = {
      {"cut inside the header", h.substr(0, 7), 0, kind::header, -1, "cut short: compiler_ver", 0},
      {"cut inside a name", (h + enc(FileRecord{"main.c"})).substr(0, 13 + 5), 13, kind::file, -1, "cut short: name",
       1},
      {"unknown kind 0x0f", h + bytes_of({0x0F, 0, 0, 0, 0}), 13, 0x0F, -1, "unknown record kind", 1},
      {"unknown kind 0x10", h + bytes_of({0x10}), 13, 0x10, -1, "unknown record kind", 1},
      {"unknown kind 0x12", h + bytes_of({0x12, 0, 0}), 13, 0x12, -1, "unknown record kind", 1},
      {"unknown kind 0xff", h + bytes_of({0xFF}), 13, 0xFF, -1, "unknown record kind", 1},
      {"MEMBER with no TYPE before it", h + enc_member(MemberRecord{6, 0, 0, 0, "x"}, tc::STRUCT), 13, kind::member,
       -1, "no TYPE before it", 1},
      {"MEMBER after a base TYPE", h + enc(kStruct) + enc_member({6, 0, 0, 0, "x"}, tc::STRUCT) +
                                       enc(TypeRecord{tc::S32, 5, 0, 0, 0, 0, 0, 0, 0, 0, ""}) + enc_member({6, 4, 0, 0, "y"}, tc::STRUCT),
       13 + 17 + 11 + 6, kind::member, -1, "TYPE of code 0x06, which has no members", 4},
      {"MEMBER after a TYPEDEF", h + enc(TypeRecord{tc::TYPEDEF, 21, 0, 0, 20, 0, 0, 0, 0, 0, "p"}) +
                                     enc_member({6, 0, 0, 0, "x"}, tc::STRUCT),
       13 + 12, kind::member, -1, "TYPE of code 0x15", 2},
      {"TYPE code 0", h + enc(TypeRecord{0, 5, 0, 0, 0, 0, 0, 0, 0, 0, ""}), 13, kind::type, -1, "TYPE code 0x00 has no layout", 1},
      {"TYPE code 0x1f", h + enc(TypeRecord{0x1F, 5, 0, 0, 0, 0, 0, 0, 0, 0, ""}) + enc(SetPcRecord{0}), 13, kind::type, -1,
       "TYPE code 0x1f has no layout", 1},
      {"image length past the end", h + set_at(enc(ImageRecord{0, 0x8000, 8, kEight}), 7, {0x00, 0x01}), 13,
       kind::image, -1, "the image bytes needs 256 bytes at offset 0x00000016, 8 left", 1},
      {"name length past the end", set_at(h + enc(PublicRecord{0, 0x100, sc::EXT, 1, 1, "main"}), 13 + 16, {200}),
       13, kind::public_, -1, "cut short: name needs 200 bytes", 1},
      {"register size past the end", set_at(h + enc(CoreDumpRecord{6, 8, kEight}), 13 + 8, {0xF8, 0xFF, 0xFF, 0xFF}),
       13, kind::extended, kind::ex_coredump, "the registers needs 4294967288 bytes", 1},
      {"ENUM TYPE L against its name", set_at(h + enc(EnumTypeRecord{tc::ENUM, 3, 1, 4, "abc"}), 14, {14}), 13,
       kind::extended, kind::ex_enum_type, "L = 14 disagrees with the record's fields, which give 15", 1},
      {"MEMBEREX L against its name",
       set_at(h + enc(kStruct) + enc(MemberExRecord{6, sc::AUTO, 0, "abc"}), 13 + 17 + 1, {17}), 13 + 17,
       kind::extended, kind::ex_memberex, "L = 17 disagrees", 2},
      {"SCOPE L not 12", set_at(h + enc(ScopeRecord{0, 1, 2}), 14, {16}), 13, kind::extended, kind::ex_scope,
       "L = 16 disagrees", 1},
      {"COREDUMP L not size + 8", set_at(h + enc(CoreDumpRecord{6, 8, kEight}), 14, {8}), 13, kind::extended,
       kind::ex_coredump, "L = 8 disagrees with the record's fields, which give 16", 1},
      {"extended ENUM TYPE of another code", h + enc(EnumTypeRecord{tc::STRUCT, 3, 1, 4, "abc"}), 13,
       kind::extended, kind::ex_enum_type, "extended ENUM TYPE with type code 0x0d", 1},
      {"unknown inner kind", set_at(h + enc(ScopeRecord{0, 1, 2}), 16, {0x01}), 13, kind::extended, 0x01,
       "unknown inner kind 0x01", 1},
      {"extended record cut before its inner kind", h + bytes_of({0x11, 0x0C}), 13, kind::extended, -1,
       "cut short: length L", 1},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    KfoReadResult r = read(c.bytes);
    // Stops this case before the error is dereferenced below.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->offset, c.offset);
    EXPECT_EQ(r.error->kind, c.kind);
    // Tells apart faults that share the outer kind 0x11.
    EXPECT_EQ(r.error->inner, c.inner);
    // Only a phrase is searched for, so a case does not depend on the rest of the wording.
    EXPECT_NE(r.error->message.find(c.reason), std::string::npos) << r.error->message;
    // Records before the fault must survive, and the faulty one must not be among them.
    EXPECT_EQ(r.records.size(), c.before);
  }
}

// Pins the full text for three shapes of the kind: one with a name, an outer and inner pair, and
// an unknown number without a name.
TEST(KfoReader, ErrorReportNamesOffsetAndKind) {
  const std::string h = header();
  KfoReadResult r = read(h + enc_member({6, 0, 0, 0, "x"}, tc::STRUCT));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(describe(*r.error), "offset 0x0000000d, record kind 0x0a (MEMBER): MEMBER with no TYPE before it");
  // Position 14 is the low byte of L, which should be 12 for a SCOPE. The message gives both
  // numbers.
  r = read(set_at(h + enc(ScopeRecord{0, 1, 2}), 14, {16}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(describe(*r.error),
            "offset 0x0000000d, record kind 0x11/0x12 (SCOPE): length L = 16 disagrees with the record's fields, "
            "which give 12");
  r = read(h + bytes_of({0x0F}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(describe(*r.error), "offset 0x0000000d, record kind 0x0f: unknown record kind");
}

TEST(KfoReader, ListingFollowsScopesAndMemberLayouts) {
  // Expected lines written from the listing formats.
  std::string bytes = enc(StartLocalRecord{0x100}) + enc(StartLocalRecord{0x110}) + enc(EndLocalRecord{0x11F}) +
                      enc(EndLocalRecord{0x1FF}) + enc(EndLocalRecord{0x200}) +
                      enc(TypeRecord{tc::BITFIELD, 7, 4, 1, 0, 0, 0, 0, 0, 0, "bf"}) +
                      enc_member({3, 5, 0, 2, "flag"}, tc::BITFIELD) + enc(EnumTypeRecord{tc::ENUM, 8, 1, 1, "e"}) +
                      enc_member({0, 0, 9, 0, "nine"}, tc::ENUM);
  KfoReadResult r = read(bytes);
  ASSERT_TRUE(r.ok()) << describe(*r.error);
  std::string out;
  // Starts with no open scope. The inner pair is indented by one blank, and the third ENDLOCAL
  // finds nothing open, so the remark is printed before its line.
  ListingState st;
  // The same member record prints in two ways: after BITFIELD with bit offset and size, after ENUM
  // with its value alone. The layout stored at reading time decides.
  for (const KfoRecord& rec : r.records) list_record(out, rec, st);
  EXPECT_EQ(out,
            "\nSTARTLOCAL:addr=00000100"
            "\n STARTLOCAL:addr=00000110"
            "\n ENDLOCAL:  addr=0000011f"
            "\nENDLOCAL:  addr=000001ff"
            "\n**** Scope nest error\n"
            "\nENDLOCAL:  addr=00000200"
            "\nTYPE:      type=0x14:BITFIELD  ,selfix=00000007,size=00000004,count=00000001,name=[bf]"
            "\nMEMBER:typeix=00000003,bitoffs=00000005,bitsize=00000002,name=[flag]"
            "\nTYPE:      type=0x0f:ENUM      ,selfix=00000008,size=00000001,count=00000001,name=[e]"
            "\nMEMBER:value=00000009,name=[nine]");
}

// The committed samples: all_layouts.kfo, written field by field by
// make_samples.py, and files the converter wrote. Each reads back without a
// gap, and re-encoding its records gives its bytes again.
TEST(KfoReader, CommittedSamplesReadBackByteForByte) {
  namespace fs = std::filesystem;
  std::vector<fs::path> samples;
  for (const auto& e : fs::directory_iterator(zvtest::fixture("kfo")))
    if (e.path().extension() == ".kfo") samples.push_back(e.path());
  // An empty or wrong directory would otherwise pass without testing anything.
  ASSERT_FALSE(samples.empty());
  for (const fs::path& path : samples) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> file = zvtest::read_file(path.string());
    KfoReadResult r = read_kfo(file.data(), file.size());
    ASSERT_TRUE(r.ok()) << describe(*r.error);
    std::string again;
    for (const KfoRecord& rec : r.records) {
      // The bytes encoded so far must end exactly where this record starts; a skipped or doubly
      // read byte would show here first.
      EXPECT_EQ(rec.offset, again.size());
      again += reencode(rec);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(again == std::string(file.begin(), file.end()));
    if (path.filename() == "all_layouts.kfo") {
      // The next sets check that this sample is complete: which record types, TYPE codes and
      // member layouts occur in it.
      std::set<size_t> sorts;
      std::set<unsigned> codes, member_layouts;
      for (const KfoRecord& rec : r.records) {
        sorts.insert(rec.rec.index());
        if (const auto* t = std::get_if<TypeRecord>(&rec.rec)) codes.insert(t->type);
        if (rec.kind == kind::member) member_layouts.insert(rec.last_type);
      }
      // The variant index tells record types apart, so as many different indexes as alternatives
      // means that each occurs. A new record type fails here until the sample contains it.
      EXPECT_EQ(sorts.size(), std::variant_size_v<KfoBody>);
      // Counting is enough: the reader accepts no code outside 0x01 to 0x1E, so 0x1E different
      // codes are all of them.
      EXPECT_EQ(codes.size(), 0x1Eu);
      // The five codes whose members have a layout; only plain MEMBER records are counted, not
      // MEMBEREX.
      EXPECT_EQ(member_layouts, (std::set<unsigned>{tc::STRUCT, tc::UNION, tc::ENUM, tc::BITFIELD, tc::CLASS}));
    }
  }
}

TEST(KfoReader, EmptyFileHasNoRecords) {
  // A null pointer is accepted with length 0, and no header is demanded.
  KfoReadResult r = read_kfo(nullptr, 0);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.records.empty());
}

}  // namespace
