#pragma once
// Temporary files of a run: created exclusively (never opening an existing
// file or following a link), owner-only, under a name unique to the run, and
// removed on every way out, signals included.
#include <string>

namespace zv {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates "<base>.<pid>.<n>" (a long last component of base is shortened
  // to leave room for the suffix); false when no such file can be created.
  bool create(const std::string& base);
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  bool active() const { return !path_.empty(); }
  // Closes the descriptor; false when the close reported an error.
  bool close_fd();
  // Gives the file the permissions a newly created file would get (0666 less the umask).
  void set_default_permissions();
  // Closes and removes the file.
  void remove();
  // Closes the file and keeps it under a new name (the finished output),
  // replacing whatever that name held; false on failure.
  bool rename_to(const std::string& target);

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

// Installs the SIGINT, SIGTERM, SIGHUP, SIGBUS and SIGPIPE handlers that
// remove the files, then end the run by the signal; a signal ignored at the
// start is left ignored.
void install_temp_file_signal_handlers();

// Called first in every helper thread: signals from outside are for the main
// thread, whose handlers remove the temporary files it registers with those
// signals blocked. Faults (SIGBUS, SIGSEGV, SIGFPE, SIGILL) stay unblocked.
void block_signals_in_this_thread();

}  // namespace zv
