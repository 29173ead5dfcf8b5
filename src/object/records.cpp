/*
 * Turns record structs into their binary form and their listing text. Each binary layout is one
 * encode_into template over an output that takes put8 and put_bytes; the encode overloads run it
 * on a growing string or, through encode_bytes, on a bare pointer into the caller's buffer, so
 * both give the same bytes. The list functions choose fields by type code in the same way but
 * build text. Nothing is kept here between calls: the caller passes in the last type code for a
 * MEMBER and the scope depth for the listing.
 */
#include "object/records.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zv {

namespace {

// These overloads must stand above the templates that call them: for a std::string argument, the
// later lookup at instantiation searches namespace std, not this one.
void put8(std::string& o, uint8_t v) { o.push_back(static_cast<char>(v)); }
void put_bytes(std::string& o, const void* p, size_t n) { o.append(static_cast<const char*>(p), n); }
// A fixed-layout record is built through a pointer of its own: a store of
// its bytes could alias a size kept in memory, which would then be reloaded
// after every byte.
struct Cursor {
  uint8_t* p;
};
// Nothing checks for the end of the buffer, so the caller must leave room for the whole record.
// The longest one built this way is PUBLIC with a full name: 1 + 2 + 4 + 1 + 4 + 4 + 1 + 255 = 272
// bytes, within kCapacity.
void put8(Cursor& o, uint8_t v) { *o.p++ = v; }
void put_bytes(Cursor& o, const void* p, size_t n) {
  // An empty name's view may hold no pointer at all, which memcpy may not get.
  if (n) std::memcpy(o.p, p, n);
  o.p += n;
}
template <typename Out>
void put16(Out& o, uint16_t v) {
  // Low byte first, whatever the machine's own byte order: 0x1234 is stored as 34 12.
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  put_bytes(o, b, 2);
}
template <typename Out>
void put32(Out& o, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  put_bytes(o, b, 4);
}
template <typename Out>
void put_name(Out& o, std::string_view name) {
  // Cut first, as the length must fit one byte: a name of 300 characters is stored as the length
  // 255 and its first 255 characters.
  name = record_name(name);
  put8(o, static_cast<uint8_t>(name.size()));
  put_bytes(o, name.data(), name.size());
}

void fmt(std::string& o, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fmt(std::string& o, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text would have had: a result of 600 means that 511
  // characters are in buf, and only those are appended. A negative result appends nothing.
  if (n > 0) o.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Hand-made conversions for the listing's hot records: a full listing holds
// millions of lines, and printf's machinery cost more than the conversion.

// printf's "%0<width>x".
void hex(std::string& o, uint32_t v, int width) {
  // Filled from the right: the digits, then the zeros that pad to width.
  char buf[16];
  char* end = buf + sizeof buf;
  char* p = end;
  // Runs at least once, so that 0 still gives a digit. 0x1af at width 8 becomes 000001af; a value
  // with more digits than width is printed whole. The width must stay within the 16 characters of
  // buf.
  do {
    *--p = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v);
  while (end - p < width) *--p = '0';
  o.append(p, static_cast<size_t>(end - p));
}

// printf's "%-<width>s".
void left(std::string& o, const char* s, size_t width) {
  size_t n = std::strlen(s);
  o.append(s, n);
  if (n < width) o.append(width - n, ' ');
}

// printf's "%-<width>d".
void left_decimal(std::string& o, int32_t v, size_t width) {
  char buf[12];
  int n = 0;
  // Negated as unsigned, since the most negative value has no positive int32_t counterpart:
  // -2147483648 gives 2147483648, whose ten digits fit in buf.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  // The sign takes part in the width: -42 at width 6 is followed by three spaces.
  size_t len = static_cast<size_t>(n) + (v < 0 ? 1 : 0);
  if (v < 0) o.push_back('-');
  while (n) o.push_back(buf[--n]);
  if (len < width) o.append(width - len, ' ');
}

bool is_structured(uint8_t c) { return c == tc::STRUCT || c == tc::UNION || c == tc::CLASS; }
// The range covers 0x17 to 0x1A; FARFUNC at 0x16 lies just below it and has a function's layout.
// References count as pointers because their TYPE records are laid out alike.
bool is_pointer(uint8_t c) {
  return c == tc::P16 || c == tc::P32 || (c >= tc::ESPOINTER && c <= tc::HUGEPNT) || c == tc::REF16 ||
         c == tc::REF32;
}

}  // namespace

// Must name the same codes as the branches of the TYPE encoder that write typeix. Each of those
// writes it straight after selfix, at byte 1 + 1 + 4 = 6, so the one offset index_at::type_typeix
// serves them all.
bool type_record_has_typeix(uint8_t c) {
  return c == tc::FUNCTION || c == tc::FARFUNC || is_pointer(c) || c == tc::ARRAY || c == tc::TYPEDEF;
}

// An ENUM member has its value in the bytes where these have typeix, so moving an index there
// would change the value instead.
bool member_record_has_typeix(uint8_t last) { return is_structured(last) || last == tc::BITFIELD; }

const char* type_code_name(uint8_t code) {
  static const char* const names[] = {
      "VOID",      "8SIGNED",   "8UNSIGNED", "16SIGNED",  "16UNSIGNED", "32SIGNED", "32UNSIGNED",
      "64SIGNED",  "64UNSIGNED", "32FLOAT",  "64FLOAT",   "EXTFLOAT",   "STRUCT",   "UNION",
      "ENUM",      "FUNCTION",  "16POINTER", "32POINTER", "ARRAY",      "BITFIELD", "TYPEDEF",
      "FARFUNC",   "ESPOINTER", "SSPOINTER", "CSPOINTER", "HUGEPNT",    "BIT",      "CLASS"};
  // The table starts at code 1 and has 28 entries: 0x0D reads names[12], STRUCT, and 0x1C reads
  // the last one.
  if (code >= 0x01 && code <= 0x1C) return names[code - 1];
  // References have no entry in the format's table; name them like the pointers.
  if (code == tc::REF16) return "16REF";
  if (code == tc::REF32) return "32REF";
  return "UNDEF";
}

const char* storage_class_name(uint8_t cls) {
  switch (cls) {
    case 0x01: return "EXT";
    case 0x02: return "STAT";
    case 0x03: return "AUTO";
    case 0x04: return "REG";
    case 0x06: return "MOD";
    case 0x07: return "NONE";
    case 0x08: return "REF";
    case 0x81: return "REL|EXT";
    case 0x82: return "REL|STAT";
    default: return "UNDEF";
  }
}

// Has to agree with the branches of the MEMBER encoder: for a code refused here, that encoder
// writes the kind byte and nothing else.
bool member_layout_known(uint8_t c) { return is_structured(c) || c == tc::ENUM || c == tc::BITFIELD; }
bool type_layout_known(uint8_t c) { return c >= 0x01 && c <= 0x1E; }

// ---- encodings ----

// Each layout once, for both kinds of output.
namespace {

template <typename Out>
void encode_into(Out& o, const HeaderRecord& r) {
  // Fields go out one by one, so no struct padding reaches the file: 1 + 4 + 2 + 4 + 2 = 13 bytes.
  put8(o, kind::header);
  put32(o, r.ver);
  put16(o, r.compiler);
  put32(o, r.compiler_ver);
  put16(o, r.cpu);
}

template <typename Out>
void encode_into(Out& o, const ImageRecord& r) {
  put8(o, kind::image);
  put16(o, r.space);
  put32(o, r.addr);
  put16(o, r.length);
  if (r.length) put_bytes(o, r.bytes, r.length);
}

template <typename Out>
void encode_into(Out& o, const SetPcRecord& r) {
  put8(o, kind::setpc);
  put32(o, r.addr);
}

template <typename Out>
void encode_into(Out& o, const CoreDumpRecord& r) {
  put8(o, kind::extended);
  // The length counts what follows the inner kind: 4 for signal, 4 for size, then the register
  // bytes.
  put16(o, static_cast<uint16_t>(r.size + 8));
  put8(o, kind::ex_coredump);
  put32(o, r.signal);
  put32(o, r.size);
  if (r.size) put_bytes(o, r.regs, r.size);
}

template <typename Out>
void encode_into(Out& o, const ModuleRecord& r) {
  put8(o, kind::module);
  put32(o, r.modix);
  put_name(o, r.name);
}

template <typename Out>
void encode_into(Out& o, const PublicRecord& r) {
  put8(o, kind::public_);
  put16(o, r.mode);
  put32(o, r.addr);
  put8(o, r.cls);
  // typeix lands at byte 1 + 2 + 4 + 1 = 8, the value of index_at::public_typeix; a field added or
  // resized before it must change that constant too.
  put32(o, r.typeix);
  put32(o, r.modix);
  put_name(o, r.name);
}

template <typename Out>
void encode_into(Out& o, const SpInfoRecord& r) {
  put8(o, kind::spinfo);
  put32(o, r.addr);
  put32(o, r.val);
}

template <typename Out>
void encode_into(Out& o, const AddrFlagRecord& r) {
  put8(o, kind::addrflag);
  put32(o, r.addr);
  put32(o, r.flag);
}

template <typename Out>
void encode_into(Out& o, const TypeRecord& r) {
  put8(o, kind::type);
  put8(o, r.type);
  // Written before the layout is chosen, so selfix is at byte 2 for every code, even one without a
  // layout.
  put32(o, r.selfix);
  uint8_t c = r.type;
  if (c >= tc::VOID && c <= tc::EXTFLOAT) return;
  // A BITFIELD has the layout of a structure and so no typeix here; its MEMBER records hold the
  // types.
  if (is_structured(c) || c == tc::BITFIELD) {
    put32(o, r.size);
    put32(o, r.count);
    put_name(o, r.name);
  } else if (c == tc::ENUM) {
    put32(o, r.count);
    put_name(o, r.name);
  } else if (c == tc::FUNCTION || c == tc::FARFUNC) {
    put32(o, r.typeix);
    put16(o, r.argc);
  } else if (is_pointer(c)) {
    put32(o, r.typeix);
  } else if (c == tc::ARRAY) {
    put32(o, r.typeix);
    put8(o, r.reserved);
    put32(o, r.limit);
  } else if (c == tc::TYPEDEF) {
    put32(o, r.typeix);
    put_name(o, r.name);
  } else if (c == tc::BIT) {
    put8(o, r.sign);
    put32(o, r.size);
    put32(o, r.offs);
  }
}

template <typename Out>
void encode_into(Out& o, const EnumTypeRecord& r) {
  // Cut before the length is computed, so that the length matches the stored name: 300 characters
  // give 255 + 12 = 267.
  std::string_view name = record_name(r.name);
  put8(o, kind::extended);
  // The 12 is made of inner kind 1, type 1, selfix 4, count 4, size 1 and the name's length byte
  // 1.
  put16(o, static_cast<uint16_t>(name.size() + 12));
  put8(o, kind::ex_enum_type);
  put8(o, r.type);
  put32(o, r.selfix);
  if (r.type != tc::ENUM) return;
  put32(o, r.count);
  put8(o, r.size);
  put_name(o, name);
}

template <typename Out>
void encode_into(Out& o, const MemberRecord& r, uint8_t last) {
  // The record does not say which layout follows, so a reader has to track the same last type code
  // the writer used.
  put8(o, kind::member);
  if (is_structured(last)) {
    put32(o, r.typeix);
    put32(o, r.offset);
    put_name(o, r.name);
  } else if (last == tc::ENUM) {
    put32(o, r.value);
    put_name(o, r.name);
  } else if (last == tc::BITFIELD) {
    put32(o, r.typeix);
    put32(o, r.offset);
    put32(o, r.bitsize);
    put_name(o, r.name);
  }
}

template <typename Out>
void encode_into(Out& o, const MemberExRecord& r) {
  std::string_view name = record_name(r.name);
  put8(o, kind::extended);
  // Inner kind 1, typeix 4, class 1, offset 4 and the name's length byte 1 make the 11.
  put16(o, static_cast<uint16_t>(name.size() + 11));
  put8(o, kind::ex_memberex);
  put32(o, r.typeix);
  put8(o, r.cls);
  put32(o, r.offset);
  put_name(o, name);
}

template <typename Out>
void encode_into(Out& o, const StartLocalRecord& r) {
  put8(o, kind::startlocal);
  put32(o, r.addr);
}

template <typename Out>
void encode_into(Out& o, const EndLocalRecord& r) {
  put8(o, kind::endlocal);
  put32(o, r.addr);
}

template <typename Out>
void encode_into(Out& o, const SetLocalRecord& r) {
  put8(o, kind::setlocal);
  put8(o, r.cls);
  put32(o, r.offset);
  // Byte 1 + 1 + 4 = 6, as index_at::setlocal_typeix has it.
  put32(o, r.typeix);
  put_name(o, r.name);
}

template <typename Out>
void encode_into(Out& o, const ScopeRecord& r) {
  put8(o, kind::extended);
  // Three 32-bit fields follow the inner kind: 3 * 4 = 12.
  put16(o, 12);
  put8(o, kind::ex_scope);
  put32(o, r.mode);
  put32(o, r.low);
  put32(o, r.high);
}

template <typename Out>
void encode_into(Out& o, const FileRecord& r) {
  put8(o, kind::file);
  put_name(o, r.name);
}

template <typename Out>
void encode_into(Out& o, const LineRecord& r) {
  put8(o, kind::line);
  put32(o, r.line);
  put32(o, r.addr);
}

template <typename Out>
void encode_into(Out& o, const EndLineRecord& r) {
  put8(o, kind::endline);
  put16(o, r.mode);
}

}  // namespace

void encode(std::string& o, const HeaderRecord& r) { encode_into(o, r); }
void encode(std::string& o, const ImageRecord& r) { encode_into(o, r); }
void encode(std::string& o, const SetPcRecord& r) { encode_into(o, r); }
void encode(std::string& o, const CoreDumpRecord& r) { encode_into(o, r); }
void encode(std::string& o, const ModuleRecord& r) { encode_into(o, r); }
void encode(std::string& o, const PublicRecord& r) { encode_into(o, r); }
void encode(std::string& o, const SpInfoRecord& r) { encode_into(o, r); }
void encode(std::string& o, const AddrFlagRecord& r) { encode_into(o, r); }
void encode(std::string& o, const TypeRecord& r) { encode_into(o, r); }
void encode(std::string& o, const EnumTypeRecord& r) { encode_into(o, r); }
void encode(std::string& o, const MemberRecord& r, uint8_t last) { encode_into(o, r, last); }
void encode(std::string& o, const MemberExRecord& r) { encode_into(o, r); }
void encode(std::string& o, const StartLocalRecord& r) { encode_into(o, r); }
void encode(std::string& o, const EndLocalRecord& r) { encode_into(o, r); }
void encode(std::string& o, const SetLocalRecord& r) { encode_into(o, r); }
void encode(std::string& o, const ScopeRecord& r) { encode_into(o, r); }
void encode(std::string& o, const FileRecord& r) { encode_into(o, r); }
void encode(std::string& o, const LineRecord& r) { encode_into(o, r); }
void encode(std::string& o, const EndLineRecord& r) { encode_into(o, r); }

namespace {
// Starts behind what o already holds, so records can be built one after another. The size is
// stored once, at the end, from how far the cursor moved. The extra argument is the last type code
// for MEMBER; other records pass none.
template <typename R, typename... Extra>
void encode_bytes(RecordBytes& o, const R& r, Extra... extra) {
  Cursor c{o.data + o.size};
  encode_into(c, r, extra...);
  o.size = static_cast<size_t>(c.p - o.data);
}
}  // namespace

void encode(RecordBytes& o, const HeaderRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const SetPcRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const ModuleRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const PublicRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const SpInfoRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const AddrFlagRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const TypeRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const EnumTypeRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const MemberRecord& r, uint8_t last) { encode_bytes(o, r, last); }
void encode(RecordBytes& o, const MemberExRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const StartLocalRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const EndLocalRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const SetLocalRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const ScopeRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const FileRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const LineRecord& r) { encode_bytes(o, r); }
void encode(RecordBytes& o, const EndLineRecord& r) { encode_bytes(o, r); }

// ---- listing lines ----

void list_name(std::string& o, std::string_view name) {
  o.push_back('[');
  // Appended by length, since a view need not end in the zero byte that printf's %s looks for, and
  // cut as in the encoding, so that the listing shows the name the file holds.
  o.append(record_name(name));
  o.push_back(']');
}

void list(std::string& o, const HeaderRecord& r) {
  // The 16-bit fields print as unsigned values, the 32-bit ones as signed.
  fmt(o, "\nHEADER:    ver=%d, compiler=%d, compiler_ver=%d, cpu=%d", static_cast<int32_t>(r.ver),
      static_cast<int>(r.compiler), static_cast<int32_t>(r.compiler_ver), static_cast<int>(r.cpu));
}

void list(std::string& o, const ImageRecord& r) {
  // The second address is that of the last byte, not the one after it: addr 0x1000 with length
  // 0x10 lists 00001000 - 0000100f.
  fmt(o, "\nObject : %08x - %08x", r.addr, static_cast<uint32_t>(r.addr + r.length - 1u));
}

void list(std::string& o, const SetPcRecord& r) { fmt(o, "\nSETPC:    addr=%08x", r.addr); }

void list(std::string& o, const CoreDumpRecord& r) {
  // The register bytes themselves are not listed; only their size is.
  fmt(o, "\nCOREDUMP:    signal=%08x,size=%08x,reg=..", r.signal, r.size);
}

void list(std::string& o, const ModuleRecord& r) {
  o.append("\nMODULE:    modix=");
  hex(o, r.modix, 8);
  o.append(",name=");
  list_name(o, r.name);
}

void list(std::string& o, const PublicRecord& r) {
  o.append("\nPUBLIC:    mode=");
  hex(o, r.mode, 4);
  o.append(",addr=");
  hex(o, r.addr, 8);
  o.append(",class=");
  left(o, storage_class_name(r.cls), 4);
  o.append(",typeix=");
  hex(o, r.typeix, 8);
  o.append(",modix=");
  hex(o, r.modix, 8);
  o.append(",name=");
  list_name(o, r.name);
}

void list(std::string& o, const SpInfoRecord& r) { fmt(o, "\nSPINFO:    addr=%08x,val=%08x", r.addr, r.val); }

void list(std::string& o, const AddrFlagRecord& r) {
  fmt(o, "\nADDRFLAG:    addr=%08x,flag=%08x", r.addr, r.flag);
}

static void list_type_head(std::string& o, uint8_t code, uint32_t selfix) {
  o.append("\nTYPE:      type=0x");
  hex(o, code, 2);
  o.push_back(':');
  left(o, type_code_name(code), 10);
  o.append(",selfix=");
  hex(o, selfix, 8);
}

void list(std::string& o, const TypeRecord& r) {
  list_type_head(o, r.type, r.selfix);
  uint8_t c = r.type;
  // The tests from here on mirror those of the TYPE encoder, so a code given a new layout there
  // needs its text here.
  if (c >= tc::VOID && c <= tc::EXTFLOAT) return;
  if (is_structured(c) || c == tc::BITFIELD) {
    o.append(",size=");
    hex(o, r.size, 8);
    o.append(",count=");
    hex(o, r.count, 8);
    o.append(",name=");
    list_name(o, r.name);
  } else if (c == tc::ENUM) {
    o.append(",name=");
    list_name(o, r.name);
  } else if (c == tc::FUNCTION || c == tc::FARFUNC) {
    o.append(",retix=");
    hex(o, r.typeix, 8);
    o.append(" ,argc=");
    hex(o, r.argc, 4);
  } else if (is_pointer(c)) {
    o.append(",typeix=");
    hex(o, r.typeix, 8);
  } else if (c == tc::ARRAY) {
    o.append(",typeix=");
    hex(o, r.typeix, 8);
    o.append(",limit=");
    hex(o, r.limit, 8);
  } else if (c == tc::TYPEDEF) {
    o.append(",typeix=");
    hex(o, r.typeix, 8);
    o.append(",name=");
    list_name(o, r.name);
  } else if (c == tc::BIT) {
    o.append(",sign=");
    hex(o, r.sign, 2);
    o.append(",size=");
    hex(o, r.size, 8);
    o.append(",offs=");
    hex(o, r.offs, 8);
  }
}

void list(std::string& o, const EnumTypeRecord& r) {
  list_type_head(o, r.type, r.selfix);
  if (r.type != tc::ENUM) return;
  fmt(o, ",size=%08x,count=%08x,name=", static_cast<unsigned>(r.size), r.count);
  list_name(o, r.name);
}

void list(std::string& o, const MemberRecord& r, uint8_t last) {
  o.append("\nMEMBER:");
  if (is_structured(last)) {
    o.append("typeix=");
    hex(o, r.typeix, 8);
    o.append(",offset=");
    hex(o, r.offset, 8);
    o.append(",name=");
  } else if (last == tc::ENUM) {
    o.append("value=");
    hex(o, r.value, 8);
    o.append(",name=");
  } else if (last == tc::BITFIELD) {
    fmt(o, "typeix=%08x,bitoffs=%08x,bitsize=%08x,name=", r.typeix, r.offset, r.bitsize);
  } else {
    return;
  }
  list_name(o, r.name);
}

void list(std::string& o, const MemberExRecord& r) {
  fmt(o, "\nMEMBEREX:typeix=%08x,class=%s,offset=%08x,name=", r.typeix, storage_class_name(r.cls), r.offset);
  list_name(o, r.name);
}

void list(std::string& o, const StartLocalRecord& r, ListingState& st) {
  o.push_back('\n');
  o.append(static_cast<size_t>(st.depth), ' ');
  // Raised after the indent is written, so a start stands at the depth outside its scope: an outer
  // start at 0, an inner one at 1. Stopping at 255 bounds the indent.
  if (st.depth < 255) ++st.depth;
  o.append("STARTLOCAL:addr=");
  hex(o, r.addr, 8);
}

void list(std::string& o, const EndLocalRecord& r, ListingState& st) {
  // An end without a start is reported but still listed, at depth 0. A depth below zero would
  // become a huge count in the cast to size_t.
  if (st.depth == 0) {
    o.append("\n**** Scope nest error\n");
  } else {
    // Lowered before the indent is written, so that the end lines up with its start.
    --st.depth;
  }
  o.push_back('\n');
  o.append(static_cast<size_t>(st.depth), ' ');
  o.append("ENDLOCAL:  addr=");
  hex(o, r.addr, 8);
}

void list(std::string& o, const SetLocalRecord& r) {
  o.append("\nSETLOCAL:  offset=");
  hex(o, r.offset, 8);
  o.append(",class=");
  left(o, storage_class_name(r.cls), 4);
  o.append(",typeix=");
  hex(o, r.typeix, 8);
  o.append(",name=");
  list_name(o, r.name);
}

void list(std::string& o, const ScopeRecord& r) {
  fmt(o, "\nSCOPE:     mode=%08x, low=%08x, high=%08x", r.mode, r.low, r.high);
}

void list(std::string& o, const FileRecord& r) {
  o.append("\nFILE:      [");
  o.append(record_name(r.name));
  o.push_back(']');
}

void list(std::string& o, const LineRecord& r) {
  o.append("\nLINE:      line=");
  // Listed as signed: a stored 0xffffffff shows as -1, padded to six columns.
  left_decimal(o, static_cast<int32_t>(r.line), 6);
  o.append(",addr=");
  hex(o, r.addr, 8);
}

void list(std::string& o, const EndLineRecord& r) {
  o.append("\nENDLINE:   mode=");
  hex(o, r.mode, 4);
}

}  // namespace zv
