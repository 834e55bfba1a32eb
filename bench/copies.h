// The copies the routines are held against: through the caches, and with
// non-temporal stores (the memory limit), each with the widest vectors the
// processor has.
#pragma once

#include <cstddef>

void copy_cached(const unsigned char* input, unsigned char* output, std::size_t bytes);
void copy_streaming(const unsigned char* input, unsigned char* output, std::size_t bytes);

// copy_streaming on bench_threads threads, cut into the chunks of
// grayscale_fast_threaded: the all-core memory limit.
void copy_streaming_threaded(const unsigned char* input, unsigned char* output, std::size_t bytes);
