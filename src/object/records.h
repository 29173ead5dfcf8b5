#pragma once
// Every record of the debug object file as a plain struct, with its binary
// encoding and its listing line, each defined once here. The writers of the
// converter and the reader of kfodump share them, so a listing made from a
// written file is the listing the converter prints.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// Record kinds: the first byte of every record.
namespace kind {
constexpr uint8_t header = 0x00, public_ = 0x01, startlocal = 0x02, endlocal = 0x03, setlocal = 0x04,
                  file = 0x05, endline = 0x06, line = 0x07, spinfo = 0x08, type = 0x09, member = 0x0A,
                  image = 0x0B, setpc = 0x0C, module = 0x0D, addrflag = 0x0E, extended = 0x11;
// Inner kinds of the extended record.
constexpr uint8_t ex_enum_type = 0x09, ex_memberex = 0x0A, ex_scope = 0x12, ex_coredump = 0x13;
}  // namespace kind

// Type codes.
namespace tc {
constexpr uint8_t VOID = 0x01, S8 = 0x02, U8 = 0x03, S16 = 0x04, U16 = 0x05, S32 = 0x06, U32 = 0x07,
                  S64 = 0x08, U64 = 0x09, F32 = 0x0A, F64 = 0x0B, EXTFLOAT = 0x0C, STRUCT = 0x0D,
                  UNION = 0x0E, ENUM = 0x0F, FUNCTION = 0x10, P16 = 0x11, P32 = 0x12, ARRAY = 0x13,
                  BITFIELD = 0x14, TYPEDEF = 0x15, FARFUNC = 0x16, ESPOINTER = 0x17, SSPOINTER = 0x18,
                  CSPOINTER = 0x19, HUGEPNT = 0x1A, BIT = 0x1B, CLASS = 0x1C, REF16 = 0x1D, REF32 = 0x1E;
}  // namespace tc

// Storage classes.
namespace sc {
constexpr uint8_t EXT = 0x01, STAT = 0x02, AUTO = 0x03, REG = 0x04, MOD = 0x06, NONE = 0x07, REF = 0x08,
                  REL_EXT = 0x81, REL_STAT = 0x82, REL = 0x80;
}  // namespace sc

// Listing names; "UNDEF" for a storage class without one.
const char* type_code_name(uint8_t code);
const char* storage_class_name(uint8_t cls);

// A record's name: at most 255 characters are stored; longer names are cut.
inline std::string_view record_name(std::string_view s) { return s.size() > 255 ? s.substr(0, 255) : s; }

struct HeaderRecord { uint32_t ver = 0; uint16_t compiler = 0; uint32_t compiler_ver = 0; uint16_t cpu = 0; };
struct ImageRecord { uint16_t space = 0; uint32_t addr = 0; uint16_t length = 0; const uint8_t* bytes = nullptr; };
struct SetPcRecord { uint32_t addr = 0; };
struct CoreDumpRecord { uint32_t signal = 0; uint32_t size = 0; const uint8_t* regs = nullptr; };
struct ModuleRecord { uint32_t modix = 0; std::string_view name; };
struct PublicRecord {
  uint16_t mode = 0; uint32_t addr = 0; uint8_t cls = 0; uint32_t typeix = 0; uint32_t modix = 0;
  std::string_view name;
};
struct SpInfoRecord { uint32_t addr = 0; uint32_t val = 0; };
struct AddrFlagRecord { uint32_t addr = 0; uint32_t flag = 0; };

// TYPE: the fields used depend on the type code.
struct TypeRecord {
  uint8_t type = 0;
  uint32_t selfix = 0;
  uint32_t size = 0;    // STRUCT, UNION, CLASS, BITFIELD: bytes; BIT: bit size
  uint32_t count = 0;   // STRUCT, UNION, CLASS, BITFIELD, ENUM
  uint32_t typeix = 0;  // pointers, references, ARRAY, TYPEDEF; FUNCTION: retix
  uint16_t argc = 0;    // FUNCTION
  uint8_t reserved = 0; // ARRAY
  uint32_t limit = 0;   // ARRAY
  uint8_t sign = 0;     // BIT
  uint32_t offs = 0;    // BIT
  std::string_view name;
};
// The extended form of an ENUM TYPE.
struct EnumTypeRecord { uint8_t type = tc::ENUM; uint32_t selfix = 0; uint32_t count = 0; uint8_t size = 0; std::string_view name; };
// MEMBER: layout by the last type code (STRUCT/UNION/CLASS, ENUM, BITFIELD).
struct MemberRecord {
  uint32_t typeix = 0;  // STRUCT, UNION, CLASS, BITFIELD
  uint32_t offset = 0;  // STRUCT, UNION, CLASS: bytes; BITFIELD: bit offset
  uint32_t value = 0;   // ENUM
  uint32_t bitsize = 0; // BITFIELD
  std::string_view name;
};
struct MemberExRecord { uint32_t typeix = 0; uint8_t cls = 0; uint32_t offset = 0; std::string_view name; };
struct StartLocalRecord { uint32_t addr = 0; };
struct EndLocalRecord { uint32_t addr = 0; };
struct SetLocalRecord { uint8_t cls = 0; uint32_t offset = 0; uint32_t typeix = 0; std::string_view name; };
struct ScopeRecord { uint32_t mode = 0; uint32_t low = 0; uint32_t high = 0; };
struct FileRecord { std::string_view name; };
struct LineRecord { uint32_t line = 0; uint32_t addr = 0; };
struct EndLineRecord { uint16_t mode = 0; };

// Which MEMBER layout a last type code selects; false when it selects none.
bool member_layout_known(uint8_t last_type_code);
// Whether the TYPE writer has a layout for a type code.
bool type_layout_known(uint8_t code);

// Where the type indices lie in a record's encoding, as offsets from its
// first byte: a record encoded before its type indices were final can have
// them moved in place.
namespace index_at {
constexpr size_t public_typeix = 8, setlocal_typeix = 6, type_selfix = 2, type_typeix = 6, enum_type_selfix = 5,
                 member_typeix = 1, memberex_typeix = 4;
}
// Whether a TYPE record of this code holds a typeix field.
bool type_record_has_typeix(uint8_t code);
// Whether a MEMBER record after this last type code holds a typeix field.
bool member_record_has_typeix(uint8_t last_type_code);

// Where a record of fixed layout is built in place, without allocation (the
// object stream's buffer): every record but the memory image and the core
// dump fits in kCapacity bytes, as names stop at 255 bytes.
struct RecordBytes {
  static constexpr size_t kCapacity = 288;
  uint8_t* data;
  size_t size = 0;
};

// Binary encodings: append the record's bytes to out.
void encode(std::string& out, const HeaderRecord& r);
void encode(std::string& out, const ImageRecord& r);
void encode(std::string& out, const SetPcRecord& r);
void encode(std::string& out, const CoreDumpRecord& r);
void encode(std::string& out, const ModuleRecord& r);
void encode(std::string& out, const PublicRecord& r);
void encode(std::string& out, const SpInfoRecord& r);
void encode(std::string& out, const AddrFlagRecord& r);
void encode(std::string& out, const TypeRecord& r);  // a code without layout: head only
void encode(std::string& out, const EnumTypeRecord& r);  // a code other than ENUM: head only
void encode(std::string& out, const MemberRecord& r, uint8_t last_type_code);
void encode(std::string& out, const MemberExRecord& r);
void encode(std::string& out, const StartLocalRecord& r);
void encode(std::string& out, const EndLocalRecord& r);
void encode(std::string& out, const SetLocalRecord& r);
void encode(std::string& out, const ScopeRecord& r);
void encode(std::string& out, const FileRecord& r);
void encode(std::string& out, const LineRecord& r);
void encode(std::string& out, const EndLineRecord& r);

// The same bytes, into a RecordBytes.
void encode(RecordBytes& out, const HeaderRecord& r);
void encode(RecordBytes& out, const SetPcRecord& r);
void encode(RecordBytes& out, const ModuleRecord& r);
void encode(RecordBytes& out, const PublicRecord& r);
void encode(RecordBytes& out, const SpInfoRecord& r);
void encode(RecordBytes& out, const AddrFlagRecord& r);
void encode(RecordBytes& out, const TypeRecord& r);  // a code without layout: head only
void encode(RecordBytes& out, const EnumTypeRecord& r);  // a code other than ENUM: head only
void encode(RecordBytes& out, const MemberRecord& r, uint8_t last_type_code);
void encode(RecordBytes& out, const MemberExRecord& r);
void encode(RecordBytes& out, const StartLocalRecord& r);
void encode(RecordBytes& out, const EndLocalRecord& r);
void encode(RecordBytes& out, const SetLocalRecord& r);
void encode(RecordBytes& out, const ScopeRecord& r);
void encode(RecordBytes& out, const FileRecord& r);
void encode(RecordBytes& out, const LineRecord& r);
void encode(RecordBytes& out, const EndLineRecord& r);

// The listing state that spans records: the scope depth of STARTLOCAL/ENDLOCAL.
struct ListingState { int depth = 0; };

// Listing lines: append the record's text (each opens with a newline) to out.
void list(std::string& out, const HeaderRecord& r);
void list(std::string& out, const ImageRecord& r);
void list(std::string& out, const SetPcRecord& r);
void list(std::string& out, const CoreDumpRecord& r);
void list(std::string& out, const ModuleRecord& r);
void list(std::string& out, const PublicRecord& r);
void list(std::string& out, const SpInfoRecord& r);
void list(std::string& out, const AddrFlagRecord& r);
void list(std::string& out, const TypeRecord& r);  // a code without layout: head only
void list(std::string& out, const EnumTypeRecord& r);  // a code other than ENUM: head only
void list(std::string& out, const MemberRecord& r, uint8_t last_type_code);
void list(std::string& out, const MemberExRecord& r);
void list(std::string& out, const StartLocalRecord& r, ListingState& st);
void list(std::string& out, const EndLocalRecord& r, ListingState& st);
void list(std::string& out, const SetLocalRecord& r);
void list(std::string& out, const ScopeRecord& r);
void list(std::string& out, const FileRecord& r);
void list(std::string& out, const LineRecord& r);
void list(std::string& out, const EndLineRecord& r);

// "[" name "]".
void list_name(std::string& out, std::string_view name);

}  // namespace zv
