// How the pairs run: below all threads both sides bound to the same first
// processors, the whole mask back after; a threaded pair's slices apart by a
// pause; and the limit's team counting the whole mask even when first asked
// while bound. Its own executable: the team must be new to the process.
// Built for both targets: on Linux the masks are read back from the system,
// on Win32 (under Wine) through Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <sched.h>
#endif

#include "all_core.h"
#include "buffers.h"
#include "fast/parallel.h"
#include "machine.h"
#include "routines.h"
#include "timing.h"

namespace {

using steady = std::chrono::steady_clock;
using processors = std::vector<int>;  // numbers, ascending

#ifdef _WIN32
// The calling thread's mask: Windows tells it only in exchange for another,
// so it is swapped for the process's and back.
processors own_processors() {
  DWORD_PTR process = 0, system = 0;
  EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const DWORD_PTR mask = SetThreadAffinityMask(GetCurrentThread(), process);
  EXPECT_NE(mask, DWORD_PTR(0));
  SetThreadAffinityMask(GetCurrentThread(), mask);
  processors list;
  for (int cpu = 0; cpu < int(8 * sizeof mask); ++cpu)
    if (mask >> cpu & 1) list.push_back(cpu);
  return list;
}

unsigned threads_of_process() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  unsigned n = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snapshot);
  return n;
}
#else
processors own_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  processors list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
  return list;
}

unsigned threads_of_process() {
  unsigned n = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (const dirent* task = readdir(tasks))
    if (task->d_name[0] != '.') ++n;
  closedir(tasks);
  return n;
}
#endif

processors first_of(const processors& whole, unsigned count) {
  return processors(whole.begin(), whole.begin() + (count < whole.size() ? count : whole.size()));
}

// First: the team must not exist yet. Asked first while the process is bound
// to one processor, it still makes a helper for every other processor.
TEST(BenchPairs, TheLimitCountsTheWholeMaskWhenFirstAskedBound) {
  const unsigned all = bench_processors();
  if (all < 2) GTEST_SKIP() << "one processor";
  std::vector<unsigned char> in(1 << 24, 7), out(1 << 24);
  std::thread([] {}).join();  // any thread a first thread brings (ThreadSanitizer's) is there before the count
  const unsigned before = threads_of_process();
  ASSERT_TRUE(bench_bind_processors(1));
  copy_all_cores(all_core_copy::streaming, 256 << 10, in.data(), out.data(), in.size(), 1);
  ASSERT_TRUE(bench_bind_processors(0));
  copy_all_cores(all_core_copy::streaming, 256 << 10, in.data(), out.data(), in.size(), 0);
  EXPECT_EQ(threads_of_process() - before, all - 1);
  EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size()), 0);
}

// Threads made before and while bound are bound, and unbound again.
TEST(BenchPairs, BindingTakesEveryThreadOfTheProcess) {
  const unsigned all = bench_processors();
  if (all < 2) GTEST_SKIP() << "one processor";
  const processors whole = own_processors(), first = first_of(whole, all - 1);
  std::atomic<int> ask{0}, answered{0};
  processors seen[2];
  const auto watcher = [&](int i) {
    for (int round = 1; round <= 2; ++round) {
      while (ask.load() < round) std::this_thread::yield();
      seen[i] = own_processors();
      answered.fetch_add(1);
    }
  };
  std::thread before(watcher, 0);
  ASSERT_TRUE(bench_bind_processors(all - 1));
  std::thread during(watcher, 1);
  EXPECT_EQ(own_processors(), first);
  ask = 1;
  while (answered.load() < 2) std::this_thread::yield();
  for (const processors& p : seen) EXPECT_EQ(p, first);
  ASSERT_TRUE(bench_bind_processors(0));
  EXPECT_EQ(own_processors(), whole);
  ask = 2;
  while (answered.load() < 4) std::this_thread::yield();
  for (const processors& p : seen) EXPECT_EQ(p, whole);
  before.join();
  during.join();
}

// Each call of a fake side: which side, when, and the caller's mask.
struct call {
  int side;
  steady::time_point start, end;
  processors mask;
};
std::vector<call> g_calls;

template <int Side>
void fake_run(const unsigned char*, unsigned char*, int, int, unsigned) {
  call c{Side, steady::now(), {}, own_processors()};
  while (steady::now() - c.start < std::chrono::microseconds(100)) {
  }
  c.end = steady::now();
  g_calls.push_back(c);
}

TEST(BenchPairs, ThreadedPairsBindBelowAllAndPauseBetweenSlices) {
  const unsigned all = parallel_threads(0);
  const processors whole = own_processors();
  const bench_routine a{"a", "", 4, nullptr, fake_run<0>}, b{"b", "", 4, nullptr, fake_run<1>};
  struct {
    unsigned threads;
    unsigned bound_to;  // 0: the whole mask
    bool pause;
  } cases[] = {{1, 0, false}, {2, 2, true}, {all, 0, true}};
  for (const auto& c : cases) {
    if (c.threads == 2 && all <= 2) continue;  // 2 is all
    SCOPED_TRACE("on " + std::to_string(c.threads) + " threads");
    g_calls.clear();
    const bench_pair pair{&a, &b, bench_size_named("64x64"), c.threads};
    bench_pair_state state;
    bench_pair_repetition(pair, state, 0.02);
    const processors want = c.bound_to ? first_of(whole, c.bound_to) : whole;
    unsigned switches = 0;
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
      ASSERT_EQ(g_calls[i].mask, want) << "call " << i;
      if (i == 0 || g_calls[i].side == g_calls[i - 1].side) continue;
      ++switches;
      if (c.pause) {
        EXPECT_GE(g_calls[i].start - g_calls[i - 1].end, std::chrono::milliseconds(1)) << "call " << i;
      }
    }
    EXPECT_GE(switches, 3u);
    EXPECT_EQ(own_processors(), whole);
  }
}

}  // namespace
