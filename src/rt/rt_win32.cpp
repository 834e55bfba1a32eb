#include "rt/rt.h"

#include <cstdarg>
#include <cstdlib>
#include <malloc.h>

void print_text(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

void* aligned_alloc16(std::size_t size) { return _aligned_malloc(size, 16); }

void aligned_free16(void* block) { _aligned_free(block); }

void split_path(const char* path, char* base_name, char* extension) {
  _splitpath(path, nullptr, nullptr, base_name, extension);
}
