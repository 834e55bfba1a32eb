// The copy loops with 16-byte vectors (baseline flags). Built with
// -fno-tree-loop-distribute-patterns so that the compiler does not turn them
// into a call of memcpy, whose own choice of stores is not what is measured.
#include <cstdint>
#include <emmintrin.h>

#include "copies.h"
#include "fast/gray_fast.h"

void copy_cached_sse2(const unsigned char* input, unsigned char* output, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)));
  for (; i < bytes; ++i) output[i] = input[i];
}

// Prefetched as far ahead as the fast gray routine: the limit it is held to.
void copy_streaming_sse2(const unsigned char* input, unsigned char* output, std::size_t bytes) {
  std::size_t i = 0;
  // Non-temporal stores need 16-byte aligned destinations.
  for (; i < bytes && (reinterpret_cast<std::uintptr_t>(output + i) % 16) != 0; ++i) output[i] = input[i];
  for (; i + 16 <= bytes; i += 16) {
    _mm_prefetch(reinterpret_cast<const char*>(input + i + gray_prefetch_distance), _MM_HINT_T0);
    _mm_stream_si128(reinterpret_cast<__m128i*>(output + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i)));
  }
  _mm_sfence();
  for (; i < bytes; ++i) output[i] = input[i];
}
