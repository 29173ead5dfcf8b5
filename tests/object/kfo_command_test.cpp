// The kfodump command: its output modes, its reports of malformed files and
// its usage errors, on small files made from encode() calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/records.h"
#include "test_support.h"

namespace {

using namespace zv;

// Runs the kfodump program on small files and compares its exit status, standard output and
// standard error, which this type carries back. Files are assembled from encode() calls, written
// to a scratch directory that is also the working directory, and named relative to it. The
// expected status is 0 for a good file, 1 for one that is malformed or cannot be read, and 2 for
// wrong usage.
struct Dump {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs kfodump in dir with standard error caught in a file of its own.
Dump kfodump(const zvtest::ScratchDir& dir, const std::vector<std::string>& args) {
  // The word after the script becomes "$0", the program, and the rest become "$@". The quotes keep
  // each argument whole, and exec replaces the shell, so the status is that of kfodump itself.
  std::vector<std::string> sh = {"-c", "exec \"$0\" \"$@\" 2>stderr.txt", zvtest::kfodump_binary()};
  sh.insert(sh.end(), args.begin(), args.end());
  zvtest::ProcessResult p = zvtest::run_process(dir.path(), "/bin/sh", sh);
  // The file is read once the process has ended, when the error text is complete.
  return {p.status, p.out, zvtest::read_text(dir.file("stderr.txt"))};
}

// The bytes are copied with the string's own length, so zero bytes inside a record are kept.
void write(const zvtest::ScratchDir& dir, const std::string& name, const std::string& bytes) {
  zvtest::write_file(dir.file(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

template <typename R>
std::string enc(const R& r) {
  std::string s;
  encode(s, r);
  return s;
}

// The two images use different bytes and lengths, so a swap or a lost byte shows in the raw output
// and in the byte count.
const uint8_t kThree[] = {1, 2, 3};
const uint8_t kFive[] = {4, 5, 6, 7, 8};

// HEADER, two images, a scope with a local, an unmatched ENDLOCAL, SETPC.
std::string sample() {
  // The second ENDLOCAL has no open scope left. That is a remark in the listing and not an error
  // of the file, so the status stays 0.
  return enc(HeaderRecord{1790, 7, 110, 0}) + enc(ImageRecord{0, 0x8000, 3, kThree}) +
         enc(ImageRecord{0, 0x9000, 5, kFive}) + enc(StartLocalRecord{0x8000}) +
         enc(SetLocalRecord{sc::AUTO, 0xFFFFFFFC, 6, "i"}) + enc(EndLocalRecord{0x8002}) +
         enc(EndLocalRecord{0x8003}) + enc(SetPcRecord{0x8000});
}

// Offsets in sample(): 0 HEADER (13), 13 image (12), 25 image (14), 39
// STARTLOCAL (5), 44 SETLOCAL (12), 56 ENDLOCAL (5), 61 ENDLOCAL (5), 66 SETPC.
const char kSampleListing[] =
    "\nHEADER:    ver=1790, compiler=7, compiler_ver=110, cpu=0"
    "\nObject : 00008000 - 00008002"
    "\nObject : 00009000 - 00009004"
    "\nSTARTLOCAL:addr=00008000"
    "\nSETLOCAL:  offset=fffffffc,class=AUTO,typeix=00000006,name=[i]"
    "\nENDLOCAL:  addr=00008002"
    "\n**** Scope nest error\n"
    "\nENDLOCAL:  addr=00008003"
    "\nSETPC:    addr=00008000";

// In this form a line break comes before each record and none follows the last one.
TEST(KfoCommand, ListsRecordsAsTheListingPrintsThem) {
  zvtest::ScratchDir dir;
  write(dir, "a.kfo", sample());
  Dump d = kfodump(dir, {"a.kfo"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, kSampleListing);
  EXPECT_EQ(d.err, "");
}

// Here each line ends with its break instead. The hexadecimal offsets are the running sums of the
// record sizes: 13 is 0d, 13 + 12 = 25 is 19, 25 + 14 = 39 is 27. The scope remark is no record
// and gets no offset.
TEST(KfoCommand, OffsetsPutEachRecordsOffsetInFrontOfItsLine) {
  zvtest::ScratchDir dir;
  write(dir, "a.kfo", sample());
  Dump d = kfodump(dir, {"--offsets", "a.kfo"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out,
            "00000000: HEADER:    ver=1790, compiler=7, compiler_ver=110, cpu=0\n"
            "0000000d: Object : 00008000 - 00008002\n"
            "00000019: Object : 00009000 - 00009004\n"
            "00000027: STARTLOCAL:addr=00008000\n"
            "0000002c: SETLOCAL:  offset=fffffffc,class=AUTO,typeix=00000006,name=[i]\n"
            "00000038: ENDLOCAL:  addr=00008002\n"
            "**** Scope nest error\n"
            "0000003d: ENDLOCAL:  addr=00008003\n"
            "00000042: SETPC:    addr=00008000\n");
}

// The eight records of the sample and three more make 11, and the images hold 3 + 5 = 8 bytes.
// Rows go by kind and then inner kind, so TYPEEX (09) precedes SCOPE (12) although it was written
// last. Kinds that do not occur get no row.
TEST(KfoCommand, SummaryCountsRecordsPerKindAndImageBytes) {
  zvtest::ScratchDir dir;
  write(dir, "a.kfo", sample() + enc(ScopeRecord{0, 0x8000, 0x8002}) + enc(ScopeRecord{0, 0x9000, 0x9004}) +
                          enc(EnumTypeRecord{tc::ENUM, 12, 0, 4, "e"}));
  Dump d = kfodump(dir, {"--summary", "a.kfo"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out,
            "kind     record            count\n"
            "0x00     HEADER                1\n"
            "0x02     STARTLOCAL            1\n"
            "0x03     ENDLOCAL              2\n"
            "0x04     SETLOCAL              1\n"
            "0x0b     IMAGE                 2\n"
            "0x0c     SETPC                 1\n"
            "0x11/09  TYPEEX                1\n"
            "0x11/12  SCOPE                 2\n"
            "total                         11\n"
            "image bytes                    8\n");
}

TEST(KfoCommand, RawIsTheImageBytesInFileOrder) {
  zvtest::ScratchDir dir;
  write(dir, "a.kfo", sample());
  Dump d = kfodump(dir, {"--raw", "a.kfo"});
  EXPECT_EQ(d.status, 0);
  // The length is given because the output is binary and is compared as exactly eight bytes, with
  // no break or heading around them.
  EXPECT_EQ(d.out, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

TEST(KfoCommand, MalformedFileIsReportedAfterTheRecordsBeforeIt) {
  zvtest::ScratchDir dir;
  // A MEMBER right after the header, then a file cut inside its second image.
  write(dir, "member.kfo", enc(HeaderRecord{1790, 0, 0, 0}) + "\x0a\x06\x00\x00\x00\x00\x00\x00\x00\x01x");
  // The second image starts at 25 and has 9 bytes before its data, so a cut at 34 (0x22) leaves
  // none of its five bytes. The report names the record's start, 0x19, and the place where bytes
  // ran out.
  write(dir, "cut.kfo", sample().substr(0, 34));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"member.kfo"},
       "\nHEADER:    ver=1790, compiler=0, compiler_ver=0, cpu=0",
       "kfodump: member.kfo: offset 0x0000000d, record kind 0x0a (MEMBER): MEMBER with no TYPE before it\n"},
      {{"cut.kfo"},
       "\nHEADER:    ver=1790, compiler=7, compiler_ver=110, cpu=0\nObject : 00008000 - 00008002",
       "kfodump: cut.kfo: offset 0x00000019, record kind 0x0b (IMAGE): cut short: the image bytes needs 5 bytes at "
       "offset 0x00000022, 0 left\n"},
      {{"--raw", "cut.kfo"}, std::string("\x01\x02\x03", 3),
       "kfodump: cut.kfo: offset 0x00000019, record kind 0x0b (IMAGE): cut short: the image bytes needs 5 bytes at "
       "offset 0x00000022, 0 left\n"},
  };
  // Output produced before the fault is kept: the listing shows the records read so far, and
  // "--raw" still gives the three bytes of the first image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args.front());
    Dump d = kfodump(dir, c.args);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, c.out);
    EXPECT_EQ(d.err, c.err);
  }
}

TEST(KfoCommand, UsageErrorsExitWithStatusTwo) {
  zvtest::ScratchDir dir;
  write(dir, "a.kfo", sample());
  // No file, two files, an unknown option, two modes at once, an option without a file, and a
  // short option.
  const std::vector<std::string> cases[] = {
      {}, {"a.kfo", "a.kfo"}, {"--bogus", "a.kfo"}, {"--raw", "--summary", "a.kfo"}, {"--offsets"}, {"-s", "a.kfo"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args.front());
    Dump d = kfodump(dir, args);
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.out, "");
    // Searches for the usage line anywhere, since a message about the particular mistake may stand
    // before it.
    EXPECT_NE(d.err.find("Usage: kfodump [--offsets | --summary | --raw] FILE\n"), std::string::npos) << d.err;
  }
  // Help that was asked for is no error: it goes to standard output with status 0.
  Dump help = kfodump(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(help.out.rfind("Usage: kfodump", 0), 0u);
}

TEST(KfoCommand, UnreadableFileExitsWithStatusOne) {
  zvtest::ScratchDir dir;
  // "." exists but is a directory, so the failure must also be noticed when the path itself is
  // there.
  for (const char* path : {"missing.kfo", "."}) {
    SCOPED_TRACE(path);
    Dump d = kfodump(dir, {path});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "");
    // Only the start is compared; whatever follows the phrase is left open.
    EXPECT_EQ(d.err.rfind(std::string("kfodump: ") + path + ": cannot read the file", 0), 0u) << d.err;
  }
}

// Without "--" the file name would be taken for an option, because it starts with a dash.
TEST(KfoCommand, DashDashEndsTheOptions) {
  zvtest::ScratchDir dir;
  write(dir, "-x.kfo", sample());
  Dump d = kfodump(dir, {"--", "-x.kfo"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.out, kSampleListing);
}

}  // namespace
