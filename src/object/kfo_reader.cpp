/*
 * Turns a buffer into records by running Decoder::next from offset 0 and stepping on by the size
 * of each decoded record, until the end or the first error. next reads the fields through a
 * Cursor, whose kept shortfall becomes the error message, and hands TYPE, MEMBER and extended
 * records to methods of their own. The code of the last TYPE stays in the Decoder between calls,
 * because a MEMBER cannot be decoded without it, so records must be read in file order.
 * list_record then prints a decoded record, and describe puts an error into words.
 */
#include "object/kfo_reader.h"

#include <cstdio>
#include <string_view>
#include <type_traits>
#include <variant>

namespace zv {

namespace {

// A bounds-checked cursor over one record. Every read first checks that the
// bytes are there; the first shortfall is kept and later reads give 0, so a
// decoder can read its fields in order and test once at the end.
class Cursor {
 public:
  // pos must not exceed size, since take subtracts the two as unsigned numbers.
  Cursor(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}

  uint8_t u8(const char* field) {
    const uint8_t* p = take(1, field);
    return p ? p[0] : 0;
  }
  uint16_t u16(const char* field) {
    const uint8_t* p = take(2, field);
    // Low byte first: the bytes 34 12 give 0x1234.
    return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
  }
  uint32_t u32(const char* field) {
    const uint8_t* p = take(4, field);
    // Each byte is widened before its shift, because 0x80 or more shifted left by 24 does not fit
    // a signed int.
    return p ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                   static_cast<uint32_t>(p[3]) << 24
             : 0;
  }
  const uint8_t* bytes(size_t n, const char* field) { return take(n, field); }
  // A name: its length byte, then that many characters.
  std::string_view name(const char* field) {
    // With the length byte missing, n is 0 and the shortfall is already kept, so take returns
    // nullptr and the name is empty.
    uint8_t n = u8("name length");
    const uint8_t* p = take(n, field);
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
  }

  size_t pos() const { return pos_; }
  bool failed() const { return !shortfall_.empty(); }
  const std::string& shortfall() const { return shortfall_; }

 private:
  const uint8_t* take(size_t n, const char* field) {
    if (failed()) return nullptr;
    size_t left = size_ - pos_;
    // Comparing with what is left, rather than adding n to pos_, cannot overflow however large a
    // length the file gives. On a shortfall pos_ stays where it was.
    if (n > left) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "cut short: %s needs %zu byte%s at offset 0x%08zx, %zu left", field, n,
                    n == 1 ? "" : "s", pos_, left);
      shortfall_ = buf;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  std::string shortfall_;
};

bool is_structured(uint8_t c) { return c == tc::STRUCT || c == tc::UNION || c == tc::CLASS; }
bool is_pointer(uint8_t c) {
  return c == tc::P16 || c == tc::P32 || (c >= tc::ESPOINTER && c <= tc::HUGEPNT) || c == tc::REF16 ||
         c == tc::REF32;
}

// Both numbers are always passed on; a format that uses only the first ignores the other.
std::string format(const char* fmt, unsigned a, unsigned b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

// Decodes one record at pos. Returns an error message, or "" with rec filled.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // offset and kind are filled in even when decoding fails, so that the caller can report them.
  // size is set only on success.
  std::string next(size_t pos, KfoRecord& out, int& inner) {
    Cursor c(data_, size_, pos);
    out.offset = pos;
    out.kind = c.u8("kind");
    std::string err;
    switch (out.kind) {
      case kind::header: {
        HeaderRecord r;
        r.ver = c.u32("ver");
        r.compiler = c.u16("compiler");
        r.compiler_ver = c.u32("compiler_ver");
        r.cpu = c.u16("cpu");
        out.rec = r;
        break;
      }
      case kind::public_: {
        PublicRecord r;
        r.mode = c.u16("mode");
        r.addr = c.u32("addr");
        r.cls = c.u8("class");
        r.typeix = c.u32("typeix");
        r.modix = c.u32("modix");
        r.name = c.name("name");
        out.rec = r;
        break;
      }
      case kind::startlocal: out.rec = StartLocalRecord{c.u32("addr")}; break;
      case kind::endlocal: out.rec = EndLocalRecord{c.u32("addr")}; break;
      case kind::setlocal: {
        SetLocalRecord r;
        r.cls = c.u8("class");
        r.offset = c.u32("offset");
        r.typeix = c.u32("typeix");
        r.name = c.name("name");
        out.rec = r;
        break;
      }
      case kind::file: out.rec = FileRecord{c.name("name")}; break;
      case kind::endline: out.rec = EndLineRecord{c.u16("mode")}; break;
      case kind::line: {
        LineRecord r;
        r.line = c.u32("line");
        r.addr = c.u32("addr");
        out.rec = r;
        break;
      }
      case kind::spinfo: {
        SpInfoRecord r;
        r.addr = c.u32("addr");
        r.val = c.u32("val");
        out.rec = r;
        break;
      }
      case kind::type: err = type(c, out); break;
      case kind::member: err = member(c, out); break;
      case kind::image: {
        ImageRecord r;
        r.space = c.u16("space");
        r.addr = c.u32("addr");
        r.length = c.u16("length");
        // The pointer leads into the input buffer; no bytes are copied.
        r.bytes = c.bytes(r.length, "the image bytes");
        out.rec = r;
        break;
      }
      case kind::setpc: out.rec = SetPcRecord{c.u32("addr")}; break;
      case kind::module: {
        ModuleRecord r;
        r.modix = c.u32("modix");
        r.name = c.name("name");
        out.rec = r;
        break;
      }
      case kind::addrflag: {
        AddrFlagRecord r;
        r.addr = c.u32("addr");
        r.flag = c.u32("flag");
        out.rec = r;
        break;
      }
      case kind::extended: err = extended(c, out, inner); break;
      default: return "unknown record kind";
    }
    // The shortfall is tested first: type, member and extended return "" when the bytes run out
    // and leave the message to the cursor.
    if (c.failed()) return c.shortfall();
    if (!err.empty()) return err;
    // The size is how far the cursor moved, kind byte included. A PUBLIC named "main" takes 1 + 2
    // + 4 + 1 + 4 + 4 + 1 + 4 = 21 bytes.
    out.size = c.pos() - pos;
    return "";
  }

 private:
  std::string type(Cursor& c, KfoRecord& out) {
    TypeRecord r;
    r.type = c.u8("type code");
    r.selfix = c.u32("selfix");
    // A missing type code reads as 0, so stop here before it is judged as a real one.
    if (c.failed()) return "";
    uint8_t t = r.type;
    if (!type_layout_known(t)) return format("TYPE code 0x%02x has no layout", t);
    // These codes carry nothing after selfix, which makes the whole record 6 bytes long.
    if (t >= tc::VOID && t <= tc::EXTFLOAT) {
    } else if (is_structured(t) || t == tc::BITFIELD) {
      r.size = c.u32("size");
      r.count = c.u32("count");
      r.name = c.name("name");
    } else if (t == tc::ENUM) {
      r.count = c.u32("count");
      r.name = c.name("name");
    } else if (t == tc::FUNCTION || t == tc::FARFUNC) {
      r.typeix = c.u32("retix");
      r.argc = c.u16("argc");
    } else if (is_pointer(t)) {
      r.typeix = c.u32("typeix");
    } else if (t == tc::ARRAY) {
      r.typeix = c.u32("typeix");
      r.reserved = c.u8("reserved");
      r.limit = c.u32("limit");
    } else if (t == tc::TYPEDEF) {
      r.typeix = c.u32("typeix");
      r.name = c.name("name");
    } else if (t == tc::BIT) {
      r.sign = c.u8("sign");
      r.size = c.u32("size");
      r.offs = c.u32("offs");
    }
    // Kept for the MEMBER records that follow. A MEMBER leaves it alone, so a run of them shares
    // the layout chosen by one TYPE.
    last_type_ = t;
    out.rec = r;
    return "";
  }

  std::string member(Cursor& c, KfoRecord& out) {
    uint8_t last = last_type_;
    // 0 is the starting value and means that no TYPE has been decoded yet.
    if (last == 0) return "MEMBER with no TYPE before it";
    if (!member_layout_known(last)) return format("MEMBER after a TYPE of code 0x%02x, which has no members", last);
    MemberRecord r;
    if (is_structured(last)) {
      r.typeix = c.u32("typeix");
      r.offset = c.u32("offset");
    } else if (last == tc::ENUM) {
      r.value = c.u32("value");
    } else {  // BITFIELD
      r.typeix = c.u32("typeix");
      // The bit offset shares the field that holds a structure member's offset; last_type tells
      // the two apart.
      r.offset = c.u32("bitoffs");
      r.bitsize = c.u32("bitsize");
    }
    r.name = c.name("name");
    // The record alone does not show which of the three layouts it had, and list_record needs the
    // code to print it.
    out.last_type = last;
    out.rec = r;
    return "";
  }

  // The L field does not count the same bytes for every inner kind, so the
  // layout comes from the record's own fields and L is checked against them.
  std::string extended(Cursor& c, KfoRecord& out, int& inner) {
    uint16_t l = c.u16("length L");
    out.inner = c.u8("inner kind");
    if (c.failed()) return "";
    // Set only once the inner kind has really been read; until then the caller's -1 stands for
    // unknown.
    inner = out.inner;
    unsigned expected = 0;
    switch (out.inner) {
      case kind::ex_enum_type: {
        EnumTypeRecord r;
        r.type = c.u8("type code");
        r.selfix = c.u32("selfix");
        // As in type, a code that was cut off would read as 0 and be reported as a wrong code.
        if (c.failed()) return "";
        if (r.type != tc::ENUM) return format("extended ENUM TYPE with type code 0x%02x", r.type);
        r.count = c.u32("count");
        r.size = c.u8("size");
        r.name = c.name("name");
        // Here L counts the inner kind as well: 1 + 1 + 4 + 4 + 1 and the name's length byte make
        // 12. A name of 3 characters gives L = 15.
        expected = static_cast<unsigned>(r.name.size()) + 12;
        out.rec = r;
        break;
      }
      case kind::ex_memberex: {
        MemberExRecord r;
        r.typeix = c.u32("typeix");
        r.cls = c.u8("class");
        r.offset = c.u32("offset");
        r.name = c.name("name");
        // The inner kind is counted here too: 1 + 4 + 1 + 4 and the length byte make 11.
        expected = static_cast<unsigned>(r.name.size()) + 11;
        out.rec = r;
        break;
      }
      case kind::ex_scope: {
        ScopeRecord r;
        r.mode = c.u32("mode");
        r.low = c.u32("low");
        r.high = c.u32("high");
        // Three fields of 4 bytes; the inner kind is not counted.
        expected = 12;
        out.rec = r;
        break;
      }
      case kind::ex_coredump: {
        CoreDumpRecord r;
        r.signal = c.u32("signal");
        r.size = c.u32("size");
        // The 32-bit size decides how many bytes are read, because L cannot express a large dump.
        // With size 65536, size + 8 is 65544 and L is 8.
        r.regs = c.bytes(r.size, "the registers");
        // L holds only the low 16 bits of size + 8.
        expected = (r.size + 8u) & 0xFFFFu;
        out.rec = r;
        break;
      }
      default: return format("unknown inner kind 0x%02x of an extended record", out.inner);
    }
    // Fields that were cut off read as 0, and comparing L with them would hide the real cause.
    if (c.failed()) return "";
    if (l != expected) return format("length L = %u disagrees with the record's fields, which give %u", l, expected);
    // An extended ENUM TYPE chooses the layout of later MEMBER records just as a plain one does.
    // The other inner kinds leave the last TYPE in force.
    if (out.inner == kind::ex_enum_type) last_type_ = tc::ENUM;
    return "";
  }

  const uint8_t* data_;
  size_t size_;
  uint8_t last_type_ = 0;
};

}  // namespace

// Records decoded before an error are kept, and an empty buffer gives no records and no error. The
// loop must end, since a decoded record holds at least its kind byte and so moves pos forward.
KfoReadResult read_kfo(const uint8_t* data, size_t size) {
  KfoReadResult result;
  Decoder d(data, size);
  size_t pos = 0;
  while (pos < size) {
    KfoRecord rec;
    // Reset for each record, so that an error never shows the inner kind of an earlier one.
    int inner = -1;
    std::string err = d.next(pos, rec, inner);
    if (!err.empty()) {
      result.error = KfoError{pos, rec.kind, inner, std::move(err)};
      break;
    }
    pos += rec.size;
    result.records.push_back(rec);
  }
  return result;
}

// inner matters only for an extended record. One that is unknown or -1 still gets the general
// name, so nullptr is left for unknown outer kinds.
const char* kfo_record_name(uint8_t k, int inner) {
  switch (k) {
    case kind::header: return "HEADER";
    case kind::public_: return "PUBLIC";
    case kind::startlocal: return "STARTLOCAL";
    case kind::endlocal: return "ENDLOCAL";
    case kind::setlocal: return "SETLOCAL";
    case kind::file: return "FILE";
    case kind::endline: return "ENDLINE";
    case kind::line: return "LINE";
    case kind::spinfo: return "SPINFO";
    case kind::type: return "TYPE";
    case kind::member: return "MEMBER";
    case kind::image: return "IMAGE";
    case kind::setpc: return "SETPC";
    case kind::module: return "MODULE";
    case kind::addrflag: return "ADDRFLAG";
    case kind::extended:
      switch (inner) {
        case kind::ex_enum_type: return "TYPEEX";
        case kind::ex_memberex: return "MEMBEREX";
        case kind::ex_scope: return "SCOPE";
        case kind::ex_coredump: return "COREDUMP";
        default: return "extended";
      }
    default: return nullptr;
  }
}

std::string describe(const KfoError& e) {
  char buf[96];
  // The second number appears only when the inner kind was read; a record cut off before it shows
  // the outer kind alone.
  if (e.kind == kind::extended && e.inner >= 0) {
    std::snprintf(buf, sizeof buf, "offset 0x%08zx, record kind 0x%02x/0x%02x", e.offset, e.kind,
                  static_cast<unsigned>(e.inner));
  } else {
    std::snprintf(buf, sizeof buf, "offset 0x%08zx, record kind 0x%02x", e.offset, e.kind);
  }
  std::string s = buf;
  if (const char* name = kfo_record_name(e.kind, e.inner)) {
    s += " (";
    s += name;
    s += ")";
  }
  s += ": ";
  s += e.message;
  return s;
}

// The visit picks the list overload for the struct held in the record. MEMBER also needs its
// layout code, and the two scope records need the state that carries the depth; the rest print
// from their own fields.
void list_record(std::string& out, const KfoRecord& r, ListingState& st) {
  std::visit(
      [&](const auto& rec) {
        using T = std::decay_t<decltype(rec)>;
        if constexpr (std::is_same_v<T, MemberRecord>) {
          list(out, rec, r.last_type);
        } else if constexpr (std::is_same_v<T, StartLocalRecord> || std::is_same_v<T, EndLocalRecord>) {
          list(out, rec, st);
        } else {
          list(out, rec);
        }
      },
      r.rec);
}

}  // namespace zv
