#include "run/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/error.h"
#include "run/run.h"
#include "base/temp_files.h"

namespace zv {

namespace {

const char* const kUsage[] = {
    "Usage:zelvorn [option] input file\n",
    "  option: [-o output file] It specifies an output file name.\n",
    "          [-b]             It doesn't output an object.\n",
    "          [-a]             It specifies an output symbol table of ARM C.\n",
    "          [-ob]            Object is created from ELF Program header.(default)\n",
    "          [-os]            Object is created from ELF Section header.\n",
    "          [-f option file] It specifies an option file name.\n",
    "          [-v]             It displays a progress condition.\n",
    "          [-op]            It outputs optimization information.\n",
    "          [-gnu]           In using GNU C, it is used.\n",
    "          [-fullpath]      A path name is output in a full path.\n",
    "          [-nosetpc]       Entry point information is not output.\n",
};

void banner(Console& con) {
  con.write("TORVA Object File Converter for ELF (DWARF) format V1.79\n");
  con.write("zelvorn: ELF/DWARF debug information to debug object file\n");
}

// The bytes of an option file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool write_all(int fd, const std::string& text) {
  FdSink sink(fd);
  return sink.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) == text.size();
}

bool read_back(int fd, std::string& out) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

// True when the two names reach the same existing file.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The debug object file. It is written to a temporary file beside its name
// and renamed over the name only when complete, so that a failed run leaves
// no partial file and a link planted under the name is replaced, not
// followed. A name that reaches a device or a pipe (such as /dev/stdout) is
// written directly: there is nothing to rename over and nothing to remove.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { abandon(); }

  bool open(const std::string& name) {
    name_ = name;
    struct stat st;
    if (stat(name.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return false;
      if (!S_ISREG(st.st_mode)) {
        direct_fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return direct_fd_ >= 0;
      }
      // An existing file that may not be written stays as it is, as it would
      // if it were opened for writing.
      struct stat lst;
      if (lstat(name.c_str(), &lst) == 0 && S_ISREG(lst.st_mode) && access(name.c_str(), W_OK) != 0) return false;
      replaces_ = true;
    }
    if (!temp_.create(name)) {
      // A directory that may not be changed still lets its writable file be
      // written, as opening it for writing would.
      return replaces_ && (errno == EACCES || errno == EPERM) && open_in_place();
    }
    temp_.set_default_permissions();
    return true;
  }
  int fd() const { return direct_fd_ >= 0 ? direct_fd_ : temp_.fd(); }
  // Whether the finished file will be renamed over an existing one.
  bool replaces() const { return replaces_ && direct_fd_ < 0; }
  // Closes the file; false when the close reports a failed write.
  bool close() {
    if (direct_fd_ >= 0) {
      bool ok = ::close(direct_fd_) == 0;
      direct_fd_ = -1;
      if (!ok && in_place_) empty_in_place();
      return ok;
    }
    return temp_.close_fd();
  }
  // Puts the finished file under its name; false when that fails.
  bool publish() {
    if (!temp_.active()) return true;
    if (temp_.rename_to(name_)) return true;
    // A sticky directory keeps others' files from being replaced, not from
    // being written: the finished bytes are copied in.
    if (!replaces_ || (errno != EPERM && errno != EACCES)) return false;
    const bool ok = copy_into_place();
    temp_.remove();
    return ok;
  }
  // Drops an unfinished file. One written in place cannot be removed from
  // its directory; it is emptied, so that no partial object file is left.
  void abandon() {
    if (direct_fd_ >= 0) {
      if (in_place_ && ftruncate(direct_fd_, 0) != 0) {
        // Nothing more can be done about it; the run reports its own error.
      }
      ::close(direct_fd_);
    }
    direct_fd_ = -1;
    temp_.remove();
  }

 private:
  std::string name_;
  TempFile temp_;
  int direct_fd_ = -1;
  bool replaces_ = false;
  bool in_place_ = false;

  bool open_in_place() {
    // Never through a link planted at the name.
    direct_fd_ = ::open(name_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    in_place_ = direct_fd_ >= 0;
    return in_place_;
  }
  // The finished temporary file's bytes, written over the existing file.
  bool copy_into_place() {
    const int from = ::open(temp_.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    bool ok = open_in_place();
    if (ok) {
      FdSink sink(direct_fd_);
      uint8_t buffer[1 << 16];
      for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ok = n == 0;
          break;
        }
        if (sink.write(buffer, static_cast<size_t>(n)) != static_cast<size_t>(n)) {
          ok = false;
          break;
        }
      }
    }
    ::close(from);
    if (!ok) {
      abandon();
      return false;
    }
    return close();
  }
  // After a close that reported a failed write: what may be partial goes.
  void empty_in_place() {
    const int fd = ::open(name_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
};

// Prints what the error exit prints; returns the exit status.
int report_error(Run& run, const RunError& e) {
  // The TYPE writer's stop prints nothing more and leaves the ring unprinted.
  if (e.kind == RunError::Kind::UndefinedType) return 1;
  run.console.ring_flush_and_release();
  if (e.kind == RunError::Kind::Text) {
    run.console.raw("Error : ");
    run.console.raw(e.text);
    run.console.raw("\n");
    return 255;
  }
  const char* msg = error_message(e.code);
  if (!msg) {
    run.console.raw("Internal error (No error message)\n");
    return 255;
  }
  run.console.raw_printf("Error : %s\n", msg);
  return 255;
}

// Runs body; a failure of any kind comes back as the error it ends the run with.
template <typename Body>
bool guarded(Body body, RunError& failure) {
  try {
    body();
    return true;
  } catch (const RunError& e) {
    failure = e;
  } catch (const std::bad_alloc&) {
    failure = RunError{};
    failure.code = err::memory;
  }
  return false;
}

// The modules as the walk marked those it met.
void report_missing_modules(Run& run) {
  for (const ModuleEntry& m : run.dwarf.opt.modules) {
    if (!m.found) run.console.printf("Module '%s' is none...\n", m.name.c_str());
  }
}

// Applies the options; each "-db" opens its ring at once (error 12 when it
// cannot), before any later token is looked at.
void apply_options(Run& run, const std::vector<std::string>& tokens) {
  apply_option_tokens(run.opt, tokens, [&run](int32_t size) {
    if (!run.console.ring_open(size)) error_exit(err::memory);
  });
}

int run_program(Run& run, int argc, char** argv) {
  Console& con = run.console;
  TempFile switch_file, scratch_selfix, scratch_dummy;
  OutputFile output_file;
  RunError failure;
  bool ok = guarded(
      [&] {
        if (!switch_file.create("$$switch.$$$")) error_exit(err::cannot_create);
        // Each argument is one line; "-f" puts its file's text in their place.
        std::string text;
        for (int i = 1; i < argc; ++i) {
          const char* arg = argv[i];
          // "-ver" ends the run wherever it stands, even as another option's argument.
          if (compare_nocase(arg, "-ver") == 0) {
            con.write("2007/10/05");
            return;
          }
          if (compare_nocase(arg, "-f") == 0) {
            if (i + 1 >= argc) error_exit(err::option);
            if (!read_whole_file(argv[++i], text)) error_exit(err::cannot_open);
            text += '\n';
            continue;
          }
          if (std::strchr(arg, ' ')) {
            text += '"';
            text += arg;
            text += '"';
          } else {
            text += arg;
          }
          text += '\n';
        }
        if (!write_all(switch_file.fd(), text)) error_exit(err::write);
        std::string content;
        if (!read_back(switch_file.fd(), content)) error_exit(err::cannot_open);

        apply_options(run, read_tokens(content));

        if (run.opt.listing) {
          if (!scratch_selfix.create("selfix.$$$") || !scratch_dummy.create("dummy.$$$"))
            error_exit(err::cannot_create);
          run_conversion(run, run.opt.input);
          scratch_selfix.remove();
          scratch_dummy.remove();
          switch_file.remove();
          con.ring_flush_and_release();
          return;
        }

        std::string output = run.opt.has_output ? run.opt.output : default_output_name(run.opt.input);
        if (output.size() > 255) error_exit(err::option);
        // Never write over the file being read.
        if (same_file(output, run.opt.input)) error_exit(err::cannot_create);
        if (!output_file.open(output)) error_exit(err::cannot_create);
        BackgroundFdSink sink(output_file.fd(), output_file.replaces(), run.cpus() > 1);
        run.stream.open(&sink);
        run_conversion(run, run.opt.input);
        // A short write (a full disk) leaves an incomplete file: never "Created".
        if (!run.stream.finish()) error_exit(err::write);
        if (!output_file.close()) error_exit(err::write);
        if (!output_file.publish()) error_exit(err::cannot_create);
        switch_file.remove();
        report_missing_modules(run);
        con.printf("Created %s\n", output.c_str());
        con.ring_flush_and_release();
      },
      failure);
  if (ok) {
    switch_file.remove();
    con.flush();
    return 0;
  }
  int status = report_error(run, failure);
  // The unfinished output and the temporary files go.
  output_file.abandon();
  scratch_selfix.remove();
  scratch_dummy.remove();
  switch_file.remove();
  con.flush();
  return status;
}

}  // namespace

int zelvorn_main(int argc, char** argv) {
  install_temp_file_signal_handlers();
  // A listing redirected to a file runs to a hundred megabytes: written in
  // blocks of a megabyte rather than of a page. A terminal keeps its line
  // buffering.
  static char stdout_buffer[1 << 20];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  Run run;
  banner(run.console);
  if (argc < 2) {
    for (const char* line : kUsage) run.console.write(line);
    run.console.flush();
    return 255;
  }
  return run_program(run, argc, argv);
}

MemoryResult convert_memory(const std::vector<std::string>& options, const std::vector<uint8_t>& input) {
  return convert_memory(options, input, {});
}

MemoryResult convert_memory(const std::vector<std::string>& options, const std::vector<uint8_t>& input,
                            const std::function<void(Run&)>& set_up,
                            const std::function<void(const Run&)>& after_run) {
  MemoryResult result;
  Run run(&result.console);
  MemorySink sink;
  RunError failure;
  bool ok = guarded(
      [&] {
        std::vector<std::string> tokens = options;
        tokens.push_back("input.elf");
        apply_options(run, tokens);
        if (set_up) set_up(run);
        if (!run.opt.listing) run.stream.open(&sink);
        run_conversion_bytes(run, run.opt.input, input);
        if (!run.opt.listing) {
          if (!run.stream.finish()) error_exit(err::write);
          report_missing_modules(run);
          std::string output = run.opt.has_output ? run.opt.output : default_output_name(run.opt.input);
          run.console.printf("Created %s\n", output.c_str());
        }
        run.console.ring_flush_and_release();
      },
      failure);
  if (after_run) after_run(run);
  if (ok) {
    result.object = std::move(sink.bytes);
    result.status = 0;
  } else {
    result.status = report_error(run, failure);
    result.error = std::move(failure);
  }
  return result;
}

}  // namespace zv
