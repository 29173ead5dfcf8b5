#pragma once
// Line programs converted ahead of the walk by a thread of their own.
//
// The walk reaches a unit's line program only at the unit's first DIE, and
// the programs in ".debug_line" mostly follow one another in the order of
// the units. A second thread reads them in that order meanwhile, each with a
// writer and a file table of its own. The walk takes a program's records
// when they were made just as it would have made them (same offset, same
// writer mode, no compilation directory, no rule of the producer that
// changes the rows) and reads the program itself otherwise, which also
// reports every error as it always does: the thread stops at the first
// program it cannot convert. A version 5 program that names its files by
// string index (DW_FORM_strx) is left to the walk: the index is relative to
// its unit's DW_AT_str_offsets_base, which only the walk knows.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/lines.h"
#include "elf/elf.h"
#include "elf/input.h"
#include "base/console.h"
#include "object/object_stream.h"
#include "object/writer.h"

namespace zv {

class LineAhead {
 public:
  struct Program {
    uint32_t offset = 0;         // in the file
    std::vector<uint8_t> bytes;  // its records, encoded
    FileTable files;
    uint64_t work = 0;  // the input work its reading counted
  };

  // Starts the thread on the programs of sections.line. in must stay open
  // and unchanged while this lives; modern is the run's "-dwarf5".
  LineAhead(const Input& in, const SectionDirectory& sections, const WriterMode& mode, bool noline, bool modern);
  ~LineAhead();
  LineAhead(const LineAhead&) = delete;
  LineAhead& operator=(const LineAhead&) = delete;

  // The program at the file offset, when the thread converted it; waits
  // for the thread while it may still come. Programs before the offset are
  // dropped, and the thread passes over those it has not reached: the walk
  // asks in the order of the section. So the walk waits at most for the
  // thread to follow the program lengths up to the offset and convert one.
  bool take(uint32_t file_offset, Program& out);
  // The programs the thread has converted so far.
  size_t converted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return converted_;
  }

  // At most this many programs wait for the walk (and at most kMaxReadyBytes
  // of records); then the thread waits until half of them are taken.
  static constexpr size_t kMaxReady = 32;
  static constexpr size_t kMaxReadyBytes = size_t{4} << 20;
  // Larger programs are left to the walk (real ones take a few kilobytes).
  static constexpr uint64_t kLargestProgram = uint64_t{4} << 20;

 private:

  void work();
  bool room_for_more() const { return ready_.size() <= kMaxReady / 2 && ready_bytes_ <= kMaxReadyBytes / 2; }
  // With the lock held.
  void wake_producer();
  enum class Outcome {
    converted,
    // converted, but it leaves the line writer changed, or not convertible
    // without its unit: the walk reads it
    left,
    failed,  // the thread stops here
  };
  // Converts the program at offset into p.
  Outcome convert(uint32_t offset, Program& p);

  SectionDirectory sections_;
  WriterMode mode_;
  bool noline_;
  bool modern_;
  Input in_;  // a view of the run's input
  MemorySink sink_;
  ObjectStream stream_;  // into sink_, emptied after each program
  std::string console_text_;  // what a failing program printed, never shown
  Console console_{&console_text_};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Program> ready_;
  size_t ready_bytes_ = 0;
  size_t converted_ = 0;
  bool done_ = false;  // the thread makes no more programs
  bool producer_waiting_ = false;
  std::atomic<uint64_t> wanted_{0};  // the walk asks for no program before it
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace zv
