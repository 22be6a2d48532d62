#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test (unit and end to end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
ctest --test-dir "$build_dir" --output-on-failure -j"${TEST_JOBS:-4}" "$@"
