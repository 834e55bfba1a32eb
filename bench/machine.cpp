#include "machine.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sched.h>
#endif

#include "rt/counter.h"
#include "rt/cpu.h"
#include "rt/processors.h"

std::string bench_cpu_model() {
  const cpu_identity id = cpu_identify();
  std::string name = id.brand[0] ? id.brand : "unknown processor";
  if (id.family) name += " (family " + std::to_string(id.family) + ", model " + std::to_string(id.model) + ")";
  return name;
}

double bench_tsc_mhz() {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const std::uint64_t first = read_counter();
  auto now = start;
  while (now - start < std::chrono::milliseconds(200)) now = clock::now();
  const std::uint64_t last = read_counter();
  return double(last - first) / std::chrono::duration<double, std::micro>(now - start).count();
}

// The process's mask before any binding: read at the first call of either
// function below, binding being one of them. Where it cannot be read (more
// processors than a mask holds), the system's count of usable processors
// stands, and nothing is bound.
#ifdef _WIN32
namespace {
DWORD_PTR whole_mask() {
  static const DWORD_PTR whole = [] {
    DWORD_PTR process = 0, system = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : DWORD_PTR(0);
  }();
  return whole;
}
}  // namespace

unsigned bench_processors() {
  unsigned count = 0;
  for (DWORD_PTR rest = whole_mask(); rest; rest &= rest - 1) ++count;
  return count ? count : usable_processors();
}

bool bench_bind_processors(unsigned count) {
  // Windows binds every thread of a process with its mask.
  const DWORD_PTR whole = whole_mask();
  DWORD_PTR mask = count ? 0 : whole;
  for (DWORD_PTR rest = whole; count && rest; rest &= rest - 1, --count) mask |= rest & (~rest + 1);
  return mask && SetProcessAffinityMask(GetCurrentProcess(), mask);
}
#else
namespace {
const cpu_set_t& whole_mask() {
  static const cpu_set_t whole = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
  }();
  return whole;
}
}  // namespace

unsigned bench_processors() {
  const int count = CPU_COUNT(&whole_mask());
  return count > 0 ? unsigned(count) : usable_processors();
}

bool bench_bind_processors(unsigned count) {
  const cpu_set_t& whole = whole_mask();
  cpu_set_t set = whole;
  if (count) {
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE && count; ++cpu)
      if (CPU_ISSET(cpu, &whole)) CPU_SET(cpu, &set), --count;
  }
  if (CPU_COUNT(&set) == 0) return false;
  // Linux binds one thread at a time: each of the process's. The pool's and
  // the limit's threads start only in calls on this thread, not meanwhile.
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool bound = true;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const int tid = std::atoi(task->d_name);
    if (sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH) bound = false;  // ESRCH: it ended
  }
  closedir(tasks);
  return bound;
}
#endif
