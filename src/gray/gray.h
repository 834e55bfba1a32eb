// The gray routine the program runs and its scalar reference: same
// signature, same bytes. (The fast routine, which the program does not run,
// is in src/fast/.)
#pragma once

#include <cstdint>

// Converts (width x height) / 4 groups of four B,G,R,X pixels to gray pixels:
// gray = cvtps2dq((B*wB + G*wG) + R*wR) in single precision, ties to even, in
// all four bytes. Buffers 16-byte aligned; input may equal output; the last
// (width x height) % 4 pixels are left alone; a group count below 1 converts
// nothing. Needs SSE3.
extern "C" void grayscale_sse3(const unsigned char* input, unsigned char* output,
                               std::int32_t width, std::int32_t height);

// The same contract in plain scalar code (any alignment).
void grayscale_ref(const unsigned char* input, unsigned char* output,
                   std::int32_t width, std::int32_t height);

// The gray value of one pixel.
std::uint8_t gray_value_ref(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// The weights, each the single-precision number nearest its six decimals.
inline constexpr float gray_weight_blue = 0.114478f;   // 0x3dea7371
inline constexpr float gray_weight_green = 0.586611f;  // 0x3f162c23
inline constexpr float gray_weight_red = 0.298912f;    // 0x3e990afe
