#pragma once
// The one way a run ends on a fatal condition: every module throws RunError
// through these functions, and the entry point catches it, prints, removes the
// temporary files and sets the exit status.
//
// A RunError also says where it was raised, so that a test (or whoever looks
// into a failed run) can tell one check from another that gives the same
// code. None of that is printed: the console shows the message alone.
#include <cstdint>
#include <string>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace zv {

// Where a call was made, taken as a defaulted argument.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// A library without std::source_location (clang 14 on libstdc++ 12, which the
// fuzz build uses): the builtins both compilers have, which give the
// function's bare name only.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* function = __builtin_FUNCTION(),
                                          uint32_t line = __builtin_LINE()) {
    return SourceLocation(function, line);
  }
  constexpr const char* function_name() const { return function_; }
  constexpr uint32_t line() const { return line_; }

 private:
  constexpr SourceLocation(const char* function, uint32_t line) : function_(function), line_(line) {}
  const char* function_;
  uint32_t line_;
};
#endif

struct RunError {
  enum class Kind {
    Code,           // a code of the error table
    Text,           // a message of its own instead of a code
    UndefinedType,  // the TYPE writer's stop: exit status 1, no "Error : " line
  };
  Kind kind = Kind::Code;
  int code = 0;
  std::string text;

  // The raising call: its function as the compiler names it, and its line;
  // "" and 0 when the failure did not come through these functions (memory
  // that could not be had).
  const char* function = "";
  uint32_t line = 0;
  // Which check, where one function raises the same code from several: a
  // short label, or "".
  const char* check = "";
  // What the raising thread was reading: a section of the input ("" when not
  // known) and, when has_offset, the offset in it of the next byte to read.
  std::string section;
  uint64_t offset = 0;
  bool has_offset = false;
};

[[noreturn]] void error_exit(int code, SourceLocation where = SourceLocation::current());
[[noreturn]] void error_exit(int code, const char* check,
                             SourceLocation where = SourceLocation::current());
[[noreturn]] void error_exit_text(const std::string& message,
                                  SourceLocation where = SourceLocation::current());
[[noreturn]] void undefined_type_stop(SourceLocation where = SourceLocation::current());

// What the calling thread is reading, for the error exit to say where a check
// fired even when the check itself does not know. A reader sets it for as
// long as it reads a section (ReadingScope); offset_of, when given, tells how
// far into the section the reader is (false when it cannot say). Per thread:
// the walk reads on several at once.
struct ReadingPosition {
  const char* section = nullptr;
  bool (*offset_of)(const void* reader, uint64_t& offset) = nullptr;
  const void* reader = nullptr;
};
ReadingPosition& reading_position();

// Sets the calling thread's reading position while it lives, and puts back
// the one before (readers nest: a location list read in the middle of a DIE).
class ReadingScope {
 public:
  explicit ReadingScope(const ReadingPosition& now) : saved_(reading_position()) { reading_position() = now; }
  ~ReadingScope() { reading_position() = saved_; }
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;

 private:
  ReadingPosition saved_;
};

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
