#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bmp/bmp_reader.h"
#include "gray/gray.h"
#include "gray/gray_benchmark.h"
#include "rt/rt.h"
#include "test_support.h"

namespace {

TEST(Counter, IsTheAbsoluteDifferenceOfTheReadings) {
  EXPECT_EQ(counter_difference(5, 5), 0u);
  EXPECT_EQ(counter_difference(5, 105), 100u);
  EXPECT_EQ(counter_difference(105, 5), 100u);
  EXPECT_EQ(counter_difference(0, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(counter_difference(UINT64_MAX, 0), UINT64_MAX);
}

void load_file(const bytes& file) {
  std::FILE* stream = stream_of(file);
  bmp::BITMAPFILEHEADER header;
  ASSERT_EQ(load_bitmap(stream, &header), 1);
  std::fclose(stream);
}

class Benchmark : public testing::TestWithParam<bmp_fields> {};

// After the run: the pixel area holds the routine's output for the loaded
// pixels, the input buffer the pixels as loaded, every other byte of the
// block is as loaded, and the counter line was written once.
TEST_P(Benchmark, GraysThePixelAreaAndNothingElse) {
  const bytes file = make_bmp(GetParam());
  load_file(file);
  const std::size_t block_size = file.size() - GetParam().trailing - 14;
  const bytes before(reinterpret_cast<unsigned char*>(g_bitmap_info),
                     reinterpret_cast<unsigned char*>(g_bitmap_info) + block_size);
  const std::size_t offset = g_bitmap_bits - reinterpret_cast<unsigned char*>(g_bitmap_info);
  const std::size_t size = pixel_area_size(g_bitmap_info);

  unsigned char* input = nullptr;
  unsigned char* output = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(run_gray_benchmark(&input, &output), 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(printed, std::regex("counter= (0|[1-9][0-9]*)\n"))) << printed;

  bytes want = before;
  grayscale_ref(before.data() + offset, want.data() + offset, std::int32_t(size / 4), 1);
  EXPECT_EQ(0, std::memcmp(g_bitmap_info, want.data(), block_size));
  EXPECT_EQ(0, std::memcmp(input, before.data() + offset, size));
  EXPECT_EQ(0, std::memcmp(output, want.data() + offset, size));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(input) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(output) % 16, 0u);

  release_bitmap();
  aligned_free16(input);
  aligned_free16(output);
}

bmp_fields sized(std::int32_t width, std::int32_t height, std::uint32_t off_bits = 54) {
  bmp_fields f;
  f.width = width;
  f.height = height;
  f.off_bits = off_bits;
  return f;
}

INSTANTIATE_TEST_SUITE_P(Gray, Benchmark,
                         testing::Values(sized(4, 1), sized(12, 5), sized(8, -7),
                                         sized(16, 2, 66)));

}  // namespace
