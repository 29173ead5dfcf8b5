#pragma once
// Independent pieces of work run side by side, such as the decompression of
// several sections: one small interface, so that the callers know nothing
// of threads.
#include <functional>
#include <vector>

namespace zv {

// Runs every task and returns when all have ended: the first on the calling
// thread, each other on a thread of its own, or, where no thread can be had,
// on the calling thread after the first. When tasks throw, the exception of
// the first of them in task order is thrown here once all have ended.
void run_side_by_side(const std::vector<std::function<void()>>& tasks);

}  // namespace zv
