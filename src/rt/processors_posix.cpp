#include "rt/processors.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

unsigned usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    return count > 0 ? unsigned(count) : 1;
  }
  // More processors than a cpu_set_t holds: those that are online.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? unsigned(online) : 1;
}

void on_fork_child(void (*handler)()) { pthread_atfork(nullptr, nullptr, handler); }
