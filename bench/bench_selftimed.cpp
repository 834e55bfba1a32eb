// The benchmark without Google Benchmark (the Win32 cross build has none):
// the same routines, sizes and input, timed with rdtsc and the steady clock.
// Each repetition runs every routine at every size, and the goals' pairs
// (bench_pairs), in a new random order.
// Standard output gets the figures as JSON in Google Benchmark's shape (the
// aggregates median, min, max and cv of time-stamp cycles per pixel and GB/s),
// so that bench/report.py makes the same table of both builds; progress and
// notes go to standard error.
//   graytest_bench [--benchmark_repetitions=N] [--threads=N] > raw.json
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "buffers.h"
#include "fast/gray_fast.h"
#include "flags.h"
#include "machine.h"
#include "routines.h"
#include "statistics.h"
#include "timing.h"

namespace {

constexpr double min_seconds = 0.02;

// A routine at a size, or a pair (then routine is null). Each repetition
// adds one value to each figure.
struct cell {
  const bench_routine* routine;
  const bench_size* size;
  const bench_pair* pair;
  int family_index;
  long calls = 0;  // per repetition, found on the first one
  bench_pair_state pair_state;
  std::vector<double> cycles_per_pixel, gigabytes_per_second;  // a routine's
  std::vector<double> ratio, peer_cycles_per_pixel;            // a pair's, with cycles_per_pixel
};

void measure_once(cell& c, unsigned threads) {
  if (c.pair) {
    const bench_pair_figures f = bench_pair_repetition(*c.pair, c.pair_state, min_seconds);
    c.ratio.push_back(f.ratio);
    c.cycles_per_pixel.push_back(f.routine_cycles_per_pixel);
    c.peer_cycles_per_pixel.push_back(f.peer_cycles_per_pixel);
    return;
  }
  const bench_buffers b = buffers_for(*c.size);
  const double pixels = double(c.size->width) * c.size->height;
  const auto run = [&] { c.routine->run(b.input, b.output, c.size->width, c.size->height, threads); };
  if (c.routine->prepare) c.routine->prepare(threads);
  run();
  if (c.calls == 0) c.calls = bench_calibrate(run, min_seconds).calls;
  const bench_timing t = bench_time_calls(run, c.calls);
  c.cycles_per_pixel.push_back(double(t.cycles) / (double(t.calls) * pixels));
  c.gigabytes_per_second.push_back(double(t.calls) * pixels * bench_bytes_per_pixel(*c.routine) / t.seconds / 1e9);
}

// Names and notes are plain ASCII without quotes or backslashes. Each
// aggregate of each figure, as Google Benchmark gives them.
void print_cell(const cell& c, bool first) {
  const double pixels = double(c.size->width) * c.size->height;
  struct figure {
    const char* name;
    const std::vector<double>* values;
  };
  std::vector<figure> figures = {{"tsc_per_px", &c.cycles_per_pixel}};
  std::string name, label;
  if (c.pair) {
    name = bench_pair_name(*c.pair);
    figures.push_back({"ratio", &c.ratio});
    figures.push_back({"peer_tsc_per_px", &c.peer_cycles_per_pixel});
  } else {
    name = c.routine->name + "/" + c.size->name;
    label = c.routine->note;
    figures.push_back({"GBps", &c.gigabytes_per_second});
  }
  const char* aggregates[] = {"median", "min", "max", "cv"};
  double (*const of[])(const std::vector<double>&) = {
      [](const std::vector<double>& v) { return bench_median(v); }, bench_lowest, bench_highest, bench_cv};
  for (int k = 0; k < 4; ++k) {
    std::printf("%s\n  {\"run_name\": \"%s\", \"run_type\": \"aggregate\", \"aggregate_name\": \"%s\", "
                "\"family_index\": %d, \"pixels\": %.0f, \"label\": \"%s\"",
                first ? "" : ",", name.c_str(), aggregates[k], c.family_index, pixels, label.c_str());
    first = false;
    for (const figure& f : figures) std::printf(", \"%s\": %.6g", f.name, of[k](*f.values));
    if (c.pair) std::printf(", \"threads\": %u", c.pair->threads);
    std::printf("}");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_options options;
  options.repetitions = 9;
  if (!bench_read_flags(argc, argv, options)) return 2;
  if (options.rest.size() > 1) {
    std::fprintf(stderr, "%s: unknown argument %s; usage: %s [--benchmark_repetitions=N] [--threads=N] > raw.json\n",
                 argv[0], options.rest[1], argv[0]);
    return 2;
  }

  const std::string cpu = bench_cpu_model();
  const double tsc_mhz = bench_tsc_mhz();
  std::fprintf(stderr, "graytest bench, self-timed (Google Benchmark is not part of this build)\n");
  std::fprintf(stderr, "processor: %s, time-stamp counter %.1f MHz\n", cpu.c_str(), tsc_mhz);
  std::string skipped;
  for (const std::string& note : bench_skipped()) {
    std::fprintf(stderr, "note: %s\n", note.c_str());
    skipped += (skipped.empty() ? "" : "; ") + note;
  }

  const std::vector<bench_routine> routines = bench_routines();
  std::vector<cell> cells;
  for (std::size_t r = 0; r < routines.size(); ++r)
    for (const bench_size& s : bench_sizes) cells.push_back({&routines[r], &s, nullptr, int(r), 0, {}, {}, {}, {}, {}});
  const std::vector<bench_pair> pairs = bench_pairs(routines, options.threads);
  for (const bench_pair& p : pairs) cells.push_back({nullptr, p.size, &p, int(routines.size()), 0, {}, {}, {}, {}, {}});

  std::mt19937 random(5);
  std::vector<std::size_t> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto start = std::chrono::steady_clock::now();
  for (int rep = 0; rep < options.repetitions; ++rep) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) measure_once(cells[i], options.threads);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "repetition %d/%d: every routine at every size, %.0f s, about %.0f s left\n", rep + 1,
                 options.repetitions, elapsed, elapsed / (rep + 1) * (options.repetitions - rep - 1));
  }

  std::printf("{\"context\": {\"cpu_model\": \"%s\", \"tsc_mhz\": \"%.1f\", \"fast_isa\": \"%s\", "
              "\"threads\": \"%u\", \"skipped\": \"%s\", \"driver\": \"self-timed\", \"repetitions\": \"%d\"},\n"
              "\"benchmarks\": [",
              cpu.c_str(), tsc_mhz, gray_fast_best().name, parallel_threads(options.threads), skipped.c_str(),
              options.repetitions);
  bool first = true;
  for (const cell& c : cells) {
    print_cell(c, first);
    first = false;
  }
  std::printf("\n]}\n");
  return 0;
}
