#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the viewer need.
# Idempotent: when every package is present it only checks and returns.
# --bench also installs what the benchmarks compare with (mpv, the reference player of
# bench_playback_window); the viewer itself never needs it.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev clang-format clang-tidy-14
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-svg-dev
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  libgl-dev libxkbcommon-dev libxcb1-dev libxcb-shm0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-x
  dosfstools mtools fonts-noto-cjk fonts-dejavu-core libblkid-dev e2fsprogs
  zlib1g-dev libsodium-dev libssl-dev python3 libsqlite3-dev sqlite3
  libreoffice-calc-nogui dbus-daemon fonts-crosextra-carlito ghostscript
  lintian appstream desktop-file-utils
  xvfb openbox xdotool x11-apps x11-utils
  libcairo2-dev libyuv-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(mpv)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
