#pragma once
// Comparing option words and module names as the command line does.

namespace zv {

// Case-insensitive comparison of two strings ("a" to "z" folded), 0 when equal.
int compare_nocase(const char* a, const char* b);

}  // namespace zv
