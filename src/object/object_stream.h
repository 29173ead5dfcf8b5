#pragma once
// The buffered writer of the debug object file: a 32768-byte buffer, written
// only when a put does not fit; puts larger than the buffer go straight out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zv {

// Where the object stream's bytes go: a file, or memory for tests and the fuzzer.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Returns the number of bytes taken.
  virtual size_t write(const uint8_t* data, size_t n) = 0;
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

 private:
  int fd_;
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
  // Writes what is buffered in one write and releases the buffer; false on a
  // short write.
  bool finish();
  uint32_t fill() const { return fill_; }

 private:
  ByteSink* sink_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint32_t fill_ = 0;
};

}  // namespace zv
