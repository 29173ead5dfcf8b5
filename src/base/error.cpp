/*
 * Builds the RunError for each kind of fatal stop and throws it. The public functions fill in only
 * the kind and its code or text; one shared helper then adds the call site, the check label and
 * what the current thread was reading. That reading position is thread-local, so an error raised
 * on one thread never reports another thread's section.
 */
#include "base/error.h"

#include <utility>

namespace zv {

namespace {

// Constant-initialised and trivially destroyed: reading or setting it costs
// no more than a global would.
thread_local ReadingPosition current_reading;

[[noreturn]] void raise(RunError e, const char* check, const SourceLocation& where) {
  e.function = where.function_name();
  e.line = where.line();
  e.check = check;
  const ReadingPosition& r = current_reading;
  // Copied before the throw, because unwinding destroys the ReadingScopes and puts back outer
  // positions. Without a section, the offset is not asked for either.
  if (r.section) {
    e.section = r.section;
    if (r.offset_of) e.has_offset = r.offset_of(r.reader, e.offset);
  }
  throw e;
}

}  // namespace

ReadingPosition& reading_position() { return current_reading; }

// Passing where on keeps the original caller as the recorded place instead of this line.
void error_exit(int code, SourceLocation where) { error_exit(code, "", where); }

void error_exit(int code, const char* check, SourceLocation where) {
  RunError e;
  e.kind = RunError::Kind::Code;
  e.code = code;
  raise(std::move(e), check, where);
}

void error_exit_text(const std::string& message, SourceLocation where) {
  RunError e;
  e.kind = RunError::Kind::Text;
  e.text = message;
  raise(std::move(e), "", where);
}

void undefined_type_stop(SourceLocation where) {
  RunError e;
  e.kind = RunError::Kind::UndefinedType;
  raise(std::move(e), "", where);
}

// Code 14 has no entry and gives nullptr like any unknown code, so callers must test the result
// before using it.
const char* error_message(int code) {
  switch (code) {
    case 1: return "Cannot open file";
    case 2: return "Cannot create file";
    case 3: return "Read error";
    case 4: return "Write error";
    case 5: return "Seek error";
    case 6: return "Format error";
    case 7: return "No debug information";
    case 8: return "No map file";
    case 9: return "No symbol file";
    case 10: return "Sum check error";
    case 11: return "Option error";
    case 12: return "Memory error";
    case 13: return "Dwarf version error";
    case 15: return "Undefined symbol...";
    case 16: return "Scope nest error";
    default: return nullptr;
  }
}

}  // namespace zv
