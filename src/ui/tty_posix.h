// The controlling terminal as a keyboard: one key at a time, without echo,
// and the terminal's own mode back on every way out of the wait.
#pragma once

// Opens /dev/tty and switches it to key-at-a-time without echo (signals stay
// on), with handlers that put the mode back before a signal ends the process.
// Returns the descriptor to wait on, or -1 when there is no usable terminal
// (none at all, or this process is not in its foreground).
int tty_begin_wait();

// Takes one whole key from the terminal: a byte, a UTF-8 character or an
// escape sequence. Returns 1 for a key, 0 when the terminal is gone (hang-up,
// error), -1 when nothing was there after all.
int tty_take_key(int fd);

// Puts the terminal's mode back, drops the handlers and closes the descriptor.
void tty_end_wait(int fd);
