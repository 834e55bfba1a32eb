#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gray/cpu.h"
#include "gray/gray.h"
#include "gray/gray_fast.h"
#include "rt/rt.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr std::size_t colour_count = std::size_t(1) << 24;

// Pixel i holds colour i (blue in the low byte) and a fourth byte that runs
// through all 256 values in no order tied to the colour.
const bytes& every_colour() {
  static const bytes pixels = [] {
    bytes p(4 * colour_count);
    for (std::uint32_t i = 0; i < colour_count; ++i) {
      p[4 * i] = static_cast<unsigned char>(i);
      p[4 * i + 1] = static_cast<unsigned char>(i >> 8);
      p[4 * i + 2] = static_cast<unsigned char>(i >> 16);
      p[4 * i + 3] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    }
    return p;
  }();
  return pixels;
}

// The reference's gray pixels of every_colour().
const bytes& every_gray() {
  static const bytes grays = [] {
    bytes g(4 * colour_count);
    for (std::uint32_t i = 0; i < colour_count; ++i) {
      const std::uint8_t v = gray_value_ref(std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16));
      std::memset(&g[4 * i], v, 4);
    }
    return g;
  }();
  return grays;
}

// The first pixel where two runs of pixels differ, as a readable line.
std::string first_difference(const unsigned char* got, const unsigned char* want,
                             const unsigned char* input, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    if (std::memcmp(got + 4 * i, want + 4 * i, 4) != 0) {
      char line[160];
      std::snprintf(line, sizeof line, "pixel %zu (B %d G %d R %d X %d): got %02x %02x %02x %02x, want %02x",
                    i, input[4 * i], input[4 * i + 1], input[4 * i + 2], input[4 * i + 3],
                    got[4 * i], got[4 * i + 1], got[4 * i + 2], got[4 * i + 3], want[4 * i]);
      return line;
    }
  }
  return "no difference";
}

struct variant_case {
  gray_isa isa;
  gray_store_mode mode;
};

std::string case_name(const testing::TestParamInfo<variant_case>& info) {
  const char* mode = info.param.mode == gray_store_cached      ? "cached"
                     : info.param.mode == gray_store_streaming ? "streaming"
                                                               : "auto";
  return std::string(gray_isa_name(info.param.isa)) + "_" + mode;
}

class FastVariant : public testing::TestWithParam<variant_case> {
 protected:
  void SetUp() override {
    if (!gray_isa_supported(GetParam().isa))
      GTEST_SKIP() << gray_isa_name(GetParam().isa) << " is not available on this processor";
  }
  void run(const unsigned char* input, unsigned char* output, std::size_t pixels) {
    gray_fast_variant(GetParam().isa)(input, output, pixels, GetParam().mode);
  }
};

TEST_P(FastVariant, MatchesTheReferenceForEveryColour) {
  const bytes& input = every_colour();
  const bytes& want = every_gray();
  bytes got(input.size(), 0x5A);
  run(input.data(), got.data(), colour_count);
  ASSERT_TRUE(got == want) << first_difference(got.data(), want.data(), input.data(), colour_count);
}

// The colours where a different order of the sums, fusing, truncation or
// rounding halves up would give another byte; one pixel (the scalar tail) and
// 19 (every vector lane, then a tail).
TEST_P(FastVariant, GivesTheKnownGrayOfEdgeColours) {
  struct colour { unsigned char b, g, r, x, gray; };
  const colour cases[] = {
      {0, 0, 0, 0, 0},       {255, 255, 255, 255, 255}, {0, 0, 255, 0, 76},   {0, 255, 0, 0, 150},
      {255, 0, 0, 0, 29},    {128, 128, 128, 0, 128},   {10, 20, 30, 200, 22}, {58, 247, 30, 0, 160},
      {57, 246, 29, 0, 160}, {64, 190, 76, 0, 141},     {67, 240, 144, 0, 192}, {66, 255, 38, 0, 168},
      {64, 253, 36, 0, 167}, {65, 238, 142, 0, 190},    {69, 148, 16, 0, 99},
  };
  for (const colour& c : cases) {
    for (std::size_t pixels : {std::size_t(1), std::size_t(19)}) {
      bytes input(4 * pixels), got(4 * pixels, 0x5A);
      for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char p[4] = {c.b, c.g, c.r, c.x};
        std::memcpy(&input[4 * i], p, 4);
      }
      run(input.data(), got.data(), pixels);
      for (std::size_t i = 0; i < 4 * pixels; ++i)
        ASSERT_EQ(got[i], c.gray) << "B " << int(c.b) << " G " << int(c.g) << " R " << int(c.r)
                                  << ", " << pixels << " pixels, byte " << i;
    }
  }
}

// Odd counts, every misalignment that matters for 4-, 16- and 32-byte steps,
// separate buffers and in place: exactly the pixels asked for are converted,
// and not one byte before or after them is written.
TEST_P(FastVariant, ConvertsAnyCountAtAnyAlignmentAndInPlace) {
  const std::size_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 257, 1003};
  const std::size_t offsets[] = {0, 1, 2, 3, 4, 8, 12, 20, 28};
  constexpr std::size_t guard = 64;
  constexpr unsigned char fill = 0xA5;
  std::mt19937 random(5);
  for (std::size_t pixels : counts) {
    bytes source(4 * pixels);
    for (auto& byte : source) byte = static_cast<unsigned char>(random());
    bytes want(4 * pixels);
    // Never a null data(), not even for 0 pixels: memcpy and memcmp need one.
    source.reserve(source.size() + 1);
    want.reserve(want.size() + 1);
    for (std::size_t i = 0; i < pixels; ++i)
      std::memset(&want[4 * i], gray_value_ref(source[4 * i], source[4 * i + 1], source[4 * i + 2]), 4);

    for (std::size_t in_offset : offsets) {
      for (std::size_t out_offset : offsets) {
        // 64-byte aligned bases, so that the offsets are the alignments.
        bytes in_block(4 * pixels + 2 * guard + 64), out_block(4 * pixels + 2 * guard + 64, fill);
        unsigned char* in = in_block.data() + (64 - reinterpret_cast<std::uintptr_t>(in_block.data()) % 64) + in_offset;
        unsigned char* out_base = out_block.data() + (64 - reinterpret_cast<std::uintptr_t>(out_block.data()) % 64);
        unsigned char* out = out_base + out_offset;
        std::memcpy(in, source.data(), source.size());
        run(in, out, pixels);
        SCOPED_TRACE(testing::Message() << pixels << " pixels, input at +" << in_offset << ", output at +" << out_offset);
        ASSERT_EQ(0, std::memcmp(out, want.data(), want.size()))
            << first_difference(out, want.data(), source.data(), pixels);
        ASSERT_EQ(0, std::memcmp(in, source.data(), source.size())) << "the input was written";
        for (unsigned char* p = out_block.data(); p < out; ++p) ASSERT_EQ(*p, fill) << "written before the output";
        for (unsigned char* p = out + 4 * pixels; p < out_block.data() + out_block.size(); ++p)
          ASSERT_EQ(*p, fill) << "written after the output";
      }
      // In place.
      bytes block(4 * pixels + 2 * guard + 64, fill);
      unsigned char* buffer = block.data() + (64 - reinterpret_cast<std::uintptr_t>(block.data()) % 64) + in_offset;
      std::memcpy(buffer, source.data(), source.size());
      run(buffer, buffer, pixels);
      SCOPED_TRACE(testing::Message() << pixels << " pixels in place at +" << in_offset);
      ASSERT_EQ(0, std::memcmp(buffer, want.data(), want.size()))
          << first_difference(buffer, want.data(), source.data(), pixels);
      for (unsigned char* p = block.data(); p < buffer; ++p) ASSERT_EQ(*p, fill) << "written before the buffer";
      for (unsigned char* p = buffer + 4 * pixels; p < block.data() + block.size(); ++p)
        ASSERT_EQ(*p, fill) << "written after the buffer";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gray, FastVariant,
    testing::Values(variant_case{gray_isa_scalar, gray_store_cached},
                    variant_case{gray_isa_sse2, gray_store_cached},
                    variant_case{gray_isa_sse2, gray_store_streaming},
                    variant_case{gray_isa_ssse3, gray_store_cached},
                    variant_case{gray_isa_ssse3, gray_store_streaming},
                    variant_case{gray_isa_avx2, gray_store_cached},
                    variant_case{gray_isa_avx2, gray_store_streaming}),
    case_name);

// The dispatched routine gives grayscale_sse3's bytes for every colour, and in
// place the same as with two buffers.
TEST(FastDispatch, GivesTheSameBytesAsTheSse3Routine) {
  if (!cpu_has_sse3()) GTEST_SKIP() << "no SSE3";
  const bytes& colours = every_colour();
  const std::size_t size = colours.size();
  auto* input = static_cast<unsigned char*>(aligned_alloc16(size));
  auto* sse3 = static_cast<unsigned char*>(aligned_alloc16(size));
  ASSERT_TRUE(input && sse3);
  std::memcpy(input, colours.data(), size);
  grayscale_sse3(input, sse3, 4096, 4096);
  bytes fast(size, 0x5A);
  grayscale_fast(input, fast.data(), colour_count);
  EXPECT_EQ(0, std::memcmp(fast.data(), sse3, size)) << first_difference(fast.data(), sse3, input, colour_count);
  grayscale_fast(input, input, colour_count);
  EXPECT_EQ(0, std::memcmp(input, sse3, size)) << first_difference(input, sse3, colours.data(), colour_count);
  aligned_free16(input);
  aligned_free16(sse3);
}

// The pick is the strongest variant this processor runs, and never one it
// cannot run.
TEST(FastDispatch, PicksTheStrongestSupportedVariant) {
  const gray_isa best = gray_fast_isa();
  EXPECT_TRUE(gray_isa_supported(best));
  for (int isa = best + 1; isa < gray_isa_count; ++isa)
    EXPECT_FALSE(gray_isa_supported(static_cast<gray_isa>(isa))) << gray_isa_name(static_cast<gray_isa>(isa));
  EXPECT_TRUE(gray_isa_supported(gray_isa_scalar));
  // Both targets are built for SSE2 at least.
  EXPECT_TRUE(gray_isa_supported(gray_isa_sse2));
  std::printf("fast gray variant: %s\n", gray_isa_name(best));
}

}  // namespace
