// A small pool of threads for work cut into chunks.
#pragma once

#include <cstddef>

using parallel_work = void (*)(void* context, std::size_t begin, std::size_t end);

// Runs work(context, begin, end) over [0, items) in chunks of `chunk` items
// (the last one shorter), each chunk once, on parallel_threads(threads)
// threads at most, the caller one of them, and returns when every chunk is
// done. The chunks are cut in order into one share a thread, as even as
// whole chunks allow, the caller's first; each thread runs its own share's
// chunks in order, then claims those left of the others' shares. A thread of
// the pool has the same share in every call on as many threads, so on calls
// back to back each thread finds its chunks' input in its own caches; and a
// thread that the system holds back delays no more than its own chunk.
// - Every chunk runs under the caller's MXCSR control bits (rounding mode,
//   flush-to-zero, denormals-are-zero, exception masks), on whatever thread.
// - One call at a time runs; callers on other threads wait their turn. A call
//   from inside work of this pool runs its chunks on the calling thread, in
//   order, at once (the pool is busy with the job that called it).
// - The pool's threads are made on first need and kept, no more than one
//   fewer than the processors (and than the chunks of the largest job); the
//   pool is never torn down, so the process may exit whatever a call is
//   doing. A forked child starts a pool of its own when it first needs one.
//   Where the system gives no thread (or no memory for one, or for the pool),
//   the call runs on the threads there are, down to the caller alone, with
//   the same result; a later call tries again.
// - Cost: a caller spins up to parallel_finish_microseconds of processor
//   time for its last chunks before it sleeps. After a job whose call came
//   within parallel_spin_microseconds of the last call's return, the pool's
//   threads that took part wait as long for the job's last chunks and then
//   spin up to parallel_spin_microseconds for the next (then a call that
//   follows at once starts without a wake-up); after any other job they
//   sleep at once. A call wakes only the threads it takes; the others sleep
//   through it. So calls back to back cost each of their threads up to that
//   much spinning a call; calls further apart, and the threads a call does
//   not take, none.
void parallel_chunks(std::size_t items, std::size_t chunk, unsigned threads, parallel_work work,
                     void* context);

// The threads a call on `requested` threads runs on: `requested`, but no more
// than the processors this process may run on (its affinity mask, counted
// once), which is also what 0 gives. More threads than processors cannot
// run at once and would only wait for each other. The one owner of that
// rule: every entry that takes a count (parallel_chunks, gray_fast_threads
// and through it grayscale_fast_threaded and gray_fast_chunk_pixels)
// resolves it here, and a count this gave comes back unchanged, so one entry
// may pass its resolved count on to another.
unsigned parallel_threads(unsigned requested);

// The threads the pool has made so far (the callers not counted).
unsigned parallel_pool_threads();

// How often the pool's threads have gone to sleep so far (each costs a
// wake-up later).
unsigned long parallel_pool_sleeps();

inline constexpr unsigned parallel_spin_microseconds = 50;
// Longer than the threads' last chunks of a large image end apart: counting
// that wait in the spin, 4 to 9 of 14 threads slept between back-to-back
// 4096x4096 calls on 15 threads (Zen 5), and every call paid their wake-ups;
// and under Wine a caller asleep for its last chunks woke too late for them.
// A longer spin instead kept threads spinning between short calls, which
// halved the speed at 640x480 beside busy loops.
inline constexpr unsigned parallel_finish_microseconds = 300;
