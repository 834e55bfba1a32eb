// The copy loops, 16-, 32- and 64-byte vectors. The file is built with
// -fno-tree-loop-distribute-patterns so that the compiler does not turn the
// loops into a call of memcpy, whose own choice of stores is not what is
// measured. The AVX2 and AVX-512 loops take their instruction set from a target
// attribute, not from the file's flags: whatever else this file compiles
// (inline functions, templates, which the linker keeps one copy of for the
// whole program) stays baseline code.
#include <cstdint>
#include <immintrin.h>

#include "copies.h"
#include "fast/gray_fast.h"
#include "rt/cpu.h"

namespace {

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

__attribute__((target("avx2"))) void copy_cached_avx2(const unsigned char* input, unsigned char* output,
                                                      std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)));
  for (; i < bytes; ++i) output[i] = input[i];
}

__attribute__((target("avx2"))) void copy_streaming_avx2(const unsigned char* input, unsigned char* output,
                                                         std::size_t bytes) {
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

__attribute__((target("avx512f"))) void copy_cached_avx512(const unsigned char* input, unsigned char* output,
                                                           std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 64 <= bytes; i += 64)
    _mm512_storeu_si512(reinterpret_cast<void*>(output + i), _mm512_loadu_si512(reinterpret_cast<const void*>(input + i)));
  for (; i < bytes; ++i) output[i] = input[i];
}

// A whole cache line a store, prefetched as far ahead as the fast routine's
// AVX-512 streaming loop (16384 bytes: this copy too was faster from memory
// with it than with 4096 on Zen 5).
constexpr std::size_t avx512_prefetch_distance = 16384;

__attribute__((target("avx512f"))) void copy_streaming_avx512(const unsigned char* input, unsigned char* output,
                                                              std::size_t bytes) {
  std::size_t i = 0;
  // Non-temporal stores need 64-byte aligned destinations.
  for (; i < bytes && (reinterpret_cast<std::uintptr_t>(output + i) % 64) != 0; ++i) output[i] = input[i];
  for (; i + 64 <= bytes; i += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(input + i + avx512_prefetch_distance), _MM_HINT_T0);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(output + i), _mm512_loadu_si512(reinterpret_cast<const void*>(input + i)));
  }
  _mm_sfence();
  for (; i < bytes; ++i) output[i] = input[i];
}

using copy_loop = void (*)(const unsigned char*, unsigned char*, std::size_t);

// The widest of three loops the processor runs.
copy_loop widest(copy_loop avx512, copy_loop avx2, copy_loop sse2) {
  const cpu_feature_set f = cpu_features();
  return f.avx512 ? avx512 : f.avx2 ? avx2 : sse2;
}

}  // namespace

void copy_cached(const unsigned char* input, unsigned char* output, std::size_t bytes) {
  static const copy_loop loop = widest(copy_cached_avx512, copy_cached_avx2, copy_cached_sse2);
  loop(input, output, bytes);
}

void copy_streaming(const unsigned char* input, unsigned char* output, std::size_t bytes) {
  static const copy_loop loop = widest(copy_streaming_avx512, copy_streaming_avx2, copy_streaming_sse2);
  loop(input, output, bytes);
}

void copy_streaming_pool(const unsigned char* input, unsigned char* output, std::size_t bytes, unsigned threads) {
  struct call {
    const unsigned char* input;
    unsigned char* output;
  } c = {input, output};
  const std::size_t pixels = bytes / 4;
  parallel_chunks(
      pixels, gray_fast_chunk_pixels(pixels, threads), gray_fast_threads(pixels, threads),
      [](void* context, std::size_t begin, std::size_t end) {
        const call& c = *static_cast<const call*>(context);
        copy_streaming(c.input + 4 * begin, c.output + 4 * begin, 4 * (end - begin));
      },
      &c);
}
