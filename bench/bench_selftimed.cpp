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
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_routines.h"
#include "fast/gray_fast.h"
#include "rt/counter.h"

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

void measure_once(cell& c) {
  if (c.pair) {
    const bench_pair_figures f = bench_pair_repetition(*c.pair, c.pair_state, min_seconds);
    c.ratio.push_back(f.ratio);
    c.cycles_per_pixel.push_back(f.routine_cycles_per_pixel);
    c.peer_cycles_per_pixel.push_back(f.peer_cycles_per_pixel);
    return;
  }
  const bench_buffers b = buffers_for(*c.size);
  const double pixels = double(c.size->width) * c.size->height;
  if (c.routine->prepare) c.routine->prepare();
  c.routine->run(b.input, b.output, c.size->width, c.size->height);
  if (c.calls == 0) {
    c.calls = 1;
    for (;;) {
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < c.calls; ++i) c.routine->run(b.input, b.output, c.size->width, c.size->height);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds >= min_seconds || c.calls >= (1L << 24)) break;
      c.calls *= 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t first = read_counter();
  for (long i = 0; i < c.calls; ++i) c.routine->run(b.input, b.output, c.size->width, c.size->height);
  const std::uint64_t last = read_counter();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cycles_per_pixel.push_back(double(last - first) / (double(c.calls) * pixels));
  c.gigabytes_per_second.push_back(double(c.calls) * pixels * bench_bytes_per_pixel(*c.routine) / seconds / 1e9);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The coefficient of variation, as Google Benchmark gives it.
double cv(const std::vector<double>& v) {
  if (v.size() < 2) return 0;
  double mean = 0;
  for (double x : v) mean += x;
  mean /= double(v.size());
  double squares = 0;
  for (double x : v) squares += (x - mean) * (x - mean);
  return mean > 0 ? std::sqrt(squares / double(v.size() - 1)) / mean : 0;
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
  for (int k = 0; k < 4; ++k) {
    std::printf("%s\n  {\"run_name\": \"%s\", \"run_type\": \"aggregate\", \"aggregate_name\": \"%s\", "
                "\"family_index\": %d, \"pixels\": %.0f, \"label\": \"%s\"",
                first ? "" : ",", name.c_str(), aggregates[k], c.family_index, pixels, label.c_str());
    first = false;
    for (const figure& f : figures) {
      const std::vector<double>& v = *f.values;
      const double value = k == 0 ? median(v)
                           : k == 1 ? bench_lowest(v)
                           : k == 2 ? bench_highest(v)
                                    : cv(v);
      std::printf(", \"%s\": %.6g", f.name, value);
    }
    if (c.pair) std::printf(", \"threads\": %u", c.pair->threads);
    std::printf("}");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 9;
  for (int i = 1; i < argc; ++i) {
    const bench_flag threads = bench_threads_flag(argv[0], argv[i]);
    if (threads == bench_flag::bad) return 2;
    if (threads == bench_flag::taken) continue;
    long n = 0;
    const bench_flag repeat = bench_number_flag(argv[i], "--benchmark_repetitions", 1, 1000, &n);
    if (repeat == bench_flag::taken) {
      repetitions = int(n);
      continue;
    }
    if (repeat == bench_flag::bad)
      std::fprintf(stderr, "%s: --benchmark_repetitions=N needs N from 1 to 1000\n", argv[0]);
    else
      std::fprintf(stderr, "%s: unknown argument %s; usage: %s [--benchmark_repetitions=N] [--threads=N] > raw.json\n",
                   argv[0], argv[i], argv[0]);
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
  const std::vector<bench_pair> pairs = bench_pairs(routines);
  for (const bench_pair& p : pairs) cells.push_back({nullptr, p.size, &p, int(routines.size()), 0, {}, {}, {}, {}, {}});

  std::mt19937 random(5);
  std::vector<std::size_t> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto start = std::chrono::steady_clock::now();
  for (int rep = 0; rep < repetitions; ++rep) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) measure_once(cells[i]);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "repetition %d/%d: every routine at every size, %.0f s, about %.0f s left\n", rep + 1,
                 repetitions, elapsed, elapsed / (rep + 1) * (repetitions - rep - 1));
  }

  std::printf("{\"context\": {\"cpu_model\": \"%s\", \"tsc_mhz\": \"%.1f\", \"fast_isa\": \"%s\", "
              "\"threads\": \"%u\", \"skipped\": \"%s\", \"driver\": \"self-timed\", \"repetitions\": \"%d\"},\n"
              "\"benchmarks\": [",
              cpu.c_str(), tsc_mhz, gray_fast_best().name, parallel_threads(bench_threads), skipped.c_str(), repetitions);
  bool first = true;
  for (const cell& c : cells) {
    print_cell(c, first);
    first = false;
  }
  std::printf("\n]}\n");
  return 0;
}
