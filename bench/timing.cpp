#include "timing.h"

#include <chrono>

#include "fast/gray_fast.h"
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
  std::vector<const bench_routine*> limit;
  for (const char* copy : bench_all_core_copies)
    if (const bench_routine* r = bench_routine_named(routines, copy)) limit.push_back(r);
  std::vector<bench_pair> pairs;
  const auto add = [&](const std::string& routine, const std::string& peer, const char* at, unsigned count) {
    const bench_routine* r = bench_routine_named(routines, routine);
    if (peer == bench_all_core_limit) {
      if (r && !limit.empty()) pairs.push_back({r, peer, limit, bench_size_named(at), count});
    } else if (const bench_routine* p = bench_routine_named(routines, peer)) {
      if (r) pairs.push_back({r, peer, {p}, bench_size_named(at), count});
    }
  };
  add(fast, "libyuv_ARGBGrayTo", "640x480", all);
  add(fast, "copy_nt", "4096x4096", all);
  for (const char* at : {"4096x4096", "8192x8192"})
    for (unsigned t = 1; t <= all; ++t) add("fast_threads", bench_all_core_limit, at, t);
  add("fast_threads", "opencv_all_threads", "640x480", all);
  for (const char* at : {"4096x4096", "8192x8192"}) add("copy_nt_pool", bench_all_core_limit, at, all);
  add("fast_threads", "opencv_merge_threads", "4096x4096", all);
  return pairs;
}

std::string bench_pair_name(const bench_pair& pair) {
  return "pair/" + pair.routine->name + "/" + pair.peer_name + "/" + pair.size->name + "/" +
         std::to_string(pair.threads);
}

namespace {

// A pair's sides take turns in slices this long: the load of the machine
// changes more slowly, so both sides of a turn see the same.
constexpr double pair_slice_seconds = 0.005;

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
  const std::size_t n = 1 + pair.peer.size();
  state.calls.resize(n);
  std::vector<pair_side> sides;
  for (std::size_t i = 0; i < n; ++i) sides.push_back({i ? pair.peer[i - 1] : pair.routine, &state.calls[i]});
  const auto short_of_time = [&] {
    for (const pair_side& s : sides)
      if (s.seconds < seconds) return true;
    return false;
  };
  while (short_of_time())
    for (std::size_t i = 0; i < n; ++i) run_slice(sides[(state.first + i) % n], pair, b);
  state.first = (state.first + 1) % n;
  const double pixels = double(pair.size->width) * pair.size->height;
  const auto cycles_per_pixel = [&](const pair_side& s) { return double(s.cycles) / (s.timed_calls * pixels); };
  bench_pair_figures f = {cycles_per_pixel(sides[0]), {}};
  for (std::size_t i = 1; i < n; ++i) f.peer_cycles_per_pixel.push_back(cycles_per_pixel(sides[i]));
  return f;
}

std::string bench_pair_figure(const bench_pair& pair, std::size_t peer, const char* figure) {
  return pair.peer.size() == 1 ? figure : std::string(figure) + "." + pair.peer[peer]->name;
}
