#include "timing.h"

#include <chrono>
#include <thread>

#include "fast/gray_fast.h"
#include "fast/parallel.h"
#include "machine.h"
#include "rt/counter.h"

bench_timing bench_time_calls(const std::function<void()>& run, long calls) {
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t first = read_counter();
  for (long i = 0; i < calls; ++i) run();
  const std::uint64_t cycles = read_counter() - first;
  return {calls, cycles, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

bench_timing bench_calibrate(const std::function<void()>& run, double seconds) {
  for (long calls = 1;; calls *= 2) {
    const bench_timing t = bench_time_calls(run, calls);
    if (t.seconds >= seconds || calls >= (1L << 24)) return t;
  }
}

std::vector<bench_pair> bench_pairs(const std::vector<bench_routine>& routines, unsigned threads) {
  const unsigned all = parallel_threads(threads);
  const std::string fast = std::string("fast_") + gray_fast_best().name;
  std::vector<bench_pair> pairs;
  const auto add = [&](const std::string& routine, const std::string& peer, const char* at, unsigned count) {
    const bench_routine* r = bench_routine_named(routines, routine);
    const bench_routine* p = bench_routine_named(routines, peer);
    if (r && p) pairs.push_back({r, p, bench_size_named(at), count});
  };
  const auto add_limit = [&](const std::string& routine, const char* at, unsigned count) {
    for (const char* copy : bench_all_core_copies) add(routine, copy, at, count);
  };
  add(fast, "libyuv_ARGBGrayTo", "640x480", 1);
  add(fast, "copy_nt", "4096x4096", 1);
  for (const char* at : {"4096x4096", "8192x8192"})
    for (unsigned t = 1; t <= all; ++t) add_limit("fast_threads", at, t);
  add("fast_threads", "opencv_all_threads", "640x480", all);
  for (const char* at : {"4096x4096", "8192x8192"}) add_limit("copy_nt_pool", at, all);
  add("fast_threads", "opencv_merge_threads", "4096x4096", all);
  return pairs;
}

std::string bench_pair_name(const bench_pair& pair) {
  return "pair/" + pair.routine->name + "/" + pair.peer->name + "/" + pair.size->name + "/" +
         std::to_string(pair.threads);
}

namespace {

// A pair's sides take turns in slices this long: the load of the machine
// changes more slowly, so both sides of a turn see the same.
constexpr double pair_slice_seconds = 0.005;

// Between the slices of a threaded pair: longer than either side's threads
// spin after a call (the pool's up to 350 us, the limit's copies' 200 us).
// A slice that began while the other side's still spun found processors
// taken, and the threads it woke doubled up: two of a call's threads on one
// processor in one call in six (Zen 5, 8192x8192 on 11 of 15 threads), none
// after this pause.
constexpr auto pair_settle = std::chrono::milliseconds(1);

struct pair_side {
  const bench_routine* routine;
  long* calls;  // a slice's; 0 until the first slice finds it
  std::uint64_t cycles = 0;
  double seconds = 0;
  double timed_calls = 0;
};

// One slice of a side: two calls untimed, then its calls timed back to
// back. The first finds its caches and threads as the other side left them;
// after it, being a lone call, the pool's threads sleep, and the second
// brings them to how back-to-back calls find them.
void run_slice(pair_side& side, const bench_pair& pair, const bench_buffers& b) {
  const bench_routine& r = *side.routine;
  const auto run = [&] { r.run(b.input, b.output, pair.size->width, pair.size->height, pair.threads); };
  if (r.prepare) r.prepare(pair.threads);
  run();
  run();
  const bench_timing t = *side.calls ? bench_time_calls(run, *side.calls) : bench_calibrate(run, pair_slice_seconds);
  *side.calls = t.calls;
  side.cycles += t.cycles;
  side.seconds += t.seconds;
  side.timed_calls += double(t.calls);
}

}  // namespace

bench_pair_figures bench_pair_repetition(const bench_pair& pair, bench_pair_state& state, double seconds) {
  const bench_buffers b = buffers_for(*pair.size);
  pair_side sides[2] = {{pair.routine, &state.calls[0]}, {pair.peer, &state.calls[1]}};
  const bool threaded = pair.threads > 1;
  // The pool counts the processors once, at its first need: before binding.
  const bool bound = threaded && pair.threads < parallel_threads(0) && bench_bind_processors(pair.threads);
  while (sides[0].seconds < seconds || sides[1].seconds < seconds)
    for (std::size_t i = 0; i < 2; ++i) {
      if (threaded) std::this_thread::sleep_for(pair_settle);
      run_slice(sides[(state.first + i) % 2], pair, b);
    }
  if (bound) bench_bind_processors(0);
  state.first = (state.first + 1) % 2;
  const double pixels = double(pair.size->width) * pair.size->height;
  const auto cycles_per_pixel = [&](const pair_side& s) { return double(s.cycles) / (s.timed_calls * pixels); };
  const double routine_cpp = cycles_per_pixel(sides[0]), peer_cpp = cycles_per_pixel(sides[1]);
  return {peer_cpp / routine_cpp, routine_cpp, peer_cpp};
}
