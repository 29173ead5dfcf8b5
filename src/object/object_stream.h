#pragma once
// The buffered writer of the debug object file: a 32768-byte buffer, written
// only when a put does not fit; puts larger than the buffer go straight out.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zv {

// Where the object stream's bytes go: a file, or memory for tests and the fuzzer.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Returns the number of bytes taken.
  virtual size_t write(const uint8_t* data, size_t n) = 0;
  // Waits until every byte taken is where it goes; false when some could not
  // be written.
  virtual bool flush() { return true; }
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(FILE* f) : f_(f) {}
  size_t write(const uint8_t* data, size_t n) override {
    return n == 0 ? 0 : std::fwrite(data, 1, n, f_);
  }

 private:
  FILE* f_;
};

// Writes to a file descriptor, resuming after interruptions and partial
// writes; fewer bytes are taken only when the file refuses them (a full disk).
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  size_t write(const uint8_t* data, size_t n) override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// An FdSink whose writes are made by a thread of its own while the
// conversion goes on: writing tens of megabytes into the file system is a
// tenth of a large run. Bytes are gathered into blocks of a megabyte; at most
// kBlocks of them wait. A write that fails is reported by the next write or
// by flush, as a short count or false.
//
// With write_behind, the thread also starts the write-out to disk of each
// block it has written, except those written once flush has begun. A file
// that will be renamed over an existing one is written out at the rename
// anyway (file systems do so to make the replacement safe), and starting
// that early takes it off the end of the run.
//
// Without own_thread (on one CPU, where the thread would only take turns
// with the conversion) every write is made at once, as when no thread can
// be had.
class BackgroundFdSink : public ByteSink {
 public:
  explicit BackgroundFdSink(int fd, bool write_behind = false, bool own_thread = true);
  ~BackgroundFdSink() override;
  BackgroundFdSink(const BackgroundFdSink&) = delete;
  BackgroundFdSink& operator=(const BackgroundFdSink&) = delete;
  size_t write(const uint8_t* data, size_t n) override;
  bool flush() override;

 private:
  static constexpr size_t kBlockSize = size_t{1} << 20;
  static constexpr size_t kBlocks = 4;
  void hand_over();  // queues the block being filled
  void work();

  FdSink out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> queue_;  // full blocks, oldest first
  std::vector<std::vector<uint8_t>> free_;  // emptied blocks for reuse
  std::vector<uint8_t> filling_;
  size_t blocks_ = 0;      // blocks that exist
  bool writing_ = false;   // the thread holds a block
  bool failed_ = false;
  bool stop_ = false;
  const bool write_behind_;
  bool flushing_ = false;  // from flush on, blocks are left to the file system
  uint64_t written_ = 0;   // bytes written by the thread
  std::thread thread_;
};

class MemorySink : public ByteSink {
 public:
  size_t write(const uint8_t* data, size_t n) override {
    bytes.insert(bytes.end(), data, data + n);
    return n;
  }
  std::vector<uint8_t> bytes;
};

class ObjectStream {
 public:
  static constexpr uint32_t kBufferSize = 32768;

  void open(ByteSink* sink);
  bool is_open() const { return sink_ != nullptr; }
  // 1 when the n bytes were taken, 0 when a write of the buffer came short.
  bool put(const void* data, size_t n);
  // Room for n bytes (at most kBufferSize) at the end of the stream, where a
  // record can be built in place: the buffered bytes are written first when
  // there is less. nullptr when that write came short.
  uint8_t* room(size_t n);
  // Takes the n bytes built in the room as part of the stream.
  void advance(size_t n) { fill_ += static_cast<uint32_t>(n); }
  // Writes what is buffered in one write and releases the buffer; false on a
  // short write.
  bool finish();
  // Writes what is buffered and keeps the buffer for more; false on a short write.
  bool drain();
  uint32_t fill() const { return fill_; }
  // The bytes put so far, written or buffered: where the next put begins.
  uint64_t position() const { return sent_ + fill_; }

 private:
  ByteSink* sink_ = nullptr;
  uint64_t sent_ = 0;  // bytes handed to the sink
  std::vector<uint8_t> buffer_;
  uint32_t fill_ = 0;
};

}  // namespace zv
