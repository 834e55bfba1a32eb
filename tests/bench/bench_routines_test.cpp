// The bench's routines do the work their rows say: ours, the copies and
// OpenCV's same-bytes call give the bytes of the reference (OpenCV within 1,
// as it rounds its own way), on every thread count the goals use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffers.h"
#include "fast/gray_fast.h"
#include "gray_cases.h"
#include "routines.h"

namespace {

struct expectation {
  const char* routine;
  enum { gray_exact, gray_within_1, copy } what;
};

// Each routine's bytes at two sizes on 1, 3 and every thread.
void check(const std::vector<expectation>& expectations) {
  const std::vector<bench_routine> routines = bench_routines();
  // 2048x2048: many pieces and chunks a thread, and a tail.
  for (const char* size : {"640x480", "2048x2048"}) {
    const bench_size& s = *bench_size_named(size);
    const bench_buffers b = buffers_for(s);
    const std::size_t pixels = std::size_t(s.width) * s.height;
    const std::vector<unsigned char> gray = gray_of(b.input, pixels);
    for (const expectation& e : expectations) {
      const bench_routine* r = bench_routine_named(routines, e.routine);
      if (!r) continue;  // not in this build (OpenCV missing)
      for (unsigned threads : {1u, 3u, 0u}) {
        SCOPED_TRACE(std::string(e.routine) + " at " + size + " on " + std::to_string(threads) + " threads");
        std::memset(b.output, 0x5a, 4 * pixels);
        if (r->prepare) r->prepare(threads);
        r->run(b.input, b.output, s.width, s.height, threads);
        const unsigned char* want = e.what == expectation::copy ? b.input : gray.data();
        std::size_t off = 0, first = pixels * 4;
        for (std::size_t i = 0; i < 4 * pixels; ++i) {
          const int d = int(b.output[i]) - int(want[i]);
          if (d != 0 && (e.what != expectation::gray_within_1 || d < -1 || d > 1)) {
            ++off;
            if (first == pixels * 4) first = i;
          }
        }
        EXPECT_EQ(off, 0u) << "first at byte " << first;
        if (e.what == expectation::gray_within_1) {  // the same value in all four bytes
          for (std::size_t i = 0; i < pixels; ++i)
            ASSERT_EQ(std::memcmp(&b.output[4 * i], &b.output[4 * i + 1], 3), 0) << "pixel " << i;
        }
      }
    }
  }
}

// Ours and the copies on threads of their own: also run under ThreadSanitizer.
TEST(BenchRoutines, OursAndTheCopies) {
  check({{"fast_threads", expectation::gray_exact},
         {"copy_nt_threads", expectation::copy},
         {"copy_nt_threads_1m", expectation::copy},
         {"copy_nt_threads_own", expectation::copy},
         {"memcpy_threads", expectation::copy},
         {"copy_nt_pool", expectation::copy}});
}

// OpenCV's threads are not ThreadSanitizer's to follow (Debian builds it on TBB).
TEST(BenchRoutines, OpenCVsSameBytes) {
  check({{"opencv_merge_1thread", expectation::gray_within_1}, {"opencv_merge_threads", expectation::gray_within_1}});
}

}  // namespace
