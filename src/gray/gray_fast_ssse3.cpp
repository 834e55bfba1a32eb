// SSSE3 variant: four pixels per step, pshufb to take out green and red and
// to spread the gray byte over its pixel. Built with -mssse3.
#include <cstdint>
#include <tmmintrin.h>

#include "gray/gray.h"
#include "gray/gray_fast.h"
#include "gray/gray_fast_sse_loop.h"

namespace {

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
  gray_fast_sse_loop(input, output, pixels, mode, [&](__m128i v) { return gray4(v, c); });
}
