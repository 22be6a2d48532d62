#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test (unit and end to end).
# The fuzz and sanitizer runs build configurations of their own; they are
# CTest tests too (labels fuzz and sanitize) and run with FULL_CHECKS=1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
exclude=()
[ "${FULL_CHECKS:-0}" = 1 ] || exclude=(-LE 'fuzz|sanitize')
ctest --test-dir "$build_dir" --output-on-failure -j"${TEST_JOBS:-4}" "${exclude[@]}" "$@"
