/*
 * Lets tests state which RunError a piece of code should raise. error_of() runs the code and turns
 * a thrown error into an optional, and raised() compares that with the wanted fields, leaving out
 * those the test did not fill in. When they differ, the message sets the described error beside
 * the expectation.
 */
#include "raised.h"

#include <cstdio>

namespace zvtest {

// Only RunError is caught; an exception of another type passes through to the caller.
std::optional<zv::RunError> error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const zv::RunError& e) {
    return e;
  }
  return std::nullopt;
}

// 0 stands for no error and -1 for an error that carries no code, so neither can be confused with
// a positive code.
int code_of(const std::optional<zv::RunError>& e) {
  if (!e) return 0;
  return e->kind == zv::RunError::Kind::Code ? e->code : -1;
}

std::string describe(const std::optional<zv::RunError>& e) {
  if (!e) return "no error";
  std::string s;
  switch (e->kind) {
    case zv::RunError::Kind::Code:
      s = "code " + std::to_string(e->code);
      break;
    case zv::RunError::Kind::Text:
      s = "text \"" + e->text + "\"";
      break;
    case zv::RunError::Kind::UndefinedType:
      s = "undefined type stop";
      break;
  }
  s += std::string(" from ") + e->function + " line " + std::to_string(e->line);
  // The check is read as a C string, so it must not be null; an empty one is left out.
  if (*e->check) s += std::string(", check \"") + e->check + "\"";
  if (!e->section.empty()) {
    s += ", reading " + e->section;
    if (e->has_offset) {
      char at[32];
      std::snprintf(at, sizeof at, " at 0x%llx", static_cast<unsigned long long>(e->offset));
      s += at;
    }
  }
  return s;
}

namespace {

// The text without its template argument lists ("<...>", nested).
std::string without_templates(std::string_view s) {
  // Depth counts the open brackets, so "A<B<int>>::f" becomes "A::f". A '>' outside any list is
  // kept, as in "operator->".
  std::string out;
  int depth = 0;
  for (char c : s) {
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool names_function(std::string_view pretty, std::string_view function) {
  // GCC adds " [with T = ...]", Clang " [T = ...]": the arguments, not the name.
  const size_t bracket = pretty.find(" [");
  // When there is no bracket, find() returns npos and substr() keeps the whole text.
  const std::string name = without_templates(pretty.substr(0, bracket));
  std::string want = without_templates(function);
  // Without std::source_location the name is the function's bare name.
  if (name.find('(') == std::string::npos) {
    const size_t last = want.rfind("::");
    return name == (last == std::string::npos ? want : want.substr(last + 2));
  }
  // The parenthesis pins the end of the name, so that "read" does not match "read_all(".
  want += "(";
  for (size_t at = name.find(want); at != std::string::npos; at = name.find(want, at + 1)) {
    const char before = at == 0 ? ' ' : name[at - 1];
    // The character before must end a qualifier or a return type: "Input::read" is found in
    // "zv::Input::read(", but "read" is not found in "spread(".
    if (before == ' ' || before == ':' || before == '*' || before == '&') return true;
  }
  return false;
}

::testing::AssertionResult raised(const std::optional<zv::RunError>& e, const Raise& want) {
  if (want.code == 0) {
    if (!e) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << describe(e) << "\nexpected no error";
  }
  if (!e) return ::testing::AssertionFailure() << "no error; expected code " << want.code;
  bool ok = code_of(e) == want.code;
  if (!want.function.empty() && !names_function(e->function, want.function)) ok = false;
  if (!want.check.empty() && want.check != e->check) ok = false;
  if (!want.section.empty() && want.section != e->section) ok = false;
  // An error without an offset fails here even if its offset field happens to hold the wanted
  // number.
  if (want.offset && (!e->has_offset || e->offset != *want.offset)) ok = false;
  if (ok) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "raised " << describe(e) << "\nexpected code " << want.code;
  if (!want.function.empty()) failure << " from " << want.function;
  if (!want.check.empty()) failure << ", check \"" << want.check << "\"";
  if (!want.section.empty()) failure << ", reading " << want.section;
  if (want.offset) {
    char at[32];
    std::snprintf(at, sizeof at, " at 0x%llx", static_cast<unsigned long long>(*want.offset));
    failure << at;
  }
  return failure;
}

}  // namespace zvtest
