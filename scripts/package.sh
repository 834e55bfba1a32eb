#!/bin/sh
# Makes the packages for users, in build/package:
#   graytest-VERSION-win32.zip   graytest.exe, README.txt (UTF-8) and sample.bmp
#   graytest_VERSION_amd64.deb   for Debian 12: apt-get install ./graytest_*.deb
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh package
for preset in linux-run win32-run; do
  cmake --preset $preset >/dev/null
  # Every target: the program and the sample beside it.
  cmake --build build/$preset -j "$(nproc)"
  cpack --config build/$preset/CPackConfig.cmake -B build/package >/dev/null
done
rm -rf build/package/_CPack_Packages
ls build/package/graytest*
