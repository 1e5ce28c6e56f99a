#!/usr/bin/env bash
# Runs every fuzz target of a TARK_FUZZ build for a bounded time, each from its seed corpus.
#   scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}

shopt -s nullglob
targets=("$build"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/bin" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
    name=$(basename "$target")
    echo "== fuzzing $name for ${seconds}s"
    corpus="$work/$name"
    mkdir -p "$corpus"
    if [ -d "fuzz/corpus/$name" ]; then
        cp -r "fuzz/corpus/$name/." "$corpus/"
    fi
    # An input slower than this is a finding too, for the targets whose work must stay bounded
    # by their input.
    case "$name" in
        fuzz_telemetry_track) timeout=2 ;;
        *) timeout=1200 ;;
    esac
    # Findings land in the work folder; a crash fails the run with the fuzzer's report.
    ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout="$timeout" \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" \
        >"$work/$name.log" 2>&1 || {
        tail -n 60 "$work/$name.log" >&2
        echo "fuzz target $name failed" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
done
