#!/usr/bin/env bash
# Builds the program and runs the whole-program benchmarks against WebKitGTK's
# MiniBrowser: cold start, memory, bridge round trips, exports, binary size and
# the asset table's build time. Prints one table; not part of the tests. Takes
# a few minutes. BENCH_RUNS (default 10) sets the cold-start runs,
# BENCH_EXPORTS (default 50) the exports of the memory run; BENCH_ONLY=bridge
# runs the bridge rows alone.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmark programs are built with the tests, also in a build folder
# that scripts/run.sh made without them.
CMAKE_ARGS="-DTESSARINE_TESTS=ON ${CMAKE_ARGS:-}" scripts/build.sh >/dev/null
build_dir=${BUILD_DIR:-build}
export TESSARINE_SOURCE_DIR=$PWD
export TESSARINE_BUILD_DIR=$PWD/$build_dir
export TESSARINE_BIN=$PWD/$build_dir/host/tessarine
exec /usr/bin/python3 bench/whole_program.py
