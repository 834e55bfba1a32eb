#include "rt/processors.h"

#include <windows.h>

unsigned usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (; process; process &= process - 1) ++count;
  return count;
}

void on_fork_child(void (*)()) {}
