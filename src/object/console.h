#pragma once
// The console channel: progress text, listing lines and final messages go to
// standard output, or with "-db" into a ring that keeps only the last
// characters and is printed at the end of the run.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

  void ring_open(int size);
  bool ring_on() const { return ring_on_; }
  // Prints the ring, older part first, then releases it.
  void ring_flush_and_release();
  void flush();

 private:
  std::string* capture_;
  bool ring_on_ = false;
  std::vector<char> ring_;  // size N + 1; byte N stays 0
  int ring_size_ = 0;
  int write_pos_ = 0;
  bool wrapped_ = false;
};

}  // namespace zv
