#include "ui/tty_posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the rest of an escape sequence or a UTF-8 character may lag behind
// its first byte. A lone Escape is told from the start of a sequence only by
// this pause.
constexpr int sequence_gap_ms = 50;
// No key sends more than this; a longer run of parameter bytes is not a key.
constexpr int max_sequence_bytes = 32;

// Read by the signal handlers, so plain globals of simple types.
int g_tty_fd = -1;
struct termios g_saved_mode;
volatile sig_atomic_t g_mode_changed = 0;

// Signals that end or stop the process while the terminal is in our mode, and
// SIGCONT to take the mode up again after a stop. The crash signals are here
// too: a crash must not leave the shell without echo.
constexpr int handled_signals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT,
                                   SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT};
constexpr int signal_count = sizeof handled_signals / sizeof handled_signals[0];
struct sigaction g_old_actions[signal_count];
bool g_installed[signal_count];

struct termios key_mode(const struct termios& mode) {
  struct termios raw = mode;
  // One key at a time, no echo, no line editing, no flow control, so that
  // every key that sends a byte reaches us. ISIG stays: Ctrl+C still stops.
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~IXON;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool in_foreground() { return tcgetpgrp(g_tty_fd) == getpgrp(); }

void install_handler(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void back_to_key_mode() {
  if (g_mode_changed && in_foreground()) {
    const struct termios raw = key_mode(g_saved_mode);
    tcsetattr(g_tty_fd, TCSANOW, &raw);
  }
}

// Async-signal-safe only: tcsetattr, tcgetpgrp, getpgrp, sigaction,
// sigprocmask, raise.
void on_signal(int sig) {
  const int saved_errno = errno;
  if (g_mode_changed) tcsetattr(g_tty_fd, TCSANOW, &g_saved_mode);

  install_handler(sig, SIG_DFL);
  // Again with the default action, delivered as soon as it is unblocked: the
  // process ends (or stops) as it would have without us.
  raise(sig);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);

  // Only a stop comes back here, continued or not stopped at all (the kernel
  // drops it for an orphaned process group): wait for a key again.
  if (sig == SIGTSTP) {
    install_handler(SIGTSTP, on_signal);
    back_to_key_mode();
  }
  errno = saved_errno;
}

// Continued after a stop, in the foreground again: back to the key mode.
void on_continue(int) {
  const int saved_errno = errno;
  back_to_key_mode();
  errno = saved_errno;
}

void install_handlers() {
  for (int i = 0; i < signal_count; ++i) {
    g_installed[i] = false;
    if (sigaction(handled_signals[i], nullptr, &g_old_actions[i]) != 0) continue;
    const int sig = handled_signals[i];
    const bool crash = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE ||
                       sig == SIGILL || sig == SIGABRT;
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored.
    if (!crash && g_old_actions[i].sa_handler == SIG_IGN) continue;
    install_handler(sig, sig == SIGCONT ? on_continue : on_signal);
    g_installed[i] = true;
  }
}

void remove_handlers() {
  for (int i = 0; i < signal_count; ++i)
    if (g_installed[i]) sigaction(handled_signals[i], &g_old_actions[i], nullptr);
}

// 1: a byte; 0: none within the time; -1: the terminal is gone.
int read_byte(int fd, int timeout_ms, unsigned char* byte) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  if (!(p.revents & POLLIN)) return -1;
  for (;;) {
    const ssize_t n = read(fd, byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;
  }
}

// The continuation bytes of a UTF-8 character whose lead byte was read.
void take_utf8_rest(int fd, unsigned char lead) {
  int rest = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  unsigned char byte;
  while (rest-- > 0 && read_byte(fd, sequence_gap_ms, &byte) == 1) {
  }
}

// Parameter and intermediate bytes (0x20-0x3F) up to the final byte.
void take_sequence_tail(int fd) {
  unsigned char byte;
  for (int i = 0; i < max_sequence_bytes; ++i) {
    if (read_byte(fd, sequence_gap_ms, &byte) != 1) return;
    if (byte < 0x20 || byte > 0x3F) return;
  }
}

// What follows an ESC: nothing (a lone Escape), a CSI or SS3 sequence (arrows,
// function keys, keypad), or one character (Alt with a key).
void take_escape_rest(int fd, int depth) {
  unsigned char byte;
  if (read_byte(fd, sequence_gap_ms, &byte) != 1) return;
  if (byte == '[') {
    if (read_byte(fd, sequence_gap_ms, &byte) != 1) return;
    if (byte == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
      read_byte(fd, sequence_gap_ms, &byte);
      return;
    }
    if (byte >= 0x20 && byte <= 0x3F) take_sequence_tail(fd);
  } else if (byte == 'O') {
    take_sequence_tail(fd);
  } else if (byte == 0x1B) {
    if (depth == 0) take_escape_rest(fd, 1);  // Alt with an arrow: ESC ESC [ A
  } else {
    take_utf8_rest(fd, byte);
  }
}

}  // namespace

int tty_begin_wait() {
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // A background job must not touch the terminal: it would be stopped, and
  // the keys belong to the job in the foreground.
  g_tty_fd = fd;
  if (!in_foreground() || tcgetattr(fd, &g_saved_mode) != 0) {
    g_tty_fd = -1;
    close(fd);
    return -1;
  }
  install_handlers();
  const struct termios raw = key_mode(g_saved_mode);
  g_mode_changed = 1;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    g_mode_changed = 0;
    remove_handlers();
    g_tty_fd = -1;
    close(fd);
    return -1;
  }
  return fd;
}

int tty_take_key(int fd) {
  unsigned char byte;
  const int got = read_byte(fd, 0, &byte);
  if (got < 0) return 0;
  if (got == 0) return -1;
  if (byte == 0x1B)
    take_escape_rest(fd, 0);
  else
    take_utf8_rest(fd, byte);
  return 1;
}

void tty_end_wait(int fd) {
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &g_saved_mode);
  g_mode_changed = 0;
  remove_handlers();
  g_tty_fd = -1;
  close(fd);
}
