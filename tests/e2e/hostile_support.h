#pragma once
// What the hostile-input tests share: runs in memory and through the built
// program, the check that a run ended cleanly, and byte builders for the
// DWARF sections of hand-made files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dwarf_bytes.h"
#include "elf_builder.h"
#include "object/kfo_reader.h"
#include "raised.h"
#include "run/cli.h"
#include "base/error.h"
#include "test_bytes.h"
#include "test_support.h"

namespace hostile {

inline zv::MemoryResult convert(const std::vector<uint8_t>& file, const std::vector<std::string>& options = {}) {
  return zv::convert_memory(options, file);
}

inline bool has_option(const std::vector<std::string>& options, const char* name) {
  for (const std::string& o : options)
    if (o == name) return true;
  return false;
}

// The message of the "Error : " line that ends the output; "" when the
// output does not end with one.
inline std::string error_of(const std::string& out) {
  size_t at = out.rfind("Error : ");
  if (at == std::string::npos || out.empty() || out.back() != '\n') return "";
  std::string message = out.substr(at + 8, out.size() - at - 9);
  return message.find('\n') == std::string::npos ? message : "";
}

// A run ended cleanly: a conversion ("Created" unless listing; a written
// object file reads back to its last byte), or the error exit with one
// "Error : " line that carries a message of the error table.
inline ::testing::AssertionResult ends_cleanly(int status, const std::string& out,
                                               const std::vector<std::string>& options) {
  if (status == 0) {
    if (has_option(options, "-s") || out.find("Created ") != std::string::npos)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status 0 without \"Created\"";
  }
  if (status != 255) return ::testing::AssertionFailure() << "status " << status;
  std::string message = error_of(out);
  for (int code = 1; code <= 16; ++code) {
    const char* m = zv::error_message(code);
    if (m && message == m) {
      if (out.find("Error : ") != out.rfind("Error : "))
        return ::testing::AssertionFailure() << "more than one \"Error : \" line";
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "status 255 without an error line of the table; output ends "
                                       << out.substr(out.size() > 200 ? out.size() - 200 : 0);
}

inline ::testing::AssertionResult ends_cleanly(const zv::MemoryResult& r, const std::vector<std::string>& options) {
  ::testing::AssertionResult ok = ends_cleanly(r.status, r.console, options);
  if (!ok) return ok;
  if (r.status != 0 && !r.object.empty()) return ::testing::AssertionFailure() << "object bytes after a failure";
  if (r.status == 0 && !has_option(options, "-s") && !has_option(options, "-bin")) {
    zv::KfoReadResult back = zv::read_kfo(r.object.data(), r.object.size());
    if (!back.ok()) return ::testing::AssertionFailure() << "written file: " << zv::describe(*back.error);
  }
  return ::testing::AssertionSuccess();
}

// A run of the built program on the file "in.elf" in a fresh directory.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::vector<std::string> left;  // every name in the directory afterwards, but the input
};

inline ProgramRun run_program(const std::vector<uint8_t>& file, const std::vector<std::string>& options) {
  zvtest::ScratchDir dir;
  zvtest::write_file(dir.file("in.elf"), file);
  std::vector<std::string> args = options;
  args.push_back("in.elf");
  zvtest::ProcessResult p = zvtest::run_zelvorn(dir.path(), args);
  ProgramRun r;
  r.status = p.status;
  r.out = p.out;
  for (const std::string& n : dir.list())
    if (n != "in.elf") r.left.push_back(n);
  return r;
}

// What a run must leave behind: the object file of a conversion, nothing
// after a failure or in listing mode.
inline std::vector<std::string> expected_files(int status, const std::vector<std::string>& options) {
  if (status != 0 || has_option(options, "-s")) return {};
  return {"in.kfo"};
}

using Bytes = zvtest::Bytes;

// DWARF constants the hand-made files use.
namespace dw {
constexpr uint32_t TAG_compile_unit = 0x11, TAG_structure_type = 0x13, TAG_member = 0x0d, TAG_variable = 0x34,
                   TAG_subprogram = 0x2e, TAG_lexical_block = 0x0b, TAG_base_type = 0x24;
constexpr uint32_t AT_location = 0x02, AT_name = 0x03, AT_byte_size = 0x0b, AT_stmt_list = 0x10,
                   AT_low_pc = 0x11, AT_high_pc = 0x12, AT_producer = 0x25, AT_frame_base = 0x40,
                   AT_external = 0x3f, AT_type = 0x49, AT_encoding = 0x3e;
constexpr uint32_t FORM_addr = 0x01, FORM_data1 = 0x0b, FORM_data4 = 0x06, FORM_string = 0x08,
                   FORM_strp = 0x0e, FORM_udata = 0x0f, FORM_block1 = 0x0a, FORM_flag = 0x0c, FORM_ref4 = 0x13;
}  // namespace dw

using zvtest::Abbrev;
using zvtest::abbrev_table;
using zvtest::dwarf_elf;
using zvtest::DwarfSections;
using zvtest::LineProgram;
using zvtest::unit;

}  // namespace hostile
