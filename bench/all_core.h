// The all-core limit: copies on every core that share no code with the fast
// routine's pool (parallel.h). Threads of their own, made on first use and
// kept, that claim pieces of the copy from atomic indices (one, or one a
// thread's share); between calls that come back to back they spin a little,
// otherwise they sleep.
#pragma once

#include <cstddef>

enum class all_core_copy {
  streaming,  // copy_streaming (non-temporal stores) on each piece
  memcpy,     // std::memcpy on each piece
  // copy_streaming, each thread starting on its own share of the pieces (the
  // same in every call) and then taking the others' pieces that are left:
  // on calls back to back it finds its share's input in its own caches.
  streaming_own_shares,
};

// Copies `bytes` on min(threads, bench_processors()) threads (0: all of
// them), the caller one of them, in pieces of `piece_bytes`.
void copy_all_cores(all_core_copy kind, std::size_t piece_bytes, const unsigned char* input, unsigned char* output,
                    std::size_t bytes, unsigned threads);
