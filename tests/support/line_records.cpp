/*
 * Decodes written bytes with the KFO reader and renders the line records as strings in stream
 * order, so that tests can compare whole lists.
 */
#include "line_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <variant>

#include "object/kfo_reader.h"

namespace zvtest {

std::vector<std::string> line_records(const std::vector<uint8_t>& bytes, OtherRecords others) {
  std::vector<std::string> out;
  zv::KfoReadResult r = zv::read_kfo(bytes.data(), bytes.size());
  // A failed read is reported without stopping, since a fatal assertion cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : zv::describe(*r.error));
  char text[64];
  for (const zv::KfoRecord& rec : r.records) {
    if (const auto* f = std::get_if<zv::FileRecord>(&rec.rec)) {
      out.push_back("FILE " + std::string(f->name));
    } else if (const auto* l = std::get_if<zv::LineRecord>(&rec.rec)) {
      std::snprintf(text, sizeof text, "LINE %u 0x%x", l->line, l->addr);
      out.push_back(text);
    } else if (const auto* e = std::get_if<zv::EndLineRecord>(&rec.rec)) {
      out.push_back("ENDLINE " + std::to_string(e->mode));
    } else if (others == OtherRecords::fail) {
      ADD_FAILURE() << "unexpected record kind " << int(rec.kind) << " at offset " << rec.offset;
      // The walk ends at the first unexpected record; the strings gathered so far are still
      // returned.
      break;
    }
  }
  return out;
}

}  // namespace zvtest
