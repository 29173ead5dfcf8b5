#include "object/object_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void ObjectStream::open(ByteSink* sink) {
  sink_ = sink;
  buffer_.assign(kBufferSize, 0);
  fill_ = 0;
}

bool ObjectStream::put(const void* data, size_t n) {
  if (n > kBufferSize - fill_) {
    size_t written = sink_->write(buffer_.data(), fill_);
    if (written < fill_) return false;
    fill_ = 0;
    if (n > kBufferSize) {
      return sink_->write(static_cast<const uint8_t*>(data), n) == n;
    }
  }
  std::memcpy(buffer_.data() + fill_, data, n);
  fill_ += static_cast<uint32_t>(n);
  return true;
}

bool ObjectStream::finish() {
  if (!sink_) return true;
  size_t written = sink_->write(buffer_.data(), fill_);
  bool ok = written == fill_;
  fill_ = 0;
  buffer_.clear();
  buffer_.shrink_to_fit();
  sink_ = nullptr;
  return ok;
}

}  // namespace zv
