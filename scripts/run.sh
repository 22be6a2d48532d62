#!/usr/bin/env bash
# Installs what building and running need (scripts/packages-run.txt), builds
# the program alone and starts it. With neither an X nor a Wayland display it
# runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
build_dir=${BUILD_DIR:-build}
# A build folder made here leaves the tests out: their packages are not
# installed for running. One that scripts/test.sh configured keeps them.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  export CMAKE_ARGS="-DTESSARINE_TESTS=OFF ${CMAKE_ARGS:-}"
fi
scripts/build.sh tessarine
bin=$build_dir/host/tessarine
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$bin"
fi
exec "$bin"
