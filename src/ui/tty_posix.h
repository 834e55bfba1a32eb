// The controlling terminal as a keyboard: one key at a time, without echo,
// and the terminal's own mode back on every way out of the run.
#pragma once

// Opens /dev/tty for the whole run and installs handlers that put the mode
// back before a signal ends or stops the process. While this process is in
// the terminal's foreground it holds the key mode: key-at-a-time without echo
// (signals stay on). In the background it leaves the terminal alone until it
// is in the foreground again (tty_claim_keys). False when there is no
// terminal.
bool tty_begin();

// Takes the key mode if the terminal has become ours (a shell's fg continues
// a running background job without any signal, so the caller asks at each
// wake-up). Gives the terminal's descriptor to wait on for keys while the
// mode is held in the foreground, -1 otherwise.
int tty_claim_keys();

// True once the terminal has hung up: no key can come any more, also where
// SIGHUP is ignored (nohup) and the process goes on.
bool tty_gone();

// Readable after the process was continued (SIGCONT): tty_claim_keys() may
// give another answer. -1 without a terminal.
int tty_wake_fd();
void tty_take_wake();

// What a read from the terminal found.
enum class tty_read {
  nothing_yet,  // nothing there within the wait, or the keys are not ours now
                // (after a hang-up too: see tty_gone)
  got,          // a whole key (of tty_take_key), a byte (of the reads inside)
  gone,         // the terminal hung up or failed: no key will come
};

// Takes one whole key from the terminal: a byte, a UTF-8 character or an
// escape sequence.
tty_read tty_take_key();

// Puts the terminal's mode back if this process holds it (also from the
// background), drops the handlers and closes the descriptors.
void tty_end();
