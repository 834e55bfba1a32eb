#include "fast/parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <xmmintrin.h>

#include "rt/processors.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr auto spin_time = std::chrono::microseconds(parallel_spin_microseconds);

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

// The job is published like a seqlock, so that the threads take it up
// without a lock between them: `sequence` is odd while the job is written,
// and each new job moves it on by two.
struct pool {
  alignas(64) std::atomic<std::uint32_t> sequence{0};
  std::atomic<std::size_t> items{0}, chunk{0}, chunks{0};
  std::atomic<parallel_work> work{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<unsigned> helpers{0}, mxcsr{0};
  std::atomic<bool> close{false};
  // The job's sequence in the high half, the next chunk in the low half: a
  // thread late for a finished job finds another sequence and claims nothing
  // of the next one.
  alignas(64) std::atomic<std::uint64_t> claim{0};
  alignas(64) std::atomic<std::size_t> done{0};

  std::mutex calls;  // one job at a time
  std::mutex m;      // for sleeping only
  std::condition_variable wake, finished;
  std::atomic<unsigned> sleeping{0};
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

pool& the_pool() {
  pool* p = g_pool.load(std::memory_order_acquire);
  if (!p) {
    static const bool registered = (on_fork_child(forget_parent_pool), true);
    (void)registered;
    pool* made = new pool;
    if (g_pool.compare_exchange_strong(p, made, std::memory_order_acq_rel)) {
      p = made;
    } else {
      delete made;  // another caller's came first
    }
  }
  return *p;
}

// Spins until ready() or until it has spun for spin_time. Only time on the
// processor counts: a thread that the system held back comes back still
// spinning, instead of finding its time gone and going to sleep, which would
// make the next call pay for waking it. A gap of more than 20 µs between two
// looks at the clock is taken for such a pause.
template <typename Ready>
bool spin_until(Ready ready) {
  auto spun = steady::duration::zero();
  auto last = steady::now();
  for (unsigned n = 0;; ++n) {
    if (ready()) return true;
    _mm_pause();
    if (n % 64 == 63) {
      const auto now = steady::now();
      if (now - last < std::chrono::microseconds(20)) spun += now - last;
      last = now;
      if (spun > spin_time) return false;
    }
  }
}

// The odd sequence comes first: every field is stored with release order,
// so a reader that sees any new field sees the odd sequence after it. No
// fences, which ThreadSanitizer cannot follow; on x86 it is the same code.
void publish(pool& p, const job& j) {
  constexpr auto release = std::memory_order_release;
  const std::uint32_t s = p.sequence.load(std::memory_order_relaxed);
  p.sequence.store(s + 1, std::memory_order_relaxed);
  p.items.store(j.items, release);
  p.chunk.store(j.chunk, release);
  p.chunks.store(j.chunks, release);
  p.work.store(j.work, release);
  p.context.store(j.context, release);
  p.helpers.store(j.helpers, release);
  p.mxcsr.store(j.mxcsr, release);
  p.close.store(j.close, release);
  p.done.store(0, release);
  p.claim.store(std::uint64_t(s + 2) << 32, release);
  p.sequence.store(s + 2);
}

// The job of the latest even sequence, read whole; returns that sequence.
// Each field is read with acquire order, so the second look at the sequence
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
    j = {p.items.load(acquire),   p.chunk.load(acquire),   p.chunks.load(acquire), p.work.load(acquire),
         p.context.load(acquire), p.helpers.load(acquire), p.mxcsr.load(acquire),
         p.close.load(acquire)};
    if (p.sequence.load(std::memory_order_relaxed) == s) return s;
  }
}

// Claims and runs chunks of job `j` of sequence `s` until none is left.
void run_chunks(pool& p, const job& j, std::uint32_t s) {
  std::uint64_t word = p.claim.load();
  for (;;) {
    if (std::uint32_t(word >> 32) != s || std::size_t(word & 0xffffffffu) >= j.chunks) return;
    if (!p.claim.compare_exchange_weak(word, word + 1)) continue;
    const std::size_t begin = std::size_t(word & 0xffffffffu) * j.chunk;
    const std::size_t end = j.items - begin < j.chunk ? j.items : begin + j.chunk;
    j.work(j.context, begin, end);
    if (p.done.fetch_add(1) + 1 == j.chunks) {
      std::lock_guard<std::mutex> lock(p.m);
      p.finished.notify_all();
    }
    word = p.claim.load();
  }
}

// `seen`: the sequence before the first job this worker may take part in.
// After a job, a worker spins for the next one only when that job's call
// came within the spin time of the call before it returned: then the next is
// likely to come as soon, and spinning costs less than being woken.
// Otherwise it sleeps at once. The caller measures the gap: the time a worker
// took to wake, which under Wine alone is longer than the spin time, is not
// in it, nor how long other threads' chunks took.
void worker(pool& p, unsigned index, std::uint32_t seen) {
  t_in_job = true;
  bool jobs_come_close = true;
  for (;;) {
    const auto new_job = [&] { return p.sequence.load() != seen; };
    if (!jobs_come_close || !spin_until(new_job)) {
      std::unique_lock<std::mutex> lock(p.m);
      ++p.sleeping;
      p.sleeps.fetch_add(1, std::memory_order_relaxed);
      p.wake.wait(lock, new_job);
      --p.sleeping;
    }
    job j;
    seen = read_job(p, j);
    jobs_come_close = j.close;
    if (index < j.helpers) {
      _mm_setcsr(j.mxcsr);
      run_chunks(p, j, seen);
    }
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
  if (threads == 1 || t_in_job) {
    for (std::size_t begin = 0; begin < items; begin += chunk)
      work(context, begin, items - begin < chunk ? items : begin + chunk);
    return;
  }

  pool& p = the_pool();
  std::lock_guard<std::mutex> call(p.calls);
  // If the system gives fewer threads, fewer work.
  for (unsigned made = p.workers.load(); made < threads - 1; ++made) {
    try {
      std::thread(worker, std::ref(p), made, p.sequence.load()).detach();
    } catch (const std::system_error&) {
      break;
    }
    p.workers.store(made + 1);
  }
  const unsigned workers = p.workers.load();
  const job j = {items, chunk, chunks, work, context, workers < threads - 1 ? workers : threads - 1,
                 _mm_getcsr() & ~mxcsr_flags, steady::now() - p.last_return <= spin_time};
  publish(p, j);
  if (p.sleeping.load() > 0) {
    // Taking the lock once orders the new sequence before their next check.
    { std::lock_guard<std::mutex> lock(p.m); }
    p.wake.notify_all();
  }
  t_in_job = true;
  run_chunks(p, j, p.sequence.load());
  t_in_job = false;
  const auto all_done = [&] { return p.done.load() == j.chunks; };
  if (!spin_until(all_done)) {
    std::unique_lock<std::mutex> lock(p.m);
    p.finished.wait(lock, all_done);
  }
  p.last_return = steady::now();
}
