#pragma once
// Line-number programs and the file table.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

struct Run;

struct FileTable {
  std::vector<std::string> paths;  // file number n is entry n - 1
  void clear() { paths.clear(); }
};

void convert_line_program(Run& run, uint32_t file_offset, const char* directory, bool fullpath);
void file_table_add(Run& run, const char* name, const char* directory);
// The file's name (whole path with fullpath, else its last component).
std::string file_table_name(Run& run, uint32_t n, bool fullpath);

}  // namespace zv
