#pragma once
// Line-number programs and the file table.
#include <cstdint>
#include <string>
#include <vector>

#include "elf/elf.h"

namespace zv {

class Console;
class Input;
class Writer;
struct CompilerId;
struct UnitBases;

// The files of the line program read last. Paths are kept whole.
struct FileTable {
  std::string pool;                 // the paths one after the other, each with its terminator
  std::vector<uint32_t> positions;  // file number n is entry n - first
  // The number of the first entry: 1 up to DWARF 4, 0 from DWARF 5 on,
  // where file 0 is the primary source file.
  uint32_t first = 1;
  uint32_t count() const { return static_cast<uint32_t>(positions.size()); }
  void clear() {
    pool.clear();
    positions.clear();
    first = 1;
  }
  bool operator==(const FileTable&) const = default;
};

// What a line program is read with: the conversion's own parts, or a second
// thread's that reads ahead of the walk.
struct LineContext {
  Input& in;
  const SectionDirectory& sections;  // ".debug_line", and the string sections of version 5 headers
  FileTable& files;
  Writer& writer;
  Console& console;
  const CompilerId& compiler;
  uint8_t address_size;
  uint32_t cu_high_pc;
  bool noline;
  bool modern = false;  // "-dwarf5": the opcodes and headers of DWARF 4 and later
  // The unit's bases, for the string indices (DW_FORM_strx) of a version 5
  // header; none where the unit is not known (reading ahead of the walk).
  const UnitBases* bases = nullptr;
};

// Reads the program at a file offset inside ".debug_line" and writes its
// FILE, LINE and ENDLINE records (none with "-noline", which still builds the
// file table). directory is the compilation directory, "" without "-fullpath".
// Returns false, having written nothing, for a version 5 header that names
// strings by index when x has no bases to find them with.
bool convert_line_program(const LineContext& x, uint32_t file_offset, const char* directory, bool fullpath);
// Joins name to directory, removes "." and ".." components and appends the
// path to the file table.
void file_table_add(Input& in, FileTable& t, const char* name, const char* directory);
// The name of file n (below the table's first number counts as the first):
// the whole path with fullpath, else its
// last component. A name longer than a record's 255 characters keeps its end.
std::string file_table_name(Input& in, Console& console, const FileTable& t, uint32_t n, bool fullpath);

}  // namespace zv
