#include "run/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "run/error.h"
#include "run/run.h"
#include "run/temp_files.h"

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

bool read_whole_file(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_back(int fd, std::string& out) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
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

// Prints what the error exit prints; returns the exit status.
int report_error(Run& run, const RunError& e) {
  if (e.kind == RunError::Kind::UndefinedType) return 1;
  run.console.ring_flush_and_release();
  if (e.kind == RunError::Kind::Text) {
    run.console.raw("Error : ");
    run.console.raw(e.text);
    // The message carries its own line end.
    if (e.text.empty() || e.text.back() != '\n') run.console.raw("\n");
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

void report_missing_modules(Run& run) {
  for (const ModuleEntry& m : run.opt.modules) {
    if (!m.found) run.console.printf("Module '%s' is none...\n", m.name.c_str());
  }
}

int run_program(Run& run, int argc, char** argv) {
  Console& con = run.console;
  TempFile switch_file, scratch_selfix, scratch_dummy, output_temp;
  try {
    if (!switch_file.create("$$switch.$$$")) error_exit(err::cannot_create);
    std::string text;
    for (int i = 1; i < argc; ++i) {
      const char* arg = argv[i];
      if (compare_nocase(arg, "-ver") == 0) {
        con.write("2007/10/05");
        switch_file.remove();
        return 0;
      }
      if (std::strcmp(arg, "-f") == 0) {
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
    std::string content;
    if (!write_all(switch_file.fd(), text) || !read_back(switch_file.fd(), content)) error_exit(err::cannot_open);

    apply_option_tokens(run.opt, read_tokens(content));
    if (run.opt.db > 0) con.ring_open(run.opt.db);

    if (run.opt.listing) {
      if (!scratch_selfix.create("selfix.$$$") || !scratch_dummy.create("dummy.$$$")) error_exit(err::cannot_create);
      run_conversion(run, run.opt.input);
      scratch_selfix.remove();
      scratch_dummy.remove();
      switch_file.remove();
      con.ring_flush_and_release();
      con.flush();
      return 0;
    }

    std::string output = run.opt.has_output ? run.opt.output : default_output_name(run.opt.input);
    if (output.size() > 255) error_exit(err::option);
    // Never write over the file being read.
    if (same_file(output, run.opt.input)) error_exit(err::cannot_create);
    if (!output_temp.create(output)) error_exit(err::cannot_create);
    output_temp.set_default_permissions();
    FILE* f = fdopen(dup(output_temp.fd()), "wb");
    if (!f) error_exit(err::cannot_create);
    std::unique_ptr<FILE, int (*)(FILE*)> file(f, &std::fclose);
    FileSink sink(f);
    run.stream.open(&sink);
    run_conversion(run, run.opt.input);
    if (!run.stream.finish()) error_exit(err::write);
    if (std::fflush(f) != 0 || std::ferror(f)) error_exit(err::write);
    if (std::fclose(file.release()) != 0) error_exit(err::write);
    if (!output_temp.rename_to(output)) error_exit(err::cannot_create);
    switch_file.remove();
    report_missing_modules(run);
    con.printf("Created %s\n", output.c_str());
    con.ring_flush_and_release();
    con.flush();
    return 0;
  } catch (const RunError& e) {
    int status = report_error(run, e);
    // The temporary files and the unfinished output go with the TempFiles.
    output_temp.remove();
    scratch_selfix.remove();
    scratch_dummy.remove();
    switch_file.remove();
    con.flush();
    return status;
  }
}

}  // namespace

int zelvorn_main(int argc, char** argv) {
  install_temp_file_signal_handlers();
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
  MemoryResult result;
  Run run(&result.console);
  MemorySink sink;
  try {
    std::vector<std::string> tokens = options;
    tokens.push_back("input.elf");
    apply_option_tokens(run.opt, tokens);
    if (run.opt.db > 0) run.console.ring_open(run.opt.db);
    if (!run.opt.listing) run.stream.open(&sink);
    run_conversion_bytes(run, run.opt.input, input);
    if (!run.opt.listing) {
      if (!run.stream.finish()) error_exit(err::write);
      report_missing_modules(run);
      run.console.printf("Created %s\n", "input.kfo");
    }
    run.console.ring_flush_and_release();
    result.object = std::move(sink.bytes);
    result.status = 0;
  } catch (const RunError& e) {
    result.status = report_error(run, e);
    result.object.clear();
  }
  return result;
}

}  // namespace zv
