// Runs whole conversions in process on arbitrary bytes. The first byte picks
// one of the option sets that take the converter down different paths; the
// rest is the input file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "object/kfo_reader.h"
#include "run/cli.h"
#include "base/error.h"

namespace {

// New sets go at the end: the seeds' first bytes keep naming the same sets.
const std::vector<std::vector<std::string>> kOptionSets = {
    {},
    {"-s"},
    {"-os"},
    {"-a", "-label"},
    {"-ex", "-op", "-scope", "-addline", "-fullpath"},
    {"-symtab"},
    {"-bin"},
    {"-v", "-s"},
    {"-lineonly"},
    {"-g", "main", "-g", "x"},
    {"-objp", "-dupline", "-a", "-label", "-labelall"},
    {"-s", "-ex", "-noline", "-scope", "-fullpath"},
    {"-db", "64", "-op", "-s"},
    {"-b", "-nosetpc", "-addline", "-scope"},
    {"-setarmver", "250", "-a", "-label"},
    {"-os", "-bin", "-a", "-label", "-labelall"},
    {"-dwarf5"},
    {"-dwarf5", "-s", "-ex", "-scope", "-addline", "-dupline"},
    // Modern mode on the paths of the binary output: labels, location
    // operations, full paths of the line programs' files.
    {"-dwarf5", "-a", "-label", "-op", "-fullpath"},
    {"-dwarf5", "-os", "-bin", "-lineonly"},
};

bool listing(const std::vector<std::string>& options) {
  for (const std::string& o : options)
    if (o == "-s") return true;
  return false;
}

bool bin(const std::vector<std::string>& options) {
  for (const std::string& o : options)
    if (o == "-bin") return true;
  return false;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The run ended through the error exit: its output ends with the "Error : "
// line, with a message of the error table (or the nesting overflow's text).
// Listing lines begin with their newline, so the error line may follow one
// on the same line.
bool clean_error(const std::string& console) {
  size_t at = console.rfind("Error : ");
  if (at == std::string::npos) return false;
  std::string line = console.substr(at + 8);
  if (line == "Struct nesting overflow (max 256)\n\n") return true;
  for (int code = 1; code <= 16; ++code) {
    const char* m = zv::error_message(code);
    if (m && line == std::string(m) + "\n") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string>& options = kOptionSets[data[0] % kOptionSets.size()];
  std::vector<uint8_t> input(data + 1, data + size);
  zv::MemoryResult r = zv::convert_memory(options, input);
  // Every run ends in a conversion, the error exit or the TYPE writer's stop;
  // nothing else is valid.
  switch (r.status) {
    case 0:
      if (!listing(options) && r.console.find("\nCreated ") == std::string::npos &&
          r.console.rfind("Created ", 0) != 0)
        __builtin_trap();
      break;
    case 1:
      if (!ends_with(r.console, "\nUndefined type")) __builtin_trap();
      break;
    case 255:
      if (!clean_error(r.console)) __builtin_trap();
      break;
    default:
      __builtin_trap();
  }
  if (r.status != 0 && !r.object.empty()) __builtin_trap();
  // Output in proportion to the input: every record comes from a few bytes
  // of it, and what can be repeated (images, lists, line programs) is bounded.
  if (r.object.size() + r.console.size() > 512 * input.size() + (64u << 20)) __builtin_trap();
  // A written object file reads back to its last byte.
  if (r.status == 0 && !listing(options) && !bin(options)) {
    zv::KfoReadResult back = zv::read_kfo(r.object.data(), r.object.size());
    if (!back.ok()) __builtin_trap();
  }
  return 0;
}
