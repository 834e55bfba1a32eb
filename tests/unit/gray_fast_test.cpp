#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <xmmintrin.h>

#include "fast/gray_fast.h"
#include "fast/gray_fast_variants.h"
#include "gray/gray.h"
#include "gray_cases.h"
#include "guarded_page.h"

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

// The reference's gray pixels of every_colour() under an MXCSR rounding mode,
// made once a mode.
const bytes& reference_grays(unsigned rounding) {
  static bytes made[4];
  bytes& g = made[rounding >> 13];
  if (g.empty()) {
    g.resize(4 * colour_count);
    const unsigned saved = _MM_GET_ROUNDING_MODE();
    _MM_SET_ROUNDING_MODE(rounding);
    for (std::uint32_t i = 0; i < colour_count; ++i) {
      const std::uint8_t v = gray_value_ref(std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16));
      std::memset(&g[4 * i], v, 4);
    }
    _MM_SET_ROUNDING_MODE(saved);
  }
  return g;
}

const bytes& every_gray() { return reference_grays(_MM_ROUND_NEAREST); }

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

// Whether every byte of `block` outside [start, start + size) still holds
// `fill`: nothing was written before or after the output.
testing::AssertionResult untouched_around(const bytes& block, const unsigned char* start, std::size_t size,
                                          unsigned char fill) {
  const auto touched = [fill](unsigned char byte) { return byte != fill; };
  const unsigned char* before = std::find_if(block.data(), start, touched);
  if (before != start)
    return testing::AssertionFailure() << "the byte " << start - before << " before the output was written";
  const unsigned char *end = start + size, *after = std::find_if(end, block.data() + block.size(), touched);
  if (after != block.data() + block.size())
    return testing::AssertionFailure() << "the byte " << after - end + 1 << " after the output was written";
  return testing::AssertionSuccess();
}

// Why this processor cannot run the variant, or nothing if it can.
std::string cannot_run(const gray_fast_variant& v) {
  if (gray_fast_supported(v)) return "";
  return std::string("fast_") + v.name + " skipped: it needs " + v.needs_text +
         ", which this processor or its operating system lacks";
}

// The mask under which the dispatch picks row `row`: the features of every
// stronger row taken away.
cpu_feature_set mask_down_to(std::size_t row) {
  cpu_feature_set allowed = gray_fast_no_mask;
  for (std::size_t r = 0; r < row; ++r)
    if (gray_fast_variants[r].needs) allowed.*gray_fast_variants[r].needs = false;
  return allowed;
}

// The estimate row's function wherever AVX is (the avx2 feature implies it),
// not only where the dispatch picks it.
const gray_fast_variant estimate_avx = {"estimate_avx", grayscale_fast_estimate, &cpu_feature_set::avx2,
                                        "AVX2 and AVX, and an operating system that saves the YMM registers (XCR0)",
                                        [] { return gray_fast_stream_bytes; }};

// The rows the variant tests run: the library's table, the estimate row's
// function wherever AVX is, and on Linux the AVX-512 row's source built
// against SIMDe, which runs on any processor.
std::vector<const gray_fast_variant*> tested_rows() {
  std::vector<const gray_fast_variant*> rows;
  for (std::size_t row = 0; row < gray_fast_variant_count; ++row) rows.push_back(&gray_fast_variants[row]);
  rows.push_back(&estimate_avx);
#if defined(GRAYTEST_AVX512_SIMDE)
  static const gray_fast_variant simde = {"avx512_simde", grayscale_fast_avx512_simde, nullptr, "nothing",
                                          gray_fast_avx512_stream_bytes};
  rows.push_back(&simde);
#endif
  return rows;
}

struct variant_case {
  const gray_fast_variant* variant;
  gray_store_mode mode;
};

std::string case_name(const testing::TestParamInfo<variant_case>& info) {
  return std::string(info.param.variant->name) + (info.param.mode == gray_store_streaming ? "_streaming" : "_cached");
}

std::vector<variant_case> every_variant_and_mode() {
  std::vector<variant_case> cases;
  for (const gray_fast_variant* v : tested_rows())
    for (gray_store_mode mode : {gray_store_cached, gray_store_streaming}) cases.push_back({v, mode});
  return cases;
}

class FastVariant : public testing::TestWithParam<variant_case> {
 protected:
  void SetUp() override {
    if (const std::string why = cannot_run(variant()); !why.empty()) GTEST_SKIP() << why;
  }
  const gray_fast_variant& variant() const { return *GetParam().variant; }
  void run(const unsigned char* input, unsigned char* output, std::size_t pixels) {
    variant().run(input, output, pixels, GetParam().mode);
  }
};

TEST_P(FastVariant, MatchesTheReferenceForEveryColour) {
  const bytes& input = every_colour();
  const bytes& want = every_gray();
  bytes got(input.size(), 0x5A);
  run(input.data(), got.data(), colour_count);
  ASSERT_TRUE(got == want) << first_difference(got.data(), want.data(), input.data(), colour_count);
}

// One pixel (the scalar tail) and 19 (every vector lane, then a tail).
TEST_P(FastVariant, GivesTheKnownGrayOfEdgeColours) {
  for (const gray_case& c : gray_edge_colours) {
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
    // Never a null data(), not even for 0 pixels: memcpy and memcmp need one.
    source.reserve(source.size() + 1);
    const bytes want = gray_of(source.data(), pixels);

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
        ASSERT_TRUE(untouched_around(out_block, out, 4 * pixels, fill));
      }
      // In place.
      bytes block(4 * pixels + 2 * guard + 64, fill);
      unsigned char* buffer = block.data() + (64 - reinterpret_cast<std::uintptr_t>(block.data()) % 64) + in_offset;
      std::memcpy(buffer, source.data(), source.size());
      run(buffer, buffer, pixels);
      SCOPED_TRACE(testing::Message() << pixels << " pixels in place at +" << in_offset);
      ASSERT_EQ(0, std::memcmp(buffer, want.data(), want.size()))
          << first_difference(buffer, want.data(), source.data(), pixels);
      ASSERT_TRUE(untouched_around(block, buffer, 4 * pixels, fill));
    }
  }
}

// Runs that begin at a page's first byte or end at its last, between pages
// that fault on any access: no byte outside the buffers is read or written
// (vector loads past the end, masked heads and tails near a page edge), and
// the bytes are the reference's, in place too.
TEST_P(FastVariant, TouchesNothingOutsideTheBuffersAtAPageEdge) {
  const guarded_page in_page, out_page;
  ASSERT_TRUE(in_page.ok() && out_page.ok());
  std::mt19937 random(7);
  for (std::size_t pixels = 1; pixels <= 40; ++pixels) {
    bytes source(4 * pixels);
    for (auto& byte : source) byte = static_cast<unsigned char>(random());
    const bytes want = gray_of(source.data(), pixels);
    for (bool at_end : {false, true}) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels " << (at_end ? "ending at" : "starting at") << " a page edge");
      unsigned char* in = at_end ? in_page.end() - 4 * pixels : in_page.begin();
      unsigned char* out = at_end ? out_page.end() - 4 * pixels : out_page.begin();
      std::memcpy(in, source.data(), source.size());
      run(in, out, pixels);
      ASSERT_EQ(0, std::memcmp(out, want.data(), want.size())) << first_difference(out, want.data(), source.data(), pixels);
      std::memcpy(out, source.data(), source.size());
      run(out, out, pixels);
      ASSERT_EQ(0, std::memcmp(out, want.data(), want.size())) << "in place: " << first_difference(out, want.data(), source.data(), pixels);
    }
  }
}

// The rounding is MXCSR's, as in the reference: the same bytes under every
// rounding mode, for every colour.
TEST_P(FastVariant, RoundsByMxcsrLikeTheReference) {
  const bytes& input = every_colour();
  bytes got(input.size());
  const unsigned saved = _MM_GET_ROUNDING_MODE();
  for (unsigned rounding : {_MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO}) {
    const bytes& want = reference_grays(rounding);
    // The modes do differ here, so the check below could fail.
    ASSERT_FALSE(want == every_gray()) << "MXCSR rounding " << std::hex << rounding;
    _MM_SET_ROUNDING_MODE(rounding);
    run(input.data(), got.data(), colour_count);
    _MM_SET_ROUNDING_MODE(saved);
    ASSERT_TRUE(got == want) << "MXCSR rounding " << std::hex << rounding << ": "
                             << first_difference(got.data(), want.data(), input.data(), colour_count);
  }
}

INSTANTIATE_TEST_SUITE_P(Gray, FastVariant, testing::ValuesIn(every_variant_and_mode()), case_name);

// The estimate row decides a block of 16 or 32 pixels at once, by its
// estimates or, where one lies near a rounding boundary, by the float sums.
// In the sweep above neighbouring colours share a block, so a colour in a
// block that failed for another is checked only on the float path. Here each
// colour fills a block of its own (32 pixels, two blocks on 32-bit x86), so
// that every colour goes through the estimate, under every rounding mode.
TEST(FastEstimate, GivesTheReferenceByteForEveryColourAloneInABlock) {
  if (const std::string why = cannot_run(estimate_avx); !why.empty()) GTEST_SKIP() << why;
  constexpr std::size_t run = 32, colours = 65536;  // colours a call
  bytes input(4 * run * colours), got(input.size());
  const unsigned saved = _MM_GET_ROUNDING_MODE();
  for (unsigned rounding : {_MM_ROUND_NEAREST, _MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO}) {
    const bytes& want = reference_grays(rounding);
    for (std::size_t first = 0; first < colour_count; first += colours) {
      for (std::size_t c = 0; c < colours; ++c)
        for (std::size_t k = 0; k < run; ++k) std::memcpy(&input[4 * (run * c + k)], &every_colour()[4 * (first + c)], 4);
      _MM_SET_ROUNDING_MODE(rounding);
      grayscale_fast_estimate(input.data(), got.data(), run * colours, gray_store_cached);
      _MM_SET_ROUNDING_MODE(saved);
      for (std::size_t c = 0; c < colours; ++c)
        for (std::size_t k = 0; k < run; ++k)
          if (std::memcmp(&got[4 * (run * c + k)], &want[4 * (first + c)], 4) != 0)
            FAIL() << "MXCSR rounding " << std::hex << rounding << std::dec << ", colour " << first + c
                   << ", pixel " << k << " of its block: "
                   << first_difference(&got[4 * run * c], &want[4 * (first + c)], &input[4 * run * c], 1);
    }
  }
}

#if defined(GRAYTEST_AVX512_SIMDE)
// One source, two builds: where the processor has AVX-512, the native row and
// the SIMDe build give the same bytes for every colour under every rounding
// mode, both store modes, an odd count and an unaligned output (its masked
// head and tail).
TEST(FastAvx512, NativeAndSimdeBuildsGiveTheSameBytes) {
  const gray_fast_variant& native = gray_fast_variants[0];
  ASSERT_STREQ(native.name, "avx512");
  if (const std::string why = cannot_run(native); !why.empty()) GTEST_SKIP() << why;
  const bytes& input = every_colour();
  const std::size_t pixels = colour_count - 5;
  bytes got(input.size() + 4), want(input.size() + 4);
  const unsigned saved = _MM_GET_ROUNDING_MODE();
  for (unsigned rounding : {_MM_ROUND_NEAREST, _MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO}) {
    for (gray_store_mode mode : {gray_store_cached, gray_store_streaming}) {
      _MM_SET_ROUNDING_MODE(rounding);
      native.run(input.data() + 4, got.data() + 4, pixels, mode);
      grayscale_fast_avx512_simde(input.data() + 4, want.data() + 4, pixels, mode);
      _MM_SET_ROUNDING_MODE(saved);
      ASSERT_TRUE(got == want) << "MXCSR rounding " << std::hex << rounding << ": "
                               << first_difference(got.data(), want.data(), input.data(), pixels + 1);
    }
  }
}
#endif

// The pick is the strongest variant this processor runs: the first supported
// row, and the scalar one last, which runs everywhere. Under a mask, the
// first row the mask leaves; without one again, the first pick.
TEST(FastDispatch, PicksTheFirstSupportedRow) {
  const gray_fast_variant& best = gray_fast_best();
  EXPECT_TRUE(gray_fast_supported(best));
  for (const gray_fast_variant* v = gray_fast_variants; v != &best; ++v)
    EXPECT_FALSE(gray_fast_supported(*v)) << v->name;
  EXPECT_EQ(gray_fast_variants[gray_fast_variant_count - 1].needs, nullptr);
  // Both targets are built for SSE2 at least.
  EXPECT_TRUE(cpu_features().sse2);
  std::printf("fast gray variant: %s\n", best.name);

  for (std::size_t row = std::size_t(&best - gray_fast_variants); row < gray_fast_variant_count; ++row) {
    const gray_fast_variant& v = gray_fast_variants[row];
    if (v.needs && !(cpu_features().*v.needs)) continue;  // one this processor lacks (the estimate row off Zen 1)
    gray_fast_mask_cpu(mask_down_to(row));
    EXPECT_EQ(&gray_fast_best(), &gray_fast_variants[row]) << "masked down to " << gray_fast_variants[row].name;
    EXPECT_TRUE(gray_fast_supported(gray_fast_variants[row])) << gray_fast_variants[row].name;
    for (std::size_t r = 0; r < row; ++r)
      EXPECT_FALSE(gray_fast_supported(gray_fast_variants[r])) << gray_fast_variants[r].name << " under the mask";
  }
  gray_fast_mask_cpu(cpu_feature_set{});
  EXPECT_STREQ(gray_fast_best().name, "scalar") << "every feature masked";
  gray_fast_mask_cpu(gray_fast_no_mask);
  EXPECT_EQ(&gray_fast_best(), &best);
}

// The chunks of the threaded form: whole rounds (on a quiet machine the
// threads run out of chunks together) of at least four a thread, within the
// bounds, whole cache lines of output, and the count resolved as
// parallel_threads resolves it.
TEST(FastChunks, AreWholeRoundsOfAtLeastFourAThreadWithinTheBounds) {
  const unsigned all = parallel_threads(0);
  for (std::size_t pixels : {std::size_t(0), std::size_t(1), gray_fast_threaded_min_pixels, std::size_t(300007),
                             std::size_t(1) << 22, colour_count, std::size_t(1) << 30}) {
    for (unsigned threads : {0u, 1u, 2u, all, all + 1, 4096u}) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels, " << threads << " threads");
      const std::size_t chunk = gray_fast_chunk_pixels(pixels, threads);
      EXPECT_EQ(chunk, gray_fast_chunk_pixels(pixels, gray_fast_threads(pixels, threads)));
      EXPECT_EQ(chunk % gray_fast_chunk_align_pixels, 0u);
      EXPECT_GE(chunk, gray_fast_chunk_min_pixels);
      EXPECT_LE(chunk, gray_fast_chunk_max_pixels);
      const std::size_t t = gray_fast_threads(pixels, threads), chunks = (pixels + chunk - 1) / chunk;
      if (chunk > gray_fast_chunk_min_pixels) {
        EXPECT_GE(chunks, 4 * t);
        // The last round full, or short by no more than rounding each chunk
        // up to a cache line takes off the end (and a chunk for the rest).
        const std::size_t short_by = (t - chunks % t) % t;
        EXPECT_LE(short_by * chunk, (chunks + short_by) * gray_fast_chunk_align_pixels + chunk)
            << chunks << " chunks of " << chunk;
      }
    }
  }
  // The smallest threaded image still has four chunks.
  EXPECT_GE(gray_fast_threaded_min_pixels / gray_fast_chunk_pixels(gray_fast_threaded_min_pixels, 1), 4u);
}

// The threads the threaded form takes: one below its smallest image, one a
// gray_fast_thread_min_pixels above it, never more than parallel_threads
// gives; a count it gave comes back unchanged.
TEST(FastThreads, OneAThreadsShareUpToTheProcessors) {
  const unsigned all = parallel_threads(0);
  const auto at_most = [](std::size_t a, std::size_t b) { return unsigned(a < b ? a : b); };
  const struct {
    std::size_t pixels;
    unsigned threads, want;
  } cases[] = {
      {0, 0, 1},
      {gray_fast_threaded_min_pixels - 1, 0, 1},
      {gray_fast_threaded_min_pixels, 0, at_most(all, gray_fast_threaded_min_pixels / gray_fast_thread_min_pixels)},
      {640 * 480, 0, at_most(all, 640 * 480 / gray_fast_thread_min_pixels)},
      {640 * 480, 2, at_most(all, 2)},
      {std::size_t(1) << 24, 0, all},
      {std::size_t(1) << 24, 4096, all},
      {std::size_t(1) << 24, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " pixels, " << c.threads << " threads");
    const unsigned got = gray_fast_threads(c.pixels, c.threads);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(gray_fast_threads(c.pixels, got), got);
  }
}

// The threaded form with the dispatch masked down to one row, for every row
// this processor runs. The sweeps take every colour on the unmasked pick; on
// the weaker rows, whose every colour FastVariant checks on one thread, the
// first eighth (eight chunks at least), so that the ThreadSanitizer build
// does not spend minutes on them.
class FastThreaded : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    const gray_fast_variant& v = gray_fast_variants[GetParam()];
    if (const std::string why = cannot_run(v); !why.empty()) GTEST_SKIP() << why;
    colours_ = &v == &gray_fast_best() ? colour_count : colour_count / 8;
    gray_fast_mask_cpu(mask_down_to(GetParam()));
    ASSERT_EQ(&gray_fast_best(), &v);
  }
  void TearDown() override { gray_fast_mask_cpu(gray_fast_no_mask); }
  // Same bytes in the first `colours_` pixels.
  testing::AssertionResult same(const bytes& got, const bytes& want) const {
    if (std::memcmp(got.data(), want.data(), 4 * colours_) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << first_difference(got.data(), want.data(), every_colour().data(), colours_);
  }
  std::size_t colours_ = 0;  // of every_colour(), swept
};

std::vector<std::size_t> every_row() {
  std::vector<std::size_t> rows(gray_fast_variant_count);
  for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = row;
  return rows;
}

// The threaded form: every colour, the fourth byte varied, with one thread,
// two, and one more than there are chunks; separate buffers, then in place;
// the default count on an odd, unaligned run that ends inside a chunk.
TEST_P(FastThreaded, GivesTheReferenceBytesOnAnyThreadCount) {
  const bytes& input = every_colour();
  const bytes& want = every_gray();
  const std::size_t chunks = (colours_ - 1) / gray_fast_chunk_pixels(colours_, 0) + 1;
  ASSERT_GT(chunks, 2u);
  for (unsigned threads : {1u, 2u, unsigned(chunks + 1)}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    bytes got(4 * colours_, 0x5A);
    grayscale_fast_threaded(input.data(), got.data(), colours_, threads);
    ASSERT_TRUE(same(got, want));
    got.assign(input.begin(), input.begin() + 4 * colours_);
    grayscale_fast_threaded(got.data(), got.data(), colours_, threads);
    ASSERT_TRUE(same(got, want)) << "in place";
  }
}

// Each chunk runs under the caller's MXCSR, on whichever thread: the pool is
// made before it changes, and the default comes last, so that threads left
// in an earlier call's mode show too. Flush-to-zero and denormals-are-zero
// change nothing (no product or sum is a denormal). Every colour on one
// thread, two, and more than the job has chunks (served by the bound).
TEST_P(FastThreaded, RoundsByTheCallersMxcsr) {
  const bytes& input = every_colour();
  const std::size_t chunks = (colours_ - 1) / gray_fast_chunk_pixels(colours_, 0) + 1;
  bytes got(4 * colours_);
  grayscale_fast_threaded(input.data(), got.data(), colours_);
  const unsigned saved = _mm_getcsr();
  const struct {
    unsigned mxcsr;     // control bits besides the default rounding
    unsigned rounding;  // of the reference
  } cases[] = {
      {_MM_ROUND_DOWN, _MM_ROUND_DOWN},
      {_MM_ROUND_UP, _MM_ROUND_UP},
      {_MM_ROUND_TOWARD_ZERO, _MM_ROUND_TOWARD_ZERO},
      {_MM_FLUSH_ZERO_ON | 0x40 /* denormals are zero */, _MM_ROUND_NEAREST},
      {0, _MM_ROUND_NEAREST},
  };
  for (const auto& c : cases) {
    const bytes& want = reference_grays(c.rounding);
    for (unsigned threads : {1u, 2u, unsigned(chunks + 1)}) {
      std::fill(got.begin(), got.end(), 0x5A);
      _mm_setcsr((saved & ~(_MM_ROUND_MASK | _MM_FLUSH_ZERO_MASK | 0x40u)) | c.mxcsr);
      grayscale_fast_threaded(input.data(), got.data(), colours_, threads);
      _mm_setcsr(saved);
      ASSERT_TRUE(same(got, want)) << "MXCSR control " << std::hex << c.mxcsr << std::dec << ", " << threads
                                   << " threads";
    }
  }
}

// Counts that end inside a chunk or are smaller than one, buffers off every
// alignment, and nothing written around the output.
TEST_P(FastThreaded, ConvertsOddCountsAtAnyAlignment) {
  const std::size_t counts[] = {0, 1, 17, 20001, gray_fast_threaded_min_pixels - 1, gray_fast_threaded_min_pixels,
                                300007, (std::size_t(1) << 20) / 4 + 3};
  constexpr unsigned char fill = 0xA5;
  std::mt19937 random(11);
  for (std::size_t pixels : counts) {
    for (std::size_t offset : {0, 3, 4, 36}) {
      for (unsigned threads : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << pixels << " pixels at +" << offset << ", " << threads << " threads");
        bytes source(4 * pixels + 1), in_block(4 * pixels + 8);
        bytes out_block(4 * pixels + 128 + offset, fill);
        for (auto& byte : source) byte = static_cast<unsigned char>(random());
        unsigned char* in = in_block.data() + 1 + offset % 4;  // off by another amount than the output
        std::memcpy(in, source.data(), 4 * pixels);
        const bytes want = gray_of(source.data(), pixels);
        unsigned char* out = out_block.data() + 64 + offset;
        grayscale_fast_threaded(in, out, pixels, threads);
        ASSERT_EQ(0, std::memcmp(out, want.data(), 4 * pixels)) << first_difference(out, want.data(), source.data(), pixels);
        ASSERT_TRUE(untouched_around(out_block, out, 4 * pixels, fill));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Row, FastThreaded, testing::ValuesIn(every_row()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(gray_fast_variants[info.param].name);
                         });

}  // namespace
