/*
 * Carries an object file's bytes from many small puts to a file descriptor. ObjectStream gathers
 * them in one buffer and gives it to its sink when the next put does not fit; BackgroundFdSink
 * collects megabyte blocks and queues them for its thread, which hands the emptied blocks back for
 * reuse. The mutex guards the queue, the free list and the flags the two threads share, while the
 * block being filled belongs to the caller's side alone. End with finish, or with flush on a bare
 * sink, as the last write errors show up only there.
 */
#include "object/object_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/temp_files.h"

namespace zv {

size_t FdSink::write(const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd_, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

BackgroundFdSink::BackgroundFdSink(int fd, bool write_behind, bool own_thread)
    : out_(fd), write_behind_(write_behind) {
  if (!own_thread) return;
  filling_.reserve(kBlockSize);
  blocks_ = 1;
  try {
    thread_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): every write is made at once.
  }
}

BackgroundFdSink::~BackgroundFdSink() {
  {
    // The thread leaves on stop_ even with blocks still queued, and a part-filled block was never
    // queued, so flush has to come first if those bytes are to reach the file.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

size_t BackgroundFdSink::write(const uint8_t* data, size_t n) {
  if (!thread_.joinable()) {
    const size_t done = failed_ ? 0 : out_.write(data, n);
    if (done < n) failed_ = true;
    return done;
  }
  size_t done = 0;
  while (done < n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_) return done;
    }
    const size_t take = std::min(n - done, kBlockSize - filling_.size());
    filling_.insert(filling_.end(), data + done, data + done + take);
    done += take;
    if (filling_.size() == kBlockSize) hand_over();
  }
  return done;
}

void BackgroundFdSink::hand_over() {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(std::move(filling_));
  changed_.notify_all();
  // The block being filled counts too, so at most three hand-overs allocate; after that the caller
  // waits for the thread, which bounds the memory to four blocks.
  if (free_.empty() && blocks_ < kBlocks) {
    ++blocks_;
    filling_ = std::vector<uint8_t>();
  } else {
    changed_.wait(lock, [this] { return !free_.empty() || failed_; });
    if (free_.empty()) {
      // The thread stopped at a failed write: nothing more is written.
      filling_ = std::vector<uint8_t>();
    } else {
      filling_ = std::move(free_.back());
      free_.pop_back();
    }
  }
  filling_.clear();
  filling_.reserve(kBlockSize);
}

bool BackgroundFdSink::flush() {
  if (!thread_.joinable()) return !failed_;
  {
    // The run waits for these blocks: starting their write-out would only
    // make it wait longer.
    std::lock_guard<std::mutex> lock(mutex_);
    flushing_ = true;
  }
  if (!filling_.empty()) hand_over();
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the thread takes a block off the queue before writing it, and
  // writing_ covers that gap.
  changed_.wait(lock, [this] { return (queue_.empty() && !writing_) || failed_; });
  return !failed_;
}

void BackgroundFdSink::work() {
  block_signals_in_this_thread();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || (!queue_.empty() && !failed_); });
    if (stop_) return;
    std::vector<uint8_t> block = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    const bool write_out = write_behind_ && !flushing_;
    // Written without the lock, so the caller can go on filling and queueing meanwhile.
    lock.unlock();
    const bool ok = out_.write(block.data(), block.size()) == block.size();
    // Advice only: where the file system cannot take it, nothing changes.
    if (ok && write_out) {
      sync_file_range(out_.fd(), static_cast<off_t>(written_), static_cast<off_t>(block.size()), SYNC_FILE_RANGE_WRITE);
    }
    written_ += block.size();
    lock.lock();
    writing_ = false;
    if (!ok) failed_ = true;
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

void ObjectStream::open(ByteSink* sink) {
  sink_ = sink;
  buffer_.assign(kBufferSize, 0);
  fill_ = 0;
  sent_ = 0;
}

bool ObjectStream::put(const void* data, size_t n) {
  // With 32760 bytes buffered, a put of 10 does not fit the 8 left: the 32760 go out and the 10
  // start the buffer afresh.
  if (n > kBufferSize - fill_) {
    size_t written = sink_->write(buffer_.data(), fill_);
    if (written < fill_) return false;
    sent_ += fill_;
    fill_ = 0;
    // Goes past the buffer only after the buffered bytes are out, which keeps the stream in order.
    if (n > kBufferSize) {
      sent_ += n;
      return sink_->write(static_cast<const uint8_t*>(data), n) == n;
    }
  }
  if (n == 0) return true;  // an empty put may come with no bytes at all
  std::memcpy(buffer_.data() + fill_, data, n);
  fill_ += static_cast<uint32_t>(n);
  return true;
}

uint8_t* ObjectStream::room(size_t n) {
  if (n > kBufferSize - fill_) {
    if (sink_->write(buffer_.data(), fill_) < fill_) return nullptr;
    sent_ += fill_;
    fill_ = 0;
  }
  return buffer_.data() + fill_;
}

bool ObjectStream::drain() {
  if (!sink_) return true;
  const size_t written = sink_->write(buffer_.data(), fill_);
  const bool ok = written == fill_;
  sent_ += fill_;
  fill_ = 0;
  return ok;
}

bool ObjectStream::finish() {
  if (!sink_) return true;
  size_t written = sink_->write(buffer_.data(), fill_);
  bool ok = written == fill_;
  // The sink may have taken bytes it has not written yet, so a full count from write does not
  // settle success.
  if (!sink_->flush()) ok = false;
  sent_ += fill_;
  fill_ = 0;
  buffer_.clear();
  buffer_.shrink_to_fit();
  sink_ = nullptr;
  return ok;
}

}  // namespace zv
