// Runs a tool as a user would, without a shell: its exit status and what it
// wrote on standard output and standard error, with standard output taken
// (captured), thrown away, full (/dev/full: ENOSPC) or a pipe whose reader
// is gone (EPIPE). A tool that hangs is killed after a time limit, so a test
// of a refusal that never comes fails instead of waiting for ever. Also the
// pieces other runners of tools share: the exec in the child, a test's own
// temporary folder.
#ifndef TESTS_SUPPORT_RUN_COMMAND_H
#define TESTS_SUPPORT_RUN_COMMAND_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

enum class Stdout { Capture, DevNull, DevFull, ClosedPipe };

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;  // standard output (Stdout::Capture only)
  std::string err;  // standard error
};

/// In a child after fork: replaces it with the program argv[0] (its path)
/// and those arguments; a program that cannot be run ends the child with
/// status 127, as a shell reports it.
[[noreturn]] inline void execInChild(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

/// A child process a test started and watches while it runs: reaped when it
/// ends (ended()), killed and reaped if the object goes first, so that no
/// test leaves a simulator running.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid = -1) : pid_(pid) {}
  ~ChildProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  pid_t pid() const { return pid_; }
  /// Whether it has ended, without waiting; then status() is its exit status
  /// (-1 when a signal ended it) and signal() that signal (0 when it exited).
  bool ended() {
    int raw = 0;
    if (!ended_ && pid_ > 0 && waitpid(pid_, &raw, WNOHANG) == pid_) {
      ended_ = true;
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    }
    return ended_;
  }
  int status() const { return status_; }
  int signal() const { return signal_; }

 private:
  pid_t pid_;
  bool ended_ = false;
  int status_ = -1, signal_ = 0;
};

/// A folder of its own under /tmp for one test, removed with everything in
/// it when the object goes. path() is "" when it could not be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "boardsim-test") {
    std::string templ = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(&templ[0]) != nullptr) path_ = templ;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  const std::string &path() const { return path_; }
  /// A file's path in the folder.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// argv[0] is the program's path. Standard input is stdin_path (/dev/null by
/// default). The child gets SIGALRM (which ends it) after timeout_s seconds.
inline CommandResult runCommand(const std::vector<std::string> &argv, Stdout out_mode = Stdout::Capture,
                                const std::string &stdin_path = "/dev/null", unsigned timeout_s = 60) {
  CommandResult r;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return r;
  if (out_mode == Stdout::ClosedPipe) {
    // No reader from the start: the first write fails with EPIPE.
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int in = open(stdin_path.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (out_mode == Stdout::DevNull || out_mode == Stdout::DevFull) {
      const int fd = open(out_mode == Stdout::DevNull ? "/dev/null" : "/dev/full", O_WRONLY);
      if (fd >= 0) dup2(fd, 1);
    } else {
      dup2(out_pipe[1], 1);
    }
    dup2(err_pipe[1], 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    alarm(timeout_s);
    execInChild(argv);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (out_mode != Stdout::Capture && out_pipe[0] >= 0) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&r.out, &r.err};
  int open_fds = (out_pipe[0] >= 0) + 1;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int raw = 0;
  if (waitpid(pid, &raw, 0) == pid) {
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  }
  return r;
}

}  // namespace test_support

#endif  // TESTS_SUPPORT_RUN_COMMAND_H
