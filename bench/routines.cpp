#include "routines.h"

#include "all_core.h"
#include "copies.h"
#include "fast/gray_fast.h"
#include "gray/gray.h"
#include "rt/cpu.h"

#if defined(GRAYTEST_HAVE_LIBYUV)
#include <libyuv/planar_functions.h>
#endif
#if defined(GRAYTEST_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

std::size_t pixels_of(int width, int height) { return std::size_t(width) * std::size_t(height); }

void run_sse3(const unsigned char* in, unsigned char* out, int w, int h, unsigned) { grayscale_sse3(in, out, w, h); }
void run_ref(const unsigned char* in, unsigned char* out, int w, int h, unsigned) { grayscale_ref(in, out, w, h); }
void run_fast_threaded(const unsigned char* in, unsigned char* out, int w, int h, unsigned threads) {
  grayscale_fast_threaded(in, out, pixels_of(w, h), threads);
}
void run_copy(const unsigned char* in, unsigned char* out, int w, int h, unsigned) {
  copy_cached(in, out, 4 * pixels_of(w, h));
}
void run_copy_nt(const unsigned char* in, unsigned char* out, int w, int h, unsigned) {
  copy_streaming(in, out, 4 * pixels_of(w, h));
}
// The all-core limit's copies, each with its piece size: one size was not
// the fastest at every image size here (Zen 5).
template <all_core_copy kind, std::size_t piece_kib>
void run_all_cores(const unsigned char* in, unsigned char* out, int w, int h, unsigned threads) {
  copy_all_cores(kind, piece_kib << 10, in, out, 4 * pixels_of(w, h), threads);
}
void run_copy_nt_pool(const unsigned char* in, unsigned char* out, int w, int h, unsigned threads) {
  copy_streaming_pool(in, out, 4 * pixels_of(w, h), threads);
}

// A variant of the fast routine as a bench routine.
bench_run fast(gray_fast_fn run, gray_store_mode mode) {
  return [run, mode](const unsigned char* in, unsigned char* out, int w, int h, unsigned) {
    run(in, out, pixels_of(w, h), mode);
  };
}

#if defined(GRAYTEST_HAVE_LIBYUV)
void run_libyuv(const unsigned char* in, unsigned char* out, int w, int h, unsigned) {
  libyuv::ARGBGrayTo(in, 4 * w, out, 4 * w, w, h);
}
#endif

#if defined(GRAYTEST_HAVE_OPENCV)
void opencv_one_thread(unsigned) { cv::setNumThreads(1); }
void opencv_all_threads(unsigned threads) { cv::setNumThreads(int(parallel_threads(threads))); }
void run_opencv(const unsigned char* in, unsigned char* out, int w, int h, unsigned) {
  const cv::Mat source(h, w, CV_8UC4, const_cast<unsigned char*>(in));
  cv::Mat gray(h, w, CV_8UC1, out);  // wraps the buffer: no allocation
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
}
// Our bytes, the gray value in all four, by OpenCV's fastest way measured
// here: cvtColor to one plane, then merge of that plane four times.
// (transform with a 4x4 matrix took 20 times as long; COLOR_GRAY2BGRA sets
// the fourth byte to 255.)
void run_opencv_merge(const unsigned char* in, unsigned char* out, int w, int h, unsigned) {
  static thread_local cv::Mat gray;  // made once a size: no allocation in the timed calls
  const cv::Mat source(h, w, CV_8UC4, const_cast<unsigned char*>(in));
  gray.create(h, w, CV_8UC1);
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  cv::Mat result(h, w, CV_8UC4, out);
  const cv::Mat planes[] = {gray, gray, gray, gray};
  cv::merge(planes, 4, result);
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
  list.push_back({"opencv_merge_1thread", "cvtColor BGRA2GRAY, then merge of 4 planes: our bytes, within 1", 4,
                  opencv_one_thread, run_opencv_merge});
  list.push_back({"opencv_merge_threads", "the same on every thread", 4, opencv_all_threads, run_opencv_merge});
#endif
  list.push_back({"copy", "plain copy of the 4 bytes a pixel", 4, nullptr, run_copy});
  list.push_back({"copy_nt", "copy with non-temporal stores: the memory limit", 4, nullptr, run_copy_nt});
  // The all-core limit: the fastest of these, threads of their own.
  list.push_back({"copy_nt_threads", "copy_nt on threads of its own, 256 KiB pieces: the all-core limit", 4, nullptr,
                  run_all_cores<all_core_copy::streaming, 256>});
  list.push_back({"copy_nt_threads_1m", "copy_nt on threads of its own, 1 MiB pieces: the all-core limit", 4,
                  nullptr, run_all_cores<all_core_copy::streaming, 1024>});
  list.push_back({"copy_nt_threads_own",
                  "copy_nt on threads of its own, 256 KiB pieces, each thread first on its own share: the all-core "
                  "limit", 4, nullptr, run_all_cores<all_core_copy::streaming_own_shares, 256>});
  list.push_back({"memcpy_threads", "std::memcpy on threads of its own, 256 KiB pieces: the all-core limit", 4,
                  nullptr, run_all_cores<all_core_copy::memcpy, 256>});
  // Not a limit: the pool's overhead, beside the limit.
  list.push_back({"copy_nt_pool", "copy_nt on fast_threads' pool, in its chunks", 4, nullptr, run_copy_nt_pool});
  return list;
}

const bench_routine* bench_routine_named(const std::vector<bench_routine>& routines, const std::string& name) {
  for (const bench_routine& r : routines)
    if (r.name == name) return &r;
  return nullptr;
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
