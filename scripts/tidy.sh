#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the project's own sources of a build
# (its compile_commands.json; the build must have run once, for Qt's generated headers), prints
# each finding once and a count per check, and fails when there is any.
#   scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]    (default build, every file of src tests tools
#                                                bench fuzz)
#   JOBS=N   parallel clang-tidy processes (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
files=${2:-"^$root/(src|tests|tools|bench|fuzz)/"}
jobs=${JOBS:-$(nproc)}
tidy=${CLANG_TIDY:-clang-tidy-14}

if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure and build $build first" >&2
    exit 2
fi

# A .clang-tidy that does not parse would leave every file unchecked and the run clean.
if "$tidy" --dump-config 2>&1 >/dev/null | grep -q .; then
    "$tidy" --dump-config >/dev/null
    echo "$tidy cannot read .clang-tidy" >&2
    exit 2
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy-14 -clang-tidy-binary "$(command -v "$tidy")" -p "$build" -j "$jobs" -quiet \
    "$files" >"$log" 2>/dev/null || true

# A finding in a header is reported once for every file that includes it.
findings=$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -E '^/.*: (warning|error): .*\[[a-z0-9.,-]+\]$' | sort -u || true)
if [ -z "$findings" ]; then
    echo "clang-tidy: no findings"
    exit 0
fi
echo "$findings" | sed "s|^$root/||"
echo
echo "findings per check:"
echo "$findings" | sed -E 's/.*\[([a-z0-9.,-]+)\]$/\1/' | tr ',' '\n' | sort | uniq -c | sort -rn
exit 1
