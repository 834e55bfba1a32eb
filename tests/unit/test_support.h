// Helpers of the unit tests: BMP files built in memory, streams over them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using bytes = std::vector<std::uint8_t>;

inline void put16(bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}

inline void put32(bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// The fields of a BMP file; the defaults give a valid 4 x 1 32-bit image.
struct bmp_fields {
  std::int32_t width = 4;
  std::int32_t height = 1;
  std::uint16_t bit_count = 32;
  std::uint32_t off_bits = 54;
  std::uint32_t info_size = 40;
  std::uint32_t compression = 0;
  std::int64_t bf_size = -1;        // -1: the real size
  std::int64_t pixel_bytes = -1;    // -1: width x |height| x 4
  std::size_t file_size = SIZE_MAX; // cut the file here
  std::size_t trailing = 0;         // extra bytes after bfSize
  char signature[3] = "BM";
};

// The pixel bytes are i * 7 + 1; the bytes between header and pixels 0xEE.
inline bytes make_bmp(const bmp_fields& f) {
  const std::int64_t rows = f.height < 0 ? -std::int64_t(f.height) : f.height;
  const std::size_t pixels = f.pixel_bytes >= 0 ? std::size_t(f.pixel_bytes)
                                                : std::size_t(f.width > 0 ? f.width : 0) * rows * 4;
  // Offsets out of any sane range still get their pixels right after the headers.
  const std::size_t start = f.off_bits >= 54 && f.off_bits < (1u << 20) ? f.off_bits : 54;
  bytes b(start + pixels, 0xEE);
  b[0] = f.signature[0];
  b[1] = f.signature[1];
  put32(b, 2, f.bf_size >= 0 ? std::uint32_t(f.bf_size) : std::uint32_t(b.size()));
  put32(b, 6, 0);
  put32(b, 10, f.off_bits);
  std::memset(b.data() + 14, 0, 40);
  put32(b, 14, f.info_size);
  put32(b, 18, std::uint32_t(f.width));
  put32(b, 22, std::uint32_t(f.height));
  put16(b, 26, 1);
  put16(b, 28, f.bit_count);
  put32(b, 30, f.compression);
  for (std::size_t i = 0; i < pixels; ++i) b[start + i] = std::uint8_t(i * 7 + 1);
  b.insert(b.end(), f.trailing, 0x55);
  if (f.file_size < b.size()) b.resize(f.file_size);
  return b;
}

// A real stream (the reader uses fread) holding the bytes, at offset 0.
inline std::FILE* stream_of(const bytes& b) {
  std::FILE* f = std::tmpfile();
  if (!f) return nullptr;
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::rewind(f);
  return f;
}
