// The benchmark with Google Benchmark: every routine at every size, each a
// set of repetitions that run interleaved in random order, so that a slow
// moment of the machine spreads over all of them. Per repetition: time-stamp
// cycles per pixel (rdtsc around each call) and GB/s of bytes read plus
// written; the aggregates give median, min and max. scripts/bench.sh turns
// the JSON into the table, the CSV and the plot.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_routines.h"
#include "gray/gray_fast.h"
#include "rt/counter.h"

namespace {

constexpr int repetitions = 15;
constexpr double min_seconds = 0.05;

void measure(benchmark::State& state, bench_routine routine, const bench_size* size) {
  const bench_buffers b = buffers_for(*size);
  if (routine.prepare) routine.prepare();
  routine.run(b.input, b.output, size->width, size->height);  // warm the caches
  const double pixels = double(size->width) * size->height;
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    const std::uint64_t start = read_counter();
    routine.run(b.input, b.output, size->width, size->height);
    cycles += read_counter() - start;
    benchmark::DoNotOptimize(b.output);
    benchmark::ClobberMemory();
  }
  const double iterations = double(state.iterations());
  state.counters["tsc_per_px"] = double(cycles) / (iterations * pixels);
  state.counters["GBps"] = benchmark::Counter(iterations * pixels * bench_bytes_per_pixel(routine) / 1e9,
                                              benchmark::Counter::kIsRate);
  state.counters["pixels"] = pixels;
  state.SetLabel(routine.note);
}

double smallest(const std::vector<double>& v) {
  double m = v.empty() ? 0 : v[0];
  for (double x : v) m = x < m ? x : m;
  return m;
}
double largest(const std::vector<double>& v) {
  double m = v.empty() ? 0 : v[0];
  for (double x : v) m = x > m ? x : m;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // Interleaving on unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());

  for (const char* note : bench_skipped()) std::fprintf(stderr, "note: %s\n", note);
  benchmark::AddCustomContext("fast_isa", gray_isa_name(gray_fast_isa()));
  benchmark::AddCustomContext("gray_fast_stream_bytes", std::to_string(gray_fast_stream_bytes));
  std::string skipped;
  for (const char* note : bench_skipped()) skipped += std::string(skipped.empty() ? "" : "; ") + note;
  benchmark::AddCustomContext("skipped", skipped);

  for (const bench_routine& routine : bench_routines()) {
    for (const bench_size& size : bench_sizes) {
      const std::string name = std::string(routine.name) + "/" + size.name;
      benchmark::RegisterBenchmark(name.c_str(), measure, routine, &size)
          ->Repetitions(repetitions)
          ->MinTime(min_seconds)
          ->UseRealTime()
          ->ReportAggregatesOnly(false)
          ->ComputeStatistics("min", smallest)
          ->ComputeStatistics("max", largest);
    }
  }
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
