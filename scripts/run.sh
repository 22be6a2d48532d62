#!/usr/bin/env bash
# Installs the dependencies, builds and starts Tessarine. Without a display it
# runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
bin=${BUILD_DIR:-build}/host/tessarine
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$bin"
fi
exec "$bin"
