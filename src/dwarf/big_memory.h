#pragma once
// Memory for the walk's large tables, taken from the system in whole huge
// pages where it offers them. A large walk first touches some tens of
// megabytes of tables; taken a small page at a time, the page faults alone
// cost about a tenth of the run.
#include <cstddef>
#include <new>

namespace zv {

// Blocks of at least this many bytes come from big_allocate.
constexpr size_t kBigBlock = size_t{2} << 20;

// At least bytes bytes, aligned to kBigBlock; std::bad_alloc when the system
// has no room. Freed with big_free and the same size.
void* big_allocate(size_t bytes);
void big_free(void* block, size_t bytes) noexcept;

// Small blocks from the heap, big ones from big_allocate.
inline void* table_allocate(size_t bytes) {
  return bytes >= kBigBlock ? big_allocate(bytes) : ::operator new(bytes);
}
inline void table_free(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kBigBlock) {
    big_free(block, bytes);
  } else {
    ::operator delete(block);
  }
}

// For std::vector and the like.
template <typename T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(table_allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { table_free(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TableAllocator<U>&) const { return true; }
};

}  // namespace zv
