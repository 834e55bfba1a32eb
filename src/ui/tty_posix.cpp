// The controlling terminal as the Linux backend's console keyboard (see
// tty_posix.h). It relies on /dev/tty and termios, on the foreground process
// group to tell whether the keys are ours, and on signal handlers that use
// async-signal-safe calls alone to put the terminal's mode back.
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
int g_wake_read = -1;
int g_wake_write = -1;
struct termios g_saved_mode;
// Set while the terminal is in our key mode: only then is there a mode to
// give back.
volatile sig_atomic_t g_mode_held = 0;

// Signals whose default action ends the process; the real-time signals too
// (see handled). SIGPIPE is not here: the run ignores it (prepare_streams).
constexpr int ending_signals[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGSYS,  SIGTRAP,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// A crash must not leave the shell without echo either; these are handled
// even where the caller ignored them.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction g_old_actions[NSIG];
bool g_installed[NSIG];

bool listed(const int* list, int count, int sig) {
  for (int i = 0; i < count; ++i)
    if (list[i] == sig) return true;
  return false;
}

bool is_crash(int sig) {
  return listed(crash_signals, sizeof crash_signals / sizeof *crash_signals, sig);
}

// SIGTSTP gives the mode back before the stop, SIGCONT takes it again.
bool handled(int sig) {
  return sig == SIGTSTP || sig == SIGCONT || is_crash(sig) ||
         listed(ending_signals, sizeof ending_signals / sizeof *ending_signals, sig) ||
         (sig >= SIGRTMIN && sig <= SIGRTMAX);
}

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

// With SIGTTOU blocked: a process sent to the background (Ctrl+Z, bg) still
// puts back the mode it set, instead of being stopped by the call.
bool set_mode(const struct termios& mode) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  int result;
  do {
    result = tcsetattr(g_tty_fd, TCSANOW, &mode);
  } while (result != 0 && errno == EINTR);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result == 0;
}

// The next two run in signal handlers too. Async-signal-safe only:
// tcgetattr, tcsetattr, tcgetpgrp, getpgrp, sigprocmask, write.
void take_key_mode() {
  if (g_tty_fd < 0 || g_mode_held || !in_foreground()) return;
  struct termios mode;
  if (tcgetattr(g_tty_fd, &mode) != 0) return;
  // The mode as found now: the user may have changed it while we were stopped.
  g_saved_mode = mode;
  g_mode_held = 1;
  if (!set_mode(key_mode(mode))) g_mode_held = 0;
}

void give_mode_back() {
  if (!g_mode_held) return;
  set_mode(g_saved_mode);
  g_mode_held = 0;
}

bool keys_are_ours() { return g_tty_fd >= 0 && g_mode_held && in_foreground(); }

void wake_loop() {
  const char byte = 0;
  // When the pipe is full, a wake-up is waiting already.
  if (g_wake_write < 0) return;
  [[maybe_unused]] const ssize_t written = write(g_wake_write, &byte, 1);
}

void on_signal(int sig) {
  const int saved_errno = errno;
  give_mode_back();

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
    take_key_mode();
    wake_loop();
  }
  errno = saved_errno;
}

// Continued after a stop, or brought to the foreground (fg): the key mode if
// the terminal is ours now, and the loop told to look.
void on_continue(int) {
  const int saved_errno = errno;
  take_key_mode();
  wake_loop();
  errno = saved_errno;
}

void install_handlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    g_installed[sig] = false;
    if (!handled(sig) || sigaction(sig, nullptr, &g_old_actions[sig]) != 0) continue;
    // A signal the caller chose to ignore (nohup, a background job) stays
    // ignored.
    if (!is_crash(sig) && g_old_actions[sig].sa_handler == SIG_IGN) continue;
    install_handler(sig, sig == SIGCONT ? on_continue : on_signal);
    g_installed[sig] = true;
  }
}

void remove_handlers() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (g_installed[sig]) sigaction(sig, &g_old_actions[sig], nullptr);
}

// One byte, waiting at most timeout_ms for it.
tty_read read_byte(int fd, int timeout_ms, unsigned char* byte) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return tty_read::gone;
  if (ready == 0) return tty_read::nothing_yet;
  if (!(p.revents & POLLIN)) return tty_read::gone;
  for (;;) {
    const ssize_t n = read(fd, byte, 1);
    if (n == 1) return tty_read::got;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return tty_read::nothing_yet;
    return tty_read::gone;
  }
}

// The continuation bytes of a UTF-8 character whose lead byte was read.
void take_utf8_rest(int fd, unsigned char lead) {
  int rest = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  unsigned char byte;
  while (rest-- > 0 && read_byte(fd, sequence_gap_ms, &byte) == tty_read::got) {
  }
}

// Parameter and intermediate bytes (0x20-0x3F) up to the final byte.
void take_sequence_tail(int fd) {
  unsigned char byte;
  for (int i = 0; i < max_sequence_bytes; ++i) {
    if (read_byte(fd, sequence_gap_ms, &byte) != tty_read::got) return;
    if (byte < 0x20 || byte > 0x3F) return;
  }
}

// What follows an ESC: nothing (a lone Escape), a CSI or SS3 sequence (arrows,
// function keys, keypad), or one character (Alt with a key).
void take_escape_rest(int fd, int depth) {
  unsigned char byte;
  if (read_byte(fd, sequence_gap_ms, &byte) != tty_read::got) return;
  if (byte == '[') {
    if (read_byte(fd, sequence_gap_ms, &byte) != tty_read::got) return;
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

// Every signal held off while the state the handlers read changes.
struct signals_held {
  sigset_t old;
  signals_held() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &old);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

bool tty_begin() {
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  const signals_held held;
  g_tty_fd = fd;
  g_wake_read = wake[0];
  g_wake_write = wake[1];
  install_handlers();
  // A background job leaves the terminal alone: the keys belong to the job in
  // the foreground. It takes the mode when continued there.
  take_key_mode();
  return true;
}

int tty_claim_keys() {
  if (g_tty_fd < 0) return -1;
  if (!g_mode_held) {
    const signals_held held;
    take_key_mode();
  }
  return keys_are_ours() ? g_tty_fd : -1;
}

// After a hang-up (the terminal closed, the line dropped) the descriptor
// reports nothing but that, in the foreground or not. Its process group is
// unknown then (tcgetpgrp fails), so the keys only look like another job's.
bool tty_gone() {
  struct pollfd p = {g_tty_fd, 0, 0};
  return g_tty_fd >= 0 && poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

int tty_wake_fd() { return g_wake_read; }

void tty_take_wake() {
  char bytes[64];
  while (read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

tty_read tty_take_key() {
  // In the background a read would stop the process (SIGTTIN), and the keys
  // are the foreground job's.
  if (!keys_are_ours()) return tty_read::nothing_yet;
  const int fd = g_tty_fd;
  unsigned char byte;
  const tty_read first = read_byte(fd, 0, &byte);
  if (first != tty_read::got) return first;
  if (byte == 0x1B)
    take_escape_rest(fd, 0);
  else
    take_utf8_rest(fd, byte);
  return tty_read::got;
}

void tty_end() {
  if (g_tty_fd < 0) return;
  const signals_held held;
  give_mode_back();
  remove_handlers();
  close(g_tty_fd);
  close(g_wake_read);
  close(g_wake_write);
  g_tty_fd = g_wake_read = g_wake_write = -1;
}
