#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine, as
# root. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev llvm-16
  xvfb xauth xdotool xclip x11-utils webkit2gtk-driver
  python3 python3-selenium python3-pytest
  imagemagick zbar-tools poppler-utils e2fsprogs tesseract-ocr tesseract-ocr-eng
  chromium chromium-driver
  libayatana-appindicator3-dev dbus-daemon python3-gi gir1.2-gtk-3.0
)

# Node.js may come from elsewhere on the machine; Debian's is used only when
# there is none.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Page libraries and the style compiler, pinned by package-lock.json.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --ignore-scripts
fi
