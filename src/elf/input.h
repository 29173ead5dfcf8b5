#pragma once
// All reading of the input file. The file is held in memory; a main cursor
// offers direct reads and reads through a 32768-byte block that it refills
// itself, and a second cursor (the name stream) serves symbol-name lookups
// without moving the main one.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

class Console;

class Input {
 public:
  static constexpr uint32_t kBlockSize = 32768;

  explicit Input(Console* console = nullptr) : console_(console) {}
  void set_console(Console* console) { console_ = console; }

  // false when the file cannot be opened (or is a directory); a file that
  // opens but cannot be read ends the run with "Read error".
  bool open(const std::string& path);
  void open_bytes(std::vector<uint8_t> bytes);
  void close();
  bool is_open() const { return open_; }

  uint64_t size() const { return data_.size(); }
  const uint8_t* data() const { return data_.data(); }
  // True when the len bytes at off lie inside the file.
  bool within(uint64_t off, uint64_t len) const { return off <= size() && len <= size() - off; }
  // Ends the run with "Read error" when the bytes lie beyond the end of the file.
  void require(uint64_t off, uint64_t len) const;

  void set_byte_order(bool little_endian) { little_ = little_endian; }
  bool little_endian() const { return little_; }

  // Main stream, direct reads. At or past the end of the file a byte reads as 0xFF.
  void seek(uint32_t offset) { pos_ = offset; }
  uint32_t tell() const { return static_cast<uint32_t>(pos_); }
  uint8_t read_u8() { return pos_ < data_.size() ? data_[pos_++] : 0xFF; }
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
  uint32_t block_read(int n);
  uint32_t block_read_string(char* dest /* 256 bytes */);
  uint8_t block_read_uleb128(uint32_t& value);
  uint8_t block_read_sleb128(int32_t& value);
  void block_skip(uint32_t n);
  uint32_t block_offset() const { return bpos_; }
  void block_rewind() { bpos_ = 0; }
  // The file offset of the next byte the block gives, while that byte came
  // from the file.
  uint64_t block_file_offset() const { return block_start_ + bpos_; }

  // Name stream.
  void name_seek(uint32_t offset) { npos_ = offset; }
  uint8_t name_read_u8() { return npos_ < data_.size() ? data_[npos_++] : 0xFF; }
  uint32_t name_read_u32();

 private:
  [[noreturn]] void long_leb(const char* message);
  [[noreturn]] void past_end() const;
  template <typename Next>
  uint8_t leb(Next next, bool is_signed, uint32_t& value, const char* message);

  Console* console_;
  bool open_ = false;
  std::vector<uint8_t> data_;
  bool little_ = true;
  uint64_t pos_ = 0;
  uint64_t npos_ = 0;
  uint8_t block_[kBlockSize] = {};
  uint32_t bpos_ = 0;
  uint32_t valid_ = 0;  // bytes of the block that came from the file
  uint64_t block_start_ = 0;
};

}  // namespace zv
