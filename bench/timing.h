// Timing calls back to back, and the pairs the goals are judged on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "buffers.h"
#include "routines.h"

struct bench_timing {
  long calls;
  std::uint64_t cycles;  // time-stamp counter
  double seconds;        // steady clock
};

// `calls` calls of run back to back, between two readings of each clock.
bench_timing bench_time_calls(const std::function<void()>& run, long calls);

// The one calibration of both drivers and the pairs: from one call, doubling
// the count until the calls take at least `seconds` (or 2^24 calls); the
// timing of the last count.
bench_timing bench_calibrate(const std::function<void()>& run, double seconds);

// A routine timed together with its peer, for a goal that holds one against
// the other. In a repetition the sides take turns, in slices of about 5 ms
// of calls back to back (after two calls untimed, so that each slice starts
// from its own side's caches and threads), until each has run at least the
// time asked; which side starts rotates from repetition to repetition.
// Whatever else runs on the machine then falls on all sides alike. A
// repetition gives one ratio, the peer's cycles a pixel over the routine's:
// the routine's throughput against the peer's. All sides use the buffers of
// buffers_for, as alone. On more than one thread:
// - each slice starts 1 ms after the last, once the other side's threads
//   have stopped spinning;
// - below all threads, the process is bound to its first `threads`
//   processors for the repetition (bench_bind_processors), so that both
//   sides run on the same ones: free, each side's threads keep to
//   processors of their own, and on a shared machine the processors' shares
//   of the memory's bandwidth differ (Zen 5 under KVM: the routine on 11
//   threads took 0.039 TSC cycles a pixel on processors 0-10, 0.049 on 4-14).
struct bench_pair {
  const bench_routine* routine;
  const bench_routine* peer;
  const bench_size* size;
  unsigned threads;  // both sides': 1 for routines on one thread
};

// The all-core limit's copies: threads of their own, no code shared with the
// fast routine's pool. Each is paired with the routine on its own, as every
// other peer: the limit is the copy whose pair has the lowest median
// (bench/report.py). In one pair of the routine and all four, the copies'
// threads ran four slices in five and the pool's one, and the routine came
// out 0.02-0.18 lower against the same copy than in a pair of two (Zen 5,
// 4096x4096 on 6 to 14 threads).
inline const char* const bench_all_core_copies[] = {"copy_nt_threads", "copy_nt_threads_1m", "copy_nt_threads_own",
                                                    "memcpy_threads"};

// The pairs the goals need, of the routines in `routines` (which must outlive
// them), with `threads` (0: one a processor) as all: the fast routine's best
// variant against libyuv at 640x480 and against copy_nt at 4096x4096 (one
// thread);
// fast_threads against each copy of the all-core limit at 4096x4096 and
// 8192x8192 on every thread count from 1 to all, and against OpenCV's
// one-byte call on every thread at 640x480; for the table's notes, the
// pool's copy against each copy of the limit at 4096x4096 and 8192x8192, and
// fast_threads against OpenCV's same bytes at 4096x4096, on every thread.
std::vector<bench_pair> bench_pairs(const std::vector<bench_routine>& routines, unsigned threads);

// "pair/ROUTINE/PEER/SIZE/THREADS", the name the report reads.
std::string bench_pair_name(const bench_pair& pair);

// What a pair keeps from one repetition to the next: each side's calls a
// slice (found on the first one; the routine's first) and which side starts.
struct bench_pair_state {
  long calls[2] = {0, 0};
  std::size_t first = 0;
};

struct bench_pair_figures {
  double ratio;  // the peer's cycles a pixel over the routine's
  double routine_cycles_per_pixel, peer_cycles_per_pixel;
};

// One repetition of the pair, each side timed for at least `seconds`.
bench_pair_figures bench_pair_repetition(const bench_pair& pair, bench_pair_state& state, double seconds);
