// SSE2 variant: four pixels per step, shifts and masks to split the channels.
// Built with the baseline flags (SSE2 is part of both targets' baseline).
// No std:: templates here or in the other variant files: an instantiation
// built with wider instructions could be the one the linker keeps.
#include <cstdint>
#include <emmintrin.h>

#include "gray/gray.h"
#include "gray/gray_fast.h"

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
  const auto out_address = reinterpret_cast<std::uintptr_t>(output);
  const bool stream = (mode == gray_store_streaming ||
                       (mode == gray_store_auto && pixels >= gray_fast_stream_bytes / 4)) &&
                      out_address % 4 == 0;
  if (stream) {
    // Whole pixels up to the first 16-byte boundary of the output.
    std::size_t head = ((16 - out_address % 16) % 16) / 4;
    if (head > pixels) head = pixels;
    grayscale_fast_scalar(input, output, head, gray_store_cached);
    input += 4 * head;
    output += 4 * head;
    pixels -= head;
  }

  const __m128i low_byte = _mm_set1_epi32(0xFF);
  const __m128 wb = _mm_set1_ps(gray_weight_blue);
  const __m128 wg = _mm_set1_ps(gray_weight_green);
  const __m128 wr = _mm_set1_ps(gray_weight_red);
  const std::size_t steps = pixels / 4;
  if (stream) {
    for (std::size_t i = 0; i < steps; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16 * i));
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 16 * i), gray4(v, low_byte, wb, wg, wr));
    }
    _mm_sfence();  // the streamed lines reach memory in order with later stores
  } else {
    for (std::size_t i = 0; i < steps; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * i), gray4(v, low_byte, wb, wg, wr));
    }
  }
  grayscale_fast_scalar(input + 16 * steps, output + 16 * steps, pixels % 4, gray_store_cached);
}
