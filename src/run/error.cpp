/*
 * Each stop throws a RunError whose kind tells the catching code what to print and which exit
 * status to return, so control never comes back to the caller.
 */
#include "run/error.h"

namespace zv {

void error_exit(int code) {
  RunError e;
  e.kind = RunError::Kind::Code;
  e.code = code;
  throw e;
}

void error_exit_text(const std::string& message) {
  RunError e;
  e.kind = RunError::Kind::Text;
  e.text = message;
  throw e;
}

void undefined_type_stop() {
  RunError e;
  e.kind = RunError::Kind::UndefinedType;
  throw e;
}

// Codes outside the table, such as 0 and 14, give nullptr, for which the error report prints a
// fixed internal-error line instead.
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
