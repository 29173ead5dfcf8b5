#pragma once
// All reading of the input file. The file is held in memory (mapped when it
// is a regular file); a main cursor offers direct reads and reads through a
// 32768-byte block that it refills itself, and a second cursor (the name
// stream) serves symbol-name lookups without moving the main one. The block
// is a window onto the file's bytes, so a refill copies nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "elf/leb128.h"

namespace zv {

class Console;
class Releaser;

class Input {
 public:
  static constexpr uint32_t kBlockSize = 32768;

  explicit Input(Console* console = nullptr) : console_(console) {}
  ~Input() { close(); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  void set_console(Console* console) { console_ = console; }

  // false when the file cannot be opened (or is a directory); a file that
  // opens but cannot be read ends the run with "Read error".
  bool open(const std::string& path);
  void open_bytes(std::vector<uint8_t> bytes);
  // Reads the bytes another input holds, which must stay open meanwhile:
  // a cursor of its own for a second thread. Counts its own work.
  void open_view(const Input& other);
  void close();
  // As close, with the unmapping of a mapped file left to the releaser.
  void close_later(Releaser& releaser);
  bool is_open() const { return open_; }

  // Room for n more bytes after the file's own, from the page boundary
  // after its end: returns them, writable, and their offset in at. They
  // read like the file's bytes, through this input and its views, until
  // shrink_to_file; they stay mapped until the input closes. Grows once,
  // before any view is opened; the file's pages are moved, not copied.
  // With a backing file (fd, at least n bytes long) the room is a shared
  // mapping of it, whose pages can be given back and come back from it;
  // without one, or where it cannot be mapped, the room is memory of its own.
  uint8_t* grow(uint64_t n, uint32_t& at, int fd = -1);
  // Only the file's own bytes are readable again.
  void shrink_to_file();
  uint64_t file_size() const { return file_size_; }

  uint64_t size() const { return size_; }
  const uint8_t* data() const { return base_; }
  // True when the len bytes at off lie inside the file.
  bool within(uint64_t off, uint64_t len) const { return off <= size() && len <= size() - off; }
  // Ends the run with "Read error" when the bytes lie beyond the end of the
  // file; the error names the caller, whose check it is, and its label.
  void require(uint64_t off, uint64_t len, const char* check = "",
               SourceLocation where = SourceLocation::current()) const;
  // The len bytes at off, to be changed for this run alone: the file itself
  // is never written. Of a mapped file only the pages written to are copied;
  // from then on no page of the input is given back (release_pages), since
  // the system would give it back as the file has it. For the input that
  // holds the bytes, not a view of another's; "Read error" when they lie
  // beyond the end of the file.
  uint8_t* writable(uint64_t off, uint64_t len);

  void set_byte_order(bool little_endian) { little_ = little_endian; }
  bool little_endian() const { return little_; }

  // Main stream, direct reads. At or past the end of the file a byte reads as 0xFF.
  void seek(uint32_t offset) { pos_ = offset; }
  uint32_t tell() const { return static_cast<uint32_t>(pos_); }
  uint8_t read_u8() { return pos_ < size_ ? base_[pos_++] : 0xFF; }
  uint16_t read_u16();
  uint32_t read_u32();
  uint8_t read_uleb128(uint32_t& value);
  uint8_t read_sleb128(int32_t& value);

  // Main stream, block reads. A byte beyond the end of the file, read or
  // skipped, ends the run with "Read error".
  void block_fill();
  uint8_t block_byte() {
    // The block never hands out bytes from beyond the end of the file: a
    // structure that runs past it is a truncated or corrupt file.
    if (bpos_ >= valid_) past_end();
    uint8_t b = block_[bpos_];
    if (++bpos_ == kBlockSize) block_fill();
    return b;
  }
  // n bytes in file byte order; for n above 4, the low 32 bits of the number.
  uint32_t block_read(int n) {
    // The common case: a field of one, two or four bytes that the block holds.
    if ((n == 1 || n == 2 || n == 4) && valid_ - bpos_ >= static_cast<uint32_t>(n)) {
      const uint8_t* p = block_ + bpos_;
      uint32_t v;
      if (n == 1) {
        v = p[0];
      } else if (n == 2) {
        v = little_ ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
      } else {
        v = little_ ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                    : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      }
      bpos_ += static_cast<uint32_t>(n);
      if (bpos_ == kBlockSize) block_fill();
      return v;
    }
    return block_read_bytewise(n);
  }
  uint32_t block_read_string(char* dest /* 256 bytes */);
  // n bytes as they stand, as n single-byte reads would give them.
  void block_read_bytes(uint8_t* dest, uint32_t n);
  // Points at the NUL-terminated string at the block position and passes
  // over it, when the block holds the whole of it in at most limit bytes
  // (its NUL included); nullptr, with nothing read, when it does not.
  const char* block_string_in_place(uint32_t limit, uint32_t& consumed);
  uint8_t block_read_uleb128(uint32_t& value) { return block_leb128<false>(value); }
  uint8_t block_read_sleb128(int32_t& value) {
    uint32_t v;
    uint8_t n = block_leb128<true>(v);
    value = static_cast<int32_t>(v);
    return n;
  }
  // A LEB128 number from the block that must end within its next room bytes:
  // 0 when it runs past them inside the file, for the caller to end the run.
  uint8_t block_read_leb128_within(bool is_signed, uint32_t& value, uint64_t room);
  void block_skip(uint32_t n) {
    if (valid_ - bpos_ > n) {
      bpos_ += n;
      return;
    }
    block_skip_across(n);
  }
  uint32_t block_offset() const { return bpos_; }
  void block_rewind() { bpos_ = 0; }
  // The file offset of the next byte the block gives, while that byte came
  // from the file.
  uint64_t block_file_offset() const { return block_start_ + bpos_; }

  // Name stream.
  void name_seek(uint32_t offset) { npos_ = offset; }
  uint8_t name_read_u8() { return npos_ < size_ ? base_[npos_++] : 0xFF; }
  uint32_t name_read_u32();

  // Ends the run for a LEB128 number of more than 15 bytes, with the message
  // of the reader that met it (block or direct reads).
  [[noreturn]] void leb128_too_long(bool is_signed, bool direct) const;

  // Work that a damaged file could multiply without end, such as a line
  // program or list read again for every reference to it, or paths and
  // names copied per entry, is counted in units of about a byte. A real file
  // needs far less than kWorkPerByte units per byte of itself; past the
  // bound the debugging information is inconsistent: "Format error".
  static constexpr uint64_t kWorkPerByte = 8, kWorkBase = uint64_t{1} << 20;
  void charge(uint64_t units) {
    work_ += units;
    if (work_ > work_limit_) over_budget();
  }
  uint64_t work() const { return work_; }
  uint64_t work_limit() const { return work_limit_; }
  // Lets the system take back the pages that lie wholly inside the len
  // bytes at off, when the bytes are a mapping of the file (or a view of
  // one): read again, they come back from the file unchanged. Grown bytes
  // are given back only when they have a backing file.
  void release_pages(uint64_t off, uint64_t len) const;
  // Counts from zero again (a view whose work so far is not to count).
  void reset_work() { work_ = 0; }
  // Whether charging the units would stay within the bound.
  bool can_charge(uint64_t units) const { return units <= work_limit_ && work_ <= work_limit_ - units; }
  // A lower bound for a view that reads only part of the bytes: the work
  // that n bytes of them could justify.
  void limit_work_to(uint64_t n) { work_limit_ = std::min(work_limit_, kWorkBase + kWorkPerByte * n); }

 private:
  [[noreturn]] void past_end() const;
  [[noreturn]] void over_budget() const;
  // room: the bytes the number must end within (0 returned when it does not).
  template <bool Signed>
  uint8_t block_leb128(uint32_t& value, uint64_t room = UINT64_MAX) {
    // A number that the block holds whole, with the byte that would make it
    // too long, whatever its length.
    if (valid_ - bpos_ > leb128::kLongest) {
      const uint64_t avail = room < leb128::kTooLong ? room : leb128::kTooLong;
      const unsigned n = leb128::decode<Signed>(block_ + bpos_, avail, value);
      if (n == 0) return 0;
      if (n == leb128::kTooLong) leb128_too_long(Signed, false);
      bpos_ += n;
      if (bpos_ == kBlockSize) block_fill();
      return static_cast<uint8_t>(n);
    }
    return block_leb128_near_end(Signed, value, room);
  }
  uint8_t block_leb128_near_end(bool is_signed, uint32_t& value, uint64_t room);
  template <bool Signed>
  uint8_t direct_leb128(uint32_t& value);
  uint32_t block_read_bytewise(int n);
  void block_skip_across(uint32_t n);
  void take(std::vector<uint8_t> bytes, void* mapping, size_t mapped);
  // Reads from the start of the bytes.
  void start(const uint8_t* base, uint64_t size);

  Console* console_;
  bool open_ = false;
  uint64_t work_ = 0;
  uint64_t work_limit_ = kWorkBase;  // kWorkBase + kWorkPerByte * size_ once open
  const uint8_t* base_ = nullptr;
  uint64_t size_ = 0;
  uint64_t file_size_ = 0;  // the bytes that came from the file, the first of size_
  std::vector<uint8_t> owned_;  // the bytes, when they are not mapped
  void* mapping_ = nullptr;
  size_t mapped_ = 0;
  bool file_pages_ = false;  // the bytes are a mapping of the file, own or another input's
  bool changed_pages_ = false;  // pages of that mapping were written to (writable)
  bool room_pages_ = false;  // the grown bytes, from room_start_ on, are a mapping of a backing file
  uint64_t room_start_ = 0;
  bool little_ = true;
  uint64_t pos_ = 0;
  uint64_t npos_ = 0;
  const uint8_t* block_ = nullptr;  // valid_ bytes of the file from block_start_
  uint32_t bpos_ = 0;
  uint32_t valid_ = 0;  // bytes of the block that came from the file
  uint64_t block_start_ = 0;
};

// While it lives, an error raised on this thread names the section and the
// offset in it of the next byte that one of the input's streams gives (or
// the section alone, when no stream is named).
class SectionReading {
 public:
  enum class Stream : uint8_t { block, direct };
  SectionReading(const Input& in, Stream stream, const char* section, uint64_t section_start)
      : in_(&in), stream_(stream), start_(section_start), scope_({section, &offset_of, this}) {}
  explicit SectionReading(const char* section) : scope_({section, nullptr, nullptr}) {}
  SectionReading(const SectionReading&) = delete;
  SectionReading& operator=(const SectionReading&) = delete;

 private:
  static bool offset_of(const void* self, uint64_t& offset) {
    const SectionReading& r = *static_cast<const SectionReading*>(self);
    const uint64_t at = r.stream_ == Stream::block ? r.in_->block_file_offset() : r.in_->tell();
    // A stream that has not come to the section yet says nothing about it.
    if (at < r.start_) return false;
    offset = at - r.start_;
    return true;
  }

  const Input* in_ = nullptr;
  Stream stream_ = Stream::block;
  uint64_t start_ = 0;
  ReadingScope scope_;
};

}  // namespace zv
