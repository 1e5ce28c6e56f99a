#!/usr/bin/env bash
# Builds the viewer and starts it on the demo memory card.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

# The demo card is made once, on first use, where a user's data belongs.
card="${XDG_DATA_HOME:-$HOME/.local/share}/tark810/demo-card"
if [ ! -f "$card/DEMOCARD.TXT" ]; then
    echo "Writing the demo memory card to $card ..."
    build/bin/tark810-tool make-demo-card "$card" >/dev/null
fi
# A new user's folder window starts on the demo card; a folder the user chose is kept.
build/bin/tark810-tool settings set 'Software\Tark\TARK810 Viewer' LastOpen "$card" \
    --if-empty >/dev/null

exec build/bin/tark810
