#pragma once
// What a failed run raised, and where: for tests that must tell one check
// from another that ends the run with the same code.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zvtest {

// The error with which f ends the run; nothing when f returns.
std::optional<zv::RunError> error_of(const std::function<void()>& f);

// The code of a code error; 0 when there is none, -1 for an error of another
// kind (a message of its own, the TYPE writer's stop).
int code_of(const std::optional<zv::RunError>& e);

// Code, raising function and line, check, and what was being read, as one line.
std::string describe(const std::optional<zv::RunError>& e);

// Whether the compiler's name of a function ("void zv::Input::past_end()
// const") names the function given as its last components ("past_end",
// "Input::past_end"). Template arguments are left out on both sides, and a
// check raised inside a lambda belongs to the function around it. Where the
// library has no std::source_location the compiler gives the bare name
// alone, which is compared with the last component.
bool names_function(std::string_view pretty, std::string_view function);

// What a test expects of an error; empty fields are not looked at.
struct Raise {
  int code = 0;          // as code_of gives it; 0: no error at all
  std::string function{};  // as names_function takes it
  std::string check{};     // the label the raising call gives
  std::string section{};   // the section being read
  std::optional<uint64_t> offset{};  // the offset in it
};

::testing::AssertionResult raised(const std::optional<zv::RunError>& e, const Raise& want);

}  // namespace zvtest
