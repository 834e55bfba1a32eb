// The scalar variant: the reference's gray value a pixel. It runs everywhere,
// and does the vector loops' heads and tails.
#include <cstdint>

#include "fast/gray_fast_variants.h"
#include "gray/gray.h"

void grayscale_fast_scalar(const unsigned char* input, unsigned char* output,
                           std::size_t pixels, gray_store_mode) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* p = input + 4 * i;
    const std::uint8_t gray = gray_value_ref(p[0], p[1], p[2]);
    unsigned char* q = output + 4 * i;
    q[0] = q[1] = q[2] = q[3] = gray;  // after the reads: in place works
  }
}
