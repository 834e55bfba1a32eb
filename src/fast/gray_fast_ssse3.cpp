// SSSE3 variant: four pixels per step, pshufb to take out green and red and
// to spread the gray byte over its pixel. Built with -mssse3.
#include <tmmintrin.h>

#include "fast/gray_fast_loop.h"
#include "gray/gray.h"

namespace {

struct kernel : sse_memory {
  __m128i low_byte, green, red, spread;
  __m128 wb, wg, wr, round;

  vec gray(vec v) const {
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(v, low_byte));
    const __m128 g = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, green));
    const __m128 r = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, red));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b, wb), _mm_mul_ps(g, wg)), _mm_mul_ps(r, wr));
    return _mm_shuffle_epi8(_mm_castps_si128(_mm_add_ps(sum, round)), spread);
  }
};

}  // namespace

void grayscale_fast_ssse3(const unsigned char* input, unsigned char* output,
                          std::size_t pixels, gray_store_mode mode) {
  const kernel k = {
      {},
      _mm_set1_epi32(0xFF),
      gray_shuffle_green(),
      gray_shuffle_red(),
      gray_shuffle_spread(),
      _mm_set1_ps(gray_weight_blue),
      _mm_set1_ps(gray_weight_green),
      _mm_set1_ps(gray_weight_red),
      _mm_set1_ps(gray_round_constant),
  };
  gray_fast_loop(input, output, pixels, mode, k);
}
