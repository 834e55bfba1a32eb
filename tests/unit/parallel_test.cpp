#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <time.h>
#endif

#include "fast/gray_fast.h"
#include "fast/parallel.h"
#include "gray_cases.h"

namespace {

using bytes = std::vector<unsigned char>;

// The processors this process may run on, asked of the system here.
unsigned processors_in_mask() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  unsigned count = 0;
  for (; process; process &= process - 1) ++count;
  return count;
#else
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  return unsigned(CPU_COUNT(&set));
#endif
}

// The smallest image grayscale_fast_threaded runs on every thread.
std::size_t pixels_on_every_thread() {
  return std::max(gray_fast_threaded_min_pixels, parallel_threads(0) * gray_fast_thread_min_pixels);
}

// A call that has not returned within a minute is stuck: the binary ends
// with a line that says which, instead of hanging.
template <typename Call>
void returns_within_a_minute(const char* what, Call call) {
  auto returned = std::async(std::launch::async, call);
  if (returned.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "%s has not returned after a minute: deadlock\n", what);
    std::_Exit(1);
  }
  returned.get();
}

// The first item not run exactly once, as a line; empty if none.
std::string first_not_run_once(const std::vector<std::atomic<int>>& runs) {
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (runs[i] != 1) return "item " + std::to_string(i) + " ran " + std::to_string(runs[i]) + " times";
  return "";
}

// Work in chunks of `chunk` items that takes `busy` a chunk, long enough for
// the pool's threads to wake and claim chunks too, and notes which threads
// ran, how often each item ran and whether a chunk was not the one asked for.
struct noted_work {
  std::size_t chunk;
  std::chrono::microseconds busy;
  std::vector<std::atomic<int>> runs;
  std::vector<unsigned> mxcsr;
  std::atomic<bool> stray_chunk{false};
  std::mutex m;
  std::set<std::thread::id> threads;

  explicit noted_work(std::size_t items, std::size_t chunk = 1,
                      std::chrono::microseconds busy = std::chrono::microseconds(500))
      : chunk(chunk), busy(busy), runs(items), mxcsr(items) {}

  // Runs the work on `threads` threads.
  void run_on(unsigned threads) { parallel_chunks(runs.size(), chunk, threads, run, this); }

  static void run(void* context, std::size_t begin, std::size_t end) {
    noted_work& w = *static_cast<noted_work*>(context);
    // [k * chunk, (k + 1) * chunk), the last one cut at the end.
    if (begin >= w.runs.size() || begin % w.chunk != 0 || end != std::min(begin + w.chunk, w.runs.size())) {
      w.stray_chunk = true;
      return;
    }
    for (std::size_t i = begin; i < end; ++i) {
      ++w.runs[i];
      w.mxcsr[i] = _mm_getcsr() & ~0x3fu;
    }
    {
      std::lock_guard<std::mutex> lock(w.m);
      w.threads.insert(std::this_thread::get_id());
    }
    // Busy: a sleep this short is no sleep at all on some systems.
    const auto until = std::chrono::steady_clock::now() + w.busy;
    while (std::chrono::steady_clock::now() < until) {
    }
  }

  // What went wrong: a chunk not asked for, or the first item not run
  // exactly once; empty if nothing.
  std::string fault() const {
    if (stray_chunk) return "a chunk other than those asked for";
    return first_not_run_once(runs);
  }
};

bytes random_pixels(std::size_t pixels, unsigned seed) {
  bytes p(4 * pixels);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>((i * 2654435761u + seed) >> 13);
  return p;
}

bool is_gray_of(const bytes& got, const bytes& input) { return got == gray_of(input.data(), input.size() / 4); }

#if !defined(_WIN32)
// A refusing operator new, between the code and the real one (the linker's
// --wrap, see CMakeLists.txt), so that a sanitizer's own stays underneath.
// It refuses sizes below g_refused_below, except for the next g_granted of
// them. Turned on only in a forked child, which has one thread.
constexpr std::size_t refuse_all = ~std::size_t(0);
std::atomic<std::size_t> g_refused_below{0};
std::atomic<int> g_granted{0};

void refuse_allocations(std::size_t below, int granted) {
  g_granted = granted;
  g_refused_below = below;
}

bool refused(std::size_t size) {
  if (size >= g_refused_below.load(std::memory_order_relaxed)) return false;
  return g_granted.fetch_sub(1, std::memory_order_relaxed) <= 0;
}
#endif

TEST(Parallel, DefaultAndBoundAreTheProcessorsThisProcessMayUse) {
  const unsigned usable = processors_in_mask();
  ASSERT_GE(usable, 1u);
  EXPECT_EQ(parallel_threads(0), usable);
  EXPECT_EQ(parallel_threads(1), 1u);
  EXPECT_EQ(parallel_threads(usable), usable);
  EXPECT_EQ(parallel_threads(usable + 1), usable);
  EXPECT_EQ(parallel_threads(4096), usable);
  // A resolved count comes back unchanged.
  for (unsigned requested = 0; requested <= usable + 1; ++requested)
    EXPECT_EQ(parallel_threads(parallel_threads(requested)), parallel_threads(requested)) << requested;
  std::printf("processors this process may use: %u\n", usable);
}

// Every item runs exactly once, in the chunks asked for, for counts around
// the chunk size, around the chunks of one a thread and of several a
// thread, on one thread, two, the processors, more threads than chunks, and
// a request far above the bound, which leaves no more threads than the
// bound allows.
TEST(Parallel, RunsEveryItemOnceInItsChunk) {
  struct chunks_case {
    std::size_t items, chunk;
    unsigned threads;
  };
  std::vector<chunks_case> cases = {{200, 1, 1000}};
  const std::size_t all = parallel_threads(0);
  for (std::size_t chunk : {std::size_t(1), std::size_t(7), gray_fast_chunk_min_pixels}) {
    for (std::size_t items : {std::size_t(0), std::size_t(1), chunk - 1, chunk, chunk + 1, 3 * chunk + 1,
                              chunk * all - 1, chunk * all, chunk * all + 1, 4 * chunk * all + 1}) {
      const std::size_t chunks = (items + chunk - 1) / chunk;
      for (std::size_t threads : {std::size_t(1), std::size_t(2), all, chunks + 1})
        cases.push_back({items, chunk, unsigned(threads)});
    }
  }
  for (const chunks_case& c : cases) {
    noted_work w(c.items, c.chunk, std::chrono::microseconds(5));
    w.run_on(c.threads);
    ASSERT_EQ(w.fault(), "") << c.items << " items in chunks of " << c.chunk << " on " << c.threads << " threads";
  }
  EXPECT_LE(parallel_pool_threads(), parallel_threads(0) - 1);
}

// Each thread's first chunk is the first of its own share, the caller's
// chunk 0, and in the next call on as many threads each thread starts on
// the same share again. Every thread's first chunk waits until all the
// threads are in theirs: no thread is done with its share before the others
// start, so none can have taken another's first chunk.
TEST(Parallel, EachThreadRunsItsOwnShareFirstInEveryCall) {
  const unsigned threads = std::min(parallel_threads(0), 4u);
  if (threads < 2) GTEST_SKIP() << "one processor: no shares";
  struct first_chunks {
    unsigned threads;
    std::mutex m;
    std::condition_variable all_in;
    std::map<std::thread::id, std::size_t> first;
    bool timed_out = false;
  };
  const std::size_t items = 8 * threads;  // chunks of one item
  const auto call = [&] {
    first_chunks f;
    f.threads = threads;
    parallel_chunks(items, 1, threads,
                    [](void* context, std::size_t begin, std::size_t) {
                      first_chunks& f = *static_cast<first_chunks*>(context);
                      std::unique_lock<std::mutex> lock(f.m);
                      if (!f.first.emplace(std::this_thread::get_id(), begin).second) return;
                      if (f.first.size() == f.threads) f.all_in.notify_all();
                      if (!f.all_in.wait_for(lock, std::chrono::seconds(30),
                                             [&] { return f.first.size() == f.threads; }))
                        f.timed_out = true;
                    },
                    &f);
    EXPECT_FALSE(f.timed_out) << f.first.size() << " of " << threads << " threads came";
    EXPECT_EQ(f.first[std::this_thread::get_id()], 0u) << "the caller's first chunk";
    return f.first;
  };
  const auto first = call();
  std::set<std::size_t> starts;
  for (const auto& [thread, chunk] : first) starts.insert(chunk);
  std::set<std::size_t> shares;
  for (unsigned i = 0; i < threads; ++i) shares.insert(items * i / threads);
  EXPECT_EQ(starts, shares);
  EXPECT_EQ(call(), first);
}

// A thread held up in its first chunk until every other chunk is done: the
// other threads run the rest of its share, and the call ends.
TEST(Parallel, OthersRunTheShareOfAThreadHeldUp) {
  struct held {
    std::size_t chunks;
    std::thread::id caller;
    std::atomic<std::size_t> done{0};
    std::atomic<bool> holding{false}, timed_out{false};
  } h;
  h.chunks = 16 * parallel_threads(0);
  returns_within_a_minute("a call with a thread held up", [&] {
    h.caller = std::this_thread::get_id();
    parallel_chunks(h.chunks, 1, 0,
                    [](void* context, std::size_t, std::size_t) {
                      held& h = *static_cast<held*>(context);
                      if (std::this_thread::get_id() != h.caller && !h.holding.exchange(true)) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                        while (h.done.load() < h.chunks - 1)
                          if (std::chrono::steady_clock::now() > until) {
                            h.timed_out = true;
                            break;
                          }
                      }
                      ++h.done;
                    },
                    &h);
  });
  EXPECT_FALSE(h.timed_out) << "the rest of the held thread's share waited for it";
  EXPECT_EQ(h.done.load(), h.chunks);
}

// Callers on separate threads at once, two and four, each with work of its
// own: each caller's items run exactly once in each of its calls.
TEST(Parallel, CallersAtOnceEachRunTheirItemsOnce) {
  for (unsigned callers : {2u, 4u}) {
    std::vector<std::string> faults(callers);
    returns_within_a_minute("callers at once", [&] {
      std::vector<std::thread> threads;
      for (unsigned k = 0; k < callers; ++k) {
        threads.emplace_back([&fault = faults[k], k] {
          for (int call = 0; call < 20 && fault.empty(); ++call) {
            noted_work w(1000 + 37 * k, 7 + k, std::chrono::microseconds(5));
            w.run_on(0);
            if (!w.fault().empty()) fault = "call " + std::to_string(call) + ": " + w.fault();
          }
        });
      }
      for (std::thread& t : threads) t.join();
    });
    for (unsigned k = 0; k < callers; ++k) EXPECT_EQ(faults[k], "") << callers << " callers, caller " << k;
  }
}

// Each chunk, on whichever thread, runs under the control bits the caller
// has at the call: rounding, flush-to-zero, denormals-are-zero, masks. The
// pool exists before the first change, and the default comes last.
TEST(Parallel, RunsEveryChunkUnderTheCallersMxcsr) {
  const unsigned saved = _mm_getcsr();
  const unsigned control = saved & ~0x3fu;
  noted_work first(64);
  first.run_on(0);
  const unsigned modes[] = {
      (control & ~_MM_ROUND_MASK) | _MM_ROUND_DOWN,
      (control & ~_MM_ROUND_MASK) | _MM_ROUND_UP,
      (control & ~_MM_ROUND_MASK) | _MM_ROUND_TOWARD_ZERO,
      control | _MM_FLUSH_ZERO_ON | 0x40 /* denormals are zero */,
      control,
  };
  for (unsigned mode : modes) {
    noted_work w(64);
    _mm_setcsr(mode);
    w.run_on(0);
    _mm_setcsr(saved);
    for (std::size_t i = 0; i < w.runs.size(); ++i)
      ASSERT_EQ(w.mxcsr[i], mode) << std::hex << "MXCSR " << mode << ", item " << std::dec << i;
    if (parallel_threads(0) > 1) {
      EXPECT_GT(w.threads.size(), 1u) << "only the caller ran: nothing was carried";
    }
  }
}

// Work of the pool that calls the pool again, on the caller's thread and on
// the pool's: served there, at once, with the right bytes.
TEST(Parallel, ACallFromInsideWorkRunsOnItsOwnThread) {
  constexpr std::size_t slices = 8, slice_pixels = gray_fast_threaded_min_pixels + 1;  // threaded size
  struct context {
    bytes input, output;
    std::vector<std::atomic<int>> inner_runs;
  } c{random_pixels(slices * slice_pixels, 3), bytes(4 * slices * slice_pixels), std::vector<std::atomic<int>>(slices * 10)};
  returns_within_a_minute("a nested call", [&] {
    parallel_chunks(slices, 1, 0, [](void* p, std::size_t begin, std::size_t end) {
      context& c = *static_cast<context*>(p);
      for (std::size_t s = begin; s < end; ++s) {
        grayscale_fast_threaded(&c.input[4 * s * slice_pixels], &c.output[4 * s * slice_pixels], slice_pixels);
        std::pair<context*, std::size_t> inner{&c, s};
        parallel_chunks(10, 3, 0, [](void* q, std::size_t b, std::size_t e) {
          auto& [c, s] = *static_cast<std::pair<context*, std::size_t>*>(q);
          for (std::size_t i = b; i < e; ++i) ++c->inner_runs[10 * s + i];
        }, &inner);
      }
    }, &c);
  });
  EXPECT_TRUE(is_gray_of(c.output, c.input));
  EXPECT_EQ(first_not_run_once(c.inner_runs), "") << "inner work";
}

// Calls back to back find the pool's threads awake, also after a pause that
// put them to sleep and where a wake-up takes longer than the spin time
// (Wine): only the first calls may wake them. A thread the system holds
// back past the spin time sleeps too, so on a loaded machine some calls wake
// a few (one in five measured beside a sanitizer build); a pool that never
// spins sleeps after every call.
TEST(Parallel, BackToBackCallsFindTheThreadsAwake) {
  constexpr std::size_t calls = 400;
  const std::size_t pixels = pixels_on_every_thread();
  const bytes input = random_pixels(pixels, 4);
  bytes output(input.size());
  grayscale_fast_threaded(input.data(), output.data(), pixels);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const unsigned long before = parallel_pool_sleeps();
  for (std::size_t i = 0; i < calls; ++i) grayscale_fast_threaded(input.data(), output.data(), pixels);
  const unsigned long sleeps = parallel_pool_sleeps() - before;
  std::printf("%lu sleeps of %u threads in %zu calls\n", sleeps, parallel_pool_threads(), calls);
  EXPECT_LE(sleeps, calls * parallel_pool_threads() / 2);
}

// The same where the last chunk of each call takes longer than the spin
// time (on a large image the threads' last chunks end that far apart): the
// threads that are done, the caller among them, wait for it before they
// count their spin for the next call. Counting that wait in the spin put
// nearly every thread to sleep a call; and under Wine a caller that slept
// for it woke too late for the threads' spin.
TEST(Parallel, BackToBackCallsWithASlowChunkFindTheThreadsAwake) {
  constexpr std::size_t calls = 100;
  const unsigned threads = parallel_threads(0);
  struct slow_last {
    std::size_t items;
    std::chrono::microseconds slow;
  } context = {4 * std::size_t(threads),
               std::chrono::microseconds((parallel_spin_microseconds + parallel_finish_microseconds) / 2)};
  const auto work = [](void* context, std::size_t begin, std::size_t) {
    const slow_last& c = *static_cast<const slow_last*>(context);
    if (begin + 1 != c.items) return;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < c.slow) _mm_pause();
  };
  parallel_chunks(context.items, 1, threads, work, &context);
  // With one or two other threads, the system holding one back (another
  // process on the same two processors) looks the same as a sleep.
  if (parallel_pool_threads() < 4) GTEST_SKIP() << "too few threads to tell held back from asleep";
  const unsigned long before = parallel_pool_sleeps();
  for (std::size_t i = 0; i < calls; ++i) parallel_chunks(context.items, 1, threads, work, &context);
  const unsigned long sleeps = parallel_pool_sleeps() - before;
  std::printf("%lu sleeps of %u threads in %zu calls\n", sleeps, parallel_pool_threads(), calls);
  EXPECT_LE(sleeps, calls * parallel_pool_threads() / 4);
}

#if !defined(_WIN32)
// Processor time this process has used so far.
std::chrono::nanoseconds processor_time() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Back-to-back calls on two threads, after a call on all of them: only the
// two work or spin, the other threads sleep through them (a pool that wakes
// every thread for every call keeps them all spinning, next to the work).
TEST(Parallel, CallsOnFewThreadsLeaveTheOthersAsleep) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own thread takes processor time of its own";
#endif
  const std::size_t pixels = pixels_on_every_thread();
  const bytes input = random_pixels(pixels, 4);
  bytes output(input.size());
  grayscale_fast_threaded(input.data(), output.data(), pixels);
  if (parallel_pool_threads() < 6) GTEST_SKIP() << "too few processors to tell two threads from all";
  const auto wall_start = std::chrono::steady_clock::now();
  const auto before = processor_time();
  while (std::chrono::steady_clock::now() - wall_start < std::chrono::milliseconds(50))
    grayscale_fast_threaded(input.data(), output.data(), pixels, 2);
  const double used = std::chrono::duration<double>(processor_time() - before).count();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  std::printf("%.1f processors busy on average, %u threads in the pool\n", used / wall, parallel_pool_threads());
  EXPECT_LT(used / wall, 3.0);
}

// Calls far apart leave no thread spinning: after such a call the process
// uses (next to) no processor time while it waits. Back-to-back calls would
// have every thread spin up to parallel_spin_microseconds.
TEST(Parallel, CallsFarApartLeaveNoThreadSpinning) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own thread takes processor time of its own";
#endif
  noted_work first(64), second(64);
  first.run_on(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  second.run_on(0);
  const auto before = processor_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto used = std::chrono::duration_cast<std::chrono::microseconds>(processor_time() - before);
  // Spinning would cost each of the pool's threads parallel_spin_microseconds;
  // with few of them, that is no more than going to sleep costs.
  const long spinning = long(parallel_pool_threads()) * parallel_spin_microseconds;
  if (parallel_pool_threads() < 8) GTEST_SKIP() << "too few processors to tell spinning from sleeping";
  std::printf("processor time while idle: %ld us (spinning would be %ld us)\n", long(used.count()), spinning);
  EXPECT_LT(used.count(), spinning / 2);
}
#endif

#if GTEST_HAS_DEATH_TEST

// Each case runs in a child process: on Linux a fork of this one, whose pool
// has threads by now; on Windows a new run of this binary. Every thread of
// the pool has run work before the fork: a thread still starting can hold a
// lock of the sanitizers' runtimes, which the child would find held for good.
class ParallelDeathTest : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // Its runtime here takes no lock around fork: a child once hung on its
    // allocator's. The plain and the ThreadSanitizer builds run these.
    GTEST_SKIP() << "a fork's child under AddressSanitizer can find the sanitizer's locks held";
#endif
    const std::size_t all = std::min<std::size_t>(parallel_threads(0), 64);
    for (int tries = 0; tries < 100; ++tries) {
      noted_work w(64);
      w.run_on(0);
      if (w.threads.size() == all) return;
    }
  }
};

// The process may end, by exit or by returning from main, while another
// thread is in a call.
TEST_F(ParallelDeathTest, ExitsWhileAnotherThreadCalls) {
  EXPECT_EXIT(
      {
        std::atomic<bool> calling{false};
        std::thread([&calling] {
          const bytes input = random_pixels(1 << 18, 1);
          bytes output(input.size());
          for (;;) {
            grayscale_fast_threaded(input.data(), output.data(), 1 << 18);
            calling = true;
          }
        }).detach();
        while (!calling) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A fresh pool's first job makes no more threads than it has chunks (a
// forked child's pool is fresh too), and the threaded form's no more than
// gray_fast_threads gives.
TEST(ParallelFreshPoolDeathTest, MakesNoMoreThreadsThanChunks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a fork's child under AddressSanitizer can find the sanitizer's locks held";
#endif
  EXPECT_EXIT(
      {
        noted_work w(3);
        w.run_on(0);
        if (parallel_pool_threads() > 2) std::exit(1);
        const std::size_t pixels = gray_fast_threaded_min_pixels;
        const bytes input = random_pixels(pixels, 5);
        bytes output(input.size());
        grayscale_fast_threaded(input.data(), output.data(), pixels);
        std::exit(parallel_pool_threads() <= std::max(2u, gray_fast_threads(pixels, 0) - 1) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

#if !defined(_WIN32)
// Each case turns the refusing allocator on in its own child (a fork's pool
// is fresh), and it stays there.
TEST_F(ParallelDeathTest, RunsOnTheThreadsItCouldMake) {
  EXPECT_EXIT(
      {
        // Everything the checks need is allocated before the refusals.
        const bytes input = random_pixels(300007, 3);
        const bytes expected = gray_of(input.data(), 300007);
        bytes output(input.size());
        const auto converts = [&](const char* when) {
          std::fill(output.begin(), output.end(), 0);
          try {
            grayscale_fast_threaded(input.data(), output.data(), 300007);
          } catch (...) {
            std::fprintf(stderr, "an exception escaped %s\n", when);
            std::exit(1);
          }
          if (output != expected) {
            std::fprintf(stderr, "wrong bytes %s\n", when);
            std::exit(1);
          }
        };
        const auto threads_then = [](unsigned expected, const char* when) {
          if (parallel_pool_threads() != expected) {
            std::fprintf(stderr, "%u threads %s\n", parallel_pool_threads(), when);
            std::exit(1);
          }
        };
        const unsigned processors = parallel_threads(0);
        refuse_allocations(refuse_all, 0);
        converts("without memory for the pool");
        threads_then(0, "without memory for the pool");
        // The pool itself is larger than a thread's state.
        refuse_allocations(256, 0);
        converts("without memory for a thread");
        threads_then(0, "without memory for a thread");
        refuse_allocations(256, 1);
        converts("with memory for one thread");
        threads_then(processors >= 2 ? 1 : 0, "with memory for one thread");
        refuse_allocations(0, 0);
        converts("with memory again");
        if (processors >= 3 && parallel_pool_threads() < 2) threads_then(2, "with memory again");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A forked child of a process whose pool has threads can exit, and can use
// the routine.
TEST_F(ParallelDeathTest, AForkedChildExits) {
  EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
}

TEST_F(ParallelDeathTest, AForkedChildConvertsAndExits) {
  EXPECT_EXIT(
      {
        const bytes input = random_pixels(300007, 2);
        bytes output(input.size());
        grayscale_fast_threaded(input.data(), output.data(), 300007);
        std::exit(is_gray_of(output, input) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
#endif

#endif  // GTEST_HAS_DEATH_TEST

}  // namespace

#if !defined(_WIN32)
extern "C" void* __real__Znwm(std::size_t size);
extern "C" void* __real__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment);

extern "C" void* __wrap__Znwm(std::size_t size) {
  if (refused(size)) throw std::bad_alloc();
  return __real__Znwm(size);
}

extern "C" void* __wrap__ZnwmSt11align_val_t(std::size_t size, std::align_val_t alignment) {
  if (refused(size)) throw std::bad_alloc();
  return __real__ZnwmSt11align_val_t(size, alignment);
}
#endif
