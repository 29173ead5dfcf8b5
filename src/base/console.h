#pragma once
// The console channel: progress text, listing lines and final messages go to
// standard output, or with "-db" into a ring that keeps only the last
// characters and is printed at the end of the run.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

class Console {
 public:
  // Without a capture string everything goes to standard output; tests and the
  // fuzzer pass one to collect the text in memory.
  explicit Console(std::string* capture = nullptr) : capture_(capture) {}

  void write(std::string_view text);
  // Formats into at most 1023 characters, then writes.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Straight to standard output, bypassing the ring.
  void raw(std::string_view text);
  void raw_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Switches the ring on with room for size - 1 characters (size at least 1);
  // false when its memory cannot be had.
  bool ring_open(int size);
  bool ring_on() const { return ring_on_; }
  // Prints the ring, older part first, then releases it.
  void ring_flush_and_release();
  void flush();

 private:
  std::string* capture_;
  bool ring_on_ = false;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // N + 1 bytes; byte N stays 0. Zeroed memory from calloc, so that a large
  // ring costs only the pages the text reaches.
  std::unique_ptr<char, Free> ring_;
  int ring_size_ = 0;
  int write_pos_ = 0;
  bool wrapped_ = false;
};

}  // namespace zv
