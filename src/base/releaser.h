#pragma once
// Freeing memory that the rest of the run no longer needs, on threads of its
// own. At the end of a large run, freeing the walk's tables and unmapping
// the input take several milliseconds, while the output is still being
// finished and renamed; the run need not wait for them until it ends.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zv {

class Releaser {
 public:
  Releaser() = default;
  ~Releaser() { wait(); }
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;

  // Runs the task on a thread of its own; the task must touch nothing that
  // the run still uses.
  void post(std::function<void()> task);
  // Returns when every task posted so far is done.
  void wait();

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace zv
