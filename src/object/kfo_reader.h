#pragma once
// Reads a debug object file back into the record structs of records.h, so a
// written file can be listed, summed up and checked against what the converter
// meant to write. The layout of every record is decided from the file alone:
// its kind byte, the inner kind of an extended record, and for MEMBER the code
// of the last TYPE before it. Nothing is read past the end of the buffer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "object/records.h"

namespace zv {

using KfoBody = std::variant<HeaderRecord, PublicRecord, StartLocalRecord, EndLocalRecord, SetLocalRecord,
                             FileRecord, EndLineRecord, LineRecord, SpInfoRecord, TypeRecord, MemberRecord,
                             ImageRecord, SetPcRecord, ModuleRecord, AddrFlagRecord, EnumTypeRecord,
                             MemberExRecord, ScopeRecord, CoreDumpRecord>;

// One decoded record. Names, image bytes and registers point into the buffer
// that was read, which must outlive the record.
struct KfoRecord {
  size_t offset = 0;      // of the kind byte
  size_t size = 0;        // bytes of the whole record
  uint8_t kind = 0;
  uint8_t inner = 0;      // extended records: the inner kind; else 0
  uint8_t last_type = 0;  // MEMBER: the type code that chose its layout; else 0
  KfoBody rec;
};

// Where a file stops making sense: the record that could not be decoded.
struct KfoError {
  size_t offset = 0;  // of the record's kind byte
  uint8_t kind = 0;
  int inner = -1;     // inner kind of an extended record, when it could be read
  std::string message;
};

struct KfoReadResult {
  std::vector<KfoRecord> records;  // every record before the error, in file order
  std::optional<KfoError> error;
  bool ok() const { return !error.has_value(); }
};

KfoReadResult read_kfo(const uint8_t* data, size_t size);

// The record's name for reports and summaries ("MEMBER", "SCOPE", "TYPEEX" for
// the extended form of an ENUM TYPE, ...); for an extended record pass its
// inner kind, or -1 when it is not known. nullptr for a kind the format does
// not have.
const char* kfo_record_name(uint8_t kind, int inner = -1);

// "offset 0x0000001c, record kind 0x0a (MEMBER): MEMBER with no TYPE before it".
std::string describe(const KfoError& e);

// Appends the record's listing line exactly as listing mode prints it; st
// carries the scope depth from record to record.
void list_record(std::string& out, const KfoRecord& r, ListingState& st);

}  // namespace zv
