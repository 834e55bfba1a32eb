// The copy loops with 32-byte vectors (-mavx2). Built with
// -fno-tree-loop-distribute-patterns so that the compiler does not turn them
// into a call of memcpy, whose own choice of stores is not what is measured.
#include <cstdint>
#include <immintrin.h>

#include "copies.h"
#include "fast/gray_fast.h"

void copy_cached_avx2(const unsigned char* input, unsigned char* output, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)));
  for (; i < bytes; ++i) output[i] = input[i];
}

// Prefetched as far ahead as the fast gray routine: the limit it is held to.
void copy_streaming_avx2(const unsigned char* input, unsigned char* output, std::size_t bytes) {
  std::size_t i = 0;
  // Non-temporal stores need 32-byte aligned destinations.
  for (; i < bytes && (reinterpret_cast<std::uintptr_t>(output + i) % 32) != 0; ++i) output[i] = input[i];
  for (; i + 32 <= bytes; i += 32) {
    _mm_prefetch(reinterpret_cast<const char*>(input + i + gray_prefetch_distance), _MM_HINT_T0);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(output + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)));
  }
  _mm_sfence();
  for (; i < bytes; ++i) output[i] = input[i];
}
