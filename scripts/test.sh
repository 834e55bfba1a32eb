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
exit $status
