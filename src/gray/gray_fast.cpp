// The scalar variant, the processor checks and the choice of variant.
#include "gray/gray_fast.h"

#include <cpuid.h>
#include <cstdint>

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

bool gray_fast_stream_begin(const unsigned char** input, unsigned char** output,
                            std::size_t* pixels, gray_store_mode mode) {
  const auto out_address = reinterpret_cast<std::uintptr_t>(*output);
  const bool stream = (mode == gray_store_streaming ||
                       (mode == gray_store_auto && *pixels >= gray_fast_stream_bytes / 4)) &&
                      out_address % 4 == 0;
  if (!stream) return false;
  // Whole pixels up to the first cache-line boundary of the output.
  std::size_t head = ((64 - out_address % 64) % 64) / 4;
  if (head > *pixels) head = *pixels;
  grayscale_fast_scalar(*input, *output, head, gray_store_cached);
  *input += 4 * head;
  *output += 4 * head;
  *pixels -= head;
  return true;
}

namespace {

// XCR0 through xgetbv; only called once CPUID has shown OSXSAVE.
std::uint64_t read_xcr0() {
  std::uint32_t eax, edx;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (std::uint64_t(edx) << 32) | eax;
}

bool detect(gray_isa isa) {
  unsigned eax, ebx, ecx, edx;
  if (isa == gray_isa_scalar) return true;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool sse2 = (edx & bit_SSE) && (edx & bit_SSE2);
  if (isa == gray_isa_sse2) return sse2;
  const bool ssse3 = sse2 && (ecx & bit_SSE3) && (ecx & bit_SSSE3);
  if (isa == gray_isa_ssse3) return ssse3;
  // AVX2: the instructions (leaf 7), and an OS that saves XMM and YMM state.
  if (!ssse3 || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
  if ((read_xcr0() & 0x6) != 0x6) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}

struct isa_table {
  bool supported[gray_isa_count];
  gray_isa best;
};

const isa_table& isas() {
  static const isa_table table = [] {
    isa_table t{};
    t.best = gray_isa_scalar;
    for (int i = 0; i < gray_isa_count; ++i) {
      t.supported[i] = detect(static_cast<gray_isa>(i));
      if (t.supported[i]) t.best = static_cast<gray_isa>(i);
    }
    return t;
  }();
  return table;
}

}  // namespace

bool gray_isa_supported(gray_isa isa) {
  return isa >= 0 && isa < gray_isa_count && isas().supported[isa];
}

gray_isa gray_fast_isa() { return isas().best; }

gray_fast_fn gray_fast_variant(gray_isa isa) {
  switch (isa) {
    case gray_isa_sse2: return grayscale_fast_sse2;
    case gray_isa_ssse3: return grayscale_fast_ssse3;
    case gray_isa_avx2: return grayscale_fast_avx2;
    default: return grayscale_fast_scalar;
  }
}

const char* gray_isa_name(gray_isa isa) {
  switch (isa) {
    case gray_isa_scalar: return "scalar";
    case gray_isa_sse2: return "sse2";
    case gray_isa_ssse3: return "ssse3";
    case gray_isa_avx2: return "avx2";
    default: return "?";
  }
}

void grayscale_fast(const unsigned char* input, unsigned char* output, std::size_t pixels) {
  static const gray_fast_fn best = gray_fast_variant(gray_fast_isa());
  best(input, output, pixels, gray_store_auto);
}
