// SSE2 variant: four pixels per step, shifts and masks to split the channels
// and to spread the gray byte. Built with the baseline flags (SSE2 is part of both
// targets' baseline).
#include <emmintrin.h>

#include "fast/gray_fast_loop.h"
#include "gray/gray.h"

namespace {

struct kernel : sse_memory {
  __m128i low_byte;
  __m128 wb, wg, wr, round;

  vec gray(vec v) const {
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(v, low_byte));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low_byte));
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low_byte));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b, wb), _mm_mul_ps(g, wg)), _mm_mul_ps(r, wr));
    // Only the low byte: rounding up (by MXCSR) can make white 256.
    const __m128i y = _mm_and_si128(_mm_castps_si128(_mm_add_ps(sum, round)), low_byte);
    const __m128i y2 = _mm_or_si128(y, _mm_slli_epi32(y, 8));
    return _mm_or_si128(y2, _mm_slli_epi32(y2, 16));
  }
};

}  // namespace

void grayscale_fast_sse2(const unsigned char* input, unsigned char* output,
                         std::size_t pixels, gray_store_mode mode) {
  const kernel k = {{}, _mm_set1_epi32(0xFF), _mm_set1_ps(gray_weight_blue), _mm_set1_ps(gray_weight_green),
                    _mm_set1_ps(gray_weight_red), _mm_set1_ps(gray_round_constant)};
  gray_fast_loop(input, output, pixels, mode, k);
}
