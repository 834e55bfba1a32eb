// How the pairs run: below all threads both sides bound to the same first
// processors, the whole mask back after; a threaded pair's slices apart by a
// pause; and the limit's team counting the whole mask even when first asked
// while bound. Its own executable: the team must be new to the process.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "all_core.h"
#include "buffers.h"
#include "fast/parallel.h"
#include "machine.h"
#include "routines.h"
#include "timing.h"

namespace {

using steady = std::chrono::steady_clock;

// The calling thread's mask.
cpu_set_t own_mask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return set;
}

bool same(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b); }

// The first `count` processors of `whole`.
cpu_set_t first_of(const cpu_set_t& whole, unsigned count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE && count; ++cpu) {
    if (CPU_ISSET(cpu, &whole)) CPU_SET(cpu, &set), --count;
  }
  return set;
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

// First: the team must not exist yet. Asked first while the process is bound
// to one processor, it still makes a helper for every other processor.
TEST(BenchPairs, TheLimitCountsTheWholeMaskWhenFirstAskedBound) {
  const unsigned all = bench_processors();
  if (all < 2) GTEST_SKIP() << "one processor";
  std::vector<unsigned char> in(1 << 24, 7), out(1 << 24);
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
  const cpu_set_t whole = own_mask(), first = first_of(whole, all - 1);
  std::atomic<int> ask{0}, answered{0};
  cpu_set_t seen[2];
  const auto watcher = [&](int i) {
    for (int round = 1; round <= 2; ++round) {
      while (ask.load() < round) std::this_thread::yield();
      seen[i] = own_mask();
      answered.fetch_add(1);
    }
  };
  std::thread before(watcher, 0);
  ASSERT_TRUE(bench_bind_processors(all - 1));
  std::thread during(watcher, 1);
  EXPECT_TRUE(same(first, own_mask()));
  ask = 1;
  while (answered.load() < 2) std::this_thread::yield();
  for (const cpu_set_t& s : seen) EXPECT_TRUE(same(first, s));
  ASSERT_TRUE(bench_bind_processors(0));
  EXPECT_TRUE(same(whole, own_mask()));
  ask = 2;
  while (answered.load() < 4) std::this_thread::yield();
  for (const cpu_set_t& s : seen) EXPECT_TRUE(same(whole, s));
  before.join();
  during.join();
}

// Each call of a fake side: which side, when, and the caller's mask.
struct call {
  int side;
  steady::time_point start, end;
  cpu_set_t mask;
};
std::vector<call> g_calls;

template <int Side>
void fake_run(const unsigned char*, unsigned char*, int, int, unsigned) {
  call c{Side, steady::now(), {}, own_mask()};
  while (steady::now() - c.start < std::chrono::microseconds(100)) {
  }
  c.end = steady::now();
  g_calls.push_back(c);
}

TEST(BenchPairs, ThreadedPairsBindBelowAllAndPauseBetweenSlices) {
  const unsigned all = parallel_threads(0);
  const cpu_set_t whole = own_mask();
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
    const cpu_set_t want = c.bound_to ? first_of(whole, c.bound_to) : whole;
    unsigned switches = 0;
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
      ASSERT_TRUE(same(want, g_calls[i].mask)) << "call " << i;
      if (i == 0 || g_calls[i].side == g_calls[i - 1].side) continue;
      ++switches;
      if (c.pause) {
        EXPECT_GE(g_calls[i].start - g_calls[i - 1].end, std::chrono::milliseconds(1)) << "call " << i;
      }
    }
    EXPECT_GE(switches, 3u);
    EXPECT_TRUE(same(whole, own_mask()));
  }
}

}  // namespace
