#include "base/releaser.h"

#include <system_error>

#include "base/temp_files.h"

namespace zv {

void Releaser::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      threads_.emplace_back([task] {
        block_signals_in_this_thread();
        task();
      });
      return;
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): the task is done here.
    }
  }
  task();
}

void Releaser::wait() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace zv
