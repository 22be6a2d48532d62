#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): every target, or only the
# ones named (scripts/build.sh tessarine builds the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" ${1+--target "$@"}
