#pragma once
// Helpers of the DWARF reader's tests: runs on an ELF fixture or on raw
// bytes, a byte builder in either byte order, and a record of what the walk
// saw DIE by DIE.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwarf/dwarf.h"
#include "base/error.h"
#include "run/run.h"

#include "raised.h"
#include "test_bytes.h"

namespace dwtest {

// A run that collects everything printed; listing mode on, so that records
// come out as their listing lines.
struct TestRun {
  std::string console;
  std::unique_ptr<zv::Run> run;
  TestRun();
  zv::Run& operator*() { return *run; }
  zv::Run* operator->() { return run.get(); }
};

// Puts the file into the run and fills the section directory and ".debug_str"
// from its section headers (the walk's inputs, with the string sections of
// DWARF 5 line programs), without the section pass.
void load_elf(zv::Run& run, const std::vector<uint8_t>& file);

// What the walk showed of one DIE after its dispatch.
struct SeenDie {
  zv::AttrRecord attr;
  int32_t depth;  // the level of the DIE
};

struct WalkResult {
  std::optional<zv::RunError> raised;  // what ended the walk, when it did not end normally
  int error = 0;        // its code, 0 when it ended normally
  std::string console;  // everything printed, listing lines included
  std::vector<SeenDie> dies;
  const SeenDie* at(uint32_t die_offset) const;
};

// Walks a fixture under tests/fixtures; set_up adjusts the run (options)
// before the walk, on_die runs after each DIE's dispatch.
WalkResult walk_fixture(const std::string& relative, const std::function<void(zv::Run&)>& set_up = {},
                        const std::function<void(zv::DwarfReader&)>& on_die = {});

// The listing lines of one record kind ("TYPE:", "HEADER:" ...), in order.
std::vector<std::string> lines_of(const std::string& console, const std::string& head);

using Bytes = zvtest::Bytes;

// Makes the bytes the run's whole input, read as ".debug_info" from offset 0,
// with the block positioned at their start; the unit is a version 2 unit with
// 4-byte addresses at offset 0.
void start_on_bytes(zv::Run& run, const std::vector<uint8_t>& bytes, bool little = true);

}  // namespace dwtest
