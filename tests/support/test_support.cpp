/*
 * Gives tests a temporary directory, a way to run programs and plain file access. Both ways of
 * starting a program fork a child whose standard input is /dev/null and whose standard output is a
 * pipe back to the parent. run_process drains that pipe and reaps the child at once; spawn_process
 * returns without waiting, and wait_process must follow to do both.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zvtest {

std::string source_dir() { return ZELVORN_SOURCE_DIR; }
std::string zelvorn_binary() { return ZELVORN_BINARY; }
std::string kfodump_binary() { return ZELVORN_KFODUMP; }
std::string fixture(const std::string& relative) { return source_dir() + "/tests/fixtures/" + relative; }

ScratchDir::ScratchDir() {
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  char tmpl[] = "/tmp/zvtest.XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

ScratchDir::~ScratchDir() {
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// A directory that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> ScratchDir::list_of(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProcessResult run_process(const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
  ProcessResult r;
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves without flushing stdio buffers copied from the parent, whose contents could
    // otherwise be written twice.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent's copy of the write end has to go, or read would never see the end of the output.
  close(pipefd[1]);
  char buf[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // block in write and never exit.
  waitpid(pid, &status, 0);
  // Exit code 3 gives 3; death by signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

ProcessResult run_zelvorn(const std::string& dir, const std::vector<std::string>& args) {
  return run_process(dir, zelvorn_binary(), args);
}

Spawned spawn_process(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::function<void()>& before_exec) {
  // Built before the fork, so the child need not allocate for it between fork and exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    // Standard output is already the pipe here, so whatever the callback writes to descriptor 1
    // joins the collected output.
    if (before_exec) before_exec();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  return Spawned{pid, pipefd[0]};
}

Spawned spawn_zelvorn(const std::string& dir, const std::vector<std::string>& args,
                      const std::function<void()>& before_exec) {
  return spawn_process(dir, zelvorn_binary(), args, before_exec);
}

ProcessResult wait_process(Spawned& p) {
  ProcessResult r;
  char buf[65536];
  ssize_t n;
  while ((n = read(p.out_fd, buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(p.out_fd);
  p.out_fd = -1;
  int status = 0;
  waitpid(p.pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace zvtest
