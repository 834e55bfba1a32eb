// What the tests of every gray routine hold them to: the colours whose gray
// value a different order of the sums, fusing, truncation or rounding halves
// up would change, with the design table's gray values; and the reference's
// gray pixels of any buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gray/gray.h"

struct gray_case {
  std::uint8_t b, g, r, x, gray;
};

inline constexpr gray_case gray_edge_colours[] = {
    {0, 0, 0, 0, 0x00},        {255, 255, 255, 255, 0xFF}, {0, 0, 255, 0, 0x4C},
    {0, 255, 0, 0, 0x96},      {255, 0, 0, 0, 0x1D},       {128, 128, 128, 0, 0x80},
    {10, 20, 30, 200, 0x16},   {58, 247, 30, 0, 0xA0},     {57, 246, 29, 0, 0xA0},
    {64, 190, 76, 0, 0x8D},    {67, 240, 144, 0, 0xC0},    {66, 255, 38, 0, 0xA8},
    {64, 253, 36, 0, 0xA7},    {65, 238, 142, 0, 0xBE},    {69, 148, 16, 0, 0x63},
};

// The reference's gray pixels of `pixels` B,G,R,X pixels of `input`. Never a
// null data(), not even for 0 pixels: memcpy and memcmp need one.
inline std::vector<unsigned char> gray_of(const unsigned char* input, std::size_t pixels) {
  std::vector<unsigned char> gray(4 * pixels);
  gray.reserve(gray.size() + 1);
  for (std::size_t i = 0; i < pixels; ++i)
    std::memset(&gray[4 * i], gray_value_ref(input[4 * i], input[4 * i + 1], input[4 * i + 2]), 4);
  return gray;
}
