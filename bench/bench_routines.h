// What the benchmark measures, shared by its two drivers: the routines side
// by side, the image sizes and one input per size for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct bench_size {
  const char* name;  // "640x480"
  int width, height;
};

// 64x64 sits in L1, 4096x4096 and 8192x8192 (64 and 256 MiB a buffer) only
// in memory.
inline constexpr bench_size bench_sizes[] = {
    {"64x64", 64, 64},         {"256x256", 256, 256},     {"640x480", 640, 480},     {"1024x1024", 1024, 1024},
    {"2048x2048", 2048, 2048}, {"4096x4096", 4096, 4096}, {"8192x8192", 8192, 8192},
};
inline constexpr int bench_size_count = sizeof bench_sizes / sizeof bench_sizes[0];

// The threads of the threaded routines (0: one a processor this process may
// use), from the command line's --threads=N.
extern unsigned bench_threads;
inline constexpr int bench_max_threads = 4096;

// A command-line argument against a flag "--NAME=N": another argument, the
// flag with N (decimal digits only) from low to high, or the flag with any
// other N.
enum class bench_flag { other, taken, bad };
bench_flag bench_number_flag(const char* arg, const char* flag, long low, long high, long* value);
// --threads=N, both drivers' flag: taken into bench_threads, or bad with one
// line on standard error that names the bounds.
bench_flag bench_threads_flag(const char* program, const char* arg);

// The aggregates min and max of every figure, in both drivers: its lowest and
// its highest value over the repetitions, each figure on its own. So min
// tsc_per_px comes from the fastest repetition and min GBps from the slowest.
double bench_lowest(const std::vector<double>& values);
double bench_highest(const std::vector<double>& values);

struct bench_routine {
  std::string name;
  std::string note;           // what a reader of the table must know, or ""
  int output_bytes_per_pixel;  // 4, or 1 for OpenCV's one-channel gray
  void (*prepare)();          // once before a timed stretch, or null
  std::function<void(const unsigned char* input, unsigned char* output, int width, int height)> run;
};

// The routines this build and this processor can run; what is missing is in
// bench_skipped().
std::vector<bench_routine> bench_routines();
std::vector<std::string> bench_skipped();

// The shared input (random pixels, the same for every routine) and an output
// buffer of 4 bytes a pixel, both 64-byte aligned, made on first use.
struct bench_buffers {
  const unsigned char* input;
  unsigned char* output;
};
bench_buffers buffers_for(const bench_size& size);

// The processor's name from CPUID (its brand string), and the time-stamp
// counter's rate in MHz, measured against the steady clock over about 0.2 s:
// cycles per pixel from two machines compare only with these beside them.
std::string bench_cpu_model();
double bench_tsc_mhz();

// Bytes that a routine moves per pixel: its read plus its write.
inline double bench_bytes_per_pixel(const bench_routine& r) { return 4.0 + r.output_bytes_per_pixel; }

// Two routines timed together, for a goal that holds one against the other.
// In a repetition the two take turns, in slices of about 5 ms of calls back
// to back (after one call untimed, so that each slice starts from its own
// side's caches and threads), until each has run at least the time asked;
// which side starts alternates from repetition to repetition. Whatever else
// runs on the machine then falls on both alike. A repetition gives one ratio,
// the peer's cycles a pixel over the routine's: the routine's throughput
// against the peer's.
struct bench_pair {
  const bench_routine* routine;
  const bench_routine* peer;
  const bench_size* size;
  unsigned threads;  // bench_threads while the pair runs
};

// The pairs the goals need, of the routines in `routines` (which must outlive
// them): the fast routine's best variant against libyuv at 640x480 and
// against copy_nt at 4096x4096; fast_threads against copy_nt_threads at
// 4096x4096 on every thread count from 1 to all, and at 8192x8192; against
// OpenCV on every thread at 640x480, 4096x4096 and 8192x8192.
std::vector<bench_pair> bench_pairs(const std::vector<bench_routine>& routines);

// "pair/ROUTINE/PEER/SIZE/THREADS", the name the report reads.
std::string bench_pair_name(const bench_pair& pair);

// What a pair keeps from one repetition to the next: each side's calls a
// slice (found on the first one) and which side starts.
struct bench_pair_state {
  long routine_calls = 0, peer_calls = 0;
  bool peer_first = false;
};

struct bench_pair_figures {
  double ratio;  // the peer's cycles a pixel over the routine's
  double routine_cycles_per_pixel, peer_cycles_per_pixel;
};

// One repetition of the pair, each side timed for at least `seconds`. Both
// sides use the buffers of buffers_for, as alone: a buffer of their own would
// sit in other memory, and on a virtual machine memory differs in speed.
bench_pair_figures bench_pair_repetition(const bench_pair& pair, bench_pair_state& state, double seconds);
