#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless:
#   1. the main build's tests, then again in a far-off time zone with a decimal-comma locale
#      (results must depend on neither);
#   2. the threaded test programs (label "tsan") again under ThreadSanitizer;
#   3. the test programs that decode outside data (label "asan") under AddressSanitizer;
#   4. the fuzz targets (label "fuzz") for a short bounded time, built with clang's libFuzzer.
# VL_QUICK=1 runs only the first pass. Extra arguments go to every ctest call.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

main="${VL_BUILD_DIR:-$root/build}"
VL_BUILD_DIR="$main" bash "$root/scripts/build.sh"
ctest --test-dir "$main" --output-on-failure -j "$jobs" "$@"
echo "Again in another time zone and locale:"
# Without the locale the C library stays in "C" and only Qt switches: the pass would test less
# than it says.
if [ "$(LC_ALL=de_DE.UTF-8 locale decimal_point 2>&1)" != "," ]; then
  echo "error: the de_DE.UTF-8 locale cannot be set (scripts/setup.sh generates it)" >&2
  exit 1
fi
TZ="<+1245>-12:45" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
  ctest --test-dir "$main" --output-on-failure -j "$jobs" "$@"

if [ "${VL_QUICK:-0}" = 1 ]; then
  exit 0
fi

echo "Threaded tests under ThreadSanitizer:"
tsan="$root/build-tsan"
[ -f "$tsan/build.ninja" ] || cmake -S "$root" -B "$tsan" -G Ninja -DVL_SANITIZE=thread -DVL_TSAN_ONLY=ON \
  -DVL_BUILD_APP=OFF -DVL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$tsan" -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$tsan" --output-on-failure -j "$jobs" --no-tests=ignore "$@"

echo "Tests that decode outside data (label \"asan\") under AddressSanitizer:"
asan="$root/build-asan"
[ -f "$asan/build.ninja" ] || cmake -S "$root" -B "$asan" -G Ninja -DVL_SANITIZE=address -DVL_ASAN_ONLY=ON \
  -DVL_BUILD_APP=OFF -DVL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$asan" -j "$jobs"
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1" \
  ctest --test-dir "$asan" --output-on-failure -j "$jobs" --no-tests=ignore "$@"

echo "Fuzz targets:"
fuzz="$root/build-fuzz"
[ -f "$fuzz/build.ninja" ] || CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DVL_FUZZ=ON \
  -DVL_BUILD_APP=OFF -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$fuzz" -j "$jobs"
ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" --no-tests=ignore "$@"
