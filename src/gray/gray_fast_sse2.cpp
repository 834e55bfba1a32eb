// SSE2 variant: four pixels per step, shifts and masks to split the channels.
// Built with the baseline flags (SSE2 is part of both targets' baseline).
// No std:: templates here or in the other variant files: an instantiation
// built with wider instructions could be the one the linker keeps.
#include <cstdint>
#include <emmintrin.h>

#include "gray/gray.h"
#include "gray/gray_fast.h"

namespace {

constexpr std::size_t gray_prefetch_distance = 4096;  // bytes; a prefetch never faults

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
  const bool stream = gray_fast_stream_begin(&input, &output, &pixels, mode);

  const __m128i low_byte = _mm_set1_epi32(0xFF);
  const __m128 wb = _mm_set1_ps(gray_weight_blue);
  const __m128 wg = _mm_set1_ps(gray_weight_green);
  const __m128 wr = _mm_set1_ps(gray_weight_red);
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
      const __m128i g0 = gray4(v0, low_byte, wb, wg, wr);
      const __m128i g1 = gray4(v1, low_byte, wb, wg, wr);
      const __m128i g2 = gray4(v2, low_byte, wb, wg, wr);
      const __m128i g3 = gray4(v3, low_byte, wb, wg, wr);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 0), g0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 16), g1);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 32), g2);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 48), g3);
    }
    _mm_sfence();  // the streamed lines reach memory in order with later stores
  }
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 4 * i), gray4(v, low_byte, wb, wg, wr));
  }
  grayscale_fast_scalar(input + 4 * i, output + 4 * i, pixels - i, gray_store_cached);
}
