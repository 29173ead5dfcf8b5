/*
 * Turns debug records into listing text or object stream bytes. Most writers pass a record to
 * emit, which picks the form by mode. Order matters in two places: a member is laid out by the
 * type code that write_type or write_enum_type stored last, and line rows wait in state_ until a
 * later row or write_endline sends them out.
 */
#include "object/writer.h"

#include <type_traits>

#include "base/console.h"
#include "object/object_stream.h"
#include "base/error.h"

namespace zv {

void Writer::put_scratch() {
  // A short write of the object file (a full disk) ends the run.
  if (!stream_.put(scratch_.data(), scratch_.size())) error_exit(err::write);
}

template <typename F>
void Writer::put_in_place(F&& encode_into) {
  RecordBytes b{stream_.room(RecordBytes::kCapacity)};
  if (!b.data) error_exit(err::write);
  // Taken before advance moves the stream on, because note_index adds field offsets to it: a
  // record at 100 with an index at offset 3 is noted as 103.
  record_at_ = stream_.position();
  encode_into(b);
  stream_.advance(b.size);
}

// Leaves record_at_ and state_ alone, so the caller must carry over any index positions and state
// that belong to the copied records.
void Writer::put_encoded(const uint8_t* bytes, size_t n) {
  if (n && !stream_.put(bytes, n)) error_exit(err::write);
}

template <typename R>
void Writer::emit(const R& r) {
  scratch_.clear();
  // Listing is tested first, so it wins when both modes are set.
  if (mode.listing) {
    list(scratch_, r);
    console_.write(scratch_);
  } else if (!mode.bin) {
    // These two records point to data whose length the caller gives, so they are built in the
    // growing scratch_ instead of a room of fixed capacity.
    if constexpr (std::is_same_v<R, ImageRecord> || std::is_same_v<R, CoreDumpRecord>) {
      encode(scratch_, r);
      put_scratch();
    } else {
      put_in_place([&](RecordBytes& b) { encode(b, r); });
    }
  }
}

void Writer::write_header(uint32_t ver, uint16_t compiler, uint32_t compiler_ver, uint16_t cpu) {
  emit(HeaderRecord{ver, compiler, compiler_ver, cpu});
}

void Writer::write_memory_image(uint16_t space, uint32_t addr, uint16_t length, const uint8_t* bytes) {
  ImageRecord r{space, addr, length, bytes};
  if (!mode.listing && mode.bin) {
    if (length && !stream_.put(bytes, length)) error_exit(err::write);
    return;
  }
  emit(r);
}

void Writer::write_setpc(uint32_t addr) { emit(SetPcRecord{addr}); }

void Writer::write_coredump(uint32_t signal, uint32_t size, const uint8_t* regs) {
  emit(CoreDumpRecord{signal, size, regs});
}

void Writer::write_module(uint32_t modix, std::string_view name) { emit(ModuleRecord{modix, name}); }
void Writer::write_public(const PublicRecord& r) {
  emit(r);
  note_index(index_at::public_typeix, r.typeix);
}
void Writer::write_spinfo(uint32_t addr, uint32_t val) { emit(SpInfoRecord{addr, val}); }
void Writer::write_addrflag(uint32_t addr, uint32_t flag) { emit(AddrFlagRecord{addr, flag}); }

void Writer::write_type(const TypeRecord& r) {
  // Returning here also leaves last_type_code unchanged and skips the stop for an unknown layout.
  if (mode.bin && !mode.listing) return;
  emit(r);
  note_index(index_at::type_selfix, r.selfix);
  if (type_record_has_typeix(r.type)) note_index(index_at::type_typeix, r.typeix);
  state_.last_type_code = r.type;
  if (!type_layout_known(r.type)) {
    console_.write("\nUndefined type");
    undefined_type_stop();
  }
}

void Writer::write_enum_type(const EnumTypeRecord& r) {
  if (mode.bin && !mode.listing) return;
  // Another code has no extended layout: its head goes out, then the run stops.
  emit(r);
  note_index(index_at::enum_type_selfix, r.selfix);
  state_.last_type_code = r.type;
  if (r.type != tc::ENUM) {
    console_.write("\nUndefined type");
    undefined_type_stop();
  }
}

void Writer::write_member(const MemberRecord& r) {
  scratch_.clear();
  if (mode.listing) {
    list(scratch_, r, state_.last_type_code);
    console_.write(scratch_);
  } else if (!mode.bin) {
    put_in_place([&](RecordBytes& b) { encode(b, r, state_.last_type_code); });
    if (member_record_has_typeix(state_.last_type_code)) note_index(index_at::member_typeix, r.typeix);
  }
}

void Writer::write_memberex(const MemberExRecord& r) {
  emit(r);
  note_index(index_at::memberex_typeix, r.typeix);
}

void Writer::write_startlocal(uint32_t addr) {
  scratch_.clear();
  if (mode.listing) {
    // The listing needs listing_, which emit does not pass on, so the mode branches are written
    // out here.
    list(scratch_, StartLocalRecord{addr}, listing_);
    console_.write(scratch_);
  } else if (!mode.bin) {
    put_in_place([&](RecordBytes& b) { encode(b, StartLocalRecord{addr}); });
  }
}

void Writer::write_endlocal(uint32_t addr) {
  scratch_.clear();
  if (mode.listing) {
    list(scratch_, EndLocalRecord{addr}, listing_);
    console_.write(scratch_);
  } else if (!mode.bin) {
    put_in_place([&](RecordBytes& b) { encode(b, EndLocalRecord{addr}); });
  }
}

void Writer::write_setlocal(const SetLocalRecord& r) {
  emit(r);
  note_index(index_at::setlocal_typeix, r.typeix);
}

void Writer::write_scope(uint32_t mode_word, uint32_t low, uint32_t high) {
  if (!mode.scope) return;
  emit(ScopeRecord{mode_word, low, high});
}

void Writer::write_file(std::string_view name) { emit(FileRecord{name}); }

void Writer::emit_line(uint32_t line, uint32_t addr) { emit(LineRecord{line, addr}); }

// Without dupline, rows (10, 0x100), (11, 0x100), (11, 0x104), (12, 0x108) leave (11, 0x100)
// pending after the second, drop the third, and emit (11, 0x100) at the fourth, which then waits
// itself.
void Writer::line_add(uint32_t line, uint32_t addr) {
  if (addr == state_.pending_addr) {
    state_.pending_line = line;
    return;
  }
  if (!mode.dupline && line == state_.pending_line) return;
  if (!state_.pending_present) {
    state_.pending_line = line;
    state_.pending_addr = addr;
    state_.pending_present = true;
    return;
  }
  emit_line(state_.pending_line, state_.pending_addr);
  state_.pending_line = line;
  state_.pending_addr = addr;
}

void Writer::write_endline(uint16_t mode_word) {
  if (state_.pending_present) {
    // Only this last pair is filtered; pairs pushed out by line_add are emitted without the test.
    if (state_.pending_addr != 0 && (mode.dupline || state_.pending_line != 0)) {
      emit_line(state_.pending_line, state_.pending_addr);
    }
    state_.pending_present = false;
    // Without this reset, a next sequence starting with the same line number would lose its first
    // row.
    state_.pending_line = state_.pending_addr = 0xFFFFFFFF;
  }
  emit(EndLineRecord{mode_word});
}

void Writer::write_function_line(std::string_view name, uint32_t line, uint32_t addr) {
  write_file(name);
  // This only stores the row; write_endline sends it out, and drops it if the address is 0.
  line_add(line, addr);
  write_endline(0);
}

}  // namespace zv
