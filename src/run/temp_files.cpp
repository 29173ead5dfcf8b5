/*
 * Makes temporary files named after a base path; each ends up renamed to its target or unlinked by
 * remove(), which the destructor calls. A process-wide slot table mirrors live paths so that a
 * signal handler can unlink them too. That handler works only once
 * install_temp_file_signal_handlers() has run.
 */
#include "run/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zv {

namespace {

// The signal handler can only reach process-wide storage: the paths of the
// live temporary files, as fixed buffers it can pass to unlink().
constexpr int kSlots = 8;
char g_paths[kSlots][4096];
std::atomic<bool> g_used[kSlots];

// Gives -1 when the path and its NUL exceed 4096 bytes or all slots are taken; the file is then
// still usable, but unknown to the handler.
int claim_slot(const std::string& path) {
  if (path.size() >= sizeof g_paths[0]) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (g_used[i].compare_exchange_strong(expected, true)) {
      std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
      return i;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_used[slot].store(false);
}

void on_signal(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i].load()) unlink(g_paths[i]);
  }
  // The signal is blocked while handled, so the raised one arrives on return and takes the default
  // action.
  signal(sig, SIG_DFL);
  raise(sig);
}

unsigned g_counter = 0;

}  // namespace

TempFile::~TempFile() { remove(); }

bool TempFile::create(const std::string& base) {
  remove();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u", static_cast<long>(getpid()), g_counter++);
    std::string candidate = base + suffix;
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path_ = candidate;
      fd_ = fd;
      slot_ = claim_slot(path_);
      return true;
    }
    // Only a taken name is worth retrying, since g_counter has moved on.
    if (errno != EEXIST) return false;
  }
  return false;
}

void TempFile::set_default_permissions() {
  // umask() reads the mask only by replacing it; 022 gives mode 0644.
  mode_t mask = umask(0);
  umask(mask);
  if (fd_ >= 0) fchmod(fd_, 0666 & ~mask);
}

void TempFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TempFile::remove() {
  close_fd();
  if (!path_.empty()) unlink(path_.c_str());
  release_slot(slot_);
  slot_ = -1;
  path_.clear();
}

bool TempFile::rename_to(const std::string& target) {
  close_fd();
  // On failure path_ and slot_ stay, so remove() still unlinks the file.
  if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
  release_slot(slot_);
  slot_ = -1;
  path_.clear();
  return true;
}

void install_temp_file_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace zv
