/*
 * Sends console text straight out, or into a ring that keeps only its tail. The formatting calls
 * hand their result to the plain ones, which alone choose between ring, capture string and
 * standard output. Ring text appears only at the flush, after which writes go straight out again.
 */
#include "base/console.h"

#include <cstdarg>
#include <cstring>

namespace zv {

void Console::raw(std::string_view text) {
  if (capture_) {
    capture_->append(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void Console::raw_printf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  // n is the untruncated length and may exceed the buffer, so the stored text is measured instead.
  raw(std::string_view(buf, std::strlen(buf)));
}

void Console::write(std::string_view text) {
  if (!ring_on_) {
    raw(text);
    return;
  }
  char* ring = ring_.get();
  for (char c : text) {
    ring[write_pos_] = c;
    write_pos_ = (write_pos_ + 1) % ring_size_;
    if (write_pos_ == 0) wrapped_ = true;
  }
  // The terminator takes the oldest character's slot: with size 4, "abcdef" leaves e, f, 0, d,
  // printed as "d" then "ef".
  ring[write_pos_] = 0;
}

void Console::printf(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return;
  write(std::string_view(buf, std::strlen(buf)));
}

bool Console::ring_open(int size) {
  if (size < 1) return false;
  char* p = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (!p) return false;
  ring_.reset(p);
  ring_size_ = size;
  write_pos_ = 0;
  wrapped_ = false;
  ring_on_ = true;
  return true;
}

void Console::ring_flush_and_release() {
  if (!ring_on_) return;
  // The older part runs from after the write position to the end of the
  // ring, the newer part from the start to the write position.
  const char* ring = ring_.get();
  // From the last slot this starts at the extra zero byte and prints nothing.
  if (wrapped_) raw(std::string_view(ring + write_pos_ + 1));
  raw(std::string_view(ring));
  ring_on_ = false;
  ring_.reset();
}

void Console::flush() {
  if (!capture_) std::fflush(stdout);
}

}  // namespace zv
