// What a pool of threads needs from the system: how many processors this
// process may run on, and word of a fork. Apart from rt.h, so that the
// program, which runs on one thread, links none of it.
#pragma once

// The processors in this process's affinity mask (Linux: sched_getaffinity;
// Windows: GetProcessAffinityMask), at least 1. Asked anew on each call.
unsigned usable_processors();

// Has handler() run in the child of every later fork, on its one thread.
// Windows has no fork: nothing to do.
void on_fork_child(void (*handler)());
