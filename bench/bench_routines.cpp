#include "bench_routines.h"

#include <chrono>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "copies.h"
#include "fast/gray_fast.h"
#include "gray/gray.h"
#include "rt/counter.h"
#include "rt/cpu.h"

#if defined(GRAYTEST_HAVE_LIBYUV)
#include <libyuv/planar_functions.h>
#endif
#if defined(GRAYTEST_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

unsigned bench_threads = 0;

bench_flag bench_number_flag(const char* arg, const char* flag, long low, long high, long* value) {
  const std::size_t n = std::strlen(flag);
  if (std::strncmp(arg, flag, n) != 0 || arg[n] != '=') return bench_flag::other;
  const char* digits = arg + n + 1;
  long v = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return bench_flag::bad;
    v = 10 * v + (*p - '0');
    if (v > high) return bench_flag::bad;  // before it could overflow
  }
  if (!*digits || v < low) return bench_flag::bad;
  *value = v;
  return bench_flag::taken;
}

bench_flag bench_threads_flag(const char* program, const char* arg) {
  long n = 0;
  const bench_flag f = bench_number_flag(arg, "--threads", 0, bench_max_threads, &n);
  if (f == bench_flag::taken) bench_threads = unsigned(n);
  if (f == bench_flag::bad)
    std::fprintf(stderr, "%s: --threads=N needs N from 0 (one a processor) to %d\n", program, bench_max_threads);
  return f;
}

double bench_lowest(const std::vector<double>& values) {
  double m = values.empty() ? 0 : values[0];
  for (double x : values) m = x < m ? x : m;
  return m;
}

double bench_highest(const std::vector<double>& values) {
  double m = values.empty() ? 0 : values[0];
  for (double x : values) m = x > m ? x : m;
  return m;
}

namespace {

std::size_t pixels_of(int width, int height) { return std::size_t(width) * std::size_t(height); }

void run_sse3(const unsigned char* in, unsigned char* out, int w, int h) { grayscale_sse3(in, out, w, h); }
void run_ref(const unsigned char* in, unsigned char* out, int w, int h) { grayscale_ref(in, out, w, h); }
void run_fast_threaded(const unsigned char* in, unsigned char* out, int w, int h) {
  grayscale_fast_threaded(in, out, pixels_of(w, h), bench_threads);
}
void run_copy(const unsigned char* in, unsigned char* out, int w, int h) {
  copy_cached(in, out, 4 * pixels_of(w, h));
}
void run_copy_nt(const unsigned char* in, unsigned char* out, int w, int h) {
  copy_streaming(in, out, 4 * pixels_of(w, h));
}
void run_copy_nt_threaded(const unsigned char* in, unsigned char* out, int w, int h) {
  copy_streaming_threaded(in, out, 4 * pixels_of(w, h));
}

// A variant of the fast routine as a bench routine.
std::function<void(const unsigned char*, unsigned char*, int, int)> fast(gray_fast_fn run, gray_store_mode mode) {
  return [run, mode](const unsigned char* in, unsigned char* out, int w, int h) { run(in, out, pixels_of(w, h), mode); };
}

#if defined(GRAYTEST_HAVE_LIBYUV)
void run_libyuv(const unsigned char* in, unsigned char* out, int w, int h) {
  libyuv::ARGBGrayTo(in, 4 * w, out, 4 * w, w, h);
}
#endif

#if defined(GRAYTEST_HAVE_OPENCV)
void opencv_one_thread() { cv::setNumThreads(1); }
void opencv_all_threads() { cv::setNumThreads(int(parallel_threads(bench_threads))); }
void run_opencv(const unsigned char* in, unsigned char* out, int w, int h) {
  const cv::Mat source(h, w, CV_8UC4, const_cast<unsigned char*>(in));
  cv::Mat gray(h, w, CV_8UC1, out);  // wraps the buffer: no allocation
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
}
#endif

}  // namespace

std::vector<bench_routine> bench_routines() {
  std::vector<bench_routine> list;
  if (cpu_features().sse3) list.push_back({"grayscale_sse3", "", 4, nullptr, run_sse3});
  list.push_back({"grayscale_ref", "scalar reference", 4, nullptr, run_ref});
  // The SIMD variants, weakest first; the best also with each store mode.
  for (std::size_t i = gray_fast_variant_count; i-- > 0;) {
    const gray_fast_variant& v = gray_fast_variants[i];
    if (!v.needs || !gray_fast_supported(v)) continue;
    const std::string name = std::string("fast_") + v.name;
    list.push_back({name, "", 4, nullptr, fast(v.run, gray_store_auto)});
    if (&v != &gray_fast_best()) continue;
    list.push_back({name + "_cached", name + " without non-temporal stores", 4, nullptr, fast(v.run, gray_store_cached)});
    list.push_back({name + "_stream", name + " with non-temporal stores at every size", 4, nullptr,
                    fast(v.run, gray_store_streaming)});
  }
  list.push_back({"fast_threads", "the best variant on every thread", 4, nullptr, run_fast_threaded});
#if defined(GRAYTEST_HAVE_LIBYUV)
  list.push_back({"libyuv_ARGBGrayTo", "libyuv ARGBGray's copying form; not bit-exact", 4, nullptr,
                  run_libyuv});
#endif
#if defined(GRAYTEST_HAVE_OPENCV)
  list.push_back({"opencv_1thread", "cvtColor BGRA2GRAY: writes 1 byte a pixel; not bit-exact", 1,
                  opencv_one_thread, run_opencv});
  list.push_back({"opencv_all_threads", "the same on every thread", 1, opencv_all_threads, run_opencv});
#endif
  list.push_back({"copy", "plain copy of the 4 bytes a pixel", 4, nullptr, run_copy});
  list.push_back({"copy_nt", "copy with non-temporal stores: the memory limit", 4, nullptr, run_copy_nt});
  list.push_back({"copy_nt_threads", "copy_nt on every thread, in fast_threads' chunks: the all-core limit", 4,
                  nullptr, run_copy_nt_threaded});
  return list;
}

std::vector<bench_pair> bench_pairs(const std::vector<bench_routine>& routines) {
  const auto find = [&](const std::string& name) -> const bench_routine* {
    for (const bench_routine& r : routines)
      if (r.name == name) return &r;
    return nullptr;
  };
  const auto size = [](const char* name) -> const bench_size* {
    for (const bench_size& s : bench_sizes)
      if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
  };
  const unsigned all = parallel_threads(bench_threads);
  const std::string fast = std::string("fast_") + gray_fast_best().name;
  std::vector<bench_pair> pairs;
  const auto add = [&](const std::string& routine, const char* peer, const char* at, unsigned threads) {
    const bench_routine* r = find(routine);
    const bench_routine* p = find(peer);
    if (r && p) pairs.push_back({r, p, size(at), threads});
  };
  add(fast, "libyuv_ARGBGrayTo", "640x480", all);
  add(fast, "copy_nt", "4096x4096", all);
  for (unsigned t = 1; t <= all; ++t) add("fast_threads", "copy_nt_threads", "4096x4096", t);
  add("fast_threads", "copy_nt_threads", "8192x8192", all);
  for (const char* at : {"640x480", "4096x4096", "8192x8192"}) add("fast_threads", "opencv_all_threads", at, all);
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

struct pair_side {
  const bench_routine& routine;
  long& calls;  // a slice's
  std::uint64_t cycles = 0;
  double seconds = 0;
  double timed_calls = 0;
};

// One slice of a side: a call untimed (its caches and threads as it left
// them), then `calls` timed back to back; with calls 0, as many as fill a
// slice, found by doubling.
void run_slice(pair_side& side, const bench_size& size, const bench_buffers& b) {
  const auto run = [&] { side.routine.run(b.input, b.output, size.width, size.height); };
  if (side.routine.prepare) side.routine.prepare();
  run();
  const bool calibrate = side.calls == 0;
  if (calibrate) side.calls = 1;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t first = read_counter();
    for (long i = 0; i < side.calls; ++i) run();
    const std::uint64_t cycles = read_counter() - first;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!calibrate || took >= pair_slice_seconds || side.calls >= (1L << 24)) {
      side.cycles += cycles;
      side.seconds += took;
      side.timed_calls += double(side.calls);
      return;
    }
    side.calls *= 2;
  }
}

}  // namespace

bench_pair_figures bench_pair_repetition(const bench_pair& pair, bench_pair_state& state, double seconds) {
  const unsigned threads = bench_threads;
  bench_threads = pair.threads;
  const bench_buffers b = buffers_for(*pair.size);
  pair_side routine{*pair.routine, state.routine_calls}, peer{*pair.peer, state.peer_calls};
  pair_side& first = state.peer_first ? peer : routine;
  pair_side& second = state.peer_first ? routine : peer;
  while (routine.seconds < seconds || peer.seconds < seconds) {
    run_slice(first, *pair.size, b);
    run_slice(second, *pair.size, b);
  }
  state.peer_first = !state.peer_first;
  bench_threads = threads;
  const double pixels = double(pair.size->width) * pair.size->height;
  const double routine_cpp = double(routine.cycles) / (routine.timed_calls * pixels);
  const double peer_cpp = double(peer.cycles) / (peer.timed_calls * pixels);
  return {peer_cpp / routine_cpp, routine_cpp, peer_cpp};
}

std::vector<std::string> bench_skipped() {
  std::vector<std::string> notes;
#if !defined(GRAYTEST_HAVE_LIBYUV)
  notes.push_back("libyuv ARGBGray skipped: libyuv was not found for this target at build time "
                  "(Linux: Debian's libyuv-dev)");
#endif
#if !defined(GRAYTEST_HAVE_OPENCV)
  notes.push_back("OpenCV cvtColor skipped: OpenCV was not found for this target at build time "
                  "(Linux: Debian's libopencv-imgproc-dev)");
#endif
  if (!cpu_features().sse3) notes.push_back("grayscale_sse3 skipped: this processor has no SSE3");
  for (std::size_t i = 0; i < gray_fast_variant_count; ++i)
    if (!gray_fast_supported(gray_fast_variants[i]))
      notes.push_back(std::string("fast_") + gray_fast_variants[i].name + " skipped: it needs " +
                      gray_fast_variants[i].needs_text + ", which this processor or its operating system lacks");
  return notes;
}

bench_buffers buffers_for(const bench_size& size) {
  static bench_buffers made[bench_size_count];
  const int index = static_cast<int>(&size - bench_sizes);
  bench_buffers& b = made[index];
  if (!b.input) {
    const std::size_t bytes = 4 * pixels_of(size.width, size.height);
    // Never freed: the buffers live as long as the run. 64-byte aligned, so
    // that no routine starts on a split cache line.
    auto* in_block = static_cast<unsigned char*>(std::malloc(bytes + 64));
    auto* out_block = static_cast<unsigned char*>(std::malloc(bytes + 64));
    if (!in_block || !out_block) std::abort();
    auto* in = in_block + (64 - reinterpret_cast<std::uintptr_t>(in_block) % 64);
    auto* out = out_block + (64 - reinterpret_cast<std::uintptr_t>(out_block) % 64);
    std::mt19937 random(2024);
    for (std::size_t i = 0; i < bytes; i += 4) {
      const std::uint32_t v = random();
      in[i] = static_cast<unsigned char>(v);
      in[i + 1] = static_cast<unsigned char>(v >> 8);
      in[i + 2] = static_cast<unsigned char>(v >> 16);
      in[i + 3] = static_cast<unsigned char>(v >> 24);
    }
    for (std::size_t i = 0; i < bytes; ++i) out[i] = 0;  // fault the pages in now
    b.input = in;
    b.output = out;
  }
  return b;
}

std::string bench_cpu_model() {
  unsigned regs[12] = {};
  if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004) return "unknown processor";
  for (unsigned i = 0; i < 3; ++i)
    __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
  char text[49] = {};
  std::memcpy(text, regs, 48);
  std::string name(text);
  const auto first = name.find_first_not_of(' ');
  const auto last = name.find_last_not_of(' ');
  if (first == std::string::npos) name = "unknown processor";
  else name = name.substr(first, last - first + 1);
  // A brand string under a hypervisor may be as short as "AMD EPYC": the
  // family and model (CPUID leaf 1, extended fields added) tell more.
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    unsigned family = (eax >> 8) & 0xf, model = (eax >> 4) & 0xf;
    if (family == 0xf) family += (eax >> 20) & 0xff;
    if (family >= 6) model += ((eax >> 16) & 0xf) << 4;
    name += " (family " + std::to_string(family) + ", model " + std::to_string(model) + ")";
  }
  return name;
}

double bench_tsc_mhz() {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const std::uint64_t first = read_counter();
  auto now = start;
  while (now - start < std::chrono::milliseconds(200)) now = clock::now();
  const std::uint64_t last = read_counter();
  return double(last - first) / std::chrono::duration<double, std::micro>(now - start).count();
}
