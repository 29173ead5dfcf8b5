#pragma once
// The program's entry: banner, switch file, options, output, conversion and
// the closing messages. The error exit is caught here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zv {

struct Run;

// The command-line program; returns the process exit status (0, 1 or 255).
int zelvorn_main(int argc, char** argv);

// A whole conversion in memory, for tests and the fuzzer: the options as
// tokens (without an input name), the input file's bytes. No file is touched.
struct MemoryResult {
  int status = 0;
  std::string console;          // everything printed
  std::vector<uint8_t> object;  // the debug object file, or "-bin" output
  std::optional<RunError> error;  // what ended a failed run, and where it was raised
};
MemoryResult convert_memory(const std::vector<std::string>& options, const std::vector<uint8_t>& input);
// The same with set_up called on the run after its options (tests and the
// fuzzer set the walk's parts there); after_run sees the run at its end.
MemoryResult convert_memory(const std::vector<std::string>& options, const std::vector<uint8_t>& input,
                            const std::function<void(Run&)>& set_up,
                            const std::function<void(const Run&)>& after_run = {});

}  // namespace zv
