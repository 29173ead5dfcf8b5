#include "elf/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "object/console.h"
#include "run/error.h"

namespace zv {

bool Input::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A directory opens but is no file to read.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The file opened but its bytes cannot be read.
      ::close(fd);
      if (console_) console_->raw("\n");
      error_exit(err::read);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  open_bytes(std::move(bytes));
  return true;
}

void Input::open_bytes(std::vector<uint8_t> bytes) {
  data_ = std::move(bytes);
  open_ = true;
  pos_ = npos_ = 0;
  bpos_ = 0;
  valid_ = 0;
  block_start_ = 0;
  std::memset(block_, 0, sizeof block_);
}

void Input::close() {
  open_ = false;
  data_.clear();
  data_.shrink_to_fit();
}

void Input::past_end() const { error_exit(err::read); }

void Input::require(uint64_t off, uint64_t len) const {
  if (!within(off, len)) error_exit(err::read);
}

uint16_t Input::read_u16() {
  uint16_t b0 = read_u8(), b1 = read_u8();
  return little_ ? static_cast<uint16_t>(b0 | b1 << 8) : static_cast<uint16_t>(b0 << 8 | b1);
}

uint32_t Input::read_u32() {
  uint32_t b0 = read_u8(), b1 = read_u8(), b2 = read_u8(), b3 = read_u8();
  return little_ ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

uint32_t Input::name_read_u32() {
  uint32_t b0 = name_read_u8(), b1 = name_read_u8(), b2 = name_read_u8(), b3 = name_read_u8();
  return little_ ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

void Input::long_leb(const char* message) {
  if (console_) console_->raw(message);
  error_exit(err::undefined_symbol);
}

template <typename Next>
uint8_t Input::leb(Next next, bool is_signed, uint32_t& value, const char* message) {
  uint32_t v = 0;
  unsigned count = 0, shift = 0;
  uint8_t byte;
  do {
    byte = next();
    if (++count > 15) long_leb(message);
    if (shift < 32) v |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if (byte & 0x80) shift += 7;
  } while (byte & 0x80);
  shift = 7 * count;
  if (is_signed && (byte & 0x40) && shift < 32) v |= ~0u << shift;
  value = v;
  return static_cast<uint8_t>(count);
}

uint8_t Input::read_uleb128(uint32_t& value) {
  return leb([this] { return read_u8(); }, false, value, "\nlong LEB128(nonbuf)\n");
}

uint8_t Input::read_sleb128(int32_t& value) {
  uint32_t v;
  uint8_t n = leb([this] { return read_u8(); }, true, v, "\nlong SLEB128(nonbuf)\n");
  value = static_cast<int32_t>(v);
  return n;
}

uint8_t Input::block_read_uleb128(uint32_t& value) {
  return leb([this] { return block_byte(); }, false, value, "\nlong LEB128\n");
}

uint8_t Input::block_read_sleb128(int32_t& value) {
  uint32_t v;
  uint8_t n = leb([this] { return block_byte(); }, true, v, "\nlong SLEB128\n");
  value = static_cast<int32_t>(v);
  return n;
}

void Input::block_fill() {
  uint64_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
  uint64_t n = avail < kBlockSize ? avail : kBlockSize;
  if (n) std::memcpy(block_, data_.data() + pos_, n);
  block_start_ = pos_;
  valid_ = static_cast<uint32_t>(n);
  pos_ += n;
  bpos_ = 0;
}

uint32_t Input::block_read(int n) {
  // More than four bytes: all n are consumed and the value is the low 32 bits
  // of the n-byte number.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t b = block_byte();
    if (!little_) {
      v = v << 8 | b;
    } else if (i < 4) {
      v |= b << (8 * i);
    }
  }
  return v;
}

uint32_t Input::block_read_string(char* dest) {
  uint32_t copied = 0;
  while (copied < 256) {
    char c = static_cast<char>(block_byte());
    dest[copied++] = c;
    if (c == 0) return copied;
  }
  dest[254] = ')';
  dest[255] = 0;
  while (block_byte() != 0) ++copied;
  return copied + 1;
}

void Input::block_skip(uint32_t n) {
  // Whole stretches at a time, with the refills and the end-of-file check a
  // byte-wise skip would make.
  while (n > 0) {
    if (bpos_ >= valid_) past_end();
    uint32_t step = valid_ - bpos_;
    if (step > n) step = n;
    bpos_ += step;
    n -= step;
    if (bpos_ == kBlockSize) block_fill();
  }
}

}  // namespace zv
