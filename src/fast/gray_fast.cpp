// The table of variants, the choice among them and the threaded form.
#include "fast/gray_fast.h"

#include <iterator>

#include "fast/gray_fast_variants.h"
#include "fast/parallel.h"

const gray_fast_variant gray_fast_variants[] = {
    {"avx2", grayscale_fast_avx2, &cpu_feature_set::avx2,
     "AVX2 and AVX, and an operating system that saves the YMM registers (XCR0)"},
    {"ssse3", grayscale_fast_ssse3, &cpu_feature_set::ssse3, "SSSE3"},
    {"sse2", grayscale_fast_sse2, &cpu_feature_set::sse2, "SSE2"},
    {"scalar", grayscale_fast_scalar, nullptr, "nothing"},
};
const std::size_t gray_fast_variant_count = std::size(gray_fast_variants);

bool gray_fast_supported(const gray_fast_variant& variant) {
  return !variant.needs || cpu_features().*variant.needs;
}

const gray_fast_variant& gray_fast_best() {
  static const gray_fast_variant& best = [] () -> const gray_fast_variant& {
    for (const gray_fast_variant& v : gray_fast_variants)
      if (gray_fast_supported(v)) return v;
    return gray_fast_variants[gray_fast_variant_count - 1];
  }();
  return best;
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

}  // namespace

std::size_t gray_fast_chunk_pixels(std::size_t pixels, unsigned threads) {
  // About four chunks a thread, so that the others take over from a slow
  // one; from 16 KiB of output to 1 MiB: on large images fewer, longer runs
  // of streaming stores came closer to the all-core copy than 64 KiB chunks.
  std::size_t chunk = pixels / (4 * std::size_t(parallel_threads(threads)));
  if (chunk < 4096) chunk = 4096;
  if (chunk > 262144) chunk = 262144;
  return (chunk + 15) / 16 * 16;
}

void grayscale_fast_threaded(const unsigned char* input, unsigned char* output, std::size_t pixels,
                             unsigned threads) {
  threads = parallel_threads(threads);
  // Below 64 KiB of output one thread is faster than waking the others.
  if (threads == 1 || pixels < gray_fast_threaded_min_pixels) {
    grayscale_fast(input, output, pixels);
    return;
  }
  // One store mode for the whole image (each chunk alone would pick cached
  // stores): non-temporal. Measured from 64 KiB of output up, cached stores
  // were slower at every size, as each line must first come over from the
  // cache of the thread that had that chunk the time before.
  threaded_call call = {input, output, gray_fast_best().run};
  parallel_chunks(pixels, gray_fast_chunk_pixels(pixels, threads), threads, convert_chunk, &call);
}
