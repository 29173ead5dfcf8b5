#pragma once
// Helpers shared by the tests: scratch directories, running the built
// program, reading files.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// The repository's root and the built programs.
std::string source_dir();
std::string zelvorn_binary();
std::string kfodump_binary();
std::string fixture(const std::string& relative);  // path under tests/fixtures

// A fresh empty directory, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names of the files in the directory, sorted.
  std::vector<std::string> list() const { return list_of(path_); }
  // The same for any directory.
  static std::vector<std::string> list_of(const std::string& path);

 private:
  std::string path_;
};

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
};

// Runs a program with arguments in a directory; stdin is empty.
ProcessResult run_process(const std::string& dir, const std::string& program, const std::vector<std::string>& args);
ProcessResult run_zelvorn(const std::string& dir, const std::vector<std::string>& args);

// A program started in a directory and not yet waited for.
struct Spawned {
  int pid = -1;
  int out_fd = -1;  // its standard output
};
// Starts a program as run_process does, without waiting. before_exec, when
// given, runs in the child (in dir, under the pid the program will have) just
// before the program replaces it.
Spawned spawn_process(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::function<void()>& before_exec = {});
Spawned spawn_zelvorn(const std::string& dir, const std::vector<std::string>& args,
                      const std::function<void()>& before_exec = {});
// Reads the program's output to its end and waits for it.
ProcessResult wait_process(Spawned& p);

std::vector<uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

}  // namespace zvtest
