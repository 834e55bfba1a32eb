// SSE2 variant: four pixels per step, shifts and masks to split the channels.
// Built with the baseline flags (SSE2 is part of both targets' baseline).
// No std:: templates here or in the other variant files: an instantiation
// built with wider instructions could be the one the linker keeps.
#include <cstdint>
#include <emmintrin.h>

#include "gray/gray.h"
#include "gray/gray_fast.h"
#include "gray/gray_fast_sse_loop.h"

namespace {

inline __m128i gray4(__m128i v, __m128i low_byte, __m128 wb, __m128 wg, __m128 wr) {
  const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(v, low_byte));
  const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low_byte));
  const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low_byte));
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b, wb), _mm_mul_ps(g, wg)), _mm_mul_ps(r, wr));
  __m128i y = _mm_cvtps_epi32(sum);  // 0..255 in each lane
  y = _mm_or_si128(y, _mm_slli_epi32(y, 8));
  return _mm_or_si128(y, _mm_slli_epi32(y, 16));
}

}  // namespace

void grayscale_fast_sse2(const unsigned char* input, unsigned char* output,
                         std::size_t pixels, gray_store_mode mode) {
  const __m128i low_byte = _mm_set1_epi32(0xFF);
  const __m128 wb = _mm_set1_ps(gray_weight_blue);
  const __m128 wg = _mm_set1_ps(gray_weight_green);
  const __m128 wr = _mm_set1_ps(gray_weight_red);
  gray_fast_sse_loop(input, output, pixels, mode, [&](__m128i v) { return gray4(v, low_byte, wb, wg, wr); });
}
