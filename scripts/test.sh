#!/bin/sh
# Builds both targets and runs every test.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test
jobs=$(nproc)

for preset in linux win32; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset -j "$jobs"
done

status=0
ctest --preset linux -j "$jobs" || status=1
# Each Wine run keeps more than a core busy: fewer at once.
ctest --preset win32 -j 2 || status=1

# The Linux suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
ctest --preset linux-asan -j "$jobs" || status=1

# The thread pool and the threaded routine under ThreadSanitizer.
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs"
ctest --preset linux-tsan || status=1

# One whole run under valgrind memcheck: no error, no byte definitely lost.
python3 tools/make_sample.py build/linux/sample.bmp
python3 scripts/memcheck.py build/linux/src/graytest build/linux/sample.bmp || status=1

# The fuzz target (clang, ASan, UBSan) on its regression and seed files.
sh scripts/fuzz.sh -replay || status=1
exit $status
