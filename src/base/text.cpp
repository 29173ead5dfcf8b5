/*
 * Walks both strings in step until the folded bytes differ or both end; bytes above 0x7F count as
 * negative.
 */
#include "base/text.h"

namespace zv {

int compare_nocase(const char* a, const char* b) {
  auto fold = [](signed char c) -> int { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
  for (;; ++a, ++b) {
    int ca = fold(static_cast<signed char>(*a)), cb = fold(static_cast<signed char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

}  // namespace zv
