#!/usr/bin/env bash
# Checks the formatting, builds everything and passes every test: the unit and window tests,
# clang-tidy over the build, the Debian package, then the whole tree again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, its tests once more, and its fuzz targets.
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

echo "== clang-tidy"
# Over the build just made (its compile commands); any finding fails the run.
JOBS="$jobs" bash scripts/tidy.sh build

echo "== package"
# Packed from the binaries just built, checked with lintian, then installed, used and removed
# again (skipped, with the reason, where this machine cannot install it).
rm -f build/tark810_*.deb
cmake --build build --target package
deb=$(ls build/tark810_*.deb)
lintian --fail-on error --display-info "$deb"
python3 packaging/check_installed_package.py "$deb" || [ $? -eq 77 ]

echo "== sanitizer build"
# The whole tree, so that what reads cards and recordings (trips, export planning, the track
# reader, the frame path) runs its tests under the sanitizers too; every object is instrumented
# for the fuzzers' coverage as well. The benchmarks are not run here, so not built.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARK_CORE_ONLY=OFF -DTARK_FUZZ=ON -DTARK_WERROR=ON -DTARK_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
# Leaks are told apart from the system libraries' own by their whole stack, so the slow
# unwinder records it at every allocation (about 2.5 times the run time of the fast one).
# The web engine deletes some of its own objects through a pointer of a smaller type; ASan
# cannot suppress that report for one library, so the check of the deleted size is off.
# glib takes its small blocks from malloc, so ASan sees each of them (and no block is kept in a
# thread's cache past the end). Used suppressions are not listed, for the tests that read what
# a program writes to its error output.
# Software OpenGL without llvmpipe's JIT: the code it compiles registers its unwind tables,
# and the slow unwinder, allocating while it holds their lock, would wait for itself.
# Its programs run a few times slower, so the tests' waits may last three times as long.
G_SLICE=always-malloc GALLIUM_DRIVER=softpipe TARK_TEST_TIME_SCALE=3 \
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:new_delete_type_mismatch=0 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-fuzz --output-on-failure -j"$jobs" --timeout 600

if [ "$fuzz_seconds" -gt 0 ]; then
    bash scripts/fuzz.sh build-fuzz "$fuzz_seconds"
fi
echo "== all tests passed"
