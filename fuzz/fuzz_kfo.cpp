// Reads arbitrary bytes as a debug object file and lists what it decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "object/kfo_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::KfoReadResult r = zv::read_kfo(data, size);
  std::string text;
  zv::ListingState st;
  size_t end = 0;
  for (const zv::KfoRecord& rec : r.records) {
    // Records follow each other without gaps and never reach past the buffer.
    if (rec.offset != end || rec.size == 0 || rec.offset + rec.size > size) __builtin_trap();
    end = rec.offset + rec.size;
    zv::list_record(text, rec, st);
  }
  if (r.ok() && end != size) __builtin_trap();
  if (r.error) text += zv::describe(*r.error);
  return 0;
}
