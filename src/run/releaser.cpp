/*
 * Runs each posted task on its own thread, which wait() later joins.
 */
#include "run/releaser.h"

#include <utility>

#include "run/temp_files.h"

namespace zv {

void Releaser::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.emplace_back([task = std::move(task)] {
    block_signals_in_this_thread();
    task();
  });
}

void Releaser::wait() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Joining outside the lock lets running tasks call post() without deadlock.
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace zv
