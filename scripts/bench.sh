#!/bin/sh
# The benchmark suite: installs its packages, builds graytest_bench (Linux),
# runs it and writes the table, bench.csv, bench.json and bench.png.
#   scripts/bench.sh [OUT_DIR] [-- Google Benchmark flags]
# OUT_DIR defaults to build/bench-results. Not part of the tests or of CI.
set -eu
cd "$(dirname "$0")/.."
out=build/bench-results
if [ $# -gt 0 ] && [ "$1" != -- ]; then out=$1; shift; fi
[ "${1:-}" = -- ] && shift

sh scripts/install-deps.sh bench
cmake --preset linux -B build/bench -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench --target graytest_bench -j "$(nproc)"

mkdir -p "$out"
# Progress on stderr; the raw figures as JSON for the report.
build/bench/bench/graytest_bench --benchmark_out="$out/raw.json" --benchmark_out_format=json \
  --benchmark_format=console "$@" >"$out/console.txt"
# Debian's python3, where python3-matplotlib is installed.
py=/usr/bin/python3; [ -x "$py" ] || py=python3
"$py" bench/report.py "$out/raw.json" "$out"
