// The benchmark without Google Benchmark (the Win32 cross build has none):
// the same routines, sizes and input, timed with rdtsc and the steady clock.
// Each repetition runs every routine at every size in a new random order;
// the table gives the median over the repetitions and the spread (min-max)
// of time-stamp cycles per pixel, GB/s of bytes read plus written, and the
// speed against grayscale_sse3 and against the faster copy at that size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_routines.h"
#include "gray/gray_fast.h"
#include "rt/counter.h"

namespace {

constexpr int repetitions = 9;
constexpr double min_seconds = 0.02;

struct cell {
  const bench_routine* routine;
  const bench_size* size;
  long calls = 0;                  // per repetition, found on the first one
  std::vector<double> cycles_per_pixel;
  std::vector<double> gigabytes_per_second;
};

void measure_once(cell& c) {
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

}  // namespace

int main() {
  std::printf("graytest bench (self-timed: Google Benchmark is not part of this build)\n");
  std::printf("fast routine variant: %s\n", gray_isa_name(gray_fast_isa()));
  for (const char* note : bench_skipped()) std::printf("note: %s\n", note);

  const std::vector<bench_routine> routines = bench_routines();
  std::vector<cell> cells;
  for (const bench_routine& r : routines)
    for (const bench_size& s : bench_sizes) cells.push_back({&r, &s, 0, {}, {}});

  std::mt19937 random(5);
  std::vector<std::size_t> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int rep = 0; rep < repetitions; ++rep) {
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t i : order) measure_once(cells[i]);
  }

  auto median_of = [&](const char* name, const bench_size* size) {
    for (const cell& c : cells)
      if (c.size == size && std::string(c.routine->name) == name) return median(c.cycles_per_pixel);
    return 0.0;
  };
  std::printf("\n%-20s %-10s %10s %17s %8s %8s %8s  %s\n", "routine", "size", "TSC/px", "spread (min-max)",
              "GB/s", "x sse3", "x copy", "note");
  for (const cell& c : cells) {
    const double cpp = median(c.cycles_per_pixel);
    const double sse3 = median_of("grayscale_sse3", c.size);
    const double copy = median_of("copy", c.size), copy_nt = median_of("copy_nt", c.size);
    const double limit = copy < copy_nt ? copy : copy_nt;
    std::printf("%-20s %-10s %10.3f %8.3f-%-8.3f %8.2f %8.2f %8.2f  %s\n", c.routine->name, c.size->name, cpp,
                *std::min_element(c.cycles_per_pixel.begin(), c.cycles_per_pixel.end()),
                *std::max_element(c.cycles_per_pixel.begin(), c.cycles_per_pixel.end()),
                median(c.gigabytes_per_second), sse3 > 0 ? sse3 / cpp : 0.0, limit > 0 ? limit / cpp : 0.0,
                c.routine->note);
  }
  std::printf("\nx sse3, x copy: speed against grayscale_sse3 and against the faster copy (>1 is faster).\n");
  return 0;
}
