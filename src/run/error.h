#pragma once
// The one way a run ends on a fatal condition: every module throws RunError
// through these functions, and the entry point catches it, prints, removes the
// temporary files and sets the exit status.
#include <string>

namespace zv {

struct RunError {
  enum class Kind {
    Code,           // a code of the error table
    Text,           // a message of its own instead of a code
    UndefinedType,  // the TYPE writer's stop: exit status 1, no "Error : " line
  };
  Kind kind = Kind::Code;
  int code = 0;
  std::string text;
};

[[noreturn]] void error_exit(int code);
[[noreturn]] void error_exit_text(const std::string& message);
[[noreturn]] void undefined_type_stop();

// The message of an error-table code, or nullptr when the code is not in the table.
const char* error_message(int code);

// Error codes by name, for readability at the call sites.
namespace err {
constexpr int cannot_open = 1;
constexpr int cannot_create = 2;
constexpr int read = 3;
constexpr int write = 4;
constexpr int format = 6;
constexpr int option = 11;
constexpr int memory = 12;
constexpr int dwarf_version = 13;
constexpr int undefined_symbol = 15;
}  // namespace err

}  // namespace zv
