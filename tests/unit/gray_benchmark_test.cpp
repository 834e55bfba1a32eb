#include <gtest/gtest.h>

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

// "counter= ", then 0 or digits without a leading zero, then "\n". By hand:
// <regex> draws libstdc++'s maybe-uninitialized warnings under the
// sanitizers.
bool is_counter_line(const std::string& line) {
  const std::string head = "counter= ";
  if (line.size() < head.size() + 2 || line.compare(0, head.size(), head) != 0 ||
      line.back() != '\n')
    return false;
  const std::string number = line.substr(head.size(), line.size() - head.size() - 1);
  return number.find_first_not_of("0123456789") == std::string::npos &&
         (number == "0" || number[0] != '0');
}

TEST(Counter, LineIsZeroOrADecimalWithoutLeadingZeros) {
  for (const char* line : {"counter= 0\n", "counter= 7\n", "counter= 18446744073709551615\n"})
    EXPECT_TRUE(is_counter_line(line)) << line;
  for (const char* line : {"counter= \n", "counter= 00\n", "counter= 012\n", "counter= 12",
                           "counter= 12\n\n", "counter= -1\n", "counter=  1\n", "counter=1\n",
                           "Counter= 1\n", "counter= 1 \n", "", "counter= 1\r\n"})
    EXPECT_FALSE(is_counter_line(line)) << line;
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
  EXPECT_TRUE(is_counter_line(printed)) << printed;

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
