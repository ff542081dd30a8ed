// System-call stubs for newlib. The firmware has no files, processes or
// console; these give the runtime's abort path (terminate, abort, raise) what
// it needs and make every other call fail or do nothing in the usual way.
#include <cerrno>
#include <sys/stat.h>
#include <sys/times.h>

extern "C" {

// Character hooks a board may define to route _read and _write to a port.
// They are weak: without them _write swallows and _read finds end of input.
int __io_putchar(int ch) __attribute__((weak));
int __io_getchar(void) __attribute__((weak));

char *__env[1] = {nullptr};
char **environ = __env;

void initialise_monitor_handles(void) {}

int _getpid(void) { return 1; }

int _kill(int pid, int sig) {
  (void)pid;
  (void)sig;
  errno = EINVAL;
  return -1;
}

// Nothing to return to: park here. Interrupts stay enabled, so handlers of
// higher priority than the caller keep running.
void _exit(int status) {
  _kill(status, -1);
  while (true) {}
}

int _read(int file, char *ptr, int len) {
  (void)file;
  if (__io_getchar == nullptr || ptr == nullptr) {
    return 0;
  }
  int DataIdx;
  for (DataIdx = 0; DataIdx < len; DataIdx++) {
    *ptr++ = static_cast<char>(__io_getchar());
  }
  return len;
}

int _write(int file, char *ptr, int len) {
  (void)file;
  if (__io_putchar != nullptr && ptr != nullptr) {
    int DataIdx;
    for (DataIdx = 0; DataIdx < len; DataIdx++) {
      __io_putchar(*ptr++);
    }
  }
  return len;
}

int _close(int file) {
  (void)file;
  return -1;
}

int _fstat(int file, struct stat *st) {
  (void)file;
  if (st != nullptr) {
    st->st_mode = S_IFCHR;
  }
  return 0;
}

int _isatty(int file) {
  (void)file;
  return 1;
}

int _lseek(int file, int ptr, int dir) {
  (void)file;
  (void)ptr;
  (void)dir;
  return 0;
}

int _open(char *path, int flags, ...) {
  (void)path;
  (void)flags;
  return -1;
}

int _wait(int *status) {
  (void)status;
  errno = ECHILD;
  return -1;
}

int _unlink(char *name) {
  (void)name;
  errno = ENOENT;
  return -1;
}

int _times(struct tms *buf) {
  (void)buf;
  return -1;
}

int _stat(char *file, struct stat *st) {
  (void)file;
  if (st != nullptr) {
    st->st_mode = S_IFCHR;
  }
  return 0;
}

int _link(char *old_name, char *new_name) {
  (void)old_name;
  (void)new_name;
  errno = EMLINK;
  return -1;
}

int _fork(void) {
  errno = EAGAIN;
  return -1;
}

int _execve(char *name, char **argv, char **env) {
  (void)name;
  (void)argv;
  (void)env;
  errno = ENOMEM;
  return -1;
}

}  // extern "C"
