#include "object/object_stream.h"

#include <cstring>

namespace zv {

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
  size_t written = fill_ ? sink_->write(buffer_.data(), fill_) : 0;
  bool ok = written == fill_;
  fill_ = 0;
  buffer_.clear();
  buffer_.shrink_to_fit();
  sink_ = nullptr;
  return ok;
}

}  // namespace zv
