// The table of variants, the choice among them and the threaded form.
#include "fast/gray_fast.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "fast/gray_fast_variants.h"
#include "fast/parallel.h"

namespace {

std::size_t default_stream_bytes() { return gray_fast_stream_bytes; }

}  // namespace

std::size_t gray_fast_avx512_stream_bytes() {
  static const std::size_t bytes = [] {
    const std::size_t share = cpu_last_level_cache_bytes() / 8 * 3;
    return share > gray_fast_stream_bytes ? share : gray_fast_stream_bytes;
  }();
  return bytes;
}

const gray_fast_variant gray_fast_variants[] = {
    {"avx512", grayscale_fast_avx512, &cpu_feature_set::avx512,
     "AVX-512 F and BW with AVX2, and an operating system that saves the opmask and ZMM registers (XCR0)",
     gray_fast_avx512_stream_bytes},
    // Zen 1 and Zen+ only: there llvm-mca's model puts it at 0.72 core cycles
    // a pixel, against 1.31 for the AVX2 row's operations in 128-bit halves
    // and 0.94 for libyuv's row (not yet timed on a Zen 1); on Zen 5 it ran
    // at 0.81x the AVX2 row.
    {"estimate", grayscale_fast_estimate, &cpu_feature_set::avx_halves,
     "AVX, an operating system that saves the YMM registers, and a processor that runs 256-bit operations as "
     "two halves (AMD family 17h below model 30h: Zen 1, Zen+)",
     default_stream_bytes},
    {"avx2", grayscale_fast_avx2, &cpu_feature_set::avx2,
     "AVX2 and AVX, and an operating system that saves the YMM registers (XCR0)", default_stream_bytes},
    {"ssse3", grayscale_fast_ssse3, &cpu_feature_set::ssse3, "SSSE3", default_stream_bytes},
    {"sse2", grayscale_fast_sse2, &cpu_feature_set::sse2, "SSE2", default_stream_bytes},
    {"scalar", grayscale_fast_scalar, nullptr, "nothing", default_stream_bytes},
};
const std::size_t gray_fast_variant_count = std::size(gray_fast_variants);

namespace {

// Padded to a word, which an atomic holds without a lock (no libatomic).
struct alignas(8) allowed_features {
  cpu_feature_set set;
};
std::atomic<allowed_features> g_allowed{{gray_fast_no_mask}};
// The row gray_fast_best gives; null until first asked.
std::atomic<const gray_fast_variant*> g_best{nullptr};

const gray_fast_variant& first_supported() {
  for (const gray_fast_variant& v : gray_fast_variants)
    if (gray_fast_supported(v)) return v;
  return gray_fast_variants[gray_fast_variant_count - 1];
}

}  // namespace

bool gray_fast_supported(const gray_fast_variant& variant) {
  return !variant.needs || (cpu_features().*variant.needs && g_allowed.load().set.*variant.needs);
}

const gray_fast_variant& gray_fast_best() {
  const gray_fast_variant* best = g_best.load(std::memory_order_acquire);
  if (!best) {
    // Two first callers find the same row.
    best = &first_supported();
    g_best.store(best, std::memory_order_release);
  }
  return *best;
}

void gray_fast_mask_cpu(cpu_feature_set allowed) {
  g_allowed.store({allowed});
  g_best.store(&first_supported(), std::memory_order_release);
}

void grayscale_fast(const unsigned char* input, unsigned char* output, std::size_t pixels) {
  gray_fast_best().run(input, output, pixels, gray_store_auto);
}

namespace {

struct threaded_call {
  const unsigned char* input;
  unsigned char* output;
  gray_fast_fn run;
};

void convert_chunk(void* context, std::size_t begin, std::size_t end) {
  const threaded_call& c = *static_cast<const threaded_call*>(context);
  c.run(c.input + 4 * begin, c.output + 4 * begin, end - begin, gray_store_streaming);
}

// `threads` as gray_fast_threads gives it. Whole rounds: a multiple of the
// threads, at least four chunks a thread (so that the others take over from
// a slow one), no chunk above the cap. Then each thread's share (parallel.h)
// has as many chunks, and on a quiet machine the threads run out of chunks
// together, rather than most waiting a chunk's time for the rest of a few.
std::size_t chunk_pixels(std::size_t pixels, unsigned threads) {
  const std::size_t most = std::size_t(threads) * gray_fast_chunk_max_pixels;
  const std::size_t rounds = std::max<std::size_t>(4, (pixels + most - 1) / most);
  std::size_t chunk = (pixels + rounds * threads - 1) / (rounds * threads);
  if (chunk < gray_fast_chunk_min_pixels) chunk = gray_fast_chunk_min_pixels;
  return (chunk + gray_fast_chunk_align_pixels - 1) / gray_fast_chunk_align_pixels * gray_fast_chunk_align_pixels;
}

}  // namespace

unsigned gray_fast_threads(std::size_t pixels, unsigned threads) {
  if (pixels < gray_fast_threaded_min_pixels) return 1;
  const std::size_t most = pixels / gray_fast_thread_min_pixels;
  threads = parallel_threads(threads);
  return most < threads ? unsigned(most) : threads;
}

std::size_t gray_fast_chunk_pixels(std::size_t pixels, unsigned threads) {
  return chunk_pixels(pixels, gray_fast_threads(pixels, threads));
}

void grayscale_fast_threaded(const unsigned char* input, unsigned char* output, std::size_t pixels,
                             unsigned threads) {
  threads = gray_fast_threads(pixels, threads);
  if (threads == 1) {
    grayscale_fast(input, output, pixels);
    return;
  }
  // One store mode for the whole image (each chunk alone would pick cached
  // stores): non-temporal. Measured from 64 KiB of output up, cached stores
  // were slower at every size, as each line must first come over from the
  // cache of the thread that had that chunk the time before.
  threaded_call call = {input, output, gray_fast_best().run};
  // parallel_chunks resolves its count itself, as the bench calls it with its
  // own: plainer than a second entry that does not, and a resolved count
  // comes through unchanged.
  parallel_chunks(pixels, chunk_pixels(pixels, threads), threads, convert_chunk, &call);
}
