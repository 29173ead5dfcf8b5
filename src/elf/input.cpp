#include "elf/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/error.h"
#include "base/releaser.h"

namespace zv {

// Returning false leaves an input opened earlier untouched, because the old bytes are released
// only in take.
bool Input::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A directory opens but is no file to read.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // A regular file is mapped: nothing is copied, and only the pages that the
  // conversion reads are ever loaded. Pipes and devices are read.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    size_t n = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor, so closing it here is fine. A failed mapping falls
    // through to the read loop.
    if (p != MAP_FAILED) {
      ::close(fd);
      take({}, p, n);
      return true;
    }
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

void Input::open_bytes(std::vector<uint8_t> bytes) { take(std::move(bytes), nullptr, 0); }

void Input::take(std::vector<uint8_t> bytes, void* mapping, size_t mapped) {
  close();
  owned_ = std::move(bytes);
  mapping_ = mapping;
  mapped_ = mapped;
  if (mapping_) {
    start(static_cast<const uint8_t*>(mapping_), mapped_);
  } else {
    start(owned_.data(), owned_.size());
  }
  file_pages_ = mapping_ != nullptr;
}

void Input::release_pages(uint64_t off, uint64_t len) const {
  const bool file = file_pages_ && !changed_pages_ && off + len <= file_size_;
  const bool room = room_pages_ && off >= room_start_;
  if (!within(off, len) || !(file || room)) return;
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(base_ + off);
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t end = (begin + len) / page * page;
  // Advice only: the bytes stay readable whatever the system does.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void Input::open_view(const Input& other) {
  close();
  little_ = other.little_;
  work_ = 0;
  start(other.base_, other.size_);
  file_size_ = other.file_size_;
  file_pages_ = other.file_pages_;
  changed_pages_ = other.changed_pages_;
  room_pages_ = other.room_pages_;
  room_start_ = other.room_start_;
}

void Input::start(const uint8_t* base, uint64_t size) {
  base_ = base;
  size_ = size;
  file_size_ = size;
  work_limit_ = kWorkBase + kWorkPerByte * size_;
  open_ = true;
  pos_ = npos_ = 0;
  bpos_ = 0;
  valid_ = 0;
  block_start_ = 0;
  block_ = base_;
}

void Input::close() {
  open_ = false;
  work_limit_ = kWorkBase;
  if (mapping_) ::munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
  file_pages_ = false;
  changed_pages_ = false;
  room_pages_ = false;
  room_start_ = 0;
  owned_.clear();
  owned_.shrink_to_fit();
  base_ = nullptr;
  size_ = 0;
  file_size_ = 0;
  block_ = nullptr;
  valid_ = 0;
  bpos_ = 0;
}

void Input::close_later(Releaser& releaser) {
  if (mapping_) {
    void* mapping = mapping_;
    const size_t mapped = mapped_;
    // Cleared so that close below does not unmap it a second time. The posted job captures copies,
    // not this object, which may therefore be gone when it runs.
    mapping_ = nullptr;
    mapped_ = 0;
    releaser.post([mapping, mapped] { ::munmap(mapping, mapped); });
  }
  close();
}

uint8_t* Input::writable(uint64_t off, uint64_t len) {
  require(off, len);
  // Bytes read into memory are ours to change; a mapping is private, so a
  // page written to is copied and the file stays as it is.
  if (file_pages_ && len > 0) {
    static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(base_ + off);
    const uintptr_t first = begin / page * page;
    const uintptr_t end = (begin + len + page - 1) / page * page;
    if (::mprotect(reinterpret_cast<void*>(first), end - first, PROT_READ | PROT_WRITE) != 0) error_exit(err::memory);
    changed_pages_ = true;
  }
  return const_cast<uint8_t*>(base_) + off;
}

uint8_t* Input::grow(uint64_t n, uint32_t& at, int fd) {
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t head = (size_ + page - 1) / page * page;
  const uint64_t tail = (n + page - 1) / page * page;
  const uint64_t total = head + tail;
  void* region = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) error_exit(err::memory);
  uint8_t* room = static_cast<uint8_t*>(region) + head;
  room_pages_ = fd >= 0 && tail > 0 &&
                ::mmap(room, tail, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
  // A failed fixed mapping may leave the place unmapped: memory of its own again.
  if (fd >= 0 && !room_pages_ && tail > 0 &&
      ::mmap(room, tail, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
    ::munmap(region, total);
    error_exit(err::memory);
  }
  room_start_ = head;
  if (mapping_) {
    // The file's pages take the region's head: its mapping moves, nothing
    // is read again or copied, and its pages can still be given back.
    if (::mremap(mapping_, mapped_, mapped_, MREMAP_MAYMOVE | MREMAP_FIXED, region) == MAP_FAILED) {
      std::memcpy(region, mapping_, mapped_);
      ::munmap(mapping_, mapped_);
      file_pages_ = false;
    }
  } else if (size_ > 0) {
    std::memcpy(region, base_, size_);
    owned_.clear();
    owned_.shrink_to_fit();
  }
  mapping_ = region;
  mapped_ = total;
  base_ = static_cast<const uint8_t*>(region);
  block_ = base_;
  bpos_ = valid_ = 0;
  block_start_ = 0;
  size_ = head + n;
  work_limit_ = kWorkBase + kWorkPerByte * size_;
  at = static_cast<uint32_t>(head);
  return room;
}

void Input::shrink_to_file() {
  size_ = file_size_;
  block_ = base_;
  bpos_ = valid_ = 0;
  block_start_ = 0;
}

void Input::past_end() const { error_exit(err::read); }

void Input::over_budget() const { error_exit(err::format); }

void Input::require(uint64_t off, uint64_t len, const char* check, SourceLocation where) const {
  if (!within(off, len)) error_exit(err::read, check, where);
}

uint16_t Input::read_u16() {
  // Separate declarators run in order, so b0 is the byte at the lower offset.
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

void Input::leb128_too_long(bool is_signed, bool direct) const {
  static const char* const kMessages[2][2] = {{"\nlong LEB128\n", "\nlong LEB128(nonbuf)\n"},
                                              {"\nlong SLEB128\n", "\nlong SLEB128(nonbuf)\n"}};
  if (console_) console_->raw(kMessages[is_signed][direct]);
  error_exit(err::undefined_symbol);
}

template <bool Signed>
uint8_t Input::direct_leb128(uint32_t& value) {
  const uint64_t avail = pos_ < size_ ? size_ - pos_ : 0;
  const unsigned n = leb128::decode<Signed>(avail ? base_ + pos_ : nullptr, avail, value);
  // Beyond the end of the file every byte reads as 0xFF, which goes on
  // until the number is too long.
  if (n == 0 || n == leb128::kTooLong) leb128_too_long(Signed, true);
  pos_ += n;
  return static_cast<uint8_t>(n);
}

uint8_t Input::read_uleb128(uint32_t& value) { return direct_leb128<false>(value); }

uint8_t Input::read_sleb128(int32_t& value) {
  uint32_t v;
  uint8_t n = direct_leb128<true>(v);
  value = static_cast<int32_t>(v);
  return n;
}

uint8_t Input::block_read_leb128_within(bool is_signed, uint32_t& value, uint64_t room) {
  return is_signed ? block_leb128<true>(value, room) : block_leb128<false>(value, room);
}

uint8_t Input::block_leb128_near_end(bool is_signed, uint32_t& value, uint64_t room) {
  // The bytes as single block reads give them, refills and the end of the
  // file included, up to the one that ends the number.
  uint8_t bytes[leb128::kTooLong];
  const uint64_t most = room < leb128::kTooLong ? room : leb128::kTooLong;
  unsigned got = 0;
  while (got < most && (got == 0 || (bytes[got - 1] & 0x80))) bytes[got++] = block_byte();
  const unsigned n = leb128::decode(is_signed, bytes, got, value);
  if (n == leb128::kTooLong) leb128_too_long(is_signed, false);
  return static_cast<uint8_t>(n);
}

void Input::block_fill() {
  // A seek may have put pos_ beyond the end, where the plain subtraction would wrap around.
  uint64_t avail = pos_ < size_ ? size_ - pos_ : 0;
  uint64_t n = avail < kBlockSize ? avail : kBlockSize;
  block_ = n ? base_ + pos_ : base_;
  block_start_ = pos_;
  valid_ = static_cast<uint32_t>(n);
  pos_ += n;
  bpos_ = 0;
}

const char* Input::block_string_in_place(uint32_t limit, uint32_t& consumed) {
  const uint8_t* p = block_ + bpos_;
  uint32_t room = valid_ - bpos_;
  if (room > limit) room = limit;
  const void* nul = room ? std::memchr(p, 0, room) : nullptr;
  // The position has not moved, so the caller can still read the string another way.
  if (!nul) return nullptr;
  consumed = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p) + 1;
  bpos_ += consumed;
  if (bpos_ == kBlockSize) block_fill();
  // Still valid after the refill, which only moves the window over the file's bytes.
  return reinterpret_cast<const char*>(p);
}

uint32_t Input::block_read_bytewise(int n) {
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

// Returns the bytes consumed, NUL included, even when the text is cut. A 300-character string
// leaves 254 characters and a ")" in dest and returns 301.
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

void Input::block_read_bytes(uint8_t* dest, uint32_t n) {
  while (n > 0) {
    if (bpos_ >= valid_) past_end();
    uint32_t step = valid_ - bpos_;
    if (step > n) step = n;
    std::memcpy(dest, block_ + bpos_, step);
    dest += step;
    bpos_ += step;
    n -= step;
    // Refilling at once keeps bpos_ below kBlockSize for the next reader.
    if (bpos_ == kBlockSize) block_fill();
  }
}

void Input::block_skip_across(uint32_t n) {
  // Whole stretches at a time, with the refills and the end-of-file check a
  // byte-wise skip would make.
  while (n > 0) {
    // Checked only while bytes are still wanted, so a skip may stop exactly at the end of the
    // file.
    if (bpos_ >= valid_) past_end();
    uint32_t step = valid_ - bpos_;
    if (step > n) step = n;
    bpos_ += step;
    n -= step;
    if (bpos_ == kBlockSize) block_fill();
  }
}

}  // namespace zv
