// The releaser: work at the end of a run done on threads of its own, and
// waited for before anything it frees could be used again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "elf/input.h"
#include "base/releaser.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// Tasks run beside the caller, with the signals from outside left to the
// main thread, and wait() returns only once every one has finished.
TEST(Releaser, WaitReturnsWhenEveryTaskIsDone) {
  zv::Releaser r;
  std::atomic<int> done{0};
  std::atomic<bool> on_caller{false}, signals_open{false};
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < 3; ++i) {
    r.post([&] {
      std::this_thread::sleep_for(30ms);
      if (std::this_thread::get_id() == caller) on_caller = true;
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      if (!sigismember(&mask, SIGINT) || !sigismember(&mask, SIGTERM)) signals_open = true;
      ++done;
    });
  }
  r.wait();
  EXPECT_EQ(done, 3);
  EXPECT_FALSE(on_caller);
  EXPECT_FALSE(signals_open);
  // A releaser serves again after a wait.
  r.post([&] { ++done; });
  r.wait();
  EXPECT_EQ(done, 4);
}

TEST(Releaser, EndsOnlyWhenItsTasksAreDone) {
  std::atomic<bool> done{false};
  {
    zv::Releaser r;
    r.post([&] {
      std::this_thread::sleep_for(30ms);
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

// A mapped input closed for later is closed at once for its reader, and
// its pages are gone once the releaser has been waited for.
TEST(Releaser, InputClosedLaterIsUnmappedByTheWait) {
  zvtest::ScratchDir dir;
  const std::string path = dir.file("input.bin");
  const size_t size = size_t{1} << 20;
  std::ofstream(path, std::ios::binary) << std::string(size, 'z');

  zv::Input in;
  ASSERT_TRUE(in.open(path));
  const uint8_t* bytes = in.data();
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(bytes[size - 1], 'z');
  void* page = const_cast<uint8_t*>(bytes);
  ASSERT_EQ(msync(page, size, MS_ASYNC), 0) << "the input is not mapped";

  zv::Releaser r;
  in.close_later(r);
  EXPECT_FALSE(in.is_open());
  EXPECT_EQ(in.data(), nullptr);
  r.wait();
  // msync on memory that is not mapped fails with ENOMEM.
  errno = 0;
  EXPECT_EQ(msync(page, size, MS_ASYNC), -1);
  EXPECT_EQ(errno, ENOMEM);
}

}  // namespace
