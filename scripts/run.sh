#!/usr/bin/env bash
# Builds the viewer and starts it on the demo memory card.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

if [ -x build/bin/tark810 ]; then
    exec build/bin/tark810
fi
# Until the viewer window exists, show what the tool reads from a sample description.
echo "The viewer is not built yet; the tool reads a sample description instead:"
exec build/bin/tark810-tool xml tests/foundation/data/sample.xml
