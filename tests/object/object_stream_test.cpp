// The object stream: when the buffer is written, and what a short write does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "object/object_stream.h"

namespace {

// Records every write the stream makes; takes at most `limit` bytes per write.
class RecordingSink : public zv::ByteSink {
 public:
  size_t write(const uint8_t* data, size_t n) override {
    calls.push_back(n);
    size_t taken = n < limit ? n : limit;
    bytes.insert(bytes.end(), data, data + taken);
    return taken;
  }
  std::vector<size_t> calls;
  std::vector<uint8_t> bytes;
  size_t limit = SIZE_MAX;
};

std::vector<uint8_t> run_of(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

struct PutStep {
  size_t n;
  std::vector<size_t> calls_after;  // every write made so far
  uint32_t fill_after;
};

struct StreamCase {
  const char* what;
  std::vector<PutStep> steps;
  std::vector<size_t> calls_after_finish;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }


class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, WritesOnlyWhenAPutDoesNotFit) {
  const StreamCase& c = GetParam();
  RecordingSink sink;
  zv::ObjectStream s;
  s.open(&sink);
  std::vector<uint8_t> expected;
  uint8_t seed = 1;
  for (const PutStep& step : c.steps) {
    std::vector<uint8_t> data = run_of(step.n, seed++);
    ASSERT_TRUE(s.put(data.data(), data.size()));
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(sink.calls, step.calls_after) << "after a put of " << step.n;
    EXPECT_EQ(s.fill(), step.fill_after) << "after a put of " << step.n;
  }
  EXPECT_TRUE(s.finish());
  EXPECT_EQ(sink.calls, c.calls_after_finish);
  EXPECT_EQ(sink.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTest,
    testing::Values(
        StreamCase{"a put that fills the buffer exactly waits for the next put",
                   {{32700, {}, 32700}, {68, {}, 32768}, {1, {32768}, 1}},
                   {32768, 1}},
        StreamCase{"a put larger than the buffer goes straight out after the buffered bytes",
                   {{10, {}, 10}, {40000, {10, 40000}, 0}},
                   {10, 40000, 0}},
        StreamCase{"on an empty buffer the large put follows a write of 0 bytes",
                   {{40000, {0, 40000}, 0}},
                   {0, 40000, 0}},
        StreamCase{"a put of exactly 32768 bytes goes through the buffer",
                   {{5, {}, 5}, {32768, {5}, 32768}},
                   {5, 32768}},
        StreamCase{"small puts add up", {{1, {}, 1}, {2, {}, 3}, {4, {}, 7}}, {7}},
        StreamCase{"nothing put: finish writes 0 bytes", {}, {0}}),
    [](const testing::TestParamInfo<StreamCase>& i) { return "case" + std::to_string(i.index); });

TEST(ObjectStream, ShortBufferWriteKeepsBufferAndRefusesThePutAndTheRoom) {
  RecordingSink sink;
  zv::ObjectStream s;
  s.open(&sink);
  std::vector<uint8_t> first = run_of(32000, 1), second = run_of(1000, 7);
  ASSERT_TRUE(s.put(first.data(), first.size()));
  sink.limit = 100;  // the disk is full
  EXPECT_FALSE(s.put(second.data(), second.size()));
  EXPECT_EQ(sink.calls, (std::vector<size_t>{32000}));
  EXPECT_EQ(s.fill(), 32000u) << "the buffered bytes stay";
  // Nor is there room for a record built in place.
  EXPECT_EQ(s.room(1000), nullptr);
  EXPECT_EQ(s.fill(), 32000u);
  // The disk has room again: the buffer goes out whole, the refused bytes never.
  sink.limit = SIZE_MAX;
  sink.bytes.clear();
  EXPECT_TRUE(s.finish());
  EXPECT_EQ(sink.bytes, first);
}

TEST(ObjectStream, ShortDirectWriteIsReported) {
  RecordingSink sink;
  zv::ObjectStream s;
  s.open(&sink);
  std::vector<uint8_t> big = run_of(40000, 3);
  sink.limit = 39999;
  EXPECT_FALSE(s.put(big.data(), big.size()));
}

TEST(ObjectStream, ShortFinalWriteIsReported) {
  RecordingSink sink;
  zv::ObjectStream s;
  s.open(&sink);
  std::vector<uint8_t> data = run_of(50, 3);
  ASSERT_TRUE(s.put(data.data(), data.size()));
  sink.limit = 49;
  EXPECT_FALSE(s.finish());
}

// Records built in place: room writes the buffered bytes first only when
// fewer than n are free, and what is built there joins the stream in order.
TEST(ObjectStream, RoomForARecordBuiltInPlace) {
  RecordingSink sink;
  zv::ObjectStream s;
  s.open(&sink);
  std::vector<uint8_t> first = run_of(32500, 1);
  ASSERT_TRUE(s.put(first.data(), first.size()));
  uint8_t* at = s.room(268);  // exactly what is free
  ASSERT_NE(at, nullptr);
  EXPECT_TRUE(sink.calls.empty());
  at[0] = 0xA1;
  s.advance(1);
  at = s.room(268);  // one byte short: the buffer goes out first
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(sink.calls, (std::vector<size_t>{32501}));
  EXPECT_EQ(s.fill(), 0u);
  at[0] = 0xB2;
  at[1] = 0xC3;
  at[2] = 0xFF;  // built in the room but not taken
  s.advance(2);
  EXPECT_TRUE(s.finish());
  std::vector<uint8_t> expected = first;
  expected.insert(expected.end(), {0xA1, 0xB2, 0xC3});
  EXPECT_EQ(sink.bytes, expected);
}

// Reads a whole file back from its start.
std::vector<uint8_t> read_back(int fd) {
  std::vector<uint8_t> got;
  uint8_t chunk[1 << 16];
  if (lseek(fd, 0, SEEK_SET) != 0) return got;
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) got.insert(got.end(), chunk, chunk + n);
  return got;
}

// The background sink: every byte arrives in order, across many blocks and
// puts of every size, by the time finish returns; starting the write-out of
// the blocks changes none of them.
TEST(BackgroundFdSink, WritesEveryByteInOrder) {
  for (bool write_behind : {false, true}) {
    SCOPED_TRACE(write_behind ? "write-behind" : "no write-behind");
    char name[] = "/tmp/zelvorn-sink-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> expected;
    {
      zv::BackgroundFdSink sink(fd, write_behind);
      zv::ObjectStream s;
      s.open(&sink);
      uint32_t seed = 1;
      while (expected.size() < (9u << 20)) {
        seed = seed * 1103515245u + 12345u;
        // Mostly small puts, now and then one larger than the stream's buffer.
        size_t n = (seed >> 16) % 97 == 0 ? 70000 + (seed >> 8) % 5000 : (seed >> 16) % 300;
        std::vector<uint8_t> data = run_of(n, static_cast<uint8_t>(seed >> 24));
        ASSERT_TRUE(s.put(data.data(), data.size()));
        expected.insert(expected.end(), data.begin(), data.end());
      }
      ASSERT_TRUE(s.finish());
    }
    std::vector<uint8_t> got = read_back(fd);
    close(fd);
    unlink(name);
    EXPECT_TRUE(got == expected) << "read back " << got.size() << " of " << expected.size() << " bytes";
  }
}

// A device that takes nothing: the failure comes back through the puts or,
// at the latest, through finish. A device refuses the write-out advice too.
TEST(BackgroundFdSink, AFailedWriteIsReported) {
  for (bool write_behind : {false, true}) {
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    bool ok = true;
    {
      zv::BackgroundFdSink sink(fd, write_behind);
      zv::ObjectStream s;
      s.open(&sink);
      std::vector<uint8_t> data = run_of(1000, 1);
      for (int i = 0; i < 20000 && ok; ++i) ok = s.put(data.data(), data.size());
      if (ok) ok = s.finish();
    }
    close(fd);
    EXPECT_FALSE(ok) << (write_behind ? "write-behind" : "no write-behind");
  }
}

// The page cache's count of a file's dirty pages (Linux 6.5 and later);
// false when the system cannot tell.
bool dirty_pages(int fd, uint64_t& dirty) {
#ifdef __linux__
  struct Range {
    uint64_t off, len;
  } range{0, 0};  // the whole file
  struct Stat {
    uint64_t nr_cache, nr_dirty, nr_writeback, nr_evicted, nr_recently_evicted;
  } st{};
  constexpr long kCachestat = 451;
  if (syscall(kCachestat, fd, &range, &st, 0) != 0) return false;
  dirty = st.nr_dirty;
  return true;
#else
  (void)fd;
  (void)dirty;
  return false;
#endif
}

// With write-behind, the blocks written before the flush are on their way
// to the disk when finish returns: at most the last few megabytes, those
// written once the flush began, are still dirty. Without it, the file
// system has had no reason to start.
TEST(BackgroundFdSink, WriteBehindStartsTheWriteOutOfEarlierBlocks) {
  constexpr size_t kBytes = 16u << 20;
  uint64_t dirty[2] = {};
  for (bool write_behind : {false, true}) {
    char name[] = "/tmp/zelvorn-sink-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
      zv::BackgroundFdSink sink(fd, write_behind);
      zv::ObjectStream s;
      s.open(&sink);
      std::vector<uint8_t> data = run_of(30000, 7);
      for (size_t done = 0; done < kBytes; done += data.size()) ASSERT_TRUE(s.put(data.data(), data.size()));
      ASSERT_TRUE(s.finish());
    }
    const bool known = dirty_pages(fd, dirty[write_behind]);
    close(fd);
    unlink(name);
    if (!known) GTEST_SKIP() << "the page cache cannot be asked";
  }
  const uint64_t pages = kBytes / static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // A file system without write-out (tmpfs) or one that wrote the file out
  // at once shows nothing to compare.
  if (dirty[0] < pages / 2) GTEST_SKIP() << "the file system left " << dirty[0] << " of " << pages << " pages dirty";
  EXPECT_LT(dirty[1], pages / 2) << "dirty pages with write-behind: " << dirty[1] << " of " << pages;
}

}  // namespace
