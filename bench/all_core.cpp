#include "all_core.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <xmmintrin.h>

#include "copies.h"
#include "machine.h"

namespace {

using steady = std::chrono::steady_clock;

// After a call, a helper spins this long for the next before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(200);

struct copy_job {
  all_core_copy kind;
  std::size_t piece_bytes;
  const unsigned char* input;
  unsigned char* output;
  std::size_t bytes, pieces;
  unsigned generation;  // the call's
  unsigned shares;      // 1: every thread claims from one index
  unsigned share;       // the thread's own, which it starts on
};

// A helper's jobs, two deep: the caller writes the one after the helper's
// current call only once the helper is done with the call before that
// (assigned - acked <= 1), and a helper further behind (one that the system
// held back) is skipped until it has caught up. So the caller never waits
// for a helper, and a late one claims nothing of a later call (the claim
// words hold the generation).
struct alignas(64) helper_slot {
  std::atomic<unsigned> assigned{0}, acked{0};  // calls given it, calls it is done with
  std::atomic<bool> sleeping{false};
  std::condition_variable wake;
  copy_job job[2];
};

struct team {
  explicit team(unsigned processors) : processors(processors), slots(new helper_slot[processors]) {}
  const unsigned processors;  // counted once
  std::mutex calls;           // one call at a time
  unsigned generation = 0;    // of the last call, under `calls`
  // A share's claims: the call's generation in the high half, the next
  // piece of the share in the low half.
  struct alignas(64) share_claim {
    std::atomic<std::uint64_t> word{0};
  };
  alignas(64) std::atomic<std::size_t> done{0};  // pieces of this call copied
  helper_slot* slots;
  share_claim* claims = new share_claim[processors];
  std::mutex m;       // for sleeping only
  unsigned made = 0;  // helpers, under `calls`
};

team& the_team() {
  // Never destroyed: its threads run until the process ends. Counted
  // unbound, though it may first be asked while a pair is bound.
  static team* t = new team(bench_processors());
  return *t;
}

std::size_t share_begin(const copy_job& j, unsigned i) {
  return std::size_t(std::uint64_t(j.pieces) * i / j.shares);
}

// The pieces of the thread's own share first, then the others' in turn.
void run_pieces(team& t, const copy_job& j) {
  for (unsigned k = 0; k < j.shares; ++k) {
    const unsigned i = (j.share + k) % j.shares;
    const std::size_t first = share_begin(j, i), count = share_begin(j, i + 1) - first;
    std::atomic<std::uint64_t>& claim = t.claims[i].word;
    std::uint64_t word = claim.load(std::memory_order_acquire);
    for (;;) {
      const std::size_t piece = std::size_t(word & 0xffffffffu);
      if (unsigned(word >> 32) != j.generation || piece >= count) break;
      if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) continue;
      const std::size_t begin = (first + piece) * j.piece_bytes;
      const std::size_t n = j.bytes - begin < j.piece_bytes ? j.bytes - begin : j.piece_bytes;
      if (j.kind == all_core_copy::memcpy) std::memcpy(j.output + begin, j.input + begin, n);
      else copy_streaming(j.input + begin, j.output + begin, n);
      t.done.fetch_add(1, std::memory_order_release);
      word = claim.load(std::memory_order_acquire);
    }
  }
}

// Whether call `call` has been given to the helper (counts wrap).
bool given(const helper_slot& slot, unsigned call) { return int(slot.assigned.load() - call) >= 0; }

// A gap between two looks at the clock this long was the system holding the
// helper back, not spinning: it does not count, so that a helper held back
// between calls is not found asleep by the next.
constexpr auto held_back = std::chrono::microseconds(20);

void helper(team& t, helper_slot& slot) {
  for (unsigned call = 1;; ++call) {
    auto spun = steady::duration::zero();
    auto last = steady::now();
    for (unsigned n = 0; !given(slot, call); ++n) {
      _mm_pause();
      if (n % 64 != 63) continue;
      const auto now = steady::now();
      if (now - last < held_back) spun += now - last;
      last = now;
      if (spun > spin_time) {
        std::unique_lock<std::mutex> lock(t.m);
        slot.sleeping.store(true);
        slot.wake.wait(lock, [&] { return given(slot, call); });
        slot.sleeping.store(false);
      }
    }
    run_pieces(t, slot.job[call % 2]);
    slot.acked.store(call, std::memory_order_release);
  }
}

}  // namespace

void copy_all_cores(all_core_copy kind, std::size_t piece_bytes, const unsigned char* input, unsigned char* output,
                    std::size_t bytes, unsigned threads) {
  team& t = the_team();
  if (threads == 0 || threads > t.processors) threads = t.processors;
  const std::size_t pieces = (bytes + piece_bytes - 1) / piece_bytes;
  if (threads > pieces) threads = unsigned(pieces ? pieces : 1);
  std::lock_guard<std::mutex> call(t.calls);
  for (; t.made + 1 < threads; ++t.made) {
    try {
      std::thread(helper, std::ref(t), std::ref(t.slots[t.made])).detach();
    } catch (...) {
      break;  // fewer threads copy
    }
  }
  copy_job j = {kind, piece_bytes, input, output, bytes, pieces, ++t.generation,
                kind == all_core_copy::streaming_own_shares ? threads : 1, 0};
  t.done.store(0, std::memory_order_relaxed);
  for (unsigned i = 0; i < j.shares; ++i)
    t.claims[i].word.store(std::uint64_t(j.generation) << 32, std::memory_order_release);
  bool wake = false;
  for (unsigned i = 0, asked = 0; i < t.made && asked + 1 < threads; ++i) {
    helper_slot& slot = t.slots[i];
    const unsigned last = slot.assigned.load(std::memory_order_relaxed);
    if (last - slot.acked.load(std::memory_order_acquire) > 1) continue;  // held back: still on an older call
    j.share = (asked + 1) % j.shares;
    slot.job[(last + 1) % 2] = j;
    slot.assigned.store(last + 1);
    wake = wake || slot.sleeping.load();
    ++asked;
  }
  if (wake) {
    std::lock_guard<std::mutex> lock(t.m);
    for (unsigned i = 0; i < t.made; ++i)
      if (t.slots[i].sleeping.load()) t.slots[i].wake.notify_one();
  }
  j.share = 0;
  run_pieces(t, j);
  for (unsigned n = 0; t.done.load(std::memory_order_acquire) != pieces; ++n) {
    if (n % 64 == 63) std::this_thread::yield(); else _mm_pause();
  }
}
