// Decompressing a section's stream into exactly its stated size, and the
// room after the file's bytes that the input grows for the uncompressed
// sections.
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf/compressed.h"
#include "elf/input.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::Codec;

// The eight letters repeat and move up by one every 1000 bytes, five steps in turn: b[0] is 'a',
// b[1000] is 'b', b[5000] is 'a' again. So the data compresses well, yet a block put in the wrong
// place usually shows. A shorter result is a prefix of a longer one.
Bytes text_bytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("abcdefgh"[i % 8] + (i / 1000) % 5);
  return b;
}

Bytes zlib_of(const Bytes& data) {
  // n goes in as the room available, the worst case for this size, and compress2 sets it to the
  // length written, to which the buffer is then cut.
  uLongf n = compressBound(data.size());
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), data.size(), 9), Z_OK);
  out.resize(n);
  return out;
}

Bytes zstd_of(const Bytes& data) {
  Bytes out(ZSTD_compressBound(data.size()));
  // ZSTD_compress returns either a length or an error code in the same size_t, so n is a length
  // only once ZSTD_isError has denied the error.
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n must not exceed the size of a: the subtraction is unsigned and would wrap to a huge length.
Bytes cut(Bytes a, size_t n) {
  a.resize(a.size() - n);
  return a;
}

// Decompresses into a buffer of the stated size followed by guard bytes,
// which must stay untouched whatever the stream holds.
struct Outcome {
  bool ok;
  Bytes out;
  bool guard_intact;
};
Outcome decompress(Codec codec, const Bytes& stream, size_t stated) {
  constexpr size_t kGuard = 4096;
  // Filling the whole buffer, not just the guard, with 0xA5 gives the guard loop below a known
  // value to look for from index stated on.
  Bytes buffer(stated + kGuard, 0xA5);
  Outcome o;
  o.ok = zv::decompress_exactly(codec, stream.data(), stream.size(), buffer.data(), stated);
  o.out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(stated));
  o.guard_intact = true;
  for (size_t i = stated; i < buffer.size(); ++i) o.guard_intact = o.guard_intact && buffer[i] == 0xA5;
  return o;
}

// A zlib stream ends in a 4-byte checksum. Cutting 1 byte therefore leaves the compressed data
// whole and damages the checksum alone, while cutting 5 also takes the last byte of the data.
TEST(DecompressExactly, OnlyTheStatedSizeIsAccepted) {
  const Bytes data = text_bytes(20000), more = text_bytes(3000);
  struct Case {
    const char* label;
    Codec codec;
    Bytes stream;
    size_t stated;
    bool ok;
  } cases[] = {
      {"zlib, exact", Codec::zlib, zlib_of(data), data.size(), true},
      {"zlib, stated one byte short", Codec::zlib, zlib_of(data), data.size() - 1, false},
      {"zlib, stated one byte more", Codec::zlib, zlib_of(data), data.size() + 1, false},
      {"zlib, stated far less", Codec::zlib, zlib_of(data), 16, false},
      {"zlib, stream cut short", Codec::zlib, cut(zlib_of(data), 5), data.size(), false},
      {"zlib, checksum cut off", Codec::zlib, cut(zlib_of(data), 1), data.size(), false},
      {"zlib, empty stream", Codec::zlib, {}, data.size(), false},
      // Linkers may leave several streams one after another.
      {"zlib, two streams", Codec::zlib, joined(zlib_of(data), zlib_of(more)), data.size() + more.size(), true},
      {"zlib, two streams, stated as the first", Codec::zlib, joined(zlib_of(data), zlib_of(more)), data.size(),
       false},
      {"zlib, bytes after the stream", Codec::zlib, joined(zlib_of(data), {0, 0, 0, 0}), data.size(), false},
      {"zstd, exact", Codec::zstd, zstd_of(data), data.size(), true},
      {"zstd, stated one byte short", Codec::zstd, zstd_of(data), data.size() - 1, false},
      {"zstd, stated one byte more", Codec::zstd, zstd_of(data), data.size() + 1, false},
      {"zstd, stream cut short", Codec::zstd, cut(zstd_of(data), 5), data.size(), false},
      {"zstd, two frames", Codec::zstd, joined(zstd_of(data), zstd_of(more)), data.size() + more.size(), true},
      {"zstd, bytes after the frame", Codec::zstd, joined(zstd_of(data), {0, 0, 0, 0}), data.size(), false},
      {"zstd stream read as zlib", Codec::zlib, zstd_of(data), data.size(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = decompress(c.codec, c.stream, c.stated);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_TRUE(o.guard_intact) << "bytes written past the stated size";
    // A refused stream may leave anything within the stated size, so the output is compared only
    // for accepted ones. For two streams 23000 bytes are stated, more than the 20000 of data, and
    // the second text is expected right behind the first.
    if (c.ok) {
      Bytes want = data;
      if (c.stated > data.size()) want.insert(want.end(), more.begin(), more.end());
      EXPECT_TRUE(o.out == want);
    }
  }
}

// ---- the grown input ----

struct MappedFile {
  // The order of the members matters: path is made from dir, so dir has to be initialised first.
  zvtest::ScratchDir dir;
  std::string path = dir.file("in.bin");
  Bytes bytes = text_bytes(10000);
  MappedFile() { zvtest::write_file(path, bytes); }
};

// A backing file as the decompression makes one: nameless, its blocks set aside.
int backing_file(const std::string& dir, off_t n) {
  // O_TMPFILE takes a directory, not a file name, and the file disappears once nothing refers to
  // it. With mode 0, fallocate also extends the file's size to n.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::fallocate(fd, 0, 0, n), 0);
  return fd;
}

TEST(InputGrow, GrownBytesFollowTheFilesAndEveryViewReadsThem) {
  for (int kind = 0; kind < 4; ++kind) {
    // Bit 0 of kind chooses the mapped file and bit 1 the backing file, so 0 to 3 cover the four
    // combinations.
    const bool mapped = kind & 1, backed = kind & 2;
    SCOPED_TRACE(std::string(mapped ? "mapped file" : "bytes in memory") + (backed ? ", backing file" : ""));
    MappedFile f;
    zv::Input in;
    if (mapped) {
      ASSERT_TRUE(in.open(f.path));
    } else {
      in.open_bytes(f.bytes);
    }
    const uint64_t limit_before = in.work_limit();
    uint32_t at = 0;
    const int fd = backed ? backing_file(f.dir.path(), 5000) : -1;
    uint8_t* room = in.grow(5000, at, fd);
    // The descriptor is closed at once, so all the checks that follow also require that the input
    // does not need the caller to keep it open.
    if (fd >= 0) ::close(fd);
    EXPECT_GE(at, f.bytes.size());
    // The grown bytes start on a page boundary: for a file of 10000 bytes the first one possible
    // is 12288, which leaves a gap that belongs to neither.
    EXPECT_EQ(at % 4096, 0u);
    for (size_t i = 0; i < 5000; ++i) room[i] = static_cast<uint8_t>(i * 3);
    EXPECT_EQ(in.size(), uint64_t{at} + 5000);
    EXPECT_EQ(in.file_size(), f.bytes.size());
    EXPECT_GT(in.work_limit(), limit_before);
    // The file's bytes are where they were, the grown ones at their offset.
    EXPECT_EQ(std::memcmp(in.data(), f.bytes.data(), f.bytes.size()), 0);
    // The last grown byte, to catch a size that is short by one: 4999 * 3 is 14997, stored as 149.
    in.seek(at + 4999);
    EXPECT_EQ(in.read_u8(), static_cast<uint8_t>(4999 * 3));

    zv::Input view;
    // The view is opened after the growth and reads through the block calls, a different path from
    // read_u8 above. The first two bytes of the pattern are 0 and 3.
    view.open_view(in);
    view.seek(at);
    view.block_fill();
    EXPECT_EQ(view.block_byte(), 0);
    EXPECT_EQ(view.block_byte(), 3);

    // Pages given back come again from the file, and grown ones from their
    // backing file; without one they are kept.
    in.release_pages(0, in.size());
    // Released through the view but checked through the input, so giving back pages in one must
    // not lose bytes for the other.
    view.release_pages(at, 5000);
    EXPECT_EQ(std::memcmp(in.data(), f.bytes.data(), f.bytes.size()), 0);
    for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(in.data()[at + i], static_cast<uint8_t>(i * 3)) << i;

    // Afterwards only the file's own bytes are there to read.
    in.shrink_to_file();
    EXPECT_EQ(in.size(), f.bytes.size());
    EXPECT_FALSE(in.within(at, 1));
    in.seek(at);
    // Reading past the end gives 0xFF. The grown byte at this offset was 0, so a leftover of it
    // cannot pass for the right answer.
    EXPECT_EQ(in.read_u8(), 0xFF);
    in.seek(10);
    EXPECT_EQ(in.read_u8(), f.bytes[10]);
  }
}

}  // namespace
