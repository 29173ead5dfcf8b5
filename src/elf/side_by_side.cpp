/*
 * Each task's exception is parked under its index, and rethrown only after the threads are joined.
 */
#include "elf/side_by_side.h"

#include <exception>
#include <system_error>
#include <thread>

#include "base/temp_files.h"

namespace zv {

void run_side_by_side(const std::vector<std::function<void()>>& tasks) {
  // One slot per task, so concurrent tasks never write the same element and need no lock.
  std::vector<std::exception_ptr> failed(tasks.size());
  auto run = [&](size_t i) {
    try {
      tasks[i]();
    } catch (...) {
      failed[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<size_t> here;  // the tasks that got no thread
  for (size_t i = 1; i < tasks.size(); ++i) {
    try {
      threads.emplace_back([&run, i] {
        block_signals_in_this_thread();
        run(i);
      });
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  if (!tasks.empty()) run(0);
  for (size_t i : here) run(i);
  // Must precede the rethrow: running threads still use this frame's locals, and destroying a
  // joinable thread terminates the program.
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace zv
