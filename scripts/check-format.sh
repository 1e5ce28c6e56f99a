#!/usr/bin/env bash
# Fails, naming them, when C++ files of the tree differ from what clang-format makes of them
# with the repository's .clang-format. Third-party code keeps its own layout.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    reformat the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:third_party/*')
else
    mapfile -t files < <(find src tests tools bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi

differ=()
for file in "${files[@]}"; do
    if ! "$format" --style=file "$file" | cmp -s - "$file"; then
        differ+=("$file")
    fi
done

if [ ${#differ[@]} -eq 0 ]; then
    echo "all ${#files[@]} C++ files formatted"
    exit 0
fi
if [ "${1:-}" = "--fix" ]; then
    "$format" --style=file -i "${differ[@]}"
    printf 'reformatted %s\n' "${differ[@]}"
    exit 0
fi
echo "not formatted as .clang-format says ($format -i FILE, or scripts/check-format.sh --fix):" >&2
printf '  %s\n' "${differ[@]}" >&2
exit 1
