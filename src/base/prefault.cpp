#include "base/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/temp_files.h"

// Linux 5.14 and later; older kernels refuse the advice and nothing happens.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace zv {

namespace {

thread_local Prefaulter* active_prefaulter = nullptr;

uintptr_t page_size() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

Prefaulter::~Prefaulter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Prefaulter::post(const void* p, size_t n, bool write) {
  // Whole pages inside the range: the partial ones at its ends may belong
  // to memory that is not the table's.
  const uintptr_t page = page_size();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to <= from) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        // No thread to be had (a process limit): the conversion takes its
        // page faults itself, as it would without this.
        stop_ = true;
        return;
      }
    }
    (write ? writes_ : reads_).push_back({from, to, write});
  }
  changed_.notify_one();
}

void Prefaulter::post_input(const void* p, size_t n) {
  constexpr size_t kStep = size_t{1} << 20;
  const char* bytes = static_cast<const char*>(p);
  for (size_t done = 0; done < n; done += kStep) post(bytes + done, std::min(kStep, n - done), false);
}

void Prefaulter::work() {
  block_signals_in_this_thread();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !writes_.empty() || !reads_.empty(); });
    if (stop_) return;
    std::deque<Range>& from = writes_.empty() ? reads_ : writes_;
    const Range r = from.front();
    from.pop_front();
    lock.unlock();
    // A range freed meanwhile is refused or populated to no effect: the
    // advice never changes the bytes of a page.
    madvise(reinterpret_cast<void*>(r.from), r.to - r.from, r.write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
    lock.lock();
  }
}

Prefaulter::Scope::Scope(Prefaulter& p) : outer_(active_prefaulter) { active_prefaulter = &p; }
Prefaulter::Scope::~Scope() { active_prefaulter = outer_; }
Prefaulter* Prefaulter::active() { return active_prefaulter; }

void FillAhead::advance(uintptr_t at, uintptr_t end) {
  // From one to five windows ahead of the position, asked for four at a
  // time so that the helper is woken seldom; each page is asked for once.
  const uintptr_t from = std::max(posted_, at);
  const uintptr_t to = end - at > 5 * kWindow ? at + 5 * kWindow : end;
  if (to > from) {
    if (Prefaulter* p = active_prefaulter) p->post(reinterpret_cast<const void*>(from), to - from, true);
    posted_ = to;
  }
  mark_ = posted_ - at > kWindow ? posted_ - kWindow : at + kWindow;
}

}  // namespace zv
