// The page helper of the walk's tables: the pages just ahead of a table's
// fill position are mapped by the helper thread, and no more than those.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/prefault.h"

namespace {

constexpr size_t kWindow = zv::FillAhead::kWindow;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Kernels before 5.14 refuse the advice, and the helper then does nothing.
bool kernel_populates() {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool ok = madvise(p, page, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
  munmap(p, page);
  return ok;
}

// A block of fresh anonymous memory, none of it touched.
struct Block {
  size_t size;
  char* p;
  explicit Block(size_t n) : size(n) {
    p = static_cast<char*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  }
  ~Block() { munmap(p, size); }
  bool resident(size_t offset) const {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    mincore(p + offset / page * page, page, &in);
    return in & 1;
  }
  // Waits for the helper to reach the page.
  bool becomes_resident(size_t offset) const {
    for (int i = 0; i < 500 && !resident(offset); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return resident(offset);
  }
};

TEST(Prefault, WindowsAheadOfTheFillPositionAreMappedAndNoMore) {
  if (!kernel_populates()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  Block b(16 * kWindow);
  ASSERT_NE(b.p, MAP_FAILED);
  ASSERT_FALSE(b.resident(0));
  zv::Prefaulter prefaulter;
  zv::Prefaulter::Scope scope(prefaulter);
  zv::FillAhead ahead;
  ahead.at(b.p, b.p + b.size);
  // Five windows from the position; the helper works in order, so once the
  // last page posted is there, the ones after it stay untouched.
  EXPECT_TRUE(b.becomes_resident(0));
  EXPECT_TRUE(b.becomes_resident(5 * kWindow - 1));
  EXPECT_FALSE(b.resident(5 * kWindow));
  EXPECT_FALSE(b.resident(12 * kWindow));

  // While more than a window of them is left ahead, nothing new is posted.
  ahead.at(b.p + kWindow, b.p + b.size);
  ahead.at(b.p + 4 * kWindow - 1, b.p + b.size);
  // Then four more.
  ahead.at(b.p + 4 * kWindow, b.p + b.size);
  EXPECT_TRUE(b.becomes_resident(9 * kWindow - 1));
  EXPECT_FALSE(b.resident(9 * kWindow));

  // Near the end of its block nothing past the end is asked for.
  ahead.at(b.p + 15 * kWindow, b.p + 16 * kWindow - 4096);
  EXPECT_TRUE(b.becomes_resident(16 * kWindow - 4097));
  EXPECT_FALSE(b.resident(16 * kWindow - 4096));
  EXPECT_FALSE(b.resident(10 * kWindow));
}

TEST(Prefault, PagesKeepTheirBytesAndNothingIsPostedWithoutAScope) {
  if (!kernel_populates()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  Block b(8 * kWindow);
  ASSERT_NE(b.p, MAP_FAILED);
  {
    zv::FillAhead ahead;
    ahead.at(b.p, b.p + b.size);  // no prefaulter is active
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(b.resident(kWindow));
  }
  std::memset(b.p, 0x5A, 2 * kWindow + 100);
  zv::Prefaulter prefaulter;
  zv::Prefaulter::Scope scope(prefaulter);
  zv::FillAhead ahead;
  ahead.at(b.p + 2 * kWindow + 100, b.p + b.size);
  EXPECT_TRUE(b.becomes_resident(7 * kWindow - 1));
  for (size_t i = 0; i < 2 * kWindow + 100; ++i) ASSERT_EQ(static_cast<unsigned char>(b.p[i]), 0x5A) << i;
  for (size_t i = 2 * kWindow + 100; i < 7 * kWindow; ++i) ASSERT_EQ(b.p[i], 0) << i;
}

}  // namespace
