#include "gray/gray.h"

#include <xmmintrin.h>

std::uint8_t gray_value_ref(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  // Each product and sum rounded on its own (built with -ffp-contract=off and
  // SSE arithmetic); the fourth lane's X*0.0 adds +0.0 and changes nothing.
  const float sum = (blue * gray_weight_blue + green * gray_weight_green) + red * gray_weight_red;
  // cvtss2si rounds by MXCSR, like the routine's cvtps2dq.
  return static_cast<std::uint8_t>(_mm_cvtss_si32(_mm_set_ss(sum)));
}

void grayscale_ref(const unsigned char* input, unsigned char* output,
                   std::int32_t width, std::int32_t height) {
  // The signed 32-bit product, wrapping as the routine's imul does.
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(width) *
                                                 static_cast<std::uint32_t>(height));
  const std::int32_t groups = product / 4;
  for (std::int32_t i = 0; i < groups * 4; ++i) {
    const unsigned char* p = input + 4 * i;
    const std::uint8_t gray = gray_value_ref(p[0], p[1], p[2]);
    unsigned char* q = output + 4 * i;
    q[0] = q[1] = q[2] = q[3] = gray;
  }
}
