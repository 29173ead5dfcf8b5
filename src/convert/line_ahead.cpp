#include "convert/line_ahead.h"

#include <system_error>

#include "dwarf/state.h"
#include "object/object_stream.h"
#include "base/temp_files.h"

namespace zv {

LineAhead::LineAhead(const Input& in, const SectionDirectory& sections, const WriterMode& mode, bool noline,
                     bool modern)
    : sections_(sections), mode_(mode), noline_(noline), modern_(modern) {
  in_.set_console(&console_);
  in_.open_view(in);
  stream_.open(&sink_);
  // Programs that need more work than their section could justify are left
  // to the walk: the thread cannot be stopped inside one, and a damaged
  // section must not keep the run waiting for it at the end.
  in_.limit_work_to(sections_.line.size);
  try {
    thread_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): the walk reads every program.
    done_ = true;
  }
}

LineAhead::~LineAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool LineAhead::take(uint32_t file_offset, Program& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The thread passes over what the walk will not ask for any more.
  if (file_offset > wanted_.load(std::memory_order_relaxed)) wanted_.store(file_offset, std::memory_order_relaxed);
  for (;;) {
    while (!ready_.empty() && ready_.front().offset < file_offset) {
      ready_bytes_ -= ready_.front().bytes.size();
      ready_.pop_front();
      wake_producer();
    }
    if (!ready_.empty()) {
      if (ready_.front().offset != file_offset) return false;
      out = std::move(ready_.front());
      ready_bytes_ -= out.bytes.size();
      ready_.pop_front();
      wake_producer();
      return true;
    }
    if (done_) return false;
    changed_.wait(lock);
  }
}

void LineAhead::wake_producer() {
  // The thread waits until half the room is free again: one wake-up then
  // serves many programs.
  if (producer_waiting_ && room_for_more()) {
    producer_waiting_ = false;
    changed_.notify_all();
  }
}

LineAhead::Outcome LineAhead::convert(uint32_t offset, Program& p) {
  Writer writer(console_, stream_);
  writer.mode = mode_;
  // No producer rule applies: the walk takes the result only when none would.
  const CompilerId compiler{};
  const uint64_t work_before = in_.work();
  bool whole = false;
  try {
    const LineContext x{in_, sections_, p.files, writer, console_, compiler, 4, 0xFFFFFFFF, noline_, modern_};
    whole = convert_line_program(x, offset, "", false);
    if (!stream_.drain()) return Outcome::failed;
  } catch (...) {
    return Outcome::failed;
  }
  // The walk's writer must go on from the state this program leaves, which
  // only the walk's own reading gives it.
  if (!whole || !writer.lines_fresh()) {
    sink_.bytes.clear();
    return Outcome::left;
  }
  p.offset = offset;
  p.bytes = std::move(sink_.bytes);
  sink_.bytes = {};
  p.work = in_.work() - work_before;
  return Outcome::converted;
}

void LineAhead::work() {
  block_signals_in_this_thread();

  const uint64_t first = sections_.line.offset;
  const uint64_t end = first + uint64_t{sections_.line.size};
  uint64_t at = first;
  while (at + 4 <= end && at + 4 <= in_.size()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (ready_.size() >= kMaxReady || ready_bytes_ >= kMaxReadyBytes) {
        while (!quit_ && !room_for_more()) {
          producer_waiting_ = true;
          changed_.wait(lock);
        }
      }
      if (quit_) break;
    }
    in_.seek(static_cast<uint32_t>(at));
    const uint64_t next = at + 4 + uint64_t{in_.read_u32()};
    // Programs the walk has passed are not wanted; a very large one is
    // left to the walk, so that the walk never waits long for one it does
    // not read.
    if (at < wanted_.load(std::memory_order_relaxed) || next - at > kLargestProgram) {
      at = next;
      continue;
    }
    Program p;
    const Outcome outcome = convert(static_cast<uint32_t>(at), p);
    if (outcome == Outcome::failed) break;
    if (outcome == Outcome::left) {
      at = next;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++converted_;
      ready_bytes_ += p.bytes.size();
      ready_.push_back(std::move(p));
    }
    changed_.notify_all();
    at = next;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

}  // namespace zv
