// The timed run of the gray routine over the loaded bitmap.
#pragma once

#include <cstdint>

// Copies the pixel area into a 16-byte aligned input buffer, runs
// grayscale_sse3 100 times between two counter readings, prints the counter
// line and copies the gray pixels back over the pixel area. On 1 the caller
// owns both buffers (free with aligned_free16); on 0 (a buffer could not be
// had) the error line is written and nothing is held.
int run_gray_benchmark(unsigned char** input, unsigned char** output);

constexpr int gray_benchmark_runs = 100;

// Absolute difference of two readings, never a wrapped-around value.
inline std::uint64_t counter_difference(std::uint64_t start, std::uint64_t end) {
  return end > start ? end - start : start - end;
}
