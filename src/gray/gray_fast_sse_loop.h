// The loop both 128-bit variants run around their four-pixel kernel. Each
// variant's file includes it and gets a copy of its own, built with that
// file's instruction set: static, so that the linker can never keep one copy
// for both.
#pragma once

#include <cstddef>
#include <emmintrin.h>

#include "gray/gray_fast.h"

template <typename Gray4>
static inline void gray_fast_sse_loop(const unsigned char* input, unsigned char* output,
                                      std::size_t pixels, gray_store_mode mode, Gray4 gray4) {
  const bool stream = gray_fast_stream_begin(&input, &output, &pixels, mode);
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
      const __m128i g0 = gray4(v0);
      const __m128i g1 = gray4(v1);
      const __m128i g2 = gray4(v2);
      const __m128i g3 = gray4(v3);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 0), g0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 16), g1);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 32), g2);
      _mm_stream_si128(reinterpret_cast<__m128i*>(output + 4 * i + 48), g3);
    }
    _mm_sfence();  // the streamed lines reach memory in order with later stores
  }
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 4 * i), gray4(v));
  }
  grayscale_fast_scalar(input + 4 * i, output + 4 * i, pixels - i, gray_store_cached);
}
