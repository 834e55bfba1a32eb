// The benchmark with Google Benchmark: every routine at every size, each a
// set of repetitions that run interleaved in random order, so that a slow
// moment of the machine spreads over all of them. Per repetition: time-stamp
// cycles per pixel (rdtsc around each call) and GB/s of bytes read plus
// written; the aggregates give median, min and max. scripts/bench.sh turns
// the JSON into the table, the CSV and the plot. The goals' pairs
// (bench_pairs) are interleaved with them. Progress goes to stderr.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "buffers.h"
#include "fast/gray_fast.h"
#include "flags.h"
#include "machine.h"
#include "routines.h"
#include "rt/counter.h"
#include "statistics.h"
#include "timing.h"

namespace {

constexpr double min_seconds = 0.05;

// How far the run is. Google Benchmark reports a benchmark only after its
// last repetition, which under interleaving comes near the end, so the count
// is kept here: a call counts once its loop ran the minimum time (the first
// repetition grows its iteration count over several calls; the later ones
// reuse it).
struct progress_state {
  int done = 0, total = 0, shown_tenths = 0;
  bool tty = false;
  std::chrono::steady_clock::time_point start;
  std::set<std::string> calibrated;
};
progress_state progress;

void count_repetition(const std::string& name, double seconds) {
  if (!progress.calibrated.count(name)) {
    if (seconds < min_seconds) return;
    progress.calibrated.insert(name);
  }
  ++progress.done;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
  const int total = progress.total > progress.done ? progress.total : progress.done;
  const double left = elapsed / progress.done * (total - progress.done);
  if (progress.tty) {
    // \033[K clears what a longer name before it left on the line.
    std::fprintf(stderr, "\r[%4d/%d] %3.0f s, about %.0f s left: %s\033[K", progress.done, total, elapsed, left,
                 name.c_str());
    if (progress.done == total) std::fputc('\n', stderr);
  } else if (10 * progress.done / total > progress.shown_tenths) {
    progress.shown_tenths = 10 * progress.done / total;
    std::fprintf(stderr, "[%4d/%d] %3.0f s, about %.0f s left: %s\n", progress.done, total, elapsed, left,
                 name.c_str());
  }
}

// Whether --benchmark_filter selects a benchmark of that full name, as Google
// Benchmark reads it: a POSIX extended regular expression searched in the
// name, negated by a leading '-'.
bool selected(const std::string& filter, const std::string& name) {
  if (filter.empty() || filter == "all") return true;
  const bool negated = filter[0] == '-';
  try {
    return std::regex_search(name, std::regex(negated ? filter.substr(1) : filter, std::regex::extended)) != negated;
  } catch (const std::regex_error&) {
    return true;  // the library reports the bad expression itself
  }
}

// GB/s from the steady clock around the loop, not Google Benchmark's rate
// counter: that one would need UseRealTime, whose suffix on the name an
// anchored --benchmark_filter would have to match.
void measure(benchmark::State& state, bench_routine routine, const bench_size* size, unsigned threads) {
  const bench_buffers b = buffers_for(*size);
  if (routine.prepare) routine.prepare(threads);
  routine.run(b.input, b.output, size->width, size->height, threads);  // warm the caches
  const double pixels = double(size->width) * size->height;
  std::uint64_t cycles = 0;
  const auto loop_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::uint64_t start = read_counter();
    routine.run(b.input, b.output, size->width, size->height, threads);
    cycles += read_counter() - start;
    benchmark::DoNotOptimize(b.output);
    benchmark::ClobberMemory();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start).count();
  count_repetition(routine.name + " " + size->name, seconds);
  const double iterations = double(state.iterations());
  state.counters["tsc_per_px"] = double(cycles) / (iterations * pixels);
  state.counters["GBps"] = iterations * pixels * bench_bytes_per_pixel(routine) / seconds / 1e9;
  state.counters["pixels"] = pixels;
  state.SetLabel(routine.note);
}

// A pair: one iteration a repetition, which times both sides itself
// (bench_pair_repetition), each as long as one routine's run here.
void measure_pair(benchmark::State& state, bench_pair pair, bench_pair_state* kept) {
  bench_pair_figures f{};
  const auto loop_start = std::chrono::steady_clock::now();
  for (auto _ : state) f = bench_pair_repetition(pair, *kept, min_seconds);
  progress.calibrated.insert(bench_pair_name(pair));  // one call a repetition
  count_repetition(bench_pair_name(pair),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start).count());
  state.counters["ratio"] = f.ratio;
  state.counters["tsc_per_px"] = f.routine_cycles_per_pixel;
  state.counters["peer_tsc_per_px"] = f.peer_cycles_per_pixel;
  state.counters["threads"] = pair.threads;
}

}  // namespace

int main(int argc, char** argv) {
  bench_options options;
  options.repetitions = 15;
  if (!bench_read_flags(argc, argv, options)) return 2;
  // Interleaving on and the minimum time for all, unless the command line
  // says otherwise (Google Benchmark takes the last of a repeated flag);
  // the repetitions are ours, checked above.
  std::vector<char*> args = options.rest;
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char min_time[] = "--benchmark_min_time=0.05";
  static std::string repeat;
  repeat = "--benchmark_repetitions=" + std::to_string(options.repetitions);
  args.insert(args.begin() + 1, {interleave, min_time, &repeat[0]});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());  // takes its flags out of args
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const std::string cpu = bench_cpu_model();
  char tsc[32];
  std::snprintf(tsc, sizeof tsc, "%.1f", bench_tsc_mhz());
  benchmark::AddCustomContext("cpu_model", cpu);
  benchmark::AddCustomContext("tsc_mhz", tsc);
  benchmark::AddCustomContext("fast_isa", gray_fast_best().name);
  benchmark::AddCustomContext("threads", std::to_string(parallel_threads(options.threads)));
  benchmark::AddCustomContext("gray_fast_stream_bytes", std::to_string(gray_fast_best().stream_bytes()));
  std::string skipped;
  for (const std::string& note : bench_skipped()) skipped += (skipped.empty() ? "" : "; ") + note;
  benchmark::AddCustomContext("skipped", skipped);

  // Registered under the names Google Benchmark matches the filter against:
  // no suffix on a routine's (the minimum time is the flag's), and
  // "/iterations:1" on a pair's.
  int benchmarks = 0;
  static const std::vector<bench_routine> routines = bench_routines();  // the pairs point into it
  for (const bench_routine& routine : routines) {
    for (const bench_size& size : bench_sizes) {
      const std::string name = routine.name + "/" + size.name;
      benchmarks += selected(options.filter, name);
      benchmark::RegisterBenchmark(name.c_str(), measure, routine, &size, options.threads)
          ->ReportAggregatesOnly(false)
          ->ComputeStatistics("min", bench_lowest)
          ->ComputeStatistics("max", bench_highest);
    }
  }
  static std::vector<bench_pair_state> kept;  // one a pair, from repetition to repetition
  const std::vector<bench_pair> pairs = bench_pairs(routines, options.threads);
  kept.resize(pairs.size());
  int pair_benchmarks = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string name = bench_pair_name(pairs[i]);
    pair_benchmarks += selected(options.filter, name + "/iterations:1");
    benchmark::RegisterBenchmark(name.c_str(), measure_pair, pairs[i], &kept[i])
        ->Iterations(1)
        ->ComputeStatistics("min", bench_lowest)
        ->ComputeStatistics("max", bench_highest);
  }
  progress.total = (benchmarks + pair_benchmarks) * options.repetitions;
  benchmark::AddCustomContext("repetitions", std::to_string(options.repetitions));
  progress.tty = isatty(2);
  progress.start = std::chrono::steady_clock::now();

  std::fprintf(stderr, "processor: %s, time-stamp counter %s MHz\n", cpu.c_str(), tsc);
  for (const std::string& note : bench_skipped()) std::fprintf(stderr, "note: %s\n", note.c_str());
  // About 75 ms a run: the minimum time, and more on the first repetition; a
  // pair two blocks of at least that, about 200 ms.
  std::fprintf(stderr, "%d benchmarks and %d pairs x %d repetitions, interleaved; about %.0f s\n", benchmarks,
               pair_benchmarks, options.repetitions,
               (benchmarks * 0.075 + pair_benchmarks * 0.2) * options.repetitions);
  std::fprintf(stderr,
               "note: a warning \"Library was built as DEBUG\" below is about Debian's build of Google Benchmark; "
               "the routines timed are ours, built Release, and timed by rdtsc around each call\n");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
