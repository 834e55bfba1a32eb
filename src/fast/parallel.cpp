#include "fast/parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <xmmintrin.h>

#include "rt/processors.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr auto spin_time = std::chrono::microseconds(parallel_spin_microseconds);
constexpr auto finish_time = std::chrono::microseconds(parallel_finish_microseconds);

// MXCSR's status flags; the rest is control.
constexpr unsigned mxcsr_flags = 0x3f;

struct job {
  std::size_t items, chunk, chunks;
  parallel_work work;
  void* context;
  unsigned helpers;  // workers that take part
  unsigned mxcsr;    // the caller's control bits
  bool close;        // called within the spin time of the last call's return
};

// The job as words, for publish and read_job.
using job_word = std::uintptr_t;
constexpr std::size_t job_words = (sizeof(job) + sizeof(job_word) - 1) / sizeof(job_word);
static_assert(std::is_trivially_copyable_v<job>);

enum class sleep_state : unsigned char { awake, on_wake, on_bench };

// A share's claims: the job's sequence in the high half, the next chunk of
// the share in the low half. A thread late for a finished job finds another
// sequence, or a share with no chunk left, and claims nothing of the next.
struct alignas(64) share_claim {
  std::atomic<std::uint64_t> word{0};
};

struct pool {
  // A state for each worker there can be: one fewer than the processors.
  explicit pool(unsigned processors)
      : asleep(new std::atomic<sleep_state>[processors]()), claims(new share_claim[processors]) {}

  // The job is published like a seqlock: `sequence` is odd while it is
  // written, and each job moves it on by two. A caller returns once its
  // chunks are done, without waiting for the helpers to check in, so a late
  // helper can still be reading job N while job N+1 is written over it; it
  // sees the sequence move and reads again. Atomic words rather than plain
  // fields, so that the torn copy it throws away is no data race.
  alignas(64) std::atomic<std::uint32_t> sequence{0};
  std::atomic<job_word> job_data[job_words] = {};
  alignas(64) std::atomic<std::size_t> done{0};

  std::mutex calls;  // one job at a time
  // For sleeping only: a thread checks its condition and waits under it, and
  // whoever makes the condition true takes it before notifying, so no
  // wake-up falls between the check and the wait. The job, the claims and
  // `done` need no lock.
  std::mutex m;
  // A worker sleeps on `wake` for the next job, or, when a job does not take
  // it, on `bench` for one that does: a call on a few threads wakes none of
  // the others, and none of them spins beside its work, taking processor
  // time (or on a shared core the core's time) from the threads doing it.
  // One notify_all a condition, not one a worker: under Wine each is a trip
  // to the server, and fourteen of them outlasted the workers' spin.
  std::condition_variable wake, bench, finished;
  std::unique_ptr<std::atomic<sleep_state>[]> asleep;
  // One a thread of the job: the caller's first, then worker i's at i + 1.
  std::unique_ptr<share_claim[]> claims;
  std::atomic<unsigned long> sleeps{0};  // times a worker went to sleep
  std::atomic<unsigned> workers{0};  // made under `calls`, detached
  steady::time_point last_return;    // of the last call, under `calls`
  pool* older = nullptr;             // see g_parent_pools
};

// Made on first need and never destroyed: its threads run until the process
// ends, and an exit while one of them is in a job finds the pool intact.
std::atomic<pool*> g_pool{nullptr};
// A forked child's copies of its forebears' pools, newest first: their
// threads are not in the child, and their locks may be held by threads that
// are not either. Kept reachable, so that they are not taken for leaks.
pool* g_parent_pools = nullptr;

// True on the pool's threads, and on a caller while it runs chunks.
thread_local bool t_in_job = false;

void forget_parent_pool() {
  pool* p = g_pool.load(std::memory_order_relaxed);
  if (!p) return;
  p->older = g_parent_pools;
  g_parent_pools = p;
  g_pool.store(nullptr, std::memory_order_relaxed);
}

// Null when there is no memory for it: the call then runs on its caller.
pool* the_pool() {
  pool* p = g_pool.load(std::memory_order_acquire);
  if (!p) {
    static const bool registered = (on_fork_child(forget_parent_pool), true);
    (void)registered;
    pool* made;
    try {
      made = new pool(parallel_threads(0));
    } catch (...) {
      return nullptr;
    }
    if (g_pool.compare_exchange_strong(p, made, std::memory_order_acq_rel)) {
      p = made;
    } else {
      delete made;  // another caller's came first
    }
  }
  return p;
}

// A gap between two looks at the clock longer than this was no spinning:
// the system held the thread back. 64 pauses and a look take about 2 µs
// here (Zen 1); a time slice of the scheduler is milliseconds.
constexpr auto held_back = std::chrono::microseconds(20);

// Spins until ready() or until it has spun for `limit`. Only time on the
// processor counts (gaps of held_back or more do not): a thread that the
// system held back comes back still spinning, instead of finding its time
// gone and going to sleep, which would make the next call pay for waking it.
template <typename Ready>
bool spin_until(Ready ready, steady::duration limit = spin_time) {
  auto spun = steady::duration::zero();
  auto last = steady::now();
  for (unsigned n = 0;; ++n) {
    if (ready()) return true;
    _mm_pause();
    if (n % 64 == 63) {
      const auto now = steady::now();
      if (now - last < held_back) spun += now - last;
      last = now;
      if (spun > limit) return false;
    }
  }
}

// The odd sequence comes first: every word is stored with release order,
// so a reader that sees any new word sees the odd sequence after it. No
// fences, which ThreadSanitizer cannot follow; on x86 it is the same code.
void publish(pool& p, const job& j) {
  constexpr auto release = std::memory_order_release;
  job_word words[job_words] = {};
  std::memcpy(words, &j, sizeof j);
  const std::uint32_t s = p.sequence.load(std::memory_order_relaxed);
  p.sequence.store(s + 1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < job_words; ++i) p.job_data[i].store(words[i], release);
  p.done.store(0, release);
  for (unsigned i = 0; i <= j.helpers; ++i) p.claims[i].word.store(std::uint64_t(s + 2) << 32, release);
  p.sequence.store(s + 2);
}

// The job of the latest even sequence, read whole; returns that sequence.
// Each word is read with acquire order, so the second look at the sequence
// comes after all of them.
std::uint32_t read_job(pool& p, job& j) {
  constexpr auto acquire = std::memory_order_acquire;
  for (unsigned n = 1;; ++n) {
    const std::uint32_t s = p.sequence.load(acquire);
    if (s & 1) {
      // The writer is a few stores from done, unless the system held it
      // back: then it needs this processor more than we do.
      if (n % 16 == 0) std::this_thread::yield(); else _mm_pause();
      continue;
    }
    job_word words[job_words];
    for (std::size_t i = 0; i < job_words; ++i) words[i] = p.job_data[i].load(acquire);
    if (p.sequence.load(std::memory_order_relaxed) == s) {
      std::memcpy(&j, words, sizeof j);
      return s;
    }
  }
}

// The first chunk of share `i` of job `j`; share j.helpers + 1 is the end.
std::size_t share_begin(const job& j, unsigned i) {
  return std::size_t(std::uint64_t(j.chunks) * i / (j.helpers + 1));
}

// Claims and runs chunks of job `j` of sequence `s` until none is left: those
// of share `own` first, then the others' in turn. So on calls back to back
// each thread finds its own chunks' input where it left it, in its own
// caches, and one the system holds back still delays no more than its chunk.
void run_chunks(pool& p, const job& j, std::uint32_t s, unsigned own) {
  const unsigned shares = j.helpers + 1;
  for (unsigned k = 0; k < shares; ++k) {
    const unsigned i = (own + k) % shares;
    const std::size_t first = share_begin(j, i), count = share_begin(j, i + 1) - first;
    std::atomic<std::uint64_t>& claim = p.claims[i].word;
    std::uint64_t word = claim.load();
    for (;;) {
      if (std::uint32_t(word >> 32) != s || std::size_t(word & 0xffffffffu) >= count) break;
      if (!claim.compare_exchange_weak(word, word + 1)) continue;
      const std::size_t begin = (first + std::size_t(word & 0xffffffffu)) * j.chunk;
      const std::size_t end = j.items - begin < j.chunk ? j.items : begin + j.chunk;
      j.work(j.context, begin, end);
      if (p.done.fetch_add(1) + 1 == j.chunks) {
        std::lock_guard<std::mutex> lock(p.m);
        p.finished.notify_all();
      }
      word = claim.load();
    }
  }
}

// Sleeps on `c` until ready(), its state saying so meanwhile; under p.m, so
// that a caller that makes ready() true after the check finds the state set.
template <typename Ready>
void sleep_until(pool& p, unsigned index, sleep_state on, std::condition_variable& c, Ready ready) {
  std::unique_lock<std::mutex> lock(p.m);
  p.asleep[index].store(on);
  p.sleeps.fetch_add(1, std::memory_order_relaxed);
  c.wait(lock, ready);
  p.asleep[index].store(sleep_state::awake);
}

// `seen`: the sequence before the first job this worker may take part in.
// After a job, a worker spins for the next one only when that job's call
// came within the spin time of the call before it returned: then the next is
// likely to come as soon, and spinning costs less than being woken.
// Otherwise it sleeps at once. The caller measures the gap: the time a worker
// took to wake, which under Wine alone is longer than the spin time, is not
// in it, nor how long other threads' chunks took. Nor does a worker count
// the others' last chunks: it waits for them first (up to finish_time),
// as on a large image they end further apart than the spin time.
void worker(pool& p, unsigned index, std::uint32_t seen) {
  t_in_job = true;
  bool jobs_come_close = true;
  for (;;) {
    const auto new_job = [&] { return p.sequence.load() != seen; };
    if (!jobs_come_close || !spin_until(new_job)) sleep_until(p, index, sleep_state::on_wake, p.wake, new_job);
    job j;
    seen = read_job(p, j);
    while (index >= j.helpers) {
      sleep_until(p, index, sleep_state::on_bench, p.bench, [&] {
        job next;
        return new_job() && (read_job(p, next), index < next.helpers);
      });
      seen = read_job(p, j);
    }
    jobs_come_close = j.close;
    _mm_setcsr(j.mxcsr);
    run_chunks(p, j, seen, index + 1);
    if (jobs_come_close)
      spin_until([&] { return p.done.load() >= j.chunks || p.sequence.load() != seen; }, finish_time);
  }
}

}  // namespace

unsigned parallel_threads(unsigned requested) {
  // Counted once: the mask is read from the system on every ask.
  static const unsigned usable = usable_processors();
  return requested == 0 || requested > usable ? usable : requested;
}

unsigned parallel_pool_threads() {
  const pool* p = g_pool.load(std::memory_order_acquire);
  return p ? p->workers.load(std::memory_order_relaxed) : 0;
}

unsigned long parallel_pool_sleeps() {
  const pool* p = g_pool.load(std::memory_order_acquire);
  return p ? p->sleeps.load(std::memory_order_relaxed) : 0;
}

void parallel_chunks(std::size_t items, std::size_t chunk, unsigned threads, parallel_work work,
                     void* context) {
  if (items == 0) return;
  if (chunk == 0) chunk = 1;
  // The chunk index lives in 32 bits of the claim word.
  if ((items - 1) / chunk >= 0xffffffffu) chunk = (items - 1) / 0xfffffffeu + 1;
  const std::size_t chunks = (items - 1) / chunk + 1;
  threads = parallel_threads(threads);
  if (threads > chunks) threads = unsigned(chunks);
  pool* const shared = threads == 1 || t_in_job ? nullptr : the_pool();
  if (!shared) {
    for (std::size_t begin = 0; begin < items; begin += chunk)
      work(context, begin, items - begin < chunk ? items : begin + chunk);
    return;
  }

  pool& p = *shared;
  std::lock_guard<std::mutex> call(p.calls);
  // If the system gives fewer threads, fewer work: it refuses the thread
  // (std::system_error) or the memory for its state (std::bad_alloc).
  for (unsigned made = p.workers.load(); made < threads - 1; ++made) {
    try {
      std::thread(worker, std::ref(p), made, p.sequence.load()).detach();
    } catch (...) {
      break;
    }
    p.workers.store(made + 1);
  }
  const unsigned workers = p.workers.load();
  const job j = {items, chunk, chunks, work, context, workers < threads - 1 ? workers : threads - 1,
                 _mm_getcsr() & ~mxcsr_flags, steady::now() - p.last_return <= spin_time};
  publish(p, j);
  bool on_wake = false, on_bench = false;
  for (unsigned i = 0; i < j.helpers; ++i) {
    const sleep_state state = p.asleep[i].load();
    on_wake = on_wake || state == sleep_state::on_wake;
    on_bench = on_bench || state == sleep_state::on_bench;
  }
  if (on_wake || on_bench) {
    // Taking the lock once orders the new sequence before their next check.
    { std::lock_guard<std::mutex> lock(p.m); }
    if (on_wake) p.wake.notify_all();
    if (on_bench) p.bench.notify_all();
  }
  t_in_job = true;
  run_chunks(p, j, p.sequence.load(), 0);
  t_in_job = false;
  const auto all_done = [&] { return p.done.load() == j.chunks; };
  if (!spin_until(all_done, finish_time)) {
    std::unique_lock<std::mutex> lock(p.m);
    p.finished.wait(lock, all_done);
  }
  p.last_return = steady::now();
}
