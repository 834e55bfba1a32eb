#include "gray/gray_benchmark.h"

#include <cstring>

#include "bmp/bmp_reader.h"
#include "gray/gray.h"
#include "rt/counter.h"
#include "rt/rt.h"
#include "rt/texts.h"

int run_gray_benchmark(unsigned char** input, unsigned char** output) {
  const std::uint32_t size = pixel_area_size(g_bitmap_info);
  auto* in = static_cast<unsigned char*>(aligned_alloc16(size));
  auto* out = in ? static_cast<unsigned char*>(aligned_alloc16(size)) : nullptr;
  if (!out) {
    aligned_free16(in);
    print_text(stderr, "%s", text_out_of_memory);
    return 0;
  }
  std::memcpy(in, g_bitmap_bits, size);

  const std::uint64_t start = read_counter();
  for (int run = 0; run < gray_benchmark_runs; ++run) {
    grayscale_sse3(in, out, g_bitmap_info->biWidth,
                   static_cast<std::int32_t>(bitmap_rows(g_bitmap_info)));
  }
  const std::uint64_t end = read_counter();

  print_text(stdout, text_counter_line,
             static_cast<unsigned long long>(counter_difference(start, end)));
  std::memcpy(g_bitmap_bits, out, size);
  *input = in;
  *output = out;
  return 1;
}
