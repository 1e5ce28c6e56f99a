#!/usr/bin/env bash
# Checks the formatting, builds everything and passes every test: the unit and window tests,
# the Debian package, then the widget-free core again under AddressSanitizer/
# UndefinedBehaviorSanitizer with its fuzz targets.
#   FUZZ_SECONDS=N   time for each fuzz target (default 20; 0 skips fuzzing)
#   JOBS=N           parallel build and test jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}

echo "== format"
bash scripts/check-format.sh

echo "== build"
cmake -S . -B build -G Ninja -DTARK_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
# Why a test did not run here (a desktop test without an X server, for one).
grep -h '^SKIPPED:' build/Testing/Temporary/LastTest.log 2>/dev/null || true

echo "== package"
# Packed from the binaries just built, checked with lintian, then installed, used and removed
# again (skipped, with the reason, where this machine cannot install it).
rm -f build/tark810_*.deb
cmake --build build --target package
deb=$(ls build/tark810_*.deb)
lintian --fail-on error --display-info "$deb"
python3 packaging/check_installed_package.py "$deb" || [ $? -eq 77 ]

echo "== sanitizer build of the core"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARK_CORE_ONLY=ON -DTARK_FUZZ=ON -DTARK_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-fuzz --output-on-failure -j"$jobs" --timeout 600

if [ "$fuzz_seconds" -gt 0 ]; then
    bash scripts/fuzz.sh build-fuzz "$fuzz_seconds"
fi
echo "== all tests passed"
