// SSSE3 variant: four pixels per step, pshufb to take out green and red and
// to spread the gray byte over its pixel. Built with -mssse3.
#include <cstdint>
#include <tmmintrin.h>

#include "gray/gray.h"
#include "gray/gray_fast.h"

namespace {

constexpr std::size_t gray_prefetch_distance = 4096;  // bytes; a prefetch never faults

struct constants {
  __m128i low_byte, green, red, spread;
  __m128 wb, wg, wr;
};

inline __m128i gray4(__m128i v, const constants& c) {
  const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(v, c.low_byte));
  const __m128 g = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, c.green));
  const __m128 r = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, c.red));
  const __m128 sum =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(b, c.wb), _mm_mul_ps(g, c.wg)), _mm_mul_ps(r, c.wr));
  return _mm_shuffle_epi8(_mm_cvtps_epi32(sum), c.spread);  // 0..255: the low byte is all
}

}  // namespace

void grayscale_fast_ssse3(const unsigned char* input, unsigned char* output,
                          std::size_t pixels, gray_store_mode mode) {
  const bool stream = gray_fast_stream_begin(&input, &output, &pixels, mode);

  const char z = -128;  // pshufb: a set top bit gives a zero byte
  const constants c = {
      _mm_set1_epi32(0xFF),
      _mm_setr_epi8(1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z),
      _mm_setr_epi8(2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z),
      _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12),
      _mm_set1_ps(gray_weight_blue),
      _mm_set1_ps(gray_weight_green),
      _mm_set1_ps(gray_weight_red),
  };
  std::size_t i = 0;
  if (stream) {
    // A whole line per pass, its stores back to back: the write-combining
    // buffer then goes out full, with no read of the line.
    for (; i + 16 <= pixels; i += 16) {
      // Ahead of the hardware prefetcher, which alone leaves the loop
      // slower than a plain non-temporal copy.
      _mm_prefetch(reinterpret_cast<const char*>(input + 4 * i + gray_prefetch_distance), _MM_HINT_T0);
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i + 0));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i + 16));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i + 32));
      const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i + 48));
      const __m128i g0 = gray4(v0, c);
      const __m128i g1 = gray4(v1, c);
      const __m128i g2 = gray4(v2, c);
      const __m128i g3 = gray4(v3, c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 0), g0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 16), g1);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 32), g2);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 48), g3);
    }
    _mm_sfence();  // the streamed lines reach memory in order with later stores
  }
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 4 * i), gray4(v, c));
  }
  grayscale_fast_scalar(input + 4 * i, output + 4 * i, pixels - i, gray_store_cached);
}
