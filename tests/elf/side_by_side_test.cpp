// Tasks run side by side: all of them, at the same time where threads can
// be had, and the first failure in task order is the one the caller sees.
#include "elf/side_by_side.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/error.h"

namespace {

TEST(SideBySide, EveryTaskRunsAtTheSameTime) {
  constexpr int kTasks = 4;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  std::vector<char> met(kTasks, 0);
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back([&, i] {
      std::unique_lock<std::mutex> lock(m);
      ++started;
      cv.notify_all();
      // Each waits for all the others: only tasks that run at once all meet
      // (the wait ends in any case, so that a failure cannot hang).
      met[i] = cv.wait_for(lock, std::chrono::seconds(20), [&] { return started == kTasks; });
    });
  }
  zv::run_side_by_side(tasks);
  EXPECT_EQ(started, kTasks);
  for (int i = 0; i < kTasks; ++i) EXPECT_TRUE(met[i]) << "task " << i;
}

TEST(SideBySide, TheFirstFailureInTaskOrderIsThrownAfterAllHaveEnded) {
  std::vector<char> ran(4, 0);
  std::vector<std::function<void()>> tasks = {
      [&] { ran[0] = 1; },
      [&] {
        ran[1] = 1;
        zv::error_exit(zv::err::format);
      },
      [&] {
        ran[2] = 1;
        zv::error_exit(zv::err::memory);
      },
      [&] { ran[3] = 1; },
  };
  int code = 0;
  try {
    zv::run_side_by_side(tasks);
  } catch (const zv::RunError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, zv::err::format);
  EXPECT_EQ(ran, std::vector<char>(4, 1));
  EXPECT_NO_THROW(zv::run_side_by_side({}));
}

}  // namespace
