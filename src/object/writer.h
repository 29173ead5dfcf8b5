#pragma once
// The record writers. Each one lists its record in listing mode ("-s"), writes
// nothing with "-bin" (the memory image writer alone writes its raw bytes
// then), and otherwise puts the record into the object stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "object/records.h"

namespace zv {

class Console;
class ObjectStream;

struct WriterMode {
  bool listing = false;  // "-s"
  bool bin = false;      // "-bin"
  bool scope = false;    // "-scope"
  bool dupline = false;  // "-dupline"
};

class Writer {
 public:
  Writer(Console& console, ObjectStream& stream) : console_(console), stream_(stream) {}
  WriterMode mode;

  void write_header(uint32_t ver, uint16_t compiler, uint32_t compiler_ver, uint16_t cpu);
  void write_memory_image(uint16_t space, uint32_t addr, uint16_t length, const uint8_t* bytes);
  void write_setpc(uint32_t addr);
  void write_coredump(uint32_t signal, uint32_t size, const uint8_t* regs);

  void write_module(uint32_t modix, std::string_view name);
  void write_public(const PublicRecord& r);
  void write_spinfo(uint32_t addr, uint32_t val);
  void write_addrflag(uint32_t addr, uint32_t flag);

  // A code without layout prints "\nUndefined type" and stops the run (exit status 1).
  void write_type(const TypeRecord& r);
  void write_enum_type(const EnumTypeRecord& r);
  void write_member(const MemberRecord& r);
  void write_memberex(const MemberExRecord& r);
  uint8_t last_type_code() const { return state_.last_type_code; }

  void write_startlocal(uint32_t addr);
  void write_endlocal(uint32_t addr);
  void write_setlocal(const SetLocalRecord& r);
  void write_scope(uint32_t mode_word, uint32_t low, uint32_t high);
  int listing_depth() const { return listing_.depth; }

  void write_file(std::string_view name);
  void line_add(uint32_t line, uint32_t addr);
  void write_endline(uint16_t mode_word);
  void write_function_line(std::string_view name, uint32_t line, uint32_t addr);
  // The line writer is as at the start of the run: a line program written
  // elsewhere from a fresh writer gives the same bytes as one written here.
  // No pair waiting is not enough: a row at address 0xFFFFFFFF changes the
  // pending line number alone, and the next row with that number is dropped.
  bool lines_fresh() const {
    return !state_.pending_present && state_.pending_line == 0xFFFFFFFF && state_.pending_addr == 0xFFFFFFFF;
  }
  // Records encoded by another writer of the same mode.
  void put_encoded(const uint8_t* bytes, size_t n);

  // Where the type indices at or above floor were written in the stream:
  // records written before their indices are known, to be moved later.
  struct IndexFields {
    uint32_t floor = 0;
    std::vector<uint64_t> at;  // stream positions of 4-byte fields
  };
  // Notes into fields from now on; nullptr stops.
  void note_index_fields(IndexFields* fields) { index_fields_ = fields; }

  // The state that the next records depend on, apart from the mode.
  struct State {
    uint8_t last_type_code = 0;
    // The pending (line, address) pair of the line writer.
    uint32_t pending_line = 0xFFFFFFFF;
    uint32_t pending_addr = 0xFFFFFFFF;
    bool pending_present = false;
    bool operator==(const State&) const = default;
  };
  State& state() { return state_; }
  const State& state() const { return state_; }

 private:
  // Notes a type index of the record written last, at offset in it.
  void note_index(size_t offset, uint32_t value) {
    if (index_fields_ && value >= index_fields_->floor) index_fields_->at.push_back(record_at_ + offset);
  }
  template <typename R>
  void emit(const R& r);
  void put_scratch();
  // Builds a record with encode_into(RecordBytes&) straight in the stream.
  template <typename F>
  void put_in_place(F&& encode_into);
  void emit_line(uint32_t line, uint32_t addr);

  Console& console_;
  ObjectStream& stream_;
  std::string scratch_;
  State state_;
  ListingState listing_;
  IndexFields* index_fields_ = nullptr;
  uint64_t record_at_ = 0;  // where the record built in place last begins
};

}  // namespace zv
