/*
 * Appends numbers, strings and raw bytes to a vector, each call returning the object so that calls
 * can be chained. The byte order is chosen once, at construction, and affects only the 16-bit and
 * 32-bit values.
 */
#pragma once
// Building the bytes of hand-made inputs in either byte order, and printf-style
// formatting of expected listing lines.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace zvtest {

struct Bytes {
  Bytes() = default;
  explicit Bytes(bool little_endian) : little(little_endian) {}

  bool little = true;
  std::vector<uint8_t> b;
  Bytes& u8(unsigned v) {
    // Keeps the low eight bits, which lets the wider writers pass shifted values without masking
    // them.
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return little ? u8(v).u8(v >> 8) : u8(v >> 8).u8(v); }
  // Built from two u16 calls, so 0x12345678 gives 78 56 34 12 in little-endian order and 12 34 56
  // 78 otherwise.
  Bytes& u32(uint32_t v) { return little ? u16(v & 0xFFFF).u16(v >> 16) : u16(v >> 16).u16(v & 0xFFFF); }
  // Seven bits at a time, lowest first, with 0x80 set while more follow: 300 gives AC 02. The loop
  // runs at least once, so 0 takes one byte.
  Bytes& uleb(uint32_t v) {
    do {
      uint8_t byte = v & 0x7F;
      v >>= 7;
      u8(v ? byte | 0x80 : byte);
    } while (v);
    return *this;
  }
  Bytes& sleb(int32_t v) {
    for (;;) {
      uint8_t byte = v & 0x7F;
      v >>= 7;
      // Stops only when bit 0x40 of the last byte agrees with the sign: 64 needs C0 00, while -1
      // is just 7F.
      bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
      u8(done ? byte : byte | 0x80);
      if (done) return *this;
    }
  }
  // A NUL-terminated string.
  Bytes& str(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return u8(0);
  }
  Bytes& raw(std::initializer_list<unsigned> bytes) {
    for (unsigned v : bytes) u8(v);
    return *this;
  }
  Bytes& add(const Bytes& o) { return append(o.b); }
  Bytes& append(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // Text without a NUL.
  Bytes& text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& fill(size_t n, uint8_t v) {
    b.insert(b.end(), n, v);
    return *this;
  }
  size_t size() const { return b.size(); }
  const std::vector<uint8_t>& bytes() const { return b; }
};

// Bytes written as hexadecimal pairs, blanks between them ignored: "0B 0000 0080".
inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits.push_back(c);
    if (digits.size() == 2) {
      out.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

// The attribute stands on a separate declaration because GCC does not accept it on a definition.
inline std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  // Cuts the result to 1023 characters.
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

}  // namespace zvtest
