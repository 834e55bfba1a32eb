// The fast gray routine, the library's one public header: the same bytes as
// grayscale_sse3 for every pixel value, without its caller guarantees. The
// program does not run it; the bench and the tests do. The pool its threaded
// form runs on (parallel.h) is part of this interface: the bench runs a copy
// on the same threads, to show what the pool itself costs.
//
// grayscale_fast(input, output, pixels) converts `pixels` B,G,R,X pixels to
// gray pixels (the gray value in all four bytes), with the arithmetic of
// gray_value_ref: (B*wB + G*wG) + R*wR in single precision, each step rounded
// on its own, then rounded to an integer under MXCSR (ties to even by
// default). Any pixel count (0 converts nothing), any alignment of either
// buffer; `output` may equal `input` (in place), otherwise the buffers must
// not overlap.
//
// One variant per instruction set, picked at run time. From the row's
// stream_bytes() of output on, and when the output is 4-byte aligned, the
// stores are non-temporal, so that an image larger than the caches is not
// read back into them before it is overwritten.
#pragma once

#include <cstddef>

#include "fast/parallel.h"
#include "rt/cpu.h"

enum gray_store_mode {
  gray_store_auto,       // non-temporal from the row's stream_bytes() of output on
  gray_store_cached,     // always through the caches
  gray_store_streaming,  // non-temporal wherever the output alignment allows
};

// From this many output bytes on, gray_store_auto streams in the 128- and
// 256-bit rows: input and output no longer fit one core's L2, and measured
// (640x480 and up) the streaming stores beat the cached ones from there on.
// The AVX-512 row has its own (gray_fast_avx512_stream_bytes).
inline constexpr std::size_t gray_fast_stream_bytes = std::size_t(1) << 20;

// The AVX-512 row's: 3/8 of the outermost cache (input and output together
// then fill three quarters of it), at least gray_fast_stream_bytes. That
// row is fast enough that the shared cache's bandwidth counts: on Zen 5
// (32 MiB L3) its cached stores were faster up to 11 MiB of output, level
// at 12 MiB, and the streaming ones faster from 13 MiB.
std::size_t gray_fast_avx512_stream_bytes();

// How far ahead of the loads the streaming loops of the 128- and 256-bit
// rows prefetch (a prefetch never faults); the bench's streaming copies
// prefetch as far.
inline constexpr std::size_t gray_prefetch_distance = 4096;

using gray_fast_fn = void (*)(const unsigned char* input, unsigned char* output,
                              std::size_t pixels, gray_store_mode mode);

struct gray_fast_variant {
  const char* name;             // "avx512", "estimate", "avx2", "ssse3", "sse2", "scalar"
  gray_fast_fn run;
  bool cpu_feature_set::*needs;  // the feature it runs on; null: runs everywhere
  const char* needs_text;        // what `needs` asks of the processor and the OS, in words
  std::size_t (*stream_bytes)();  // gray_store_auto streams from this many output bytes on
};

// Every variant, strongest first; the last one is the scalar variant. A new
// variant is one row here: dispatch, tests and bench walk the table.
extern const gray_fast_variant gray_fast_variants[];
extern const std::size_t gray_fast_variant_count;

bool gray_fast_supported(const gray_fast_variant& variant);

// The first supported row of the table, found on first need and again after
// each gray_fast_mask_cpu.
const gray_fast_variant& gray_fast_best();

// For the tests and the bench: from now on a feature counts as present only
// where the processor and `allowed` both have it, so that gray_fast_supported
// and gray_fast_best (and so grayscale_fast and grayscale_fast_threaded,
// which run that row) take a weaker variant, as on a processor without the
// rest.
// gray_fast_mask_cpu(gray_fast_no_mask) undoes it. Not to be called while
// another thread converts or asks for the best variant.
void gray_fast_mask_cpu(cpu_feature_set allowed);

inline constexpr cpu_feature_set gray_fast_no_mask = {true, true, true, true, true, true};
// A feature left out above would be masked for good.
static_assert(sizeof(cpu_feature_set) == 6, "a new feature of cpu_feature_set: true in gray_fast_no_mask too");

// The best variant with gray_store_auto.
void grayscale_fast(const unsigned char* input, unsigned char* output, std::size_t pixels);

// The same bytes on gray_fast_threads(pixels, threads) threads (threads 0:
// one a processor this process may run on), the caller one of them, each
// under the caller's MXCSR (parallel.h). The pixels go in chunks that the
// threads claim one at a time, so a thread that the system holds back delays
// no more than the chunk it has. The stores are non-temporal for the whole
// image (where the output is 4-byte aligned). On one thread it is
// grayscale_fast. One call at a time runs; callers on other threads wait
// their turn, and a call from inside work of the pool (parallel_chunks) runs
// on its own thread alone. Between calls that come back to back the pool's
// threads spin a little instead of sleeping (parallel.h says when and how
// long).
void grayscale_fast_threaded(const unsigned char* input, unsigned char* output, std::size_t pixels,
                             unsigned threads = 0);

// The threads grayscale_fast_threaded takes for this many pixels:
// parallel_threads(threads), but no more than one a
// gray_fast_thread_min_pixels, and one below gray_fast_threaded_min_pixels.
unsigned gray_fast_threads(std::size_t pixels, unsigned threads);

// 512 KiB of output: below it one thread was faster than any number (Zen 5:
// at 256x256, 0.132 TSC cycles a pixel on one, 0.161 at best on more).
inline constexpr std::size_t gray_fast_threaded_min_pixels = 131072;
// 128 KiB of output a thread: a thread with less costs more to wake than it
// saves, and one more thread is one more that the system may hold back with
// a chunk (Zen 5, 640x480: 0.075 on 8 threads, 0.086 on 15; beside six busy
// loops 0.10-0.12 against 0.13-0.14).
inline constexpr std::size_t gray_fast_thread_min_pixels = 32768;

// The chunk size grayscale_fast_threaded uses for this many pixels on
// gray_fast_threads(pixels, threads) threads: whole rounds (a multiple of
// the threads) of at least four chunks a thread, from
// gray_fast_chunk_min_pixels to gray_fast_chunk_max_pixels, rounded up to a
// whole number of gray_fast_chunk_align_pixels.
std::size_t gray_fast_chunk_pixels(std::size_t pixels, unsigned threads);

// 16 KiB of output, a floor: finer chunks would only add claims.
inline constexpr std::size_t gray_fast_chunk_min_pixels = 4096;
// 256 KiB of output, a cap: the threads' shares end closer together than
// with 1 MiB chunks (Zen 5, 4096x4096 on 12 and 15 threads: 1.14x the speed;
// alike at 8192x8192), and a slow thread's chunk stays a small part.
inline constexpr std::size_t gray_fast_chunk_max_pixels = 65536;
// A cache line of output: on an aligned output no two threads write one
// line, and each chunk's streaming loop starts on a line, with no scalar head.
inline constexpr std::size_t gray_fast_chunk_align_pixels = 16;
