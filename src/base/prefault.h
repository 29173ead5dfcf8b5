#pragma once
// Taking first-touch page faults off the conversion. A large conversion
// fills tens of megabytes of fresh table and output memory; the first write
// to each page stops the conversion in the kernel, which clears the page.
// A thread of the run's own asks the kernel for those pages just ahead of
// where each table or output block is being filled (MADV_POPULATE_WRITE,
// which maps a page as a write would and never changes its bytes), and for
// the input's sections before they are read (MADV_POPULATE_READ).
//
// Only the pages a table is about to fill are asked for, a few windows
// ahead, so that the memory in use stays what the conversion itself touches.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace zv {

class Prefaulter {
 public:
  Prefaulter() = default;
  ~Prefaulter();
  Prefaulter(const Prefaulter&) = delete;
  Prefaulter& operator=(const Prefaulter&) = delete;

  // Asks for the pages of [p, p + n): for writing, or mapped for reading.
  // The thread starts with the first request.
  void post(const void* p, size_t n, bool write);
  // Input bytes about to be read, asked for in steps so that table pages
  // asked for meanwhile need not wait for all of them.
  void post_input(const void* p, size_t n);

  // Makes a prefaulter the one that FillAhead posts to on this thread, for
  // the lifetime of the scope.
  class Scope {
   public:
    explicit Scope(Prefaulter& p);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Prefaulter* outer_;
  };
  static Prefaulter* active();

 private:
  struct Range {
    uintptr_t from, to;
    bool write;
  };
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Range> writes_;  // first: a table is about to fill them
  std::deque<Range> reads_;
  bool stop_ = false;
  std::thread thread_;
};

// Follows where a table writes next in a block of memory and posts the
// windows ahead of it to the active prefaulter. reset() when the table
// moves to another block.
class FillAhead {
 public:
  static constexpr size_t kWindow = size_t{64} << 10;

  void reset() { mark_ = posted_ = 0; }
  // at: where the next entry goes; end: the end of its block.
  void at(const void* at, const void* end) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(at);
    if (a >= mark_) [[unlikely]]
      advance(a, reinterpret_cast<uintptr_t>(end));
  }

 private:
  void advance(uintptr_t at, uintptr_t end);
  uintptr_t mark_ = 0;    // the next position that posts more
  uintptr_t posted_ = 0;  // the end of what was posted in this block
};

}  // namespace zv
