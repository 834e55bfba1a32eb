// The copies the routines are held against: through the caches, and with
// non-temporal stores (the memory limit), each with the widest vectors the
// processor has.
#pragma once

#include <cstddef>

void copy_cached(const unsigned char* input, unsigned char* output, std::size_t bytes);
void copy_streaming(const unsigned char* input, unsigned char* output, std::size_t bytes);

// copy_streaming on the fast routine's pool (parallel.h), on
// grayscale_fast_threaded's threads (gray_fast_threads) and in its chunks.
void copy_streaming_pool(const unsigned char* input, unsigned char* output, std::size_t bytes, unsigned threads);
