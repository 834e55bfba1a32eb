// The fast gray routine: the same bytes as grayscale_sse3 for every pixel
// value, without its caller guarantees.
//
// grayscale_fast(input, output, pixels) converts `pixels` B,G,R,X pixels to
// gray pixels (the gray value in all four bytes), with the arithmetic of
// gray_value_ref: (B*wB + G*wG) + R*wR in single precision, each step rounded
// on its own, then cvtps2dq under MXCSR (ties to even by default). Any pixel
// count (0 converts nothing), any alignment of either buffer; `output` may
// equal `input` (in place), otherwise the buffers must not overlap.
//
// Each SIMD variant takes 8 (AVX2) or 4 (SSE) pixels at a time with the blue,
// green and red bytes in separate lanes; the leftover pixels go through the
// scalar variant. Above gray_fast_stream_bytes of output, and when the output
// is 4-byte aligned, the stores are non-temporal, so that an image larger
// than the caches is not read back into them before it is overwritten.
#pragma once

#include <cstddef>

enum gray_store_mode {
  gray_store_auto,       // non-temporal from gray_fast_stream_bytes of output on
  gray_store_cached,     // always through the caches
  gray_store_streaming,  // non-temporal wherever the output alignment allows
};

// From this many output bytes on, gray_store_auto streams: input and output
// no longer fit one core's L2, and measured here (640x480 and up) the
// streaming stores beat the cached ones from there on.
inline constexpr std::size_t gray_fast_stream_bytes = std::size_t(1) << 20;

// How far ahead of the loads the streaming loops prefetch; a prefetch never
// faults.
inline constexpr std::size_t gray_prefetch_distance = 4096;

// Instruction-set variants, weakest first.
enum gray_isa { gray_isa_scalar, gray_isa_sse2, gray_isa_ssse3, gray_isa_avx2, gray_isa_count };

using gray_fast_fn = void (*)(const unsigned char* input, unsigned char* output,
                              std::size_t pixels, gray_store_mode mode);

// The start every SIMD variant shares: whether it streams (by mode, size and
// output alignment) and, if so, the scalar head that brings the output to a
// cache-line boundary; the pointers and the count are moved past that head.
bool gray_fast_stream_begin(const unsigned char** input, unsigned char** output,
                            std::size_t* pixels, gray_store_mode mode);

// The variants themselves. Call one only when gray_isa_supported() says so.
void grayscale_fast_scalar(const unsigned char* input, unsigned char* output,
                           std::size_t pixels, gray_store_mode mode = gray_store_auto);
void grayscale_fast_sse2(const unsigned char* input, unsigned char* output,
                         std::size_t pixels, gray_store_mode mode = gray_store_auto);
void grayscale_fast_ssse3(const unsigned char* input, unsigned char* output,
                          std::size_t pixels, gray_store_mode mode = gray_store_auto);
void grayscale_fast_avx2(const unsigned char* input, unsigned char* output,
                         std::size_t pixels, gray_store_mode mode = gray_store_auto);

// The processor (CPUID) and, for AVX2, the operating system (OSXSAVE and
// XGETBV: it saves the YMM state) can run the variant.
bool gray_isa_supported(gray_isa isa);

// The strongest supported variant, found once.
gray_isa gray_fast_isa();

// The function of a variant, and its name ("scalar", "sse2", "ssse3", "avx2").
gray_fast_fn gray_fast_variant(gray_isa isa);
const char* gray_isa_name(gray_isa isa);

// The strongest supported variant with gray_store_auto.
void grayscale_fast(const unsigned char* input, unsigned char* output, std::size_t pixels);
