#include "dwarf/big_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace zv {

namespace {

size_t rounded(size_t bytes) { return (bytes + kBigBlock - 1) & ~(kBigBlock - 1); }

}  // namespace

void* big_allocate(size_t bytes) {
  const size_t size = rounded(bytes);
  if (size < bytes || size + kBigBlock < size) throw std::bad_alloc();
  // One block more than asked, so that an aligned stretch can be cut out.
  void* raw = mmap(nullptr, size + kBigBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kBigBlock - 1) & ~(uintptr_t{kBigBlock} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + size + kBigBlock;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the block works the same.
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void big_free(void* block, size_t bytes) noexcept {
  if (block) munmap(block, rounded(bytes));
}

}  // namespace zv
