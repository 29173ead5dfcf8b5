#include "base/temp_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zv {

namespace {

// The signal handler can only reach process-wide storage: the paths of the
// live temporary files, as fixed buffers it can pass to unlink(). A slot is
// filled and emptied only while the signals are blocked, so the handler never
// sees a half-written path or a file that is not ours.
constexpr int kSlots = 8;
char g_paths[kSlots][4096];
volatile sig_atomic_t g_used[kSlots];

// The signals whose handler removes the files. SIGBUS comes when the input,
// which is mapped, is cut short by another process during the run; SIGPIPE
// when a listing's reader stops early ("zelvorn -s f.elf | head").
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGBUS, SIGPIPE};

// Blocks the cleanup signals for its lifetime.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

int claim_slot(const std::string& path) {
  if (path.size() >= sizeof g_paths[0]) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void release_slot(int slot) {
  if (slot >= 0) g_used[slot] = 0;
}

void on_signal(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) unlink(g_paths[i]);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

unsigned g_counter = 0;

// The longest name of one directory entry.
constexpr size_t kMaxComponent = 255;

}  // namespace

TempFile::~TempFile() { remove(); }

bool TempFile::create(const std::string& base) {
  remove();
  // The name's last component with its suffix must still be a valid name, so
  // a long base is shortened (the suffix alone makes the name unique).
  size_t slash = base.find_last_of('/');
  size_t component_start = slash == std::string::npos ? 0 : slash + 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u", static_cast<long>(getpid()), g_counter++);
    std::string candidate = base;
    size_t room = kMaxComponent - std::strlen(suffix);
    if (candidate.size() - component_start > room) candidate.resize(component_start + room);
    candidate += suffix;
    SignalBlock block;
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      int slot = claim_slot(candidate);
      if (slot < 0) {
        // Without a slot a signal could not remove it: do not keep it.
        ::close(fd);
        unlink(candidate.c_str());
        return false;
      }
      path_ = candidate;
      fd_ = fd;
      slot_ = slot;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void TempFile::set_default_permissions() {
  mode_t mask = umask(0);
  umask(mask);
  if (fd_ >= 0) fchmod(fd_, 0666 & ~mask);
}

bool TempFile::close_fd() {
  bool ok = true;
  if (fd_ >= 0) ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

void TempFile::remove() {
  close_fd();
  if (path_.empty()) return;
  SignalBlock block;
  unlink(path_.c_str());
  release_slot(slot_);
  slot_ = -1;
  path_.clear();
}

bool TempFile::rename_to(const std::string& target) {
  if (!close_fd()) return false;
  SignalBlock block;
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
  for (int sig : kCleanupSignals) {
    // A signal ignored by whoever started the run (nohup, a reader that
    // wants EPIPE instead of SIGPIPE) stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void block_signals_in_this_thread() {
  sigset_t set;
  sigfillset(&set);
  // A fault of this thread's own (a read of the mapped input that another
  // process cut short) must still reach the cleanup handler; blocked, it
  // would end the run without it.
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace zv
