// Runs whole conversions in process on arbitrary bytes. The first byte picks
// one of the option sets that take the converter down different paths; the
// rest is the input file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/cli.h"

namespace {

const std::vector<std::vector<std::string>> kOptionSets = {
    {},
    {"-s"},
    {"-os"},
    {"-a", "-label"},
    {"-ex", "-op", "-scope", "-addline", "-fullpath"},
    {"-symtab"},
    {"-bin"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string>& options = kOptionSets[data[0] % kOptionSets.size()];
  std::vector<uint8_t> input(data + 1, data + size);
  zv::MemoryResult r = zv::convert_memory(options, input);
  // Every run ends in a conversion or the error exit; nothing else is valid.
  if (r.status != 0 && r.status != 255 && r.status != 1) __builtin_trap();
  if (r.status == 255 && r.console.find("Error : ") == std::string::npos &&
      r.console.find("Internal error") == std::string::npos)
    __builtin_trap();
  if (r.status != 0 && !r.object.empty()) __builtin_trap();
  return 0;
}
