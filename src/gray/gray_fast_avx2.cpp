// AVX2 variant: eight pixels per step, vpshufb to take out green and red and
// to spread the gray byte over its pixel. Built with -mavx2 and never with
// -mfma: a fused multiply-add changes the gray value of some colours.
#include <cstdint>
#include <immintrin.h>

#include "gray/gray.h"
#include "gray/gray_fast.h"

namespace {

struct constants {
  __m256i low_byte, green, red, spread;
  __m256 wb, wg, wr;
};

inline __m256i gray8(__m256i v, const constants& c) {
  const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(v, c.low_byte));
  const __m256 g = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, c.green));
  const __m256 r = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, c.red));
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b, c.wb), _mm256_mul_ps(g, c.wg)),
                                   _mm256_mul_ps(r, c.wr));
  return _mm256_shuffle_epi8(_mm256_cvtps_epi32(sum), c.spread);  // 0..255: the low byte is all
}

}  // namespace

void grayscale_fast_avx2(const unsigned char* input, unsigned char* output,
                         std::size_t pixels, gray_store_mode mode) {
  const bool stream = gray_fast_stream_begin(&input, &output, &pixels, mode);

  const char z = -128;  // vpshufb: a set top bit gives a zero byte
  const constants c = {
      _mm256_set1_epi32(0xFF),
      _mm256_setr_epi8(1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z,
                       1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z),
      _mm256_setr_epi8(2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z,
                       2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z),
      _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                       0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12),
      _mm256_set1_ps(gray_weight_blue),
      _mm256_set1_ps(gray_weight_green),
      _mm256_set1_ps(gray_weight_red),
  };
  std::size_t i = 0;
  if (stream) {
    // A whole line per pass, its stores back to back: the write-combining
    // buffer then goes out full, with no read of the line.
    for (; i + 16 <= pixels; i += 16) {
      // Ahead of the hardware prefetcher, which alone leaves the loop
      // slower than a plain non-temporal copy.
      _mm_prefetch(reinterpret_cast<const char*>(input + 4 * i + gray_prefetch_distance), _MM_HINT_T0);
      const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 4 * i + 0));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 4 * i + 32));
      const __m256i g0 = gray8(v0, c);
      const __m256i g1 = gray8(v1, c);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(output + 4 * i + 0), g0);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(output + 4 * i + 32), g1);
    }
    _mm_sfence();  // the streamed lines reach memory in order with later stores
  }
  for (; i + 8 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 4 * i), gray8(v, c));
  }
  // The compiler puts a vzeroupper before this call of SSE code.
  grayscale_fast_scalar(input + 4 * i, output + 4 * i, pixels - i, gray_store_cached);
}
