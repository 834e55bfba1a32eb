#!/bin/sh
# Builds the Linux program and runs it on the sample image.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target graytest
python3 tools/make_sample.py build/sample.bmp
exec build/linux/src/graytest build/sample.bmp
