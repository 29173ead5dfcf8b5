#pragma once
// The line records of written output, as text, for the tests of line programs.
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

enum class OtherRecords { fail, pass_over };

// The FILE, LINE and ENDLINE records of an object file or of a stream of
// records, one string each: "FILE a.c", "LINE 12 0x1008", "ENDLINE 0".
// Records of other kinds fail the test unless they are to be passed over (a
// whole object file); so do bytes that do not read as records.
std::vector<std::string> line_records(const std::vector<uint8_t>& bytes, OtherRecords others = OtherRecords::fail);

}  // namespace zvtest
